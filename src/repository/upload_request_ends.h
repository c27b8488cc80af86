#pragma once

#include <optional>
#include <utility>

namespace tallyra {

// How an upload request ended that left its documents waiting for the server's word.
struct UploadRequestEnd {
    enum class Kind {
        notSent,     // the request never reached the server
        noAnswer,    // it went, and no answer came
        serverError, // an answer of the 500s
        unreadable,  // a body that is no answer
        unnamed,     // an answer to the whole request that named no document
    };
    Kind kind = Kind::noAnswer;
    // The answer's HTTP status, when one came.
    int status = 0;

    bool operator==(const UploadRequestEnd &) const = default;
};

// The last such end of the three uploads since it was last taken, so that the manual upload can tell the cashier why
// the documents it leaves held wait. An answer that names documents notes nothing. The GUI thread only.
class UploadRequestEnds {
public:
    static void note(UploadRequestEnd end) { s_last = end; }
    static std::optional<UploadRequestEnd> take() { return std::exchange(s_last, std::nullopt); }

private:
    static inline std::optional<UploadRequestEnd> s_last;
};

} // namespace tallyra

#pragma once

#include "DB/upload_outcomes_database.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

// A document an answer refused by its number or place.
struct UploadRefusal {
    UploadDocumentTable table = UploadDocumentTable::invoices;
    QString refNo;
    QString reason; // the server's words
    // Refused after the answer to an earlier request was lost: the server may hold the copy sent first, and the
    // document stays held.
    bool mayBeHeldAsSent = false;

    bool operator==(const UploadRefusal &) const = default;
};

// The last such end of the three uploads since it was last taken, and the documents their answers refused by name,
// so that the manual upload can tell the cashier why the documents it leaves wait. An answer that names documents
// notes no end. The GUI thread only.
class UploadRequestEnds {
public:
    static void note(UploadRequestEnd end) { s_last = end; }
    static std::optional<UploadRequestEnd> take() { return std::exchange(s_last, std::nullopt); }

    // The latest refusal of a document replaces an earlier one of it.
    static void noteRefused(UploadRefusal refusal) {
        forget(refusal.table, refusal.refNo);
        s_refused.push_back(std::move(refusal));
    }
    // An answer said the server holds the document: no refusal of it stands.
    static void noteHeldByServer(UploadDocumentTable table, const QString &refNo) { forget(table, refNo); }
    static std::vector<UploadRefusal> takeRefused() { return std::exchange(s_refused, {}); }

private:
    static void forget(UploadDocumentTable table, const QString &refNo) {
        std::erase_if(s_refused,
                      [&](const UploadRefusal &noted) { return noted.table == table && noted.refNo == refNo; });
    }

    static inline std::optional<UploadRequestEnd> s_last;
    static inline std::vector<UploadRefusal> s_refused;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tallyra::server_answers {

// A server answer that does not have the shape an operation needs.
class AnswerShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer without its "data" wrapper: an object gives the value of its "data" (null when missing), anything
// else is the answer itself.
const Json &withoutDataWrapper(const Json &answer);

// The value itself when it is a list; AnswerShapeError naming `what` otherwise.
const Json &requireList(const Json &value, const std::string &what);

// Every entry of a list made into a record by `read` (which may throw); an entry that is not an object is an
// AnswerShapeError naming `what`.
template <class Read>
auto recordsOf(const Json &list, Read read, const std::string &what)
    -> std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> {
    std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> records;
    records.reserve(list.size());
    for (const Json &entry : list) {
        if (!entry.is_object())
            throw AnswerShapeError("an entry of " + what + " is not an object");
        records.push_back(read(entry));
    }
    return records;
}

// The object entries of a list, each made into a record by `read` (which may throw); other entries are skipped.
template <class Read>
auto objectEntriesOf(const Json &list, Read read)
    -> std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> {
    std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> records;
    for (const Json &entry : list)
        if (entry.is_object())
            records.push_back(read(entry));
    return records;
}

// Writes "<operation> failed: <error>" to the debug console.
void logFailure(const QString &operation, std::exception_ptr thrown);

} // namespace tallyra::server_answers

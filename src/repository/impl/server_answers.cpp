/*
 * Unwraps server answers, insists on a list where one is needed, and logs failures.
 */
#include "repository/impl/server_answers.h"

#include "core/network/network_exceptions.h"

#include <QDebug>

namespace tallyra::server_answers {

const Json &withoutDataWrapper(const Json &answer) {
    // Static because a reference to it is returned; otherwise the result points to the answer or
    // into it, so the answer must outlive its use.
    static const Json none = nullptr;
    if (!answer.is_object())
        return answer;
    const auto data = answer.find("data");
    return data == answer.end() ? none : *data;
}

const Json &requireList(const Json &value, const std::string &what) {
    if (!value.is_array())
        throw AnswerShapeError(what + " is not a list");
    return value;
}

void logFailure(const QString &operation, std::exception_ptr thrown) {
    qWarning().noquote() << operation + QStringLiteral(" failed:")
                         << thrownText(thrown, QStringLiteral("unknown error"));
}

} // namespace tallyra::server_answers

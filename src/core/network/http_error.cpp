/*
 * Builds the one-line what() text of an HttpError from its parts, while the parts themselves stay
 * available through the accessors.
 */
#include "core/network/http_error.h"

#include <utility>

namespace tallyra {

namespace {

const char *kindText(HttpError::Kind kind) {
    switch (kind) {
    case HttpError::Kind::connectionTimeout:
        return "connection timeout";
    case HttpError::Kind::sendTimeout:
        return "send timeout";
    case HttpError::Kind::receiveTimeout:
        return "receive timeout";
    case HttpError::Kind::badCertificate:
        return "bad certificate";
    case HttpError::Kind::badResponse:
        return "bad response";
    case HttpError::Kind::cancel:
        return "cancelled";
    case HttpError::Kind::connectionError:
        return "connection error";
    // With no default case, a compiler can warn when a new Kind lacks a text.
    case HttpError::Kind::unknown:
        break;
    }
    return "unknown";
}

// The caller's message wins over the inner error's text. A badResponse with status 404 and neither
// text gives "HTTP error (bad response), status 404"; the answer's body is left out.
std::string describe(HttpError::Kind kind, const std::optional<HttpAnswer> &answer,
                     const std::optional<HttpInnerError> &inner, const QString &message) {
    std::string text = std::string("HTTP error (") + kindText(kind) + ")";
    if (answer)
        text += ", status " + std::to_string(answer->status);
    if (!message.isEmpty())
        text += ": " + message.toStdString();
    else if (inner && !inner->text.isEmpty())
        text += ": " + inner->text.toStdString();
    return text;
}

} // namespace

HttpError::HttpError(Kind kind, std::optional<HttpAnswer> answer, std::optional<HttpInnerError> inner, QString message)
    : std::runtime_error(describe(kind, answer, inner, message))
    , m_kind(kind)
    , m_answer(std::move(answer))
    , m_inner(std::move(inner))
    , m_message(std::move(message)) {}

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tallyra {

// The answer that came with a failed call.
struct HttpAnswer {
    int status = 0;
    // The decoded body: JSON when it reads as JSON, else the body as text; null when there was none.
    Json body;
};

// What the platform reported beneath a failed call. Its text never holds the request's address: the sign-in
// password travels in the query.
struct HttpInnerError {
    QString text;
    bool socketError = false;
    // A value the error carries that may hold the server's message (a decoded body); null for the platform's
    // own errors, whose text is a description, not a message to show.
    Json value = nullptr;
    // No byte of the request's body was handed to the connection: the call failed before it could reach the
    // server (refused, no such host, no connection made), so the server did nothing with it.
    bool bodyUnsent = false;
};

// The error an HTTP client call throws: why it failed, the answer when one came, and the platform's error.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse,
        cancel,
        connectionError,
        unknown,
    };

    HttpError(Kind kind, std::optional<HttpAnswer> answer, std::optional<HttpInnerError> inner, QString message = {});

    Kind kind() const { return m_kind; }
    const std::optional<HttpAnswer> &answer() const { return m_answer; }
    const std::optional<HttpInnerError> &inner() const { return m_inner; }
    const QString &message() const { return m_message; }

private:
    Kind m_kind;
    std::optional<HttpAnswer> m_answer;
    std::optional<HttpInnerError> m_inner;
    QString m_message;
};

// A transport failure below HTTP (refused, reset, unreachable), thrown on its own or inside an HttpError.
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tallyra

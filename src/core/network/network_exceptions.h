#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallyra {

// The closed set of server errors a repository can report, each with an English display text.
class NetworkExceptions {
public:
    struct RequestCancelled {
        bool operator==(const RequestCancelled &) const = default;
    };
    struct UnauthorisedRequest {
        bool operator==(const UnauthorisedRequest &) const = default;
    };
    struct BadRequest {
        bool operator==(const BadRequest &) const = default;
    };
    struct NotFound {
        QString reason;
        bool operator==(const NotFound &) const = default;
    };
    struct RequestTimeout {
        bool operator==(const RequestTimeout &) const = default;
    };
    struct Conflict {
        bool operator==(const Conflict &) const = default;
    };
    struct InternalServerError {
        bool operator==(const InternalServerError &) const = default;
    };
    struct ServiceUnavailable {
        bool operator==(const ServiceUnavailable &) const = default;
    };
    struct NoInternetConnection {
        bool operator==(const NoInternetConnection &) const = default;
    };
    struct FormatException {
        bool operator==(const FormatException &) const = default;
    };
    struct UnableToProcess {
        bool operator==(const UnableToProcess &) const = default;
    };
    struct DefaultError {
        QString error;
        bool operator==(const DefaultError &) const = default;
    };
    struct UnexpectedError {
        bool operator==(const UnexpectedError &) const = default;
    };

    using Value = std::variant<RequestCancelled, UnauthorisedRequest, BadRequest, NotFound, RequestTimeout, Conflict,
                               InternalServerError, ServiceUnavailable, NoInternetConnection, FormatException,
                               UnableToProcess, DefaultError, UnexpectedError>;

    template <typename Case>
    requires std::is_constructible_v<Value, Case> NetworkExceptions(Case value)
        : m_value(std::move(value)) {}

    static NetworkExceptions requestCancelled() { return RequestCancelled{}; }
    static NetworkExceptions unauthorisedRequest() { return UnauthorisedRequest{}; }
    static NetworkExceptions badRequest() { return BadRequest{}; }
    static NetworkExceptions notFound(QString reason) { return NotFound{std::move(reason)}; }
    static NetworkExceptions requestTimeout() { return RequestTimeout{}; }
    static NetworkExceptions conflict() { return Conflict{}; }
    static NetworkExceptions internalServerError() { return InternalServerError{}; }
    static NetworkExceptions serviceUnavailable() { return ServiceUnavailable{}; }
    static NetworkExceptions noInternetConnection() { return NoInternetConnection{}; }
    static NetworkExceptions formatException() { return FormatException{}; }
    static NetworkExceptions unableToProcess() { return UnableToProcess{}; }
    static NetworkExceptions defaultError(QString error) { return DefaultError{std::move(error)}; }
    static NetworkExceptions unexpectedError() { return UnexpectedError{}; }

    // Turns whatever a server call threw into one of the cases; never throws.
    static NetworkExceptions getClientException(std::exception_ptr thrown) noexcept;
    // The case for an answer outside the 200s; `message` is the server's own text, when it sent one.
    static NetworkExceptions fromStatusCode(std::optional<int> status, const std::optional<QString> &message);
    // The server's own message in an answer body (or an error value), if it carries one.
    static std::optional<QString> extractServerMessage(const Json &value);
    static std::optional<QString> extractServerMessage(const std::optional<Json> &value);
    static QString getErrorMessage(const NetworkExceptions &error);
    QString errorMessage() const { return getErrorMessage(*this); }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(m_value);
    }
    template <typename Case>
    const Case *as() const {
        return std::get_if<Case>(&m_value);
    }
    const Value &value() const { return m_value; }

    // Runs the handler of this value's case; every case needs a handler (a generic lambda may cover several).
    template <typename... Handlers>
    decltype(auto) when(Handlers &&...handlers) const {
        struct Overloaded : std::decay_t<Handlers>... {
            using std::decay_t<Handlers>::operator()...;
        };
        return std::visit(Overloaded{std::forward<Handlers>(handlers)...}, m_value);
    }

    // The handler's result for an unauthorised request, nothing for any other case.
    template <typename Handler>
    auto mapOrNull(Handler &&unauthorisedRequest) const
        -> std::optional<std::invoke_result_t<Handler, const UnauthorisedRequest &>> {
        if (const auto *value = as<UnauthorisedRequest>())
            return std::invoke(std::forward<Handler>(unauthorisedRequest), *value);
        return std::nullopt;
    }

    // "NetworkExceptions.notFound(reason: Not found)", "NetworkExceptions.requestTimeout()".
    QString toString() const;
    std::size_t hash() const;

    bool operator==(const NetworkExceptions &) const = default;

private:
    Value m_value;
};

// The message of a thrown value: what() of a standard exception, a thrown text as it is, else `otherwise`.
QString thrownText(std::exception_ptr thrown, const QString &otherwise = QString());

} // namespace tallyra

template <>
struct std::hash<tallyra::NetworkExceptions> {
    std::size_t operator()(const tallyra::NetworkExceptions &value) const noexcept { return value.hash(); }
};

/*
 * Carries the outcome of an operation as a value: a payload or a classified error, held in one
 * variant. Callers either branch through when() and maybeWhen() or ask for pointers that are null
 * for the other outcome. The helpers in detail choose a payload's printed name and text at compile
 * time, and toString() joins them.
 */
#pragma once

#include "core/network/network_exceptions.h"
#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tallyra {

template <typename T>
struct Success {
    T data;
    bool operator==(const Success &) const = default;
};
// Lets Success{5} be written without naming the type. The argument's own type is taken, so a
// string literal gives a Success<const char *>, not a Success<QString>.
template <typename T>
Success(T) -> Success<T>;

// Not a template, so code that produces a failure need not know the payload type; the same Failure
// converts to an ApiResult of any T.
struct Failure {
    NetworkExceptions error;
    bool operator==(const Failure &) const = default;
};

namespace detail {

// Tells vectors apart so that the text helpers can recurse into their elements.
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// The payload's type as the text form names it; a record names itself with a static typeName().
template <typename T>
QString payloadTypeName() {
    // The order of the tests matters: bool is also an integral type and would be named "int" if
    // tested later. Vectors recurse, so a vector of int vectors becomes List<List<int>>.
    if constexpr (requires { T::typeName(); })
        return QString(T::typeName());
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_integral_v<T>)
        return QStringLiteral("int");
    else if constexpr (std::is_floating_point_v<T>)
        return QStringLiteral("double");
    else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::string>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, Json>)
        return QStringLiteral("Json");
    else if constexpr (IsVector<T>::value)
        return QStringLiteral("List<%1>").arg(payloadTypeName<typename T::value_type>());
    else
        return QStringLiteral("Object");
}

// The payload's text form; a record gives its own with toString().
template <typename T>
QString payloadText(const T &value) {
    // A record's own toString() wins over the built-in forms. A type that matches no branch prints
    // only its type name, not its contents.
    if constexpr (requires { value.toString(); })
        return QString(value.toString());
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_integral_v<T>)
        return QString::number(std::int64_t(value));
    else if constexpr (std::is_floating_point_v<T>)
        return toQString(realText(double(value)));
    else if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, std::string>)
        return toQString(value);
    else if constexpr (std::is_same_v<T, Json>)
        return toQString(textForm(value));
    else if constexpr (IsVector<T>::value) {
        // The elements 1, 2 and 3 give "[1, 2, 3]"; an empty vector gives "[]".
        QStringList items;
        for (const auto &item : value)
            items << payloadText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    } else
        return payloadTypeName<T>();
}

} // namespace detail

// What every repository operation answers instead of throwing: the payload, or the classified failure.
template <typename T>
class ApiResult {
public:
    // Left implicit, like the next one, so a function returning ApiResult<T> can return a Success
    // or a Failure directly.
    ApiResult(Success<T> success)
        : m_value(std::move(success)) {}
    ApiResult(Failure failure)
        : m_value(std::move(failure)) {}

    static ApiResult success(T data) { return Success<T>{std::move(data)}; }
    static ApiResult failure(NetworkExceptions error) { return Failure{std::move(error)}; }

    bool isSuccess() const { return std::holds_alternative<Success<T>>(m_value); }
    bool isFailure() const { return !isSuccess(); }
    // The payload of a success, else null.
    const T *data() const {
        // The pointer leads into this result, so it must not be used after the result is destroyed
        // or assigned.
        const auto *success = std::get_if<Success<T>>(&m_value);
        return success ? &success->data : nullptr;
    }
    // The payload of a success moved out (the result keeps an empty one), else none.
    std::optional<T> takeData() {
        // The variant keeps its Success alternative after the move, so isSuccess() stays true and
        // a second call still gives an engaged optional, holding whatever the move left behind.
        auto *success = std::get_if<Success<T>>(&m_value);
        return success ? std::optional<T>(std::move(success->data)) : std::nullopt;
    }
    // The error of a failure, else null.
    const NetworkExceptions *error() const {
        const auto *failure = std::get_if<Failure>(&m_value);
        return failure ? &failure->error : nullptr;
    }

    // Runs exactly one of the two callables. Both must return the same type, because the return
    // type is deduced from both branches; a reference to the payload or error is valid only as
    // long as this result.
    template <typename OnSuccess, typename OnFailure>
    decltype(auto) when(OnSuccess &&success, OnFailure &&failure) const {
        if (const auto *value = std::get_if<Success<T>>(&m_value))
            return std::invoke(std::forward<OnSuccess>(success), value->data);
        return std::invoke(std::forward<OnFailure>(failure), std::get<Failure>(m_value).error);
    }

    // Like when(), but the fallback gets no argument, so it cannot see the error.
    template <typename OnSuccess, typename OrElse>
    decltype(auto) maybeWhen(OnSuccess &&success, OrElse &&orElse) const {
        if (const auto *value = std::get_if<Success<T>>(&m_value))
            return std::invoke(std::forward<OnSuccess>(success), value->data);
        return std::invoke(std::forward<OrElse>(orElse));
    }

    // "ApiResult<int>.success(data: 5)", "ApiResult<int>.failure(error: NetworkExceptions.conflict())".
    QString toString() const {
        const QString head = QStringLiteral("ApiResult<%1>.").arg(detail::payloadTypeName<T>());
        if (const auto *value = std::get_if<Success<T>>(&m_value))
            return head + QStringLiteral("success(data: %1)").arg(detail::payloadText(value->data));
        return head + QStringLiteral("failure(error: %1)").arg(std::get<Failure>(m_value).error.toString());
    }

    // Present only when std::hash accepts T, so other payloads can still be used in an ApiResult.
    std::size_t hash() const requires requires(const T &value) { std::hash<T>{}(value); }
    {
        if (const auto *value = std::get_if<Success<T>>(&m_value))
            return std::hash<T>{}(value->data) ^ 0x9e3779b9u;
        // Failures are mixed differently from successes: an error hash of 7 gives 7 * 31 + 1 =
        // 218.
        return std::get<Failure>(m_value).error.hash() * 31u + 1u;
    }

    // The variant compares which alternative is held before the contents, so a success never
    // equals a failure.
    bool operator==(const ApiResult &) const = default;

private:
    std::variant<Success<T>, Failure> m_value;
};

// The failure a repository answers for what an operation threw, logged as "<area>: <operation> failed: <error>".
Failure loggedFailure(const char *area, const char *operation, std::exception_ptr thrown);

} // namespace tallyra

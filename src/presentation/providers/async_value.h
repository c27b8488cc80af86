/*
 * Wraps a variant that is loading, loaded or failed, so that a state holder can publish all three
 * as one comparable value. The private constructor leaves the static factories as the way to build
 * one, and the accessors answer null for a state that does not apply.
 */
#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace tallyra {

// A value that is loading, loaded or failed (with the error and where it happened).
template <typename T>
class AsyncValue {
public:
    struct Loading {
        bool operator==(const Loading &) const = default;
    };
    struct Data {
        T value;
        bool operator==(const Data &) const = default;
    };
    struct Error {
        std::exception_ptr error;
        QString message;
        QString stackTrace;
        // Only the message counts: the same failure caught twice can carry different exception
        // objects and stack traces.
        bool operator==(const Error &other) const { return message == other.message; }
    };

    static AsyncValue loading() { return AsyncValue(Loading{}); }
    static AsyncValue data(T value) { return AsyncValue(Data{std::move(value)}); }
    static AsyncValue error(std::exception_ptr error, QString message, QString stackTrace = {}) {
        return AsyncValue(Error{std::move(error), std::move(message), std::move(stackTrace)});
    }

    bool isLoading() const { return std::holds_alternative<Loading>(m_value); }
    bool hasValue() const { return std::holds_alternative<Data>(m_value); }
    bool hasError() const { return std::holds_alternative<Error>(m_value); }
    // Points into this object, so it must not outlive it or an assignment to it. With an optional
    // T, a non-null pointer to an empty optional means loaded and nothing found.
    const T *value() const {
        const auto *data = std::get_if<Data>(&m_value);
        return data ? &data->value : nullptr;
    }
    const Error *failure() const { return std::get_if<Error>(&m_value); }

    bool operator==(const AsyncValue &) const = default;

private:
    explicit AsyncValue(std::variant<Loading, Data, Error> value)
        : m_value(std::move(value)) {}

    std::variant<Loading, Data, Error> m_value;
};

} // namespace tallyra

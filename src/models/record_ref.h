#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tallyra {

// An optional record held by reference and compared by identity: two references are equal only when they hold
// the same record (or both none), whatever the records' values. State records use it where a field counts as
// changed whenever it is set again, even to an equal value.
template <class T>
class RecordRef {
public:
    RecordRef() = default;
    RecordRef(std::nullopt_t) {}
    RecordRef(T value)
        : m_value(std::make_shared<const T>(std::move(value))) {}
    RecordRef(std::optional<T> value) {
        if (value)
            m_value = std::make_shared<const T>(std::move(*value));
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    const T *get() const { return m_value.get(); }
    std::optional<T> value() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const RecordRef &a, const RecordRef &b) { return a.m_value == b.m_value; }

private:
    std::shared_ptr<const T> m_value;
};

} // namespace tallyra

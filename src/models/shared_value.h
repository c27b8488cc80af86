#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tallyra {

// A nullable record held by reference, for records that nest their own kind (a category's parent). Copies share
// the held record, which is never changed; equality compares the records themselves.
template <class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(std::nullopt_t) {}
    SharedValue(T value)
        : m_value(std::make_shared<const T>(std::move(value))) {}
    SharedValue(std::optional<T> value) {
        if (value)
            m_value = std::make_shared<const T>(std::move(*value));
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    const T *get() const { return m_value.get(); }

    friend bool operator==(const SharedValue &a, const SharedValue &b) {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && *a.m_value == *b.m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};

} // namespace tallyra

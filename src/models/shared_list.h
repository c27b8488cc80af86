#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tallyra {

// A list that is never changed once made, shared by the copies of the records holding it, so that replacing a
// record whole does not copy its lists. A change makes a new list. Equality compares the elements in order.
template <class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<T> values)
        : m_values(std::make_shared<const std::vector<T>>(std::move(values))) {}
    SharedList(std::shared_ptr<const std::vector<T>> values)
        : m_values(std::move(values)) {}

    const std::vector<T> &values() const { return m_values ? *m_values : noValues(); }
    std::shared_ptr<const std::vector<T>> shared() const { return m_values; }
    std::vector<T> copy() const { return values(); }

    std::size_t size() const { return values().size(); }
    bool empty() const { return values().empty(); }
    const T &operator[](std::size_t i) const { return values()[i]; }
    const T &at(std::size_t i) const { return values().at(i); }
    auto begin() const { return values().begin(); }
    auto end() const { return values().end(); }

    friend bool operator==(const SharedList &a, const SharedList &b) {
        return a.m_values == b.m_values || a.values() == b.values();
    }

private:
    static const std::vector<T> &noValues() {
        static const std::vector<T> none;
        return none;
    }

    std::shared_ptr<const std::vector<T>> m_values;
};

} // namespace tallyra

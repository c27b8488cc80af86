/*
 * Keeps an immutable list as a shared pointer to a vector of shared pointers. Reads go through
 * items(), which substitutes a static empty vector when there is no list, and the iterators
 * dereference twice so that loops see records instead of pointers. To derive a list, a caller
 * gathers entries from item() or items() into a new vector and passes it to fromItems, which keeps
 * those same elements.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace tallyra {

// A read-only list whose elements are shared too: copies share the list, and lists built from one another share the
// elements they have in common, so replacing a state with one changed field, or narrowing a large catalogue, copies
// pointers rather than records. Equality compares the elements in order.
template <class T>
class SharedItemList {
public:
    using Item = std::shared_ptr<const T>;
    using Items = std::vector<Item>;

    // Wraps a position in the vector and holds no share of the list, so it is valid only while
    // some SharedItemList keeps that list alive.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        explicit const_iterator(typename Items::const_iterator at)
            : m_at(at) {}
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        // Indexing already yields the shared pointer, so a single star reaches the record here.
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator &operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator &operator--() {
            --m_at;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator &operator+=(difference_type n) {
            m_at += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n) {
            m_at -= n;
            return *this;
        }
        // The iterator is taken by value, so += moves the copy and the caller's stays where it
        // was.
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_at <=> b.m_at; }

    private:
        typename Items::const_iterator m_at;
    };

    SharedItemList() = default;
    // Moves each value into its own allocation. An empty vector still allocates a list, so two
    // lists built this way from nothing are equal but do not share.
    SharedItemList(std::vector<T> values) {
        Items items;
        items.reserve(values.size());
        for (T &value : values)
            items.push_back(std::make_shared<const T>(std::move(value)));
        m_items = std::make_shared<const Items>(std::move(items));
    }
    // An initializer list gives only const access, so its values are copied into a vector first
    // and moved from there.
    SharedItemList(std::initializer_list<T> values)
        : SharedItemList(std::vector<T>(values)) {}

    // Takes over existing elements without copying records. No entry may be null, since reads
    // dereference them unchecked.
    static SharedItemList fromItems(Items items) {
        SharedItemList list;
        if (!items.empty())
            list.m_items = std::make_shared<const Items>(std::move(items));
        return list;
    }

    std::size_t size() const { return m_items ? m_items->size() : 0; }
    bool empty() const { return size() == 0; }
    // The index is unchecked and has to be below size(); likewise, front() and back() need a
    // non-empty list.
    const T &operator[](std::size_t index) const { return *items()[index]; }
    const T &front() const { return *items().front(); }
    const T &back() const { return *items().back(); }
    const_iterator begin() const { return const_iterator(items().begin()); }
    const_iterator end() const { return const_iterator(items().end()); }

    // The shared elements, to build another list that keeps them.
    const Items &items() const {
        // Being static, it outlives the call, and begin() and end() of a null list come from the
        // same vector.
        static const Items none;
        return m_items ? *m_items : none;
    }
    const Item &item(std::size_t index) const { return items()[index]; }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
    // Whether both hold the very same list (not merely equal elements).
    bool sharesWith(const SharedItemList &other) const { return m_items == other.m_items; }

    // Goes from cheap to costly: same list, sizes, then elements. Elements at the same address are
    // skipped, so if one of 1000 shared records was replaced, T's own comparison runs just for
    // that one.
    friend bool operator==(const SharedItemList &a, const SharedItemList &b) {
        if (a.m_items == b.m_items)
            return true;
        if (a.size() != b.size())
            return false;
        const Items &left = a.items();
        const Items &right = b.items();
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i] != right[i] && !(*left[i] == *right[i]))
                return false;
        return true;
    }

private:
    // Null for a default-constructed list and for fromItems given nothing; both read as empty.
    std::shared_ptr<const Items> m_items;
};

} // namespace tallyra

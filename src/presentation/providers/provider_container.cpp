/*
 * Makes, keeps and drops shared values keyed by the address of their provider. A read returns the
 * stored value or runs a factory, which may read further providers and so re-enter obtain.
 * Watching ties a value to QObjects, and the destruction of the last one releases it if it is
 * auto-dispose. Every value made gets a rising number, which sets the order of teardown and of
 * liveNames.
 */
#include "presentation/providers/provider_container.h"

#include <QMetaObject>

#include <algorithm>

namespace tallyra {

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent) {}

ProviderContainer::~ProviderContainer() {
    // Newest first, so a value made from another goes before the one it was made from.
    std::vector<std::pair<unsigned long long, const void *>> order;
    for (const auto &[key, entry] : m_entries)
        order.emplace_back(entry.order, key);
    std::sort(order.rbegin(), order.rend());
    for (const auto &[made, key] : order)
        m_entries.find(key)->second.value.reset();
}

void *ProviderContainer::obtain(const void *key, const char *name, const ErasedFactory &factory) {
    if (const auto it = m_entries.find(key); it != m_entries.end())
        return it->second.value.get();
    // m_creating holds the keys whose factories are running now. If A reads B and B reads A, A is
    // found here and the read throws instead of recursing without end.
    if (std::find(m_creating.begin(), m_creating.end(), key) != m_creating.end())
        throw ProviderError(std::string("provider ") + name + " depends on itself");
    const auto overridden = m_overrides.find(key);
    const ErasedFactory &make = overridden != m_overrides.end() ? overridden->second : factory;
    if (!make)
        throw ProviderError(std::string("provider ") + name + " has no value: the wiring must put one in");
    m_creating.push_back(key);
    std::shared_ptr<void> value;
    try {
        value = make(*this);
    } catch (...) {
        // Without this a failed factory would leave its key behind, and the next read would be
        // reported as depending on itself.
        m_creating.pop_back();
        throw;
    }
    m_creating.pop_back();
    if (!value)
        throw ProviderError(std::string("provider ") + name + " made no value");
    // The entry is added only after the factory succeeded, so a failed read stores nothing and the
    // next one tries again.
    Entry &entry = m_entries[key];
    entry.name = name;
    entry.value = std::move(value);
    // Numbered after the factory returns: when A's factory makes B, B gets 1 and A gets 2, so the
    // destructor resets A first.
    entry.order = ++m_made;
    return entry.value.get();
}

void *ProviderContainer::find(const void *key) const {
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.value.get();
}

void ProviderContainer::hold(const void *key, QObject *holder, bool autoDispose) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || !holder)
        return;
    Entry &entry = it->second;
    entry.autoDispose = autoDispose;
    // A holder that watches again is neither listed nor connected a second time.
    for (const auto &existing : entry.holders)
        if (existing == holder)
            return;
    entry.holders.emplace_back(holder);
    connect(holder, &QObject::destroyed, this, [this, key](QObject *gone) { holderGone(key, gone); });
}

void ProviderContainer::holderGone(const void *key, QObject *gone) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    Entry &entry = it->second;
    // A widget tells it goes before its guards are cleared: it is matched by address as well.
    std::erase_if(entry.holders,
                  [gone](const QPointer<QObject> &holder) { return holder.isNull() || holder.data() == gone; });
    if (entry.autoDispose && entry.holders.empty())
        release(key);
}

void ProviderContainer::release(const void *key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // The entry goes at once while the queued call keeps the value alive, so a read in between
    // makes a new value.
    std::shared_ptr<void> value = std::move(it->second.value);
    m_entries.erase(it);
    // The value may be the one whose signal is running now: it goes on the next turn of the event loop.
    QMetaObject::invokeMethod(
        this, [value = std::move(value)]() mutable { value.reset(); }, Qt::QueuedConnection);
}

void ProviderContainer::setFactory(const void *key, ErasedFactory factory) {
    // A value already made stays in use, since obtain looks at the entries first; the new factory
    // runs only after a release.
    m_overrides[key] = std::move(factory);
}

std::vector<std::string> ProviderContainer::liveNames() const {
    std::vector<std::pair<unsigned long long, std::string>> made;
    for (const auto &[key, entry] : m_entries)
        made.emplace_back(entry.order, entry.name);
    std::sort(made.begin(), made.end());
    std::vector<std::string> names;
    for (auto &[order, name] : made)
        names.push_back(std::move(name));
    return names;
}

} // namespace tallyra

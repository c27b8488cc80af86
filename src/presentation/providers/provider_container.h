#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tallyra {

class ProviderContainer;

// A provider could not give its value: nothing creates it and nothing was put in for it.
class ProviderError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Names one app-wide value (a state holder, or a service the wiring puts in) and says how to make it. Declare
// providers as namespace-scope constants next to their state holder: the container knows a provider by its
// address.
template <typename T>
struct Provider {
    using Value = T;
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &)>;

    const char *name;
    // Empty for values that only the wiring can give (see ProviderContainer::overrideWithValue).
    Factory create;
    // Released once the last widget that watches it is gone; the next read makes a new one.
    bool autoDispose = false;
};

// The app-wide container of state holders. Each is made at its first read and kept (auto-dispose providers: kept
// while a watching widget lives). State holders read one another through it. Used on the UI thread only.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    template <typename T>
    T &read(const Provider<T> &provider) {
        return *static_cast<T *>(obtain(&provider, provider.name, factoryOf(provider)));
    }

    // read(), and keeps an auto-dispose provider alive for as long as `holder` lives.
    template <typename T>
    T &watch(const Provider<T> &provider, QObject *holder) {
        T &value = read(provider);
        hold(&provider, holder, provider.autoDispose);
        return value;
    }

    // The value when it exists, without making it.
    template <typename T>
    T *existing(const Provider<T> &provider) const {
        return static_cast<T *>(find(&provider));
    }

    // Drops the value; the next read makes a new one. Widgets still watching keep no reference to the old one.
    template <typename T>
    void invalidate(const Provider<T> &provider) {
        release(&provider);
    }

    // Makes the provider's value with another factory from now on (the wiring's services, tests' fakes).
    template <typename T>
    void overrideWith(const Provider<T> &provider, typename Provider<T>::Factory factory) {
        setFactory(&provider, [factory = std::move(factory)](ProviderContainer &container) -> std::shared_ptr<void> {
            return factory(container);
        });
    }

    // Gives a value owned elsewhere that outlives the container.
    template <typename T>
    void overrideWithValue(const Provider<T> &provider, std::type_identity_t<T> &value) {
        T *pointer = &value;
        overrideWith(provider, [pointer](ProviderContainer &) { return std::shared_ptr<T>(pointer, [](T *) {}); });
    }

    // Names of the values that exist now, in the order they were made (for diagnostics and tests).
    std::vector<std::string> liveNames() const;

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(ProviderContainer &)>;

    struct Entry {
        std::string name;
        std::shared_ptr<void> value;
        std::vector<QPointer<QObject>> holders;
        bool autoDispose = false;
        unsigned long long order = 0;
    };

    template <typename T>
    ErasedFactory factoryOf(const Provider<T> &provider) {
        if (!provider.create)
            return {};
        return [create = provider.create](ProviderContainer &container) -> std::shared_ptr<void> {
            return create(container);
        };
    }

    void *obtain(const void *key, const char *name, const ErasedFactory &factory);
    void *find(const void *key) const;
    void hold(const void *key, QObject *holder, bool autoDispose);
    void holderGone(const void *key, QObject *gone);
    void release(const void *key);
    void setFactory(const void *key, ErasedFactory factory);

    std::map<const void *, Entry> m_entries;
    std::map<const void *, ErasedFactory> m_overrides;
    std::vector<const void *> m_creating;
    unsigned long long m_made = 0;
};

} // namespace tallyra

#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace tallyra {

// Looking up a type nobody registered, or registering one twice: a programming error.
class ServiceLocatorError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The process-wide registry of the HTTP service and the repositories: one instance per type, registered once at
// start-up and kept until the process ends.
class ServiceLocator {
public:
    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator &) = delete;
    ServiceLocator &operator=(const ServiceLocator &) = delete;

    // The locator in use.
    static ServiceLocator &instance();
    // Replaces the locator in use (nullptr restores the process-wide one), for tests. Not owned.
    static void setInstance(ServiceLocator *locator);

    // Built at its first lookup, then kept.
    template <typename T>
    void registerLazySingleton(std::function<std::unique_ptr<T>()> factory) {
        auto entry = std::make_unique<Entry>();
        entry->factory = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::shared_ptr<T>(factory());
        };
        add(typeid(T), std::move(entry));
    }

    template <typename T>
    void registerSingleton(std::unique_ptr<T> instance) {
        auto entry = std::make_unique<Entry>();
        entry->instance = std::shared_ptr<T>(std::move(instance));
        add(typeid(T), std::move(entry));
    }

    template <typename T>
    bool isRegistered() const {
        return m_entries.count(std::type_index(typeid(T))) > 0;
    }

    // Throws ServiceLocatorError when nothing is registered for T.
    template <typename T>
    T &get() {
        return *static_cast<T *>(lookup(typeid(T)));
    }

    // Registration order, by type name (for diagnostics).
    const std::vector<std::string> &registrationOrder() const { return m_order; }

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> instance;
    };

    void add(const std::type_info &type, std::unique_ptr<Entry> entry);
    void *lookup(const std::type_info &type);

    std::map<std::type_index, std::unique_ptr<Entry>> m_entries;
    std::vector<std::string> m_order;
};

// The instance registered for T.
template <typename T>
T &inject() {
    return ServiceLocator::instance().get<T>();
}

// Installs a locator for the lifetime of the scope (tests).
class ScopedServiceLocator {
public:
    explicit ScopedServiceLocator(ServiceLocator &locator);
    ~ScopedServiceLocator();
    ScopedServiceLocator(const ScopedServiceLocator &) = delete;
    ScopedServiceLocator &operator=(const ScopedServiceLocator &) = delete;

private:
    ServiceLocator *m_previous;
};

} // namespace tallyra

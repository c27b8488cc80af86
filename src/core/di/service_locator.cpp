/*
 * Keeps a registry from C++ type to one service object and hands out the locator in use. A
 * registration stores either a ready instance or a factory, and lookup() turns the factory into
 * the instance on first use. The file-level current pointer overrides the process-wide locator
 * while it is set, and ScopedServiceLocator saves and restores that pointer.
 */
#include "core/di/service_locator.h"

#include <cxxabi.h>

#include <cstdlib>

namespace tallyra {

namespace {

ServiceLocator *current = nullptr;

// __cxa_demangle allocates its result with malloc, so the text is copied before std::free; a
// failed demangling falls back to the raw type name.
std::string readableName(const std::type_info &type) {
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    return text;
}

} // namespace

ServiceLocator &ServiceLocator::instance() {
    static ServiceLocator processWide;
    return current ? *current : processWide;
}

void ServiceLocator::setInstance(ServiceLocator *locator) {
    current = locator;
}

// A duplicate throws before m_order grows, and the first registration stays in place.
void ServiceLocator::add(const std::type_info &type, std::unique_ptr<Entry> entry) {
    const auto [it, inserted] = m_entries.emplace(std::type_index(type), std::move(entry));
    if (!inserted)
        throw ServiceLocatorError("already registered: " + readableName(type));
    m_order.push_back(readableName(type));
}

void *ServiceLocator::lookup(const std::type_info &type) {
    const auto it = m_entries.find(std::type_index(type));
    if (it == m_entries.end())
        throw ServiceLocatorError("nothing is registered for " + readableName(type) +
                                  "; setUpDependencies() must run first");
    Entry &entry = *it->second;
    if (!entry.instance) {
        // The factory is dropped only after it returns, so one that throws is run again at the
        // next lookup. It may look up other types meanwhile, since map nodes do not move.
        entry.instance = entry.factory();
        entry.factory = nullptr;
    }
    return entry.instance.get();
}

// Saves the raw pointer, not instance(), so a null comes back as null. Nested scopes must end in
// reverse order.
ScopedServiceLocator::ScopedServiceLocator(ServiceLocator &locator)
    : m_previous(current) {
    ServiceLocator::setInstance(&locator);
}

ScopedServiceLocator::~ScopedServiceLocator() {
    ServiceLocator::setInstance(m_previous);
}

} // namespace tallyra

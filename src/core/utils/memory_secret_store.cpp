#include "core/utils/memory_secret_store.h"

namespace tallyra {

void MemorySecretStore::check() const {
    if (!m_reachable)
        throw SecretStoreError("the secret store cannot be reached");
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    check();
    const auto it = m_values.find(key);
    if (it == m_values.end())
        co_return std::nullopt;
    // A copy: QCoro moves out of a non-const lvalue given to co_return.
    co_return std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value) {
    check();
    m_values[key] = value;
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key) {
    check();
    m_values.erase(key);
    co_return;
}

} // namespace tallyra

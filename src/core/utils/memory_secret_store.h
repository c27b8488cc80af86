#pragma once

#include "core/utils/secret_store.h"

#include <map>

namespace tallyra {

// A secret store that lives in memory, for tests of the parts that keep secrets. It can be made unreachable to
// show how callers cope.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setReachable(bool reachable) { m_reachable = reachable; }
    const std::map<QString, QString> &values() const { return m_values; }

private:
    void check() const;

    std::map<QString, QString> m_values;
    bool m_reachable = true;
};

} // namespace tallyra

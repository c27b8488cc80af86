#pragma once

#include "core/storage/secret_store.h"

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace tallyra {

// A secret store that lives in memory, for tests of the parts that keep secrets. It can be made unreachable, or
// slow with a time-out like the system's store, to show how callers cope.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setReachable(bool reachable) { m_data->reachable = reachable; }
    // Every job from now on takes `latency` before it changes anything, and callers give up after `timeout`
    // (zero: never); a job given up on still completes.
    void setLatency(std::chrono::milliseconds latency, std::chrono::milliseconds timeout);
    const std::map<QString, QString> &values() const { return m_data->values; }
    // Every write and removal that took place, in order.
    const std::vector<Change> &changes() const { return m_data->changes; }

    struct Data {
        std::map<QString, QString> values;
        std::vector<Change> changes;
        bool reachable = true;
        std::chrono::milliseconds latency{0};
    };

private:
    std::shared_ptr<Data> m_data = std::make_shared<Data>();
};

} // namespace tallyra

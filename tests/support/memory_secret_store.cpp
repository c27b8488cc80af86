/*
 * Runs each read, write and removal as a coroutine job on data kept in memory. The public methods
 * hand the job to `timed` with a label and, for a write or removal, the Change it makes. A job
 * first awaits `reachAfter`, which can fail or delay it, and only then touches the map.
 */
#include "support/memory_secret_store.h"

#include <QCoroTimer>
#include <QTimer>

namespace tallyra {

namespace {

// The jobs hold the data themselves: a job given up on may complete after the store is gone.
QCoro::Task<void> reachAfter(std::shared_ptr<MemorySecretStore::Data> data) {
    // Checked once, before the wait: a job already waiting still completes if the store is made
    // unreachable meanwhile. The exception surfaces at the job's co_await, before it has changed
    // anything.
    if (!data->reachable)
        throw SecretStoreError("the secret store cannot be reached");
    if (data->latency.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(data->latency);
        co_await timer;
    }
}

QCoro::Task<std::optional<QString>> readJob(std::shared_ptr<MemorySecretStore::Data> data, QString key) {
    auto reaching = reachAfter(data);
    co_await std::move(reaching);
    const auto it = data->values.find(key);
    if (it == data->values.end())
        co_return std::nullopt;
    // A copy: QCoro moves out of a non-const lvalue given to co_return.
    co_return std::optional<QString>(it->second);
}

QCoro::Task<void> writeJob(std::shared_ptr<MemorySecretStore::Data> data, QString key, QString value) {
    auto reaching = reachAfter(data);
    co_await std::move(reaching);
    // Nothing suspends between these two statements, so other work on the event loop sees the map
    // and the change list agree.
    data->values[key] = value;
    data->changes.push_back({key, value});
}

QCoro::Task<void> removeJob(std::shared_ptr<MemorySecretStore::Data> data, QString key) {
    auto reaching = reachAfter(data);
    co_await std::move(reaching);
    // Removing an absent key succeeds and is recorded too: two removals of one key leave two
    // entries in `changes`.
    data->values.erase(key);
    data->changes.push_back({key, std::nullopt});
}

} // namespace

void MemorySecretStore::setLatency(std::chrono::milliseconds latency, std::chrono::milliseconds timeout) {
    m_data->latency = latency;
    setTimeout(timeout);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    auto run = timed<std::optional<QString>>([data = m_data, key] { return readJob(data, key); },
                                             QStringLiteral("read ") + key, std::nullopt);
    co_return co_await std::move(run);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value) {
    auto run = timed<void>([data = m_data, key, value] { return writeJob(data, key, value); },
                           QStringLiteral("write ") + key, Change{key, value});
    co_await std::move(run);
}

QCoro::Task<void> MemorySecretStore::remove(QString key) {
    auto run = timed<void>([data = m_data, key] { return removeJob(data, key); }, QStringLiteral("remove ") + key,
                           Change{key, std::nullopt});
    co_await std::move(run);
}

} // namespace tallyra

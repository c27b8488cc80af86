#pragma once

#include "core/utils/async.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallyra {

// The secret store could not be reached, refused the request or did not answer in time. Nothing was written
// anywhere else in its place.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encrypted store of the current user for the few secrets of the register (the bearer token, the device
// id), read and written by key. Every operation either completes or throws SecretStoreError.
//
// A store may give up waiting for a job after a time-out while the job itself cannot be stopped and may still
// complete later. A write or removal that completes after its caller was told it timed out is reported to the
// late-change handler, so the owner of that key can put its value right.
class SecretStore {
public:
    // What a write (the value) or a removal (none) left under a key.
    struct Change {
        QString key;
        std::optional<QString> value;
        bool operator==(const Change &) const = default;
    };
    using LateChangeHandler = std::function<void(const Change &change)>;

    virtual ~SecretStore() = default;

    // The text under `key`, or std::nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that is not there is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;

    // Called when a write or removal its caller was told had timed out completes after all. It may be called
    // after that caller has gone.
    void setLateChangeHandler(LateChangeHandler handler) { m_state->lateChange = std::move(handler); }

protected:
    // No time-out when `timeout` is zero.
    explicit SecretStore(std::chrono::milliseconds timeout = {})
        : m_timeout(timeout) {}

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Starts one job and waits for it under the time-out and the rule above. `what` names the job in errors
    // ("write keyToken"); `change` is what a write or removal does, none for reads.
    template <typename T>
    QCoro::Task<T> timed(std::function<QCoro::Task<T>()> start, QString what, std::optional<Change> change);

private:
    struct State {
        LateChangeHandler lateChange;
    };
    struct Watch {
        bool abandoned = false;
        bool ended = false;
        bool succeeded = false;
    };

    static void ended(const std::shared_ptr<State> &state, Watch &watch, bool succeeded,
                      const std::optional<Change> &change);

    template <typename T>
    static QCoro::Task<T> watched(QCoro::Task<T> job, std::shared_ptr<State> state, std::shared_ptr<Watch> watch,
                                  std::optional<Change> change);

    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

template <typename T>
QCoro::Task<T> SecretStore::watched(QCoro::Task<T> job, std::shared_ptr<State> state, std::shared_ptr<Watch> watch,
                                    std::optional<Change> change) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(job);
            ended(state, *watch, true, change);
        } else {
            auto value = co_await std::move(job);
            ended(state, *watch, true, change);
            co_return value;
        }
    } catch (...) {
        ended(state, *watch, false, change);
        throw;
    }
}

template <typename T>
QCoro::Task<T> SecretStore::timed(std::function<QCoro::Task<T>()> start, QString what, std::optional<Change> change) {
    if (m_timeout.count() <= 0) {
        auto job = start();
        co_return co_await std::move(job);
    }
    const auto state = m_state;
    const auto timeoutMs = m_timeout.count();
    auto watch = std::make_shared<Watch>();
    auto race = withTimeout(watched(start(), state, watch, change), m_timeout);
    auto outcome = co_await std::move(race);
    if (!outcome) {
        if (!watch->ended)
            watch->abandoned = true;
        else if (watch->succeeded && change && state->lateChange)
            state->lateChange(*change); // it completed between the time-out and this point: already late
        throw SecretStoreError("the secret store did not answer within " + std::to_string(timeoutMs) + " ms (" +
                               what.toStdString() + ")");
    }
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome);
}

} // namespace tallyra

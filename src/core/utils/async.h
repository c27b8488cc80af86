#pragma once

#include "core/utils/timer_source.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tallyra {

// Where errors escaping a spawned task go; the crash log installs itself here. By default they are written to
// the console. The handler is called while the error is being handled, so std::current_exception() gives it.
using SpawnErrorHandler = std::function<void(const QString &context, const QString &error)>;
void setSpawnErrorHandler(SpawnErrorHandler handler);
void reportSpawnError(const QString &context, std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<void> watchSpawned(QCoro::Task<T> task, QString context) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportSpawnError(context, std::current_exception());
    }
}
} // namespace detail

// Runs a task nobody awaits; an error escaping it is reported instead of lost.
template <typename T>
void spawn(QCoro::Task<T> task, QString context) {
    detail::watchSpawned(std::move(task), std::move(context));
}

namespace detail {
template <typename T>
struct RaceState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;

    void settle() {
        settled = true;
        if (auto handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

template <typename T>
QCoro::Task<void> driveRace(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!state->settled)
                state->value = true;
        } else {
            auto value = co_await std::move(task);
            if (!state->settled)
                state->value.emplace(std::move(value));
        }
    } catch (...) {
        if (!state->settled)
            state->error = std::current_exception();
    }
    if (!state->settled)
        state->settle();
}

template <typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};
} // namespace detail

namespace detail {
template <typename T, typename StartTimer>
auto race(QCoro::Task<T> task, StartTimer startTimer)
    -> QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> {
    auto state = std::make_shared<RaceState<T>>();
    driveRace(std::move(task), state);
    if (!state->settled) {
        // Kept until the race ends; a timer source's timer stops when it goes.
        [[maybe_unused]] auto timer = startTimer([state] {
            if (!state->settled)
                state->settle();
        });
        // GCC 12 destroys temporaries of a co_await expression twice: the awaiter must be a named local.
        RaceAwaiter<T> awaiter{state};
        co_await awaiter;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}
} // namespace detail

// Races a task against a time-out. The value (true for a void task) when the task finishes first; std::nullopt
// when the time runs out first, in which case the task goes on in the background and its outcome is dropped.
// An error of the task is rethrown.
template <typename T>
auto withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout)
    -> QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> {
    return detail::race(std::move(task), [timeout](std::function<void()> expire) {
        QTimer::singleShot(timeout, QCoreApplication::instance(), std::move(expire));
        return true;
    });
}

// The same race, timed by `timers`, so that tests can run the time out with their manual timer source.
template <typename T>
auto withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout, TimerSource &timers)
    -> QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> {
    return detail::race(std::move(task), [timeout, &timers](std::function<void()> expire) {
        return timers.startSingleShot(timeout, std::move(expire));
    });
}

namespace detail {
template <typename T>
struct OffThreadState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    // Touched only on the awaiting (GUI) thread.
    bool done = false;
    std::coroutine_handle<> waiter;
};

template <typename T>
struct OffThreadAwaiter {
    std::shared_ptr<OffThreadState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};
} // namespace detail

// Runs `work` on a thread of the global pool and resumes the awaiting task on the application's thread with its
// result; an error it throws is rethrown there. For work that would hold up the screens (parsing large answers,
// coding pictures); `work` must not touch objects that live on the application's thread.
template <typename F>
auto runOffThread(F work) -> QCoro::Task<std::invoke_result_t<F &>> {
    using T = std::invoke_result_t<F &>;
    auto state = std::make_shared<detail::OffThreadState<T>>();
    // The pool takes copyable jobs only, so the work is held by a shared pointer; the pool's job is its only
    // owner, so that what the work holds is freed on the pool's thread too.
    QThreadPool::globalInstance()->start([state, job = std::make_shared<F>(std::move(work))]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                (*job)();
                state->value = true;
            } else {
                state->value.emplace((*job)());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        job.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                state->done = true;
                if (auto handle = std::exchange(state->waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    });
    // GCC 12 destroys temporaries of a co_await expression twice: the awaiter must be a named local.
    detail::OffThreadAwaiter<T> awaiter{state};
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

// Drops this reference to `value` on a thread of the global pool, so that when it is the last one a large value
// (a long list of documents) is freed there rather than on the application's thread.
template <typename T>
void releaseOffThread(std::shared_ptr<T> value) {
    if (value)
        QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value.reset(); });
}

} // namespace tallyra

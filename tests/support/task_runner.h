#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace tallyra::test {

// What a task ended with: its value, the message of the error it threw, or a time-out.
template <typename T>
struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::optional<std::string> error;
    std::exception_ptr exception;
    bool timedOut = false;

    bool ok() const { return value.has_value(); }
};

namespace detail {
struct LoopState {
    bool done = false;
    QPointer<QEventLoop> loop;

    void finish() {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
QCoro::Task<void> driveToOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome,
                                 std::shared_ptr<LoopState> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (const std::exception &e) {
        outcome->error = e.what();
        outcome->exception = std::current_exception();
    } catch (...) {
        outcome->error = "unknown error";
        outcome->exception = std::current_exception();
    }
    state->finish();
}
} // namespace detail

// Runs a task to completion on this thread's event loop, giving up after `timeout`; never hangs on a task that
// throws.
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    auto state = std::make_shared<detail::LoopState>();
    detail::driveToOutcome(std::move(task), outcome, state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        outcome->timedOut = true;
    return std::move(*outcome);
}

// Runs the event loop for a while, so queued work and timers can fire.
void processEventsFor(std::chrono::milliseconds duration);
// Runs the event loop until the condition holds; false when it still does not after `limit`.
bool processEventsUntil(const std::function<bool()> &condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace tallyra::test

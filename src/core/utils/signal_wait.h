#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace tallyra {

// Suspends a coroutine until the first of some signals or until a time-out, for I/O that must not wait forever.
// Use it as a named local (GCC 12 destroys temporaries of a co_await expression twice):
//
//     SignalWait wait(std::chrono::seconds(10));
//     wait.on(socket, &QTcpSocket::bytesWritten);
//     wait.on(socket, &QTcpSocket::disconnected);
//     const bool signalled = co_await wait;   // false: the time ran out
//
// The coroutine resumes from the event loop, never inside the signal's emission, so it may delete the sender.
// Signals after the first are ignored; the connections end with the last copy of the wait.
class SignalWait {
public:
    explicit SignalWait(std::chrono::milliseconds timeout)
        : m_state(std::make_shared<State>()) {
        m_state->timeout = timeout;
    }

    template <typename Sender, typename Signal>
    void on(const Sender *sender, Signal signal) {
        QObject::connect(sender, signal, &m_state->context, [state = m_state.get()] { state->finish(true); });
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        State *state = m_state.get();
        state->handle = handle;
        state->timer.setSingleShot(true);
        QObject::connect(&state->timer, &QTimer::timeout, &state->context, [state] { state->finish(false); });
        state->timer.start(state->timeout);
    }
    bool await_resume() const noexcept { return m_state->signalled; }

private:
    struct State {
        QObject context; // receiver of every connection: they die with the state
        QTimer timer;
        std::chrono::milliseconds timeout{0};
        std::coroutine_handle<> handle;
        bool finished = false;
        bool signalled = false;

        void finish(bool bySignal) {
            if (finished || !handle)
                return;
            finished = true;
            signalled = bySignal;
            timer.stop();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume = handle] { resume.resume(); }, Qt::QueuedConnection);
        }
    };
    std::shared_ptr<State> m_state;
};

} // namespace tallyra

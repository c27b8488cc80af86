#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace tallyra {

// Lets tasks take turns: a task awaits its turn, holds it while it works, and the next task's turn starts when it
// lets go, in the order the turns were asked for. When the turns end (their owner goes) a task still waiting gets
// an empty turn, resumed from the event loop, and must then touch nothing of the owner. Used on one thread only.
class TaskTurns {
    struct State;

public:
    // A turn held; the next one starts when it is destroyed.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn &&other) noexcept;
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn();

        // False for the empty turn of turns that ended before this one came.
        explicit operator bool() const { return m_state != nullptr; }

    private:
        friend class TaskTurns;
        explicit Turn(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        void release();

        std::shared_ptr<State> m_state;
    };

    TaskTurns();
    ~TaskTurns();
    TaskTurns(const TaskTurns &) = delete;
    TaskTurns &operator=(const TaskTurns &) = delete;

    // At once when no turn is held or waited for; otherwise after the turns asked for before.
    QCoro::Task<Turn> next();
    // A turn is held or waited for.
    bool busy() const;

private:
    struct State {
        bool held = false;
        bool ended = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> m_state;
};

} // namespace tallyra

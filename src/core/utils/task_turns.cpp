#include "core/utils/task_turns.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace tallyra {

namespace {

// From the event loop, never inside the call that let go of a turn.
void resumeLater(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

TaskTurns::Turn::Turn(Turn &&other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)) {}

TaskTurns::Turn &TaskTurns::Turn::operator=(Turn &&other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

TaskTurns::Turn::~Turn() {
    release();
}

void TaskTurns::Turn::release() {
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    if (!state || state->ended)
        return;
    if (state->waiting.empty()) {
        state->held = false;
        return;
    }
    // The turn passes straight to the next waiter, so a task asking meanwhile queues behind it.
    const std::coroutine_handle<> next = state->waiting.front();
    state->waiting.pop_front();
    resumeLater(next);
}

TaskTurns::TaskTurns()
    : m_state(std::make_shared<State>()) {}

TaskTurns::~TaskTurns() {
    m_state->ended = true;
    while (!m_state->waiting.empty()) {
        resumeLater(m_state->waiting.front());
        m_state->waiting.pop_front();
    }
}

QCoro::Task<TaskTurns::Turn> TaskTurns::next() {
    std::shared_ptr<State> state = m_state;
    if (!state->held && state->waiting.empty()) {
        state->held = true;
        co_return Turn(std::move(state));
    }
    // GCC 12 destroys temporaries of a co_await expression twice: the awaiter must be a named local.
    Awaiter awaiter{state};
    co_await awaiter;
    if (state->ended)
        co_return Turn();
    co_return Turn(std::move(state));
}

bool TaskTurns::busy() const {
    return m_state->held || !m_state->waiting.empty();
}

} // namespace tallyra

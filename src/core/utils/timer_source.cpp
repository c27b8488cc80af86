/*
 * Hands out timers backed by QTimer and builds a coroutine pause on top of them. Callers ask
 * current() for the source in use, which reads one atomic pointer and falls back to the static
 * qtTimers when it is null. sleep() goes through the virtual startSingleShot, so a replaced source
 * drives pauses too. The timers and the queued resume both hang on the application object and its
 * event loop.
 */
#include "core/utils/timer_source.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <utility>

namespace tallyra {

namespace {

QtTimerSource qtTimers;
std::atomic<TimerSource *> currentSource{nullptr};

class QtTimer final : public TimerSource::Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool singleShot, std::function<void()> callback)
        : m_timer(new QTimer(QCoreApplication::instance())) {
        m_timer->setSingleShot(singleShot);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        // A period below 1 ms is raised to 1, since a repeating timer of 0 would fire on each pass
        // of the event loop. A one-shot may keep 0, and a negative delay becomes 0.
        m_timer->start(std::max(interval, std::chrono::milliseconds(singleShot ? 0 : 1)));
    }
    ~QtTimer() override {
        // The owner may let go of its timer from inside the timer's own callback: delete it later.
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }
    void stop() override {
        if (m_timer)
            m_timer->stop();
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    // Owned by the application object, so that a timer kept until static destruction dies with it.
    QPointer<QTimer> m_timer;
};

// Owns the timer whose callback refers back to it, so that callback holds it weakly: a strong
// reference would form a cycle and keep both alive.
struct SleepState {
    bool done = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerSource::Timer> timer;
};

struct SleepAwaiter {
    std::shared_ptr<SleepState> state;
    // A callback that already ran inside startSingleShot has set done, and the coroutine then goes
    // on without suspending.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> TimerSource::sleep(std::chrono::milliseconds delay) {
    if (delay.count() <= 0)
        co_return;
    auto state = std::make_shared<SleepState>();
    state->timer = startSingleShot(delay, [weak = std::weak_ptr<SleepState>(state)] {
        const std::shared_ptr<SleepState> sleeping = weak.lock();
        if (!sleeping)
            return;
        sleeping->done = true;
        // Taking the handle out leaves the waiter empty, so it is resumed at most once. The resume
        // is queued because a direct one would run the rest of the awaiting coroutine inside the
        // timer's callback.
        if (auto handle = std::exchange(sleeping->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
    // GCC 12 destroys temporaries of a co_await expression twice: the awaiter is a named local.
    SleepAwaiter awaiter{state};
    co_await awaiter;
}

TimerSource &TimerSource::current() {
    // Pairs with the release store in setCurrent, so a thread that sees a new source also sees
    // what was written to it before it was installed.
    TimerSource *source = currentSource.load(std::memory_order_acquire);
    return source ? *source : qtTimers;
}

void TimerSource::setCurrent(TimerSource *source) {
    currentSource.store(source, std::memory_order_release);
}

std::unique_ptr<TimerSource::Timer> QtTimerSource::startPeriodic(std::chrono::milliseconds period,
                                                                 std::function<void()> tick) {
    return std::make_unique<QtTimer>(period, false, std::move(tick));
}

std::unique_ptr<TimerSource::Timer> QtTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                                   std::function<void()> fire) {
    return std::make_unique<QtTimer>(delay, true, std::move(fire));
}

ScopedTimerSource::ScopedTimerSource(TimerSource &source)
    : m_previous(&TimerSource::current()) {
    TimerSource::setCurrent(&source);
}

ScopedTimerSource::~ScopedTimerSource() {
    // Null is what stands for Qt's timers, so a scope opened over the default puts null back.
    // Nested scopes must end in reverse order, as each restores the source it found.
    TimerSource::setCurrent(m_previous == &qtTimers ? nullptr : m_previous);
}

} // namespace tallyra

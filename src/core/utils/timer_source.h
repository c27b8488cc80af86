#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra {

// Where periodic timers, one-shot timers and pauses come from, so that tests can drive them with their manual
// clock instead of waiting. Timers run their callbacks on the GUI thread; start them there.
class TimerSource {
public:
    // A started timer. Its callback runs until the timer is stopped or destroyed; a fired one-shot timer is no
    // longer active.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    virtual ~TimerSource() = default;

    // `tick` every `period` (at least 1 ms), the first time one period from now.
    virtual std::unique_ptr<Timer> startPeriodic(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    // `fire` once after `delay`.
    virtual std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

    // Completes after `delay`; at once when it is zero or less. The awaiting coroutine resumes from the event
    // loop.
    QCoro::Task<void> sleep(std::chrono::milliseconds delay);

    // The source in use: Qt's timers unless a test replaced it.
    static TimerSource &current();
    // Replaces the source in use (nullptr restores Qt's timers). Not owned.
    static void setCurrent(TimerSource *source);
};

// Timers of the Qt event loop. A timer whose application has gone is inactive.
class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<Timer> startPeriodic(std::chrono::milliseconds period, std::function<void()> tick) override;
    std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

// Installs a timer source for the lifetime of the scope.
class ScopedTimerSource {
public:
    explicit ScopedTimerSource(TimerSource &source);
    ~ScopedTimerSource();
    ScopedTimerSource(const ScopedTimerSource &) = delete;
    ScopedTimerSource &operator=(const ScopedTimerSource &) = delete;

private:
    TimerSource *m_previous;
};

} // namespace tallyra

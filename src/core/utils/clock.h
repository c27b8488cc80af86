#pragma once

#include <QDateTime>

#include <chrono>

namespace tallyra {

// The time source of every timer and date rule, so that tests can set the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;                      // local wall-clock time
    virtual std::chrono::nanoseconds monotonic() const = 0; // never goes back; unrelated to the wall clock

    // The clock in use; the system clock unless a test replaced it.
    static const Clock &current();
    // Replaces the clock in use (nullptr restores the system clock). Not owned.
    static void setCurrent(const Clock *clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
};

// Installs a clock for the lifetime of the scope.
class ScopedClock {
public:
    explicit ScopedClock(const Clock &clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    const Clock *m_previous;
};

} // namespace tallyra

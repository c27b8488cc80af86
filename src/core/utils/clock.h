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

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0)));

    QDateTime now() const override { return m_now; }
    std::chrono::nanoseconds monotonic() const override { return m_monotonic; }

    void setNow(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds step);

private:
    QDateTime m_now;
    std::chrono::nanoseconds m_monotonic{0};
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

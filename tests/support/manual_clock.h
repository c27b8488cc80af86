/*
 * Gives tests a wall time and a monotonic time that stand still between calls.
 */
#pragma once

#include "core/utils/clock.h"

#include <QDateTime>

#include <chrono>

namespace tallyra {

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0)));

    QDateTime now() const override { return m_now; }
    std::chrono::nanoseconds monotonic() const override { return m_monotonic; }

    // Changes the wall time alone, like a user setting the clock; monotonic() stays, so timers are
    // not affected.
    void setNow(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds step);

private:
    QDateTime m_now;
    std::chrono::nanoseconds m_monotonic{0};
};

} // namespace tallyra

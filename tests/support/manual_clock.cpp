/*
 * Moves wall time and monotonic time forward together by the same step.
 */
#include "support/manual_clock.h"

#include <utility>

namespace tallyra {

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start)) {}

void ManualClock::advance(std::chrono::milliseconds step) {
    m_now = m_now.addMSecs(step.count());
    m_monotonic += step;
}

} // namespace tallyra

/*
 * Keeps one process-wide pointer to the clock in use, where null stands for the built-in system
 * clock.
 */
#include "core/utils/clock.h"

#include <atomic>

namespace tallyra {

namespace {
const SystemClock systemClock;
std::atomic<const Clock *> currentClock{nullptr};
} // namespace

const Clock &Clock::current() {
    const Clock *clock = currentClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

void Clock::setCurrent(const Clock *clock) {
    currentClock.store(clock, std::memory_order_release);
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

std::chrono::nanoseconds SystemClock::monotonic() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// The former clock is kept by address, so it must outlive this scope; nested scopes must end in
// reverse order, or a replaced clock comes back.
ScopedClock::ScopedClock(const Clock &clock)
    : m_previous(&Clock::current()) {
    Clock::setCurrent(&clock);
}

ScopedClock::~ScopedClock() {
    Clock::setCurrent(m_previous);
}

} // namespace tallyra

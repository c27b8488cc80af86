/*
 * Checks that a ScopedClock puts a ManualClock in the place of Clock::current() until its block
 * ends, and that the system clock does not run backwards.
 */
#include "core/utils/clock.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

TEST(Clock, aScopedManualClockReplacesTheSystemClockAndIsRestored) {
    const Clock *before = &Clock::current();
    ManualClock manual(QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59)));
    {
        ScopedClock scope(manual);
        EXPECT_EQ(&Clock::current(), &manual);
        const auto start = Clock::current().monotonic();
        manual.advance(1500ms);
        // 23:59:59 plus 1.5 seconds passes midnight, so the date moves on too.
        EXPECT_EQ(Clock::current().now(), QDateTime(QDate(2025, 3, 2), QTime(0, 0, 0, 500)));
        EXPECT_EQ(Clock::current().monotonic() - start, 1500ms);

        // Setting the wall clock back never moves the monotonic time.
        manual.setNow(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        EXPECT_EQ(Clock::current().monotonic() - start, 1500ms);
    }
    EXPECT_EQ(&Clock::current(), before);
}

TEST(Clock, theSystemClockMovesForward) {
    const SystemClock clock;
    const auto first = clock.monotonic();
    // Two readings in a row may be equal, so only a step back fails.
    EXPECT_LE(first, clock.monotonic());
    EXPECT_LE(qAbs(clock.now().secsTo(QDateTime::currentDateTime())), 5);
}

} // namespace

/*
 * Checks timers and sleeps on two sources: Qt's, which runs in real time, and a manual one, which
 * fires only when a test advances its clock. The scoped objects make the manual clock and source
 * the current ones for one test.
 */
#include "core/utils/timer_source.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

TEST(TimerSourceTest, qtTimersTickUntilStoppedAndFireOnceWhenSingleShot) {
    QtTimerSource timers;
    int ticks = 0;
    int fired = 0;
    const auto periodic = timers.startPeriodic(10ms, [&] { ++ticks; });
    const auto once = timers.startSingleShot(10ms, [&] { ++fired; });
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 3; }, 5s));
    periodic->stop();
    // Taken after stop(), so any later tick shows up as a difference.
    const int stoppedAt = ticks;
    processEventsFor(50ms);
    EXPECT_EQ(ticks, stoppedAt);
    EXPECT_FALSE(periodic->isActive());
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once->isActive());

    // A timer let go of from inside its own callback, and one destroyed before it fires.
    std::unique_ptr<TimerSource::Timer> self;
    // The callback destroys the timer that is calling it, so the source must cope with its timer
    // vanishing in mid-call.
    self = timers.startSingleShot(1ms, [&] { self.reset(); });
    // Destroying the handle cancels the timer: fired stays at the 1 from the earlier single shot.
    timers.startSingleShot(1ms, [&] { ++fired; }).reset();
    processEventsFor(30ms);
    EXPECT_FALSE(self);
    EXPECT_EQ(fired, 1);
}

TEST(TimerSourceTest, sleepResumesAfterTheDelayAndAtOnceForNone) {
    EXPECT_TRUE(runTask(TimerSource::current().sleep(0ms), 1s).ok());
    EXPECT_TRUE(runTask(TimerSource::current().sleep(20ms), 5s).ok());
}

TEST(TimerSourceTest, aManualSourceFiresInTimeOrderOnlyWhenTheClockMoves) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    ScopedClock useClock(clock);
    ScopedTimerSource useTimers(timers);
    EXPECT_EQ(&TimerSource::current(), &timers);

    std::vector<std::string> fired;
    const auto every10 = TimerSource::current().startPeriodic(10s, [&] { fired.push_back("10s"); });
    const auto at15 = TimerSource::current().startSingleShot(15s, [&] { fired.push_back("15s"); });
    const auto cancelled = TimerSource::current().startSingleShot(5s, [&] { fired.push_back("never"); });
    cancelled->stop();
    EXPECT_EQ(timers.activeTimers(), 2);

    timers.advance(9s);
    EXPECT_TRUE(fired.empty());
    const QDateTime start = clock.now();
    // The clock goes from 9 s to 30 s: the periodic timer fires at 10, 20 and 30, the single shot
    // at 15.
    timers.advance(21s);
    EXPECT_EQ(fired, (std::vector<std::string>{"10s", "15s", "10s", "10s"}));
    EXPECT_EQ(start.secsTo(clock.now()), 21);
    EXPECT_EQ(timers.activeTimers(), 1);

    // Sleeping on the manual source waits for the clock, not for real time.
    bool woke = false;
    // The flag comes in as a parameter, which the coroutine's frame copies; a lambda's captures
    // would stay in the lambda object instead.
    auto sleeper = [](bool *flag) -> QCoro::Task<void> {
        auto pause = TimerSource::current().sleep(1s);
        co_await std::move(pause);
        *flag = true;
    };
    auto sleeping = sleeper(&woke);
    // Real time passes here while the manual clock stands still, so the sleeper must not wake.
    processEventsFor(20ms);
    EXPECT_FALSE(woke);
    timers.advance(1s);
    EXPECT_TRUE(processEventsUntil([&] { return woke; }, 1s));
}

} // namespace

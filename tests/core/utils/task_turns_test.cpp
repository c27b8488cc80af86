/*
 * Checks that tasks sharing one set of turns work one after another, in the order they asked. Each
 * coroutine asks for a turn, holds it across a short wait and writes its progress to a shared log,
 * whose exact text proves the order.
 */
#include "core/utils/task_turns.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>

#include <memory>
#include <string>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::processEventsUntil;

namespace {

// Takes a turn, writes "<name>+" when it comes and "<name>-" once its work (a short wait) is done; "<name>x"
// when the turns ended first.
QCoro::Task<void> work(TaskTurns *turns, std::string name, std::shared_ptr<std::string> log) {
    auto waiting = turns->next();
    // The turn lives in the coroutine's frame, so it is held across the timer wait below and given
    // back when the coroutine ends.
    TaskTurns::Turn turn = co_await std::move(waiting);
    if (!turn) {
        *log += name + "x ";
        co_return;
    }
    *log += name + "+ ";
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    *log += name + "- ";
}

} // namespace

TEST(TaskTurns, tasksWorkOneAtATimeInTheOrderTheyAskedAndAStartedOneIsNotHeldUp) {
    TaskTurns turns;
    auto log = std::make_shared<std::string>();
    work(&turns, "a", log);
    // The coroutine runs up to its timer before work() returns, so no event loop is needed to get
    // this far.
    EXPECT_EQ(*log, "a+ ") << "a free turn is taken at once";
    work(&turns, "b", log);
    work(&turns, "c", log);
    EXPECT_TRUE(turns.busy());
    ASSERT_TRUE(processEventsUntil([&] { return !turns.busy(); }));
    EXPECT_EQ(*log, "a+ a- b+ b- c+ c- ");
    work(&turns, "d", log);
    EXPECT_EQ(*log, "a+ a- b+ b- c+ c- d+ ") << "free again once all are done";
    ASSERT_TRUE(processEventsUntil([&] { return !turns.busy(); }));
}

TEST(TaskTurns, tasksStillWaitingWhenTheTurnsEndGetAnEmptyTurn) {
    auto log = std::make_shared<std::string>();
    auto turns = std::make_unique<TaskTurns>();
    work(turns.get(), "a", log);
    work(turns.get(), "b", log);
    // At this point a waits on its timer while holding its turn, and b is still queued.
    turns.reset();
    ASSERT_TRUE(processEventsUntil(
        [&] { return log->find("a-") != std::string::npos && log->find("bx") != std::string::npos; }));
    EXPECT_EQ(*log, "a+ bx a- ") << "the task at work finishes; the waiting one touches nothing";
}

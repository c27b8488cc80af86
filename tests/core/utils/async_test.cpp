/*
 * Checks withTimeout, spawn and runOffThread with small timer-driven coroutines that give a value,
 * end without one or throw. runTask drives a task on the event loop and hands back its value or
 * its error, so the tests themselves stay plain functions. Where work goes on after the tested
 * call has returned, processEventsUntil keeps the loop turning until its effect shows.
 */
#include "core/utils/async.h"
#include "core/utils/json.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QThread>

#include <memory>
#include <stdexcept>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::runTask;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return value;
}

// The error is thrown after the first suspension, so it reaches whoever awaits the task and not
// the code that called this function.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
    co_await valueAfter(delay, 0);
    throw std::runtime_error("task failed");
}

QCoro::Task<void> voidAfter(std::chrono::milliseconds delay) {
    co_await valueAfter(delay, 0);
}

// The flag is shared because the task may outlive the wait for it: the coroutine frame holds its
// own reference.
QCoro::Task<int> valueAfterAndMark(std::chrono::milliseconds delay, int value, std::shared_ptr<bool> ended) {
    const int result = co_await valueAfter(delay, value);
    *ended = true;
    co_return result;
}

TEST(Async, withTimeoutGivesTheValueWhenTheTaskWins) {
    auto outcome = runTask(withTimeout(valueAfter(10ms, 7), 2s));
    ASSERT_TRUE(outcome.ok());
    // The outer value is the outcome of runTask, the inner optional that of withTimeout, which is
    // empty only when time ran out.
    EXPECT_EQ(*outcome.value, std::optional<int>(7));
}

TEST(Async, withTimeoutGivesNothingWhenTimeRunsOut) {
    auto ended = std::make_shared<bool>(false);
    auto outcome = runTask(withTimeout(valueAfterAndMark(300ms, 7, ended), 20ms));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, std::nullopt);
    EXPECT_FALSE(*ended);
    // The abandoned task still runs to its end.
    EXPECT_TRUE(test::processEventsUntil([&] { return *ended; }));
}

TEST(Async, withTimeoutPassesErrorsOnAndHandlesVoidTasks) {
    auto failed = runTask(withTimeout(failAfter(5ms), 2s));
    EXPECT_EQ(failed.error, std::optional<std::string>("task failed"));

    auto done = runTask(withTimeout(voidAfter(5ms), 2s));
    ASSERT_TRUE(done.ok());
    // A void task has no value to give, so true stands for having ended in time.
    EXPECT_EQ(*done.value, std::optional<bool>(true));
}

TEST(Async, spawnReportsErrorsInsteadOfLosingThem) {
    QString seenContext;
    QString seenError;
    setSpawnErrorHandler([&](const QString &context, const QString &error) {
        seenContext = context;
        seenError = error;
    });
    spawn(failAfter(1ms), QStringLiteral("background upload"));
    EXPECT_TRUE(test::processEventsUntil([&] { return !seenError.isEmpty(); }));
    // The handler refers to local variables of this test, so it must be gone before they are.
    setSpawnErrorHandler({});
    EXPECT_EQ(seenContext, QStringLiteral("background upload"));
    EXPECT_EQ(seenError, QStringLiteral("task failed"));
}

TEST(Async, runTaskReturnsTheErrorOfAThrowingTask) {
    auto outcome = runTask(failAfter(1ms));
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.error, std::optional<std::string>("task failed"));
}

} // namespace

TEST(Async, runOffThreadGivesTheValueOrErrorOfWorkDoneOnAnotherThread) {
    const QThread *caller = QThread::currentThread();
    auto value = runTask(runOffThread([caller] { return QThread::currentThread() != caller; }));
    ASSERT_TRUE(value.ok());
    EXPECT_TRUE(*value.value);

    auto failed = runTask(runOffThread([]() -> int { throw JsonParseError("bad answer"); }));
    // The exception is kept as an object and not just as text, so its type survives the change of
    // thread and can be caught by it.
    ASSERT_TRUE(failed.exception);
    EXPECT_THROW(std::rethrow_exception(failed.exception), JsonParseError);
}

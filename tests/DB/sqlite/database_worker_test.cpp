/*
 * Checks that a database worker runs its jobs in order on a thread of its own, brings results and
 * errors back to the caller, and stays usable after a failed job or a failed open. Each test opens
 * its own worker on a file in a temporary directory and passes it callables that receive the
 * connection. runTask drives a task to its end and gives an outcome with a value or an error, so
 * failures can be checked without a catch; the blocking calls throw instead.
 */
#include "DB/sqlite/database_worker.h"
#include "DB/sqlite/sqlite_error.h"
#include "DB/sqlite/sqlite_transaction.h"

#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class DatabaseWorkerTest : public test::TempDirTest {};

// The worker is held by reference across each suspension, so the caller must keep it alive until
// this task has ended.
QCoro::Task<std::vector<int>> submitInOrder(DatabaseWorker &worker, int count) {
    co_await worker.run([](SqliteConnection &db) { db.exec("CREATE TABLE t (v INTEGER)"); });
    // Fire all jobs before awaiting any of them; they must still run in submission order.
    std::vector<QCoro::Task<void>> pending;
    for (int i = 0; i < count; ++i)
        pending.push_back(worker.run(
            [i](SqliteConnection &db) { db.execute("INSERT INTO t VALUES (?)", {SqlValue(std::int64_t(i))}); }));
    for (auto &task : pending)
        co_await std::move(task);
    // Rowids grow with each insert here, so this order is the order in which the jobs ran. Sorting
    // by v would hide a wrong one.
    auto rows = co_await worker.run([](SqliteConnection &db) { return db.query("SELECT v FROM t ORDER BY rowid"); });
    std::vector<int> values;
    for (const auto &row : rows)
        values.push_back(row["v"].get<int>());
    co_return values;
}

TEST_F(DatabaseWorkerTest, runsJobsInSubmissionOrderOnItsOwnThread) {
    DatabaseWorker worker;
    ASSERT_TRUE(runTask(worker.open(tempFsPath(QStringLiteral("w.db")))).ok());
    EXPECT_TRUE(worker.isOpen());

    auto outcome = runTask(submitInOrder(worker, 200));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(*outcome.value, expected);

    auto jobThread = runTask(worker.run([](SqliteConnection &) { return std::this_thread::get_id(); }));
    ASSERT_TRUE(jobThread.ok());
    EXPECT_NE(*jobThread.value, std::this_thread::get_id());
}

// The job is empty because only the thread on which the coroutine resumes after the await matters.
QCoro::Task<QThread *> threadAfterJob(DatabaseWorker &worker) {
    co_await worker.run([](SqliteConnection &) {});
    co_return QThread::currentThread();
}

TEST_F(DatabaseWorkerTest, resultsComeBackOnTheCallingThread) {
    DatabaseWorker worker;
    ASSERT_TRUE(runTask(worker.open(tempFsPath(QStringLiteral("w.db")))).ok());
    auto outcome = runTask(threadAfterJob(worker));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, QThread::currentThread());
}

TEST_F(DatabaseWorkerTest, jobErrorsReachTheAwaiter) {
    DatabaseWorker worker;
    ASSERT_TRUE(runTask(worker.open(tempFsPath(QStringLiteral("w.db")))).ok());
    auto outcome = runTask(worker.run([](SqliteConnection &db) { db.exec("SELECT * FROM missing"); }));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error->find("no such table"), std::string::npos);

    // The worker goes on after a failed job.
    EXPECT_TRUE(runTask(worker.run([](SqliteConnection &db) { return db.userVersion(); })).ok());
}

TEST_F(DatabaseWorkerTest, aFailedOpenLeavesNoConnectionAndCanBeRetried) {
    DatabaseWorker worker;
    const auto path = tempFsPath(QStringLiteral("w.db"));
    // The callback runs as part of opening, so its exception fails the open and its text becomes
    // the error.
    auto failed = runTask(worker.open(path, [](SqliteConnection &) { throw std::runtime_error("upgrade failed"); }));
    EXPECT_EQ(failed.error, std::optional<std::string>("upgrade failed"));
    EXPECT_FALSE(worker.isOpen());

    // A job given to a worker without a connection ends with an error in its outcome and does not
    // wait for a later open.
    auto notOpen = runTask(worker.run([](SqliteConnection &) { return 1; }));
    ASSERT_FALSE(notOpen.ok());
    EXPECT_NE(notOpen.error->find("not open"), std::string::npos);

    EXPECT_TRUE(runTask(worker.open(path)).ok());
    EXPECT_TRUE(worker.isOpen());
}

TEST_F(DatabaseWorkerTest, aTransactionIsOneJobAndRollsBackOnError) {
    DatabaseWorker worker;
    ASSERT_TRUE(runTask(worker.open(tempFsPath(QStringLiteral("w.db")))).ok());
    runTask(worker.run([](SqliteConnection &db) { db.exec("CREATE TABLE t (v INTEGER NOT NULL)"); }));
    auto failed = runTask(worker.run([](SqliteConnection &db) {
        SqliteTransaction transaction(db);
        db.execute("INSERT INTO t VALUES (1)");
        // The NULL breaks the constraint and throws, so commit is not reached and the transaction
        // undoes the insert of 1 as it goes out of scope.
        db.execute("INSERT INTO t VALUES (NULL)");
        transaction.commit();
    }));
    EXPECT_FALSE(failed.ok());
    // This later job uses the same connection, so a transaction left open would still show one row
    // here.
    auto count = runTask(
        worker.run([](SqliteConnection &db) { return db.query("SELECT count(*) AS c FROM t")[0]["c"].get<int>(); }));
    EXPECT_EQ(count.value, std::optional<int>(0));
}

TEST_F(DatabaseWorkerTest, blockingCallsWorkWithoutAnEventLoop) {
    DatabaseWorker worker;
    worker.openBlocking(tempFsPath(QStringLiteral("w.db")));
    // A new SQLite file has user version 0.
    EXPECT_EQ(worker.runBlocking([](SqliteConnection &db) { return db.userVersion(); }), 0);
    EXPECT_THROW(worker.runBlocking([](SqliteConnection &db) { db.exec("nonsense"); }), SqliteError);
}

} // namespace

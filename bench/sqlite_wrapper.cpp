// The SQLite wrapper against the bare C API, and the round trip of a job through the database worker.
#include "bench_support.h"

#include "DB/sqlite/database_worker.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <string>

using namespace tallyra;

namespace {

constexpr int rowCount = 100000;
// The ten columns repeat integer, real, text and end on a lone integer; both insert loops bind in
// that order.
const char *createTable = "CREATE TABLE t (a INTEGER, b REAL, c TEXT, d INTEGER, e REAL, f TEXT, g INTEGER, "
                          "h REAL, i TEXT, j INTEGER)";
const char *insertRow = "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Each run number gives a new file, so CREATE TABLE never meets the table of an earlier iteration.
// The files go when the QTemporaryDir is destroyed.
std::string freshPath(QTemporaryDir &dir, int run) {
    return dir.filePath(QStringLiteral("bench-%1.db").arg(run)).toStdString();
}

void insertRaw(benchmark::State &state) {
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        // Opening the file and creating the table stay outside the measurement, here and in
        // insertWrapper.
        state.PauseTiming();
        // Opened as SqliteConnection opens: a connection used by one thread at a time needs no mutex per call.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(freshPath(dir, run++).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        state.ResumeTiming();

        // One transaction around all rows; without it SQLite would commit each insert by itself,
        // and that cost would drown the calls being compared.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, insertRow, -1, &stmt, nullptr);
        const std::string text = "product name";
        for (int i = 0; i < rowCount; ++i) {
            // c takes 0, 3, 6 and 9, and parameters count from 1. The first three steps bind three
            // values each; at c = 9 the checks leave only parameter 10, the last integer.
            for (int c = 0; c < 10; c += 3) {
                sqlite3_bind_int64(stmt, c + 1, i);
                if (c + 1 < 10)
                    sqlite3_bind_double(stmt, c + 2, i * 1.5);
                if (c + 2 < 10)
                    sqlite3_bind_text(stmt, c + 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(stmt);
            // A stepped statement must be reset before it can take new values. Old bindings
            // survive the reset, but the next row overwrites all ten.
            sqlite3_reset(stmt);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

void insertWrapper(benchmark::State &state) {
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<SqliteConnection>(freshPath(dir, run++));
        db->exec(createTable);
        state.ResumeTiming();

        {
            // The enclosing block destroys the statement and then the transaction before
            // db.reset() closes the connection, and keeps their clean-up inside the timed part, as
            // in insertRaw.
            SqliteTransaction transaction(*db);
            auto statement = db->prepare(insertRow);
            const std::string text = "product name";
            for (int i = 0; i < rowCount; ++i) {
                for (int c = 0; c < 10; c += 3) {
                    statement.bind(c + 1, std::int64_t(i));
                    if (c + 1 < 10)
                        statement.bind(c + 2, i * 1.5);
                    if (c + 2 < 10)
                        statement.bind(c + 3, text);
                }
                statement.execute();
                statement.reset();
            }
            transaction.commit();
        }

        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}

// Measures latency rather than throughput: the coroutine awaits each job's result before it hands
// over the next, so jobs never queue up.
void workerRoundTrip(benchmark::State &state) {
    QTemporaryDir dir;
    DatabaseWorker worker;
    worker.openBlocking(freshPath(dir, 0));
    constexpr int jobs = 10000;
    for (auto _ : state) {
        bool done = false;
        // The lambda captures nothing and takes references, so the worker and the flag must
        // outlive the coroutine. The loop below ensures this by not leaving the iteration until
        // the flag is set.
        auto drive = [](DatabaseWorker &w, bool &flag) -> QCoro::Task<void> {
            for (int i = 0; i < jobs; ++i)
                co_await w.run([](SqliteConnection &) { return 1; });
            flag = true;
        };
        auto task = drive(worker, done);
        // Waiting for events puts this thread to sleep between answers instead of spinning.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

BENCHMARK(insertRaw)->Name("insert_100k_raw")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(insertWrapper)->Name("insert_100k_wrapper")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(workerRoundTrip)->Name("worker_10k_jobs")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("insert_100k_wrapper/iterations:5", "insert_100k_raw/iterations:5", 1.2);
    // The divisor must equal `jobs` in workerRoundTrip. An iteration of 0.25 s would print as 25.0
    // us per job.
    const double perJob = reporter.seconds("worker_10k_jobs/iterations:3") / 10000.0;
    if (perJob > 0)
        std::printf("worker round trip: %.1f us per job (a figure to watch)\n", perJob * 1e6);
    benchmark::Shutdown();
    return 0;
}

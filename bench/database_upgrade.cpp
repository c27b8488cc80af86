// Opening the database: the upgrade of a large version-24 file to the current version, and the opening of a file
// that is already current.
#include "bench_support.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/sqlite/sqlite_connection.h"
#include "support/task_runner.h"

// The old-version files come from the same history of the schema that the tests use.
#include "../tests/DB/schema_fixture.cpp"

#include <QCoroTask>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace tallyra;
namespace fs = std::filesystem;

namespace {

// 100,000 invoices of 10 lines make the 1,000,000 lines named in the benchmark.
constexpr int invoiceCount = 100000;
constexpr int linesPerInvoice = 10;

QTemporaryDir &workDir() {
    static QTemporaryDir dir;
    return dir;
}

fs::path seedPath() {
    return fs::path(workDir().filePath(QStringLiteral("seed24.db")).toStdString());
}

fs::path supportFolder() {
    return fs::path(workDir().filePath(QStringLiteral("support")).toStdString());
}

// Has to be the path ConfigDB opens under the support folder. If the two differed, the copied seed
// would lie unused and the benchmark would time some other file.
fs::path databasePath() {
    return supportFolder() / "databases" / "Tallyra.db";
}

// 100,000 sales with 1,000,000 lines at version 24; one sale in a hundred repeats the number of the one before.
void writeSeed() {
    // Written once per run; each iteration then works on a copy.
    if (fs::exists(seedPath()))
        return;
    test::buildOldDatabase(seedPath(), 24);
    SqliteConnection db(seedPath());
    // One transaction around all 1,100,000 inserts; without it SQLite would commit each row by
    // itself.
    db.exec("BEGIN");
    auto header = db.prepare("INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, "
                             "userId, invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total, "
                             "paidAmount, cashAmount, isCall, status, customerName) "
                             "VALUES (?, ?, ?, 1, 1, 1, '2023-06-01 12:30:00', 15.0, 15, 1, 100, 115, 115, 115, "
                             "0, 1, 'walk-in')");
    auto line = db.prepare("INSERT INTO invoice_details (invoiceId, productId, variationId, unitId, unitSize, price, "
                           "quantity, costPrice, discount, taxId, note, parentId, subGroupId, discountType) "
                           "VALUES (?, ?, ?, 1, 1, 11.5, 1, 7.25, 0, 1, NULL, NULL, NULL, 0)");
    for (std::int64_t id = 1; id <= invoiceCount; ++id) {
        // Id 100 gets number 99, so "1-99" occurs twice; over the whole file that makes 1,000
        // repeated numbers for the upgrade to meet.
        const std::int64_t number = id % 100 == 0 ? id - 1 : id;
        header.bind(1, id).bind(2, "1-" + std::to_string(number)).bind(3, id % 500).execute();
        // SQLite refuses new bindings on a statement that has run and not been reset.
        header.reset();
        for (int n = 0; n < linesPerInvoice; ++n) {
            // Each invoice sells products 1 to 10, with the variation id equal to the product id.
            line.bind(1, id).bind(2, std::int64_t(n + 1)).bind(3, std::int64_t(n + 1)).execute();
            line.reset();
        }
    }
    db.exec("COMMIT");
}

void resetDatabase() {
    // Clears the earlier state first, then names the folders again, and then sets up the factory.
    // It leaves the file itself alone; openDatabase does the opening.
    ConfigDB::resetForTests();
    ConfigDB::setApplicationSupportFolder(QString::fromStdString(supportFolder().string()));
    ConfigDB::setLegacyFolder(QString::fromStdString((supportFolder() / "no-legacy").string()));
    auto setUp = test::runTask(initDesktopDatabaseFactory(), std::chrono::minutes(5));
    if (!setUp.ok())
        std::fprintf(stderr, "set-up failed: %s\n", setUp.error.value_or("timed out").c_str());
}

// Runs initDB to its end; false when it failed.
bool openDatabase() {
    // initDB is the step both benchmarks time; the caller turns a false result into a skipped
    // benchmark.
    auto opened = test::runTask(ConfigDB::initDB(), std::chrono::minutes(5));
    if (!opened.ok())
        std::fprintf(stderr, "open failed: %s\n", opened.error.value_or("timed out").c_str());
    return opened.ok();
}

void upgradeVersion24(benchmark::State &state) {
    writeSeed();
    for (auto _ : state) {
        state.PauseTiming();
        // The state from the previous round is reset before its file is removed and replaced.
        ConfigDB::resetForTests();
        fs::create_directories(databasePath().parent_path());
        // Comes before the copy because copy_file throws when the target exists. Removing a
        // missing file is no error, so the first round passes as well.
        fs::remove(databasePath());
        fs::copy_file(seedPath(), databasePath());
        resetDatabase();
        // The copy and the set-up stay out of the time, which covers initDB alone.
        state.ResumeTiming();
        if (!openDatabase())
            state.SkipWithError("the upgrade failed");
    }
}

void openCurrent(benchmark::State &state) {
    // The file left by the upgrade benchmark, or a new one.
    resetDatabase();
    // This untimed open brings the file to the current version, so the loop measures no upgrade or
    // creation.
    if (!openDatabase()) {
        state.SkipWithError("the first open failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        resetDatabase();
        state.ResumeTiming();
        if (!openDatabase())
            state.SkipWithError("the open failed");
    }
}

} // namespace

// Registered first so that openCurrent finds the large upgraded file. Run alone, openCurrent times
// a new file instead.
BENCHMARK(upgradeVersion24)->Name("upgrade_v24_100k_invoices_1m_lines")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(openCurrent)->Name("open_current_file")->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Seconds per iteration, found by the name with its iteration count; both must match the
    // registrations above.
    const double upgrade = reporter.seconds("upgrade_v24_100k_invoices_1m_lines/iterations:3");
    const double open = reporter.seconds("open_current_file/iterations:50");
    if (upgrade > 0)
        std::printf("upgrade of a version-24 file: %.2f s (goal: under 15 s) %s\n", upgrade,
                    upgrade < 15.0 ? "MET" : "MISSED");
    if (open > 0)
        std::printf("opening a current file: %.2f ms (goal: under 20 ms) %s\n", open * 1e3,
                    open < 0.020 ? "MET" : "MISSED");
    ConfigDB::resetForTests();
    benchmark::Shutdown();
    return 0;
}

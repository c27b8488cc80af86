// A refunds search that matches 10,000 of 12,000 stored refunds, from the end of the search delay to the rows
// shown in the refunds list (state holder and view), against the store's search alone; and the longest stall of
// the GUI thread meanwhile.
#include "bench_support.h"
#include "bench_tasks.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/refunds_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/providers/provider_container.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace tallyra;
using tallyra::bench::await;

namespace {

constexpr int matching = 10000;
constexpr int others = 2000;

// Both are in milliseconds and keep the worst value of all iterations for main() to print.
double longestStall = 0;
double longestBusy = 0;

// One transaction holds all 12,000 refunds and their 24,000 detail rows; without it SQLite would
// commit after each INSERT and the setup would take far longer.
void fillDatabase(SqliteConnection &connection) {
    connection.exec("BEGIN;"
                    "INSERT INTO units (_id, name) VALUES (1, 'Piece');"
                    "INSERT INTO users (_id, firstname, username) VALUES (1, 'Sara', 'sara');"
                    "INSERT INTO products (_id, name, categoryId) VALUES (1, 'Tea', 1), (2, 'Coffee', 1);");
    for (int i = 1; i <= matching + others; ++i) {
        // Only the first 10,000 numbers contain the searched word: i = 1 gives REF-MATCH-100001,
        // while i = 10001 gives REF-OTHER-110001. The benchmarks search for lower-case match, so
        // they rely on a search that ignores case.
        const std::string number = (i <= matching ? "REF-MATCH-" : "REF-OTHER-") + std::to_string(100000 + i);
        connection.execute(
            "INSERT INTO refunds (_id, refundId, customerId, paymentMethodId, userId, refundDateTime, "
            "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, cashAmount, isSynced, status, "
            "isCall, InvoiceRefId, dailyRefundId) VALUES (?, ?, 1, 1, 1, '2025-03-10 10:00:00', 0, 0, 0, "
            "0, 12, 12, 0, 1, 0, 1, ?)",
            {std::int64_t(i), number, std::int64_t(i)});
        for (int l = 1; l <= 2; ++l)
            connection.execute("INSERT INTO refund_details (refundId, productId, variationId, unitId, unitSize, price, "
                               "quantity, costPrice) VALUES (?, ?, ?, 1, 1, 6, 1, 1)",
                               {std::int64_t(i), std::int64_t(l), std::int64_t(l * 10)});
    }
    connection.exec("COMMIT;");
}

void storeSearchAlone(benchmark::State &state) {
    for (auto _ : state) {
        auto found = await(RefundsDatabase::instance().searchRefunds(QStringLiteral("match"), std::nullopt));
        // Any other count would mean that the two benchmarks no longer measure the same 10,000
        // rows.
        if (found.size() != std::size_t(matching))
            state.SkipWithError("unexpected search result");
        state.PauseTiming();
        // Freed outside the measured time, as the list frees what it drops away from the screens.
        found.clear();
        state.ResumeTiming();
    }
}

void searchToRowsShown(benchmark::State &state) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    // Installed before the container and the view exist, so that timers they start come from the
    // manual source. The search delay then passes through advance() instead of real waiting, and
    // stays out of the figure.
    ScopedTimerSource timersInUse(timers);
    ProviderContainer container;
    RefundsListView view(container);
    view.resize(1180, 700);
    view.show();
    RefundsListNotifier &list = container.read(refundsListProvider);
    tallyra::bench::GuiStallWatch stalls;
    // As on the register, where the rail shows the first page before anyone searches; an empty query set again
    // below reloads nothing, so without this the first search would meet a table that never drew a row.
    test::runTask(list.fetchRefunds(true));
    for (auto _ : state) {
        state.PauseTiming();
        list.setRefundsQuery(QString());
        test::processEventsUntil([&list] { return !list.state().isLoading && list.state().refunds.size() == 20u; },
                                 std::chrono::minutes(1));
        // Gives events left over from the reset time to finish, so they aren't charged to the
        // search.
        test::processEventsFor(std::chrono::milliseconds(50));
        // Set while timing is paused, because this only begins the delay. The search itself starts
        // when advance() moves the clock past searchDelay, after the timer and the stall watch are
        // both running.
        list.setRefundsQuery(QStringLiteral("match"));
        state.ResumeTiming();
        stalls.start();
        timers.advance(RefundsListNotifier::searchDelay);
        test::processEventsUntil([&view] { return view.table()->rowCount() == matching; }, std::chrono::minutes(1));
        // repaint() draws at once, whereas update() would only queue the drawing and leave it
        // outside the measured time.
        view.repaint();
        longestStall = std::max(longestStall, stalls.stop());
        longestBusy = std::max(longestBusy, stalls.longestBusy());
    }
}

} // namespace

// Wall-clock time also counts the periods in which this thread waits for the database, which
// processor time would miss. It adds real_time to the name that main() passes to printRatio().
BENCHMARK(storeSearchAlone)
    ->Name("refunds_search_store_10k")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(searchToRowsShown)
    ->Name("refunds_search_to_rows_shown_10k")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

int main(int argc, char **argv) {
    // Has to come before QApplication, which reads the variable when it is constructed. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    ConfigDB::setApplicationSupportFolder(dir.path());
    // Names a subfolder that nothing here creates in the fresh temporary folder, so no older data
    // is there to be found.
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    await(initDesktopDatabaseFactory());
    DatabaseWorker *database = await(ConfigDB::initDB());
    // Returns only when the rows are stored, so the first benchmark already finds the full set.
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });

    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("refunds_search_to_rows_shown_10k/iterations:5/real_time",
                        "refunds_search_store_10k/iterations:5/real_time", 1.5);
    std::printf("longest GUI stall from the search delay to the rows shown: %.1f ms (goal: 16 ms) %s\n", longestStall,
                longestStall <= 16 ? "MET" : "MISSED");
    std::printf("most GUI-thread processor time between two ticks: %.1f ms\n", longestBusy);
    benchmark::Shutdown();
    return 0;
}

// The invoices page over 10,000 stored invoices: a search matching all of them, from the end of the search delay
// to the rows and the footer shown (state holder and page), against the store's search alone; and the longest
// stall of the GUI thread meanwhile.
#include "bench_support.h"
#include "bench_tasks.h"
#include "main_screen_repositories.h"

#include "DB/categories_database.h"
#include "DB/config_db.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/orders_repository.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace tallyra;
using tallyra::bench::await;

namespace {

// Also the row count and the footer figure that the page has to reach.
constexpr int storedInvoices = 10000;

// Both keep the longest stall over all iterations, not a mean, and are printed by main after the
// benchmarks.
double longestStall = 0;
double longestStoreStall = 0;

void fillDatabase(SqliteConnection &connection) {
    connection.exec("BEGIN;"
                    "INSERT INTO units (_id, name) VALUES (1, 'Piece');"
                    "INSERT INTO users (_id, firstname, username) VALUES (1, 'Sara', 'sara');"
                    "INSERT INTO customers (_id, name) VALUES (2, 'Walk-in');"
                    "INSERT INTO products (_id, name, categoryId) VALUES (1, 'Tea', 1), (2, 'Coffee', 1);");
    for (int i = 1; i <= storedInvoices; ++i) {
        // Numbers run from INV-MATCH-100001 to INV-MATCH-110000, so a search for "match" finds
        // every invoice whatever its id.
        const std::string number = "INV-MATCH-" + std::to_string(100000 + i);
        // Odd ids are marked synced and even ones not, 5,000 of each. The two lines at 6 make up
        // the total of 12.
        connection.execute("INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, "
                           "userId, currencyId, invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, "
                           "total, isSynced, status, isCall) VALUES (?, ?, ?, 2, 1, 1, 1, '2025-03-10 10:00:00', "
                           "1.5, 15, 1, 8.5, 12, ?, 1, 0)",
                           {std::int64_t(i), number, std::int64_t(i), std::int64_t(i % 2)});
        for (int l = 1; l <= 2; ++l)
            connection.execute("INSERT INTO invoice_details (invoiceId, productId, variationId, unitId, unitSize, "
                               "price, quantity, costPrice) VALUES (?, ?, ?, 1, 1, 6, 1, 1)",
                               {std::int64_t(i), std::int64_t(l), std::int64_t(l * 10)});
    }
    connection.exec("COMMIT;");
}

// The invoices list's reads, straight from the store as the register's repository makes them.
class StoredOrders final : public OrdersRepository {
public:
    // Only the sync filter and the offset reach the store; the two unnamed arguments are ignored.
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced, std::int64_t,
                                                             std::int64_t offset,
                                                             std::optional<std::int64_t>) override {
        // The store's task is held in a local and then awaited, as in the other reads. None of
        // them turns an exception into a failure result: it passes on to whoever awaits.
        auto reading = InvoicesDatabase::instance().getAllInvoicesPaginated(isSynced, offset);
        std::vector<Invoice> invoices = co_await std::move(reading);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    }
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersBefore(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t beforeId) override {
        // Pages by id instead of by offset: the offset stays 0 and the store is given the id to
        // read before.
        auto reading = InvoicesDatabase::instance().getAllInvoicesPaginated(isSynced, 0, beforeId);
        std::vector<Invoice> invoices = co_await std::move(reading);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    }
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersDownTo(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t oldestId) override {
        auto reading = InvoicesDatabase::instance().getInvoicesDownTo(isSynced, oldestId);
        std::vector<Invoice> invoices = co_await std::move(reading);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    }
    // The search that searchToRowsShown measures ends in the same store call as storeSearchAlone,
    // so the difference between the two is what the state holder and the page add.
    QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) override {
        auto reading = InvoicesDatabase::instance().searchAllInvoices(std::move(text));
        std::vector<Invoice> invoices = co_await std::move(reading);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    }
    // The calls from here on are not needed by the list. With no co_await or co_return in them
    // they are plain functions, so they throw at the call itself and not when a task is awaited.
    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice, StockEffect) override { throw std::logic_error("unused"); }
    QCoro::Task<ApiResult<int>> deleteOrder(std::int64_t) override { throw std::logic_error("unused"); }
    QCoro::Task<ApiResult<SingleOrderResponse>> getOrderDetails(std::int64_t) override {
        throw std::logic_error("unused");
    }
    QCoro::Task<ApiResult<std::vector<QString>>> sendOrders() override { throw std::logic_error("unused"); }
};

void storeSearchAlone(benchmark::State &state) {
    bench::GuiStallWatch stalls;
    for (auto _ : state) {
        stalls.start();
        auto found = await(InvoicesDatabase::instance().searchAllInvoices(QStringLiteral("match")));
        longestStoreStall = std::max(longestStoreStall, stalls.stop());
        // All invoices must match, or the comparison with the page would rest on a smaller result.
        if (found.size() != std::size_t(storedInvoices))
            state.SkipWithError("unexpected search result");
        state.PauseTiming();
        // Freed outside the measured time, as the list frees what it drops away from the screens.
        found.clear();
        state.ResumeTiming();
    }
}

void searchToRowsShown(benchmark::State &state) {
    // The search delay runs on a clock moved by hand, so it passes at once when timers.advance is
    // called and no real waiting enters the figures.
    ManualClock clock;
    ManualTimerSource timers(clock);
    ScopedTimerSource timersInUse(timers);
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    // The repositories are declared before the container and the page, so they are destroyed after
    // both and outlast whatever still refers to them.
    bench::StoredCatalogue products;
    bench::NoSettings settings;
    bench::NoCustomers customers;
    CategoriesRepositoryImpl categories{CategoriesDatabase::instance()};
    bench::NoPriceGroups priceGroups;
    bench::NoTemplates templates;
    StoredOrders orders;
    ProviderContainer container;
    // The overrides have to be in place before the page is built, because the page gets its data
    // through the container.
    container.overrideWithValue(localStorageProvider, LocalStorage::instance());
    container.overrideWithValue(connectivityProvider, connectivity);
    container.overrideWithValue(ordersRepositoryProvider, orders);
    container.overrideWithValue(productsRepositoryProvider, products);
    container.overrideWithValue(settingsRepositoryProvider, settings);
    container.overrideWithValue(customersRepositoryProvider, customers);
    container.overrideWithValue(categoriesRepositoryProvider, categories);
    container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
    container.overrideWithValue(posTemplatesRepositoryProvider, templates);
    OrdersTablesPage page(container);
    page.resize(1280, 760);
    page.show();
    // The state holder is driven directly instead of typing into the search field, so the handling
    // of keystrokes is not part of the time.
    NewOrdersNotifier &list = container.read(newOrdersProvider);
    const QString footer = QString::number(storedInvoices);
    bench::GuiStallWatch stalls;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration first goes back, untimed, to the unfiltered list with its first page of
        // 20. Without this the 10,000 rows of the previous iteration would still be shown and the
        // wait below would end at once.
        list.setOrdersQuery(QString());
        timers.advance(NewOrdersNotifier::searchDelay);
        test::processEventsUntil([&list] { return !list.state().isLoading && list.state().orders.size() == 20u; },
                                 std::chrono::minutes(1));
        // Lets work left over from the reset finish, so that it is not counted as part of the
        // search or as a stall.
        test::processEventsFor(std::chrono::milliseconds(50));
        // Setting the text only starts the delay, which cannot run out until the clock is moved,
        // so the measured time begins at the end of the delay.
        list.setOrdersQuery(QStringLiteral("match"));
        state.ResumeTiming();
        // The watch starts before the clock is moved, so a stall caused by starting the search is
        // caught too.
        stalls.start();
        timers.advance(NewOrdersNotifier::searchDelay);
        test::processEventsUntil(
            [&page, &footer] {
                // Both are needed: the table and the footer are separate widgets, and the time
                // should run until the later of them is right.
                return page.table()->rowCount() == storedInvoices && page.footer()->countText().startsWith(footer);
            },
            std::chrono::minutes(1));
        // Paints immediately instead of waiting for a paint event, so drawing the new rows is part
        // of both the time and the stall.
        page.repaint();
        longestStall = std::max(longestStall, stalls.stop());
    }
}

} // namespace

// Real time, because the GUI thread spends part of a search waiting for the database thread, and
// CPU time would leave that out.
BENCHMARK(storeSearchAlone)
    ->Name("invoices_search_store_10k")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(searchToRowsShown)
    ->Name("invoices_page_search_to_rows_shown_10k")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform plugin when it is constructed. A
    // platform already chosen in the environment is kept, so the page can also be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // The legacy folder is set before the database is opened and points to a path that does not
    // exist in the new directory.
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    DatabaseWorker *database = bench::openDatabase(dir.path());
    // Both benchmarks only read, so one filling serves them and their order does not change what
    // they find.
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });

    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The suffixes follow from Iterations(5) and UseRealTime() above, and have to be changed along
    // with them.
    reporter.printRatio("invoices_page_search_to_rows_shown_10k/iterations:5/real_time",
                        "invoices_search_store_10k/iterations:5/real_time", 1.5);
    std::printf("longest GUI stall from the search delay to the rows and footer shown: %.1f ms (goal: 16 ms) %s\n",
                longestStall, longestStall <= 16 ? "MET" : "MISSED");
    // What the store's search holds the GUI thread by itself, for comparison.
    std::printf("longest GUI stall of the store's search alone: %.1f ms\n", longestStoreStall);
    benchmark::Shutdown();
    return 0;
}

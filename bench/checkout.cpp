// The checkout of a cash sale of 30 lines on a real database and preferences file, from createOrder to the saved
// invoice (checks, numbers, lines and totals, the save, the stock written back, the paid bag removed), against
// inserting the same header and 30 lines with raw prepared statements in one transaction. And the same sale paid
// by card on a terminal that approves at once, against the cash sale: what keeping the approval costs, how long
// the save waits after the approval, and the longest the GUI thread is held meanwhile.
#include "bench_support.h"
#include "bench_tasks.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/http_service.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/orders_repository.h"
#include "repository/upload_destination.h"
#include "support/forwarding_orders.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

using namespace tallyra;

namespace {

constexpr int lineCount = 30;

using tallyra::bench::await;

// One test serves every kind of SQLite call used here: OK comes from exec and prepare, DONE and
// ROW from step. Anything else aborts, so a failed insert cannot pass as a fast one.
void check(int rc, sqlite3 *db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// Set by main once the database is open; insertRawOnce relies on it.
DatabaseWorker *database = nullptr;
// Counts up for the whole run, giving each raw invoice its own number: RAW-1, RAW-2 and so on.
int rawNumber = 0;

// Product ids 1 to 30 are the ones saleBag and insertRawOnce refer to. The huge stock leaves room
// for thousands of repeated sales that take 2 of each product.
void fillDatabase(SqliteConnection &connection) {
    for (int p = 1; p <= lineCount; ++p) {
        connection.execute("INSERT INTO products (_id, name, categoryId, costPrice, isService, isDisable) "
                           "VALUES (?, ?, 1, 1, 0, 0)",
                           {std::int64_t(p), "Product " + std::to_string(p)});
        connection.execute("INSERT INTO product_storing (productId, cost, quantity) VALUES (?, 1, 1000000000)",
                           {std::int64_t(p)});
    }
}

// Every line is 2 pieces at 11.50, so 23.00, and the 30 lines come to 690.00 before discounts.
BagData saleBag() {
    BagData bag = LocalStorage::emptyBag();
    std::vector<BagProductData> lines;
    for (int p = 1; p <= lineCount; ++p) {
        BagProductData line;
        Product product;
        product.id = p;
        product.name = QStringLiteral("Product %1").arg(p);
        product.costPrice = 1;
        product.isService = 0;
        line.product = product;
        line.productId = p;
        line.variantId = p;
        line.unitId = 1;
        line.package = 1;
        line.quantity = 2;
        line.price = 11.5;
        line.discount = p % 3 == 0 ? 5.0 : 0.0;
        line.discountType = 1;
        lines.push_back(std::move(line));
    }
    bag.bag_products = std::move(lines);
    return bag;
}

// The orders store as the checkout sees it, noting when a save starts.
class TimedOrders final : public test::ForwardingOrders {
public:
    using ForwardingOrders::ForwardingOrders;
    // Empty until a save is asked for, so a sale that stops earlier can be told from one that
    // reached the store.
    std::optional<std::chrono::steady_clock::time_point> saveStarted;

    // Not a coroutine itself: the time is noted at the moment of the call, and the inner store's
    // task is handed straight back without a further coroutine around it.
    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock) override {
        saveStarted = std::chrono::steady_clock::now();
        return inner().createOrder(std::move(invoice), stock);
    }
};

std::optional<std::chrono::steady_clock::time_point> approvedAt;

// Stands in for the terminal and ignores its arguments. It awaits nothing, so the time from
// approvedAt to saveStarted is the checkout's own and holds no wait for a device.
QCoro::Task<CardChargeResult> approveAtOnce(QString, QString, QString, double) {
    approvedAt = std::chrono::steady_clock::now();
    co_return CardChargeResult{true, QStringLiteral("terminal_sale_ok"), QString()};
}

// Members are built in the order declared and destroyed in reverse, and that order matters: orders
// refers to http and destination, timedOrders wraps orders, and the carts use the storage, the
// stores and the terminal. Keep the carts last.
struct Shop {
    QTemporaryDir folder;
    LocalStorage storage;
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    TimedOrders timedOrders{orders};
    CheckoutLink terminal;
    // Held by pointer because they are created in the constructor body, after the storage has been
    // opened and the settings written.
    std::unique_ptr<RightSideNotifier> cart;
    std::unique_ptr<RightSideNotifier> cardCart;

    Shop() {
        // The storage has to be open before the settings can go in.
        await(storage.open(std::make_shared<KeyValueStore>(folder.path()), std::make_shared<MemorySecretStore>()));
        Setting settings;
        settings.taxIncluded = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        settings.tax = tax;
        settings.paymentTerminalEnabled = 1;
        settings.paymentTerminalConnection = QStringLiteral("usb");
        settings.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(settings);
        // The cash cart talks to the orders store directly and has no checkout link. The card cart
        // goes through timedOrders and gets the terminal.
        cart = std::make_unique<RightSideNotifier>(storage, RightSideNotifier::Repositories{{}, {}, &orders});
        terminal.purchase = approveAtOnce;
        cardCart = std::make_unique<RightSideNotifier>(storage, RightSideNotifier::Repositories{{}, {}, &timedOrders});
        cardCart->setCheckoutLink(&terminal);
    }
};

// Valid while theShop lives in main, which sets it before the benchmarks run and clears it
// afterwards.
Shop *shop = nullptr;
// Carries the time out of the checkout functions, whose return value already tells whether the
// sale was saved.
double lastCheckoutSeconds = 0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One checkout of the 30-line cash sale; answers whether it was saved.
bool checkoutOnce() {
    // The previous sale removed its bag, so each run stores a new one and has the cart fetch it.
    // All of this happens before the clock starts.
    shop->storage.setBags({saleBag()});
    shop->cart->fetchBags();
    shop->cart->setOrderLoading();
    OrderBodyData body;
    // Taking the front relies on setBags having just stored exactly one bag.
    body.bag = shop->storage.getBags().front();
    const auto start = std::chrono::steady_clock::now();
    await(shop->cart->createOrder(nullptr, std::move(body), {}));
    lastCheckoutSeconds = secondsSince(start);
    return shop->cart->state().printInvoice.has_value();
}

// These figures add up over all card sales of the process, including the trial runs the library
// makes while it looks for a suitable iteration count.
double longestSaveWaitMs = 0;
double totalSaveWaitMs = 0;
int cardSales = 0;
double longestGuiStallMs = 0;
// The most processor time the GUI thread spent between two ticks: its own work, apart from waiting for a processor.
double longestGuiBusyMs = 0;

// The same sale paid by card; answers whether it was saved.
bool cardCheckoutOnce() {
    BagData bag = saleBag();
    bag.selected_payment = PaymentMethod{2, QStringLiteral("card"), std::nullopt, 1};
    shop->storage.setBags({bag});
    RightSideNotifier &cart = *shop->cardCart;
    cart.fetchBags();
    cart.setOrderLoading();
    // The whole sale by card: 30 x 23, less 5 % off every third line.
    cart.setPaymentAmounts(678.5, 0, 0, 678.5);
    OrderBodyData body;
    body.bag = shop->storage.getBags().front();
    // Both times are cleared so that values left by the previous sale cannot pass the check after
    // this one.
    approvedAt.reset();
    shop->timedOrders.saveStarted.reset();
    bench::GuiStallWatch stalls;
    stalls.start();
    const auto start = std::chrono::steady_clock::now();
    await(cart.createOrder(nullptr, std::move(body), {}));
    lastCheckoutSeconds = secondsSince(start);
    longestGuiStallMs = std::max(longestGuiStallMs, stalls.stop());
    longestGuiBusyMs = std::max(longestGuiBusyMs, stalls.longestBusy());
    // Without an approval or a save there is no wait to measure. The sale counts as failed and the
    // wait figures stay as they were.
    if (!approvedAt || !shop->timedOrders.saveStarted)
        return false;
    // From the approval to the call of the store, so the writing of the invoice itself is not part
    // of it.
    const double waitMs =
        std::chrono::duration<double, std::milli>(*shop->timedOrders.saveStarted - *approvedAt).count();
    longestSaveWaitMs = std::max(longestSaveWaitMs, waitMs);
    totalSaveWaitMs += waitMs;
    ++cardSales;
    return cart.state().printInvoice.has_value();
}

// The same header and lines with hand-written prepared statements in one transaction on the same connection.
void insertRawOnce() {
    const std::string number = "RAW-" + std::to_string(++rawNumber);
    // The call waits for the work to finish, which is what allows number to be captured by
    // reference.
    database->runBlocking([&number](SqliteConnection &connection) {
        sqlite3 *db = connection.handle();
        // IMMEDIATE takes the write lock here and not at the first insert. The header and its 30
        // lines then share a single commit.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *header = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                  "currencyId, invoiceDateTime, taxAmount, taxPercent, taxId, taxIncluded, PriceNoTax, total, "
                  "invoiceDiscount, invoiceDiscountType, productsDiscount, invoiceDiscountPercent, paidAmount, "
                  "remainAmount, cashAmount, spanAmount, printCount, editCount, invoiceNote, isSynced, "
                  "typeOfServiceId, tableId, priceGroupId, customerName, customerTax, customerPhone, status, "
                  "isCall, couponCode, couponCalcType, couponValue, couponNote, templateId, visa_id) VALUES (?, 1, "
                  "1, 1, 1, 1, '2025-06-01 10:00:00', 89.5, 15, 1, 1, 600, 690, NULL, 0, 11.5, NULL, 690, 0, "
                  "690, 0, 0, 0, '', 0, NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, NULL, NULL, NULL, NULL, NULL, "
                  "NULL)",
                  -1, &header, nullptr),
              db);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text; the length -1 means up to
        // the terminating zero.
        sqlite3_bind_text(header, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(header), db);
        sqlite3_finalize(header);
        // Read before any line is inserted, because every further insert on this connection
        // replaces the value. The lines need it to refer to their header.
        const std::int64_t invoiceRowId = sqlite3_last_insert_rowid(db);
        sqlite3_stmt *line = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO invoice_details (invoiceId, productId, variationId, unitId, "
                                 "unitSize, price, quantity, costPrice, discount, discountType, discountPercent, "
                                 "taxId, note, parentId, subGroupId) VALUES (?, ?, ?, 1, 1, 11.5, 2, 1, 0, 1, "
                                 "NULL, NULL, NULL, NULL, NULL)",
                                 -1, &line, nullptr),
              db);
        // One prepared statement serves all 30 lines, and the reset at the end of each round is
        // what permits the next bindings. Product and variation share the id p, as in saleBag.
        for (int p = 1; p <= lineCount; ++p) {
            sqlite3_bind_int64(line, 1, invoiceRowId);
            sqlite3_bind_int64(line, 2, p);
            sqlite3_bind_int64(line, 3, p);
            check(sqlite3_step(line), db);
            sqlite3_reset(line);
        }
        sqlite3_finalize(line);
        // No rollback is needed on the way here, since check ends the process at the first error.
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    });
}

// The two take turns in both benchmarks, each timing only its own half, so that a disk shared with other work
// weighs on both alike.
void checkoutCash(benchmark::State &state) {
    for (auto _ : state) {
        if (!checkoutOnce())
            state.SkipWithError("the sale was not saved");
        // With manual timing the library counts just what is reported here, so the raw insert that
        // follows does not weigh on the figure.
        state.SetIterationTime(lastCheckoutSeconds);
        insertRawOnce();
    }
}

void checkoutCard(benchmark::State &state) {
    for (auto _ : state) {
        if (!cardCheckoutOnce())
            state.SkipWithError("the card sale was not saved");
        state.SetIterationTime(lastCheckoutSeconds);
        checkoutOnce();
    }
    // The guard avoids a division by zero when no card sale got as far as its save.
    state.counters["save_wait_mean_ms"] = cardSales > 0 ? totalSaveWaitMs / cardSales : 0;
    state.counters["save_wait_max_ms"] = longestSaveWaitMs;
    state.counters["gui_stall_max_ms"] = longestGuiStallMs;
    state.counters["gui_busy_max_ms"] = longestGuiBusyMs;
}

void insertRaw(benchmark::State &state) {
    for (auto _ : state) {
        // Runs ahead of the clock, so that each raw insert follows a checkout just as it does in
        // checkoutCash.
        checkoutOnce();
        const auto start = std::chrono::steady_clock::now();
        insertRawOnce();
        state.SetIterationTime(secondsSince(start));
    }
}

} // namespace

// Iterations go on until the reported times reach about 2 seconds. Both settings enter the name as
// "/min_time:2.000/manual_time", which the lookups in main have to match letter for letter.
BENCHMARK(insertRaw)->Name("save_30_lines_raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(checkoutCash)->Name("checkout_30_lines_cash")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(checkoutCard)->Name("checkout_30_lines_card")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

int main(int argc, char **argv) {
    // Qt reads this while QApplication is constructed, so it has to come first. The offscreen
    // platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // Both folders must be set before initDB runs. The second names a folder that is not created
    // here, inside the temporary one.
    ConfigDB::setApplicationSupportFolder(dir.path());
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    await(initDesktopDatabaseFactory());
    database = await(ConfigDB::initDB());
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });

    // Created after the database is open and filled, and declared after app and dir, so it is
    // destroyed before either of them.
    Shop theShop;
    shop = &theShop;
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("checkout_30_lines_cash/min_time:2.000/manual_time",
                        "save_30_lines_raw/min_time:2.000/manual_time", 3.0);
    // Given without a goal: it shows what the card adds to the cash sale, while the cash sale
    // above is held to 3 times the raw insert.
    reporter.printRatio("checkout_30_lines_card/min_time:2.000/manual_time",
                        "checkout_30_lines_cash/min_time:2.000/manual_time");
    shop = nullptr;
    benchmark::Shutdown();
    return 0;
}

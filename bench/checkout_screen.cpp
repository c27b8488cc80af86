// The checkout screen's save of a 10-line cash sale with automatic printing: from the press of the save button
// to the last byte of the customer's ticket on a loopback printer (automatic upload off), against the sale
// engine's createOrder followed by PrintService::printInvoice of the same bag, with no screen. The two take
// turns, each timing only its own half. And the same save paid by card on a terminal that approves at once,
// against the cash save, with the longest the GUI thread is held from the press to the ticket.
#include "bench_support.h"
#include "bench_tasks.h"
#include "main_screen_repositories.h"

#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/services/print_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/upload_destination.h"
#include "support/memory_secret_store.h"
#include "support/printer_listener.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::bench::await;

namespace {

// The bag and the seeded tables both count from 1 to this number, so each sale line finds its
// product row and its stock row under the same id.
constexpr int lineCount = 10;

// Builds the sale afresh for each save. Line p sells product p at 11.5 + p, so product 1 goes at
// 12.5 and product 10 at 21.5. No totals are set here; openBag has the cart work them out.
BagData saleBag(bool card = false) {
    BagData bag = LocalStorage::emptyBag();
    // The payment method is the one difference between the card bag and the cash bag, so the two
    // saves carry the same lines and prices.
    bag.selected_payment = card ? PaymentMethod{2, QStringLiteral("card"), std::nullopt, 1}
                                : PaymentMethod{1, QStringLiteral("cash"), std::nullopt, 1};
    std::vector<BagProductData> lines;
    for (int p = 1; p <= lineCount; ++p) {
        Product product;
        product.id = p;
        product.name = QStringLiteral("برجر لحم مشوي %1").arg(p);
        product.costPrice = 1;
        product.isService = 0;
        BagProductData line;
        line.product = product;
        line.productId = p;
        line.variantId = p;
        line.unitId = 1;
        line.package = 1;
        // Quantities run 2, 3, 1 and start over: p = 1 gives 2, p = 2 gives 3, p = 3 gives 1.
        line.quantity = 1 + p % 3;
        line.price = 11.5 + p;
        lines.push_back(std::move(line));
    }
    bag.bag_products = std::move(lines);
    return bag;
}

// Holds what a save needs, in an order that matters. Members are built as written, so http,
// connectivity and destination must stay above the repositories made from them. On the way out the
// window goes first, then the container, then the objects the container was given. The overrides
// capture `this` and member addresses, so a Shop must stay where it was built.
struct Shop {
    // First member, hence removed last, after the objects that work on files inside it.
    QTemporaryDir dir;
    test::PrinterListener printer;
    LocalStorage &storage = LocalStorage::instance();
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    AppConnectivity connectivity{false, [] { return ConnectivityReport{{ConnectionKind::none}, true}; }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    TableSessionRepositoryImpl tableSessions{http, connectivity, [] { return QStringLiteral("bench"); }};
    bench::StoredCatalogue products;
    bench::NoSettings settings;
    bench::NoCustomers customers;
    bench::NoPriceGroups priceGroups;
    bench::NoTemplates templates;
    CheckoutLink terminal;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;

    // Fills the database, then the local storage, then the container, and shows the window last.
    // It makes a widget, so a QApplication must exist already.
    Shop() {
        DatabaseWorker *database = bench::openDatabase(dir.path());
        // Blocks until the worker has run the inserts, so the rows are there before anything reads
        // them and the captured `this` stays valid throughout.
        database->runBlocking([this](SqliteConnection &db) {
            for (int p = 1; p <= lineCount; ++p) {
                db.execute("INSERT INTO products (_id, name, categoryId, costPrice, isService, isDisable) "
                           "VALUES (?, ?, 1, 1, 0, 0)",
                           {std::int64_t(p), "Product " + std::to_string(p)});
                // With the iteration counts below, a full run makes 180 saves of at most 3 units a
                // line, 540 units of a product at the most, far below this stock.
                db.execute("INSERT INTO product_storing (productId, cost, quantity) VALUES (?, 1, 1000000000)",
                           {std::int64_t(p)});
            }
            // The default printer points at the listener, which is what makes a printed ticket
            // show up in printer.tickets().
            db.execute("INSERT INTO printers (_id, deviceName, address, printerType, status, isDefault) VALUES "
                       "(1, 'Counter', ?, 'network', 1, 1)",
                       {printer.address().toStdString()});
            db.execute("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, autoSync) VALUES "
                       "(1, 'Shop', 1, 0)");
        });
        // The preferences go into the temporary directory and the secrets into memory, so a run
        // leaves the user's own settings alone. The store has to be open before the user and the
        // settings are put into it.
        await(storage.open(std::make_shared<KeyValueStore>(dir.path() + QStringLiteral("/prefs")),
                           std::make_shared<MemorySecretStore>()));
        UserData user;
        user.id = 1;
        user.username = QStringLiteral("cashier");
        await(storage.setUser(user));
        Setting setting;
        setting.companyName = QStringLiteral("مطعم النخيل");
        setting.taxIncluded = 1;
        // The wait for a ticket after the press of the button depends on this: the benchmark
        // itself asks for no print on the screen's side.
        setting.autoPrint = 1;
        setting.invoiceSplit = 0;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        setting.paymentTerminalEnabled = 1;
        setting.paymentTerminalConnection = QStringLiteral("usb");
        setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(setting);
        // Stands in for the device on the port named above. It approves whatever amount it is
        // given and waits for nothing, so the card figure holds the program's own work and no time
        // at a terminal.
        terminal.purchase = [](QString, QString, QString, double) -> QCoro::Task<CardChargeResult> {
            co_return CardChargeResult{true, QStringLiteral("terminal_sale_ok"), QString()};
        };

        // The overrides are in place before the first read from the container, so the cart and the
        // screen are built on these objects.
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        container.overrideWithValue(categoriesRepositoryProvider, categories());
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, templates);
        container.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        // The cart gets the real orders repository, so a save reaches the database, and the stub
        // terminal through the link. Its first two repositories are left empty.
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier =
                std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{{}, {}, &orders});
            notifier->setCheckoutLink(&terminal);
            return notifier;
        });
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        // Shown and exposed before any save, so the first iteration does not pay for bringing up
        // the window.
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }

    // Defined below NoCategories, because its static instance needs the complete class.
    static CategoriesRepository &categories();
    RightSideNotifier &cart() { return container.read(rightSideProvider); }

    // A fresh bag with its totals computed, as the checkout finds it.
    void openBag(bool card = false) {
        // The order counts: the bag is stored, the cart reads the bags, then the totals are worked
        // out. Callers read paginateResponse straight afterwards, so the last step is awaited.
        storage.setBags({saleBag(card)});
        cart().fetchBags();
        await(cart().fetchCarts());
    }
    // Seconds from `start` to the last byte of ticket number `tickets` as the printer received it, so that
    // whatever the screen does before this loop looks again is not counted; negative when it never came.
    double secondsToTicket(std::size_t tickets, std::chrono::steady_clock::time_point start) {
        // The save runs on this thread's event loop, so the wait has to keep processing events.
        // `tickets` is the count to reach: with 4 tickets before the save, the caller passes 5.
        if (!test::processEventsUntil([&] { return printer.tickets().size() >= tickets; }, 30s))
            return -1;
        return std::chrono::duration<double>(*printer.lastTicketByte() - start).count();
    }
};

// Answers with an empty page as a success, so the screen sees a shop without categories and no
// error.
class NoCategories final : public CategoriesRepository {
public:
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        co_return Success{CategoriesPaginateResponse::fromData({})};
    }
};

CategoriesRepository &Shop::categories() {
    // Static, so the reference handed to the container outlives the Shop.
    static NoCategories none;
    return none;
}

// Benchmark functions receive nothing but their State, so they reach the shop through this
// pointer. main sets it before the run and clears it afterwards.
Shop *shop = nullptr;
// The worst value over the card saves; the cash saves that take turns with them do not touch it.
double longestCardStallMs = 0;
// The most processor time the GUI thread spent between two ticks: its own work, apart from waiting for a processor.
double longestCardBusyMs = 0;

// One save from the screen: the checkout is built and shown for the sale, then the clock runs from the press to
// the ticket's last byte.
double screenSaveOnce(bool card = false) {
    shop->openBag(card);
    // Needs the totals from openBag: value() throws when there are none.
    shop->container.read(mainProvider).setPriceDate(shop->cart().state().paginateResponse.value());
    auto *screen = new OrderCalculate(shop->container);
    shop->window->layout()->addWidget(screen);
    test::processEventsFor(30ms); // the card and invoice types are read
    // Counted before the press, so a ticket from an earlier save cannot be taken for this one.
    const std::size_t before = shop->printer.tickets().size();
    bench::GuiStallWatch stalls;
    stalls.start();
    const auto start = std::chrono::steady_clock::now();
    // The click is delivered synchronously, so the work the handler does before it first yields
    // falls within the measured time.
    QTest::mouseClick(screen->form()->saveButton(), Qt::LeftButton);
    const double seconds = shop->secondsToTicket(before + 1, start);
    // The ticket can arrive before the save has wound up. The screen must not be deleted, nor the
    // next bag opened, while the order is still loading. The time is fixed by now, but the stall
    // watch keeps running through this wait.
    test::processEventsUntil([] { return !shop->cart().state().isOrderLoading; }, 30s);
    const double stall = stalls.stop();
    if (card) {
        longestCardStallMs = std::max(longestCardStallMs, stall);
        longestCardBusyMs = std::max(longestCardBusyMs, stalls.longestBusy());
    }
    // Deleting the screen also takes it out of the window's layout, so the next save starts with
    // an empty window.
    delete screen;
    return seconds;
}

// The same bag saved by the sale engine and printed by the print service, with no screen.
double engineSaveOnce() {
    shop->openBag();
    const double total = shop->cart().state().paginateResponse->total_price;
    // With no form to take the payment, the whole total is entered by hand, before the clock
    // starts.
    shop->cart().setPaymentAmounts(0, total, 0, total);
    OrderBodyData body;
    body.bag = shop->storage.getBags().front();
    const std::size_t before = shop->printer.tickets().size();
    const auto start = std::chrono::steady_clock::now();
    await(shop->cart().createOrder(nullptr, std::move(body), {}));
    // Empty when the save left no invoice; then nothing is printed and the result is -1.
    const std::optional<Invoice> saved = shop->cart().getPrintInvoice();
    if (saved)
        await(PrintService::printInvoice(*saved));
    const double seconds = saved ? shop->secondsToTicket(before + 1, start) : -1;
    // The cart is shared with the next screen save, so what this save left on it is dealt with
    // here, where no screen does it.
    shop->cart().removePrintInvoice();
    shop->cart().setOrderLoading();
    return seconds;
}

// With manual time, just the value passed to SetIterationTime counts. The engine's save in the
// same loop is therefore free, and both sides meet a database that grows at the same pace.
void screenSave(benchmark::State &state) {
    for (auto _ : state) {
        const double seconds = screenSaveOnce();
        if (seconds < 0)
            state.SkipWithError("the ticket did not print");
        // A missing ticket gives -1; raised to 0 it does not take a second off the sum.
        state.SetIterationTime(std::max(seconds, 0.0));
        engineSaveOnce();
    }
}

// The same pair as screenSave, with the engine's half counted.
void engineSave(benchmark::State &state) {
    for (auto _ : state) {
        screenSaveOnce();
        const double seconds = engineSaveOnce();
        if (seconds < 0)
            state.SkipWithError("the ticket did not print");
        state.SetIterationTime(std::max(seconds, 0.0));
    }
}

void cardScreenSave(benchmark::State &state) {
    for (auto _ : state) {
        const double seconds = screenSaveOnce(true);
        if (seconds < 0)
            state.SkipWithError("the ticket did not print");
        state.SetIterationTime(std::max(seconds, 0.0));
        // The partner here is the cash save on the screen, the figure that main sets the card save
        // against.
        screenSaveOnce();
    }
    state.counters["gui_stall_max_ms"] = longestCardStallMs;
    state.counters["gui_busy_max_ms"] = longestCardBusyMs;
}

} // namespace

// main looks the results up by name with the iteration count and "manual_time" appended, so a
// change of name or count here must be made there too.
BENCHMARK(engineSave)->Name("create_order_and_print")->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(screenSave)->Name("checkout_save_to_ticket")->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(cardScreenSave)
    ->Name("checkout_card_save_to_ticket")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseManualTime();

int main(int argc, char **argv) {
    // Read when the QApplication is built, so it is set before that. A platform already chosen in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppFonts::ensureLoaded();
    AppTheme::apply();
    benchmark::Initialize(&argc, argv);
    // The fixed pauses between tickets are left out of both sides.
    PrintServiceHooks hooks;
    hooks.copyPause = 0ms;
    hooks.reportPause = 0ms;
    hooks.kitchenTicketPause = 0ms;
    PrintService::setHooks(hooks);
    // Declared after the QApplication, so its widgets are gone before the application is.
    Shop theShop;
    shop = &theShop;
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("checkout_save_to_ticket/iterations:30/manual_time",
                        "create_order_and_print/iterations:30/manual_time", 1.5);
    reporter.printRatio("checkout_card_save_to_ticket/iterations:30/manual_time",
                        "checkout_save_to_ticket/iterations:30/manual_time");
    shop = nullptr;
    benchmark::Shutdown();
    return 0;
}

// A card sale on the register's sale engine, charged through the real bridge program on a pseudo-terminal that the
// test plays, stopped dead at a chosen moment; and the register's next start on what that left.
//
// Arguments: a file naming the shop and the round, and the folder of the bridge program. The file's first line is
// the shop's folder (database and preferences), its second the round:
// - "sale <moment>": a fresh bag of 46, paid by card, is checked out. The round stops dead (SIGKILL) after printing
//   "at <moment>": "approved" (the bridge's answer read, before the sale engine hears it), "before-save" (the save
//   is asked for), "saved" (the save's commit returned, before the sale engine hears it), "hand-off" (the checkout
//   screen's completion runs, once the preferences changed so far are on disk), "bag-gone" (the paid bag's removal is
//   on disk, before the card approval is taken off the record). At "saving" it prints "saving" as the save starts
//   and goes on: the test kills it when it likes. A round not stopped prints "finished".
// - "retry": prints what the last round left ("left invoices <n> approvals <n> lines <n>") and settles the approvals
//   of stored sales as the register's start does; while the bag still holds its lines, the cashier enters the card
//   amount again and saves, answering "yes" when asked whether the terminal approved an interrupted charge (the slip
//   says it did) and printing "asked" then, or "refused quiet" when the register refuses the card while the terminal
//   may still answer a charge taken off. Then "end invoices <n> approvals <n> lines <n>" and "done".
// - "take-off": the fresh bag of 46 is checked out while the terminal does not answer (the bridge gives up after
//   1.5 s), then saved again, where the cashier says the charge was not approved and takes another payment; each
//   sync to the disk takes half a second from then on. The round prints "at taken-off" as the checkout is free again
//   and stops dead.
// - "save <kind> <moment>": the terminal off, a cart is saved as <kind>: "cash", "split" (20 by card, 26 in cash),
//   "credit" (to customer 2), "edit" (sale 1 with one more of product 1), "refund" (of sale 1), "refund-edit" (that
//   refund without product 2), "call" (parked as a waiting call) or "pay-call" (that waiting call paid in cash). What
//   the document stands on is made first, untouched by the stop. The round stops dead at "saved" (the save's commit
//   returned, before the sale engine hears it: sales and edits of invoices) or "hand-off" (the saved document handed
//   to the ticket's print, its cart still holding its lines); at "saving" (a cash sale) it prints "saving" as the save
//   starts and the test kills it when it likes.
// - "restart <kind>": prints what the stop left ("left ..."), starts as the register does (the sale engine's first
//   read of the bags, the document left in the cart opened again, "told <text>" for what the cashier is told), prints
//   what the cart holds then ("settled ..."), and, while it holds lines, the cashier checks them out in cash as they
//   stand. Then "end ..." and "done". Each "... invoices=<n> refunds=<n> lines=<n> edits=<n> waiting=<n>": the stored
//   invoices and refunds, the selected cart's lines, the edits stored (of invoices and refunds) and the waiting calls.
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/http_service.h"
#include "core/network/payment_terminal_connection.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/orders_repository.h"
#include "repository/upload_destination.h"
#include "support/fork_rounds.h"
#include "support/forwarding_orders.h"
#include "support/helper_program.h"
#include "support/memory_secret_store.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tallyra;

namespace {

// While set, every sync of a file to the disk takes half a second first, as on a slow or busy disk: a change written
// just before the cashier is told reaches the disk well after a register that does not wait for it has told.
std::atomic<bool> slowDisk{false};

void waitForTheDisk() {
    if (slowDisk)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

} // namespace

// Every sync of the program goes through these (the preferences file's and its folder's among them).
extern "C" int fsync(int descriptor) {
    waitForTheDisk();
    return int(::syscall(SYS_fsync, descriptor));
}

extern "C" int fdatasync(int descriptor) {
    waitForTheDisk();
    return int(::syscall(SYS_fdatasync, descriptor));
}

namespace {

QString moment;
// Off while a save round makes what its document stands on.
bool armed = true;
struct Shop;
Shop *theShop = nullptr;

void stopDeadAt(const char *point) {
    if (!armed || moment != QLatin1String(point))
        return;
    std::printf("at %s\n", point);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

QCoro::Task<CardChargeResult> chargeOnTerminal(QString connection, QString reference, QString usbPort, double amount) {
    auto purchasing =
        PaymentTerminalConnection::purchase(std::move(connection), std::move(reference), std::move(usbPort), amount);
    const PaymentTerminalTestResult result = co_await std::move(purchasing);
    if (result.ok)
        stopDeadAt("approved");
    co_return CardChargeResult::of(result);
}

// The orders store, with the moments around the save.
class WatchedOrders final : public test::ForwardingOrders {
public:
    using ForwardingOrders::ForwardingOrders;

    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock) override {
        stopDeadAt("before-save");
        if (armed && moment == QLatin1String("saving"))
            test::say("saving");
        auto saving = inner().createOrder(std::move(invoice), stock);
        ApiResult<SavedOrder> saved = co_await std::move(saving);
        stopDeadAt("saved");
        co_return saved;
    }
};

struct Shop {
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage &storage = LocalStorage::instance();
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    WatchedOrders watched{orders};
    CheckoutLink link;
    std::unique_ptr<RightSideNotifier> cart;
    QWidget window;

    explicit Shop(const QString &folder)
        : preferences(std::make_shared<KeyValueStore>(folder + QStringLiteral("/preferences"))) {
        link.purchase = chargeOnTerminal;
        cart = std::make_unique<RightSideNotifier>(storage, RightSideNotifier::Repositories{{}, {}, &watched});
        cart->setCheckoutLink(&link);
        window.resize(800, 600);
        window.show();
    }
};

BagProductData saleLine(std::int64_t productId, double quantity, double price) {
    Product product;
    product.id = productId;
    product.name = QStringLiteral("Product %1").arg(productId);
    product.isService = 0;
    product.isOpenPrice = 0;
    BagProductData line;
    line.product = product;
    line.productId = productId;
    line.variantId = productId * 10;
    line.unitId = 1;
    line.package = 1;
    line.quantity = quantity;
    line.price = price;
    line.discount = 0.0;
    return line;
}

QCoro::Task<void> openShop(Shop &shop) {
    auto opening = shop.storage.open(shop.preferences, std::make_shared<MemorySecretStore>());
    co_await std::move(opening);
}

// The first sale's shop: two products with stock, the terminal on COM3, a bag of 2 x 11.5 and 1 x 23 paid by card.
QCoro::Task<void> stockShop(Shop &shop) {
    auto filling = ConfigDB::run([](SqliteConnection &db) {
        for (std::int64_t id : {1, 2}) {
            db.execute("INSERT INTO products (_id, name, nameEn, quantity, isService, isDisable, categoryId) "
                       "VALUES (?, 'p', 'p', 10, 0, 0, 1)",
                       {id});
            db.execute("INSERT INTO product_storing (productId, cost, quantity) VALUES (?, 1, 10)", {id});
        }
    });
    co_await std::move(filling);
    Setting setting;
    setting.taxIncluded = 1;
    Tax tax;
    tax.id = 1;
    tax.percent = 15;
    setting.tax = tax;
    setting.paymentTerminalEnabled = 1;
    setting.paymentTerminalConnection = QStringLiteral("usb");
    setting.paymentTerminalUsbPort = QStringLiteral("COM3");
    shop.storage.setSettingsList(setting);
    BagData bag = LocalStorage::emptyBag();
    bag.bag_products = std::vector<BagProductData>{saleLine(1, 2, 11.5), saleLine(2, 1, 23)};
    bag.selected_payment = PaymentMethod{2, QStringLiteral("Card"), std::nullopt, 1};
    shop.storage.setBags({bag});
}

std::size_t bagLines(Shop &shop) {
    const auto bags = shop.storage.getBags();
    return bags.empty() ? 0 : bags.front().bag_products.value_or(std::vector<BagProductData>{}).size();
}

QCoro::Task<void> tell(Shop &shop, const char *what) {
    auto counting = ConfigDB::run(
        [](SqliteConnection &db) { return db.query("SELECT COUNT(*) AS n FROM invoices").front()["n"].get<int>(); });
    const int invoices = co_await std::move(counting);
    std::printf("%s invoices %d approvals %zu lines %zu\n", what, invoices,
                CardApprovalStore(shop.preferences).all().size(), bagLines(shop));
    std::fflush(stdout);
}

QCoro::Task<void> checkOut(Shop &shop, std::function<void()> onDone) {
    shop.cart->fetchBags();
    shop.cart->setPaymentAmounts(46, 0, 0, 46);
    OrderBodyData body;
    body.bag = shop.storage.getBags().front();
    auto checkingOut = shop.cart->createOrder(&shop.window, std::move(body), std::move(onDone));
    co_await std::move(checkingOut);
}

// Presses `button` of every alert named `alert` that shows, saying `said` first (when given).
void answerAlerts(const char *alert, const char *button, const char *said) {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QWidget *shown : top->findChildren<QWidget *>(QString::fromLatin1(alert)))
            if (auto *press = shown->findChild<LoginButton *>(QString::fromLatin1(button));
                press && press->isVisible()) {
                if (said)
                    test::say(said);
                QTest::mouseClick(press, Qt::LeftButton);
            }
}

// The save rounds' shop: the first sale's, with the terminal off and call invoices on.
QCoro::Task<void> shopWithoutTerminal(Shop &shop) {
    auto stocking = stockShop(shop);
    co_await std::move(stocking);
    Setting setting = *shop.storage.getSettingsList();
    setting.paymentTerminalEnabled = 0;
    setting.call_invoice = 1;
    shop.storage.setSettingsList(setting);
    BagData bag = shop.storage.getBags().front();
    bag.selected_payment = PaymentMethod{1, QStringLiteral("Cash"), std::nullopt, 1};
    shop.storage.setBags({bag});
}

// The selected cart checked out, its totals worked out first, with what the cashier typed.
QCoro::Task<void> checkOutSelected(Shop &shop, double card, double cash, double remain,
                                   std::function<void()> onDone = {}) {
    auto totalling = shop.cart->fetchCarts();
    co_await std::move(totalling);
    shop.cart->setPaymentAmounts(card, cash, remain, card + cash);
    OrderBodyData body;
    body.bag = *shop.cart->state().selectedBag();
    auto checkingOut = shop.cart->createOrder(&shop.window, std::move(body), std::move(onDone));
    co_await std::move(checkingOut);
    // The checkout screen's print step, which a saved document waits for.
    shop.cart->setOrderLoading();
}

QCoro::Task<std::optional<Invoice>> storedInvoice(std::int64_t id) {
    auto reading = InvoicesDatabase::instance().readHydratedInvoice(id);
    co_return co_await std::move(reading);
}

// What a save round stands on, made before the stop is armed: sale 1, its refund, the waiting call. Then the cart
// holds what the round saves.
QCoro::Task<void> prepareSave(Shop &shop, QString kind) {
    shop.cart->fetchBags();
    if (kind == QLatin1String("credit")) {
        BagData bag = shop.storage.getBags().front();
        bag.selected_payment = PaymentMethod{3, QStringLiteral("Credit"), std::nullopt, 1};
        Customer customer;
        customer.id = 2;
        customer.name = QStringLiteral("Sara");
        bag.selected_user = customer;
        shop.storage.setBags({bag});
        shop.cart->fetchBags();
    }
    const bool onSale = kind == QLatin1String("edit") || kind.startsWith(QLatin1String("refund"));
    if (onSale) {
        auto selling = checkOutSelected(shop, 0, 46, 0);
        co_await std::move(selling);
        auto reading = storedInvoice(1);
        const std::optional<Invoice> sold = co_await std::move(reading);
        if (!sold)
            throw std::runtime_error("sale 1 was not stored");
        if (kind == QLatin1String("edit")) {
            auto loading = shop.cart->loadInvoiceForEdit(*sold);
            co_await std::move(loading);
            auto raising = shop.cart->increaseProductCount(&shop.window, 0);
            co_await std::move(raising);
        } else {
            auto loading = shop.cart->loadInvoiceForRefund(*sold);
            co_await std::move(loading);
        }
    }
    if (kind == QLatin1String("refund-edit")) {
        auto refunding = checkOutSelected(shop, 0, 46, 0);
        co_await std::move(refunding);
        auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(1);
        const std::vector<Refund> refunds = co_await std::move(reading);
        if (refunds.empty())
            throw std::runtime_error("the refund of sale 1 was not stored");
        auto loading = shop.cart->loadRefundForEdit(refunds.front());
        co_await std::move(loading);
        shop.cart->decreaseProductCount(1);
    }
    if (kind == QLatin1String("pay-call")) {
        OrderBodyData body;
        body.bag = *shop.cart->state().selectedBag();
        auto parking = shop.cart->createCallInvoice(&shop.window, std::move(body), {});
        co_await std::move(parking);
        shop.cart->setOrderLoading();
        auto reading = InvoicesDatabase::instance().getCallInvoices();
        const std::vector<Invoice> waiting = co_await std::move(reading);
        if (waiting.empty())
            throw std::runtime_error("the waiting call was not stored");
        auto hydrating = storedInvoice(*waiting.front().id);
        const std::optional<Invoice> call = co_await std::move(hydrating);
        auto loading = shop.cart->loadInvoiceForEdit(*call, true);
        co_await std::move(loading);
    }
    shop.cart->removePrintInvoice();
    // What the round stands on is on disk, as a register that ran a while has it.
    shop.preferences->flush();
}

QCoro::Task<void> saveOnce(Shop &shop, QString kind) {
    if (kind == QLatin1String("call")) {
        OrderBodyData body;
        body.bag = *shop.cart->state().selectedBag();
        auto parking = shop.cart->createCallInvoice(&shop.window, std::move(body), {});
        co_await std::move(parking);
        co_return;
    }
    const double due = kind == QLatin1String("edit") ? 57.5 : kind == QLatin1String("refund-edit") ? 23 : 46;
    const double card = kind == QLatin1String("split") ? 20 : 0;
    const double remain = kind == QLatin1String("credit") ? due : 0;
    auto saving = checkOutSelected(shop, card, due - card - remain, remain);
    co_await std::move(saving);
}

QCoro::Task<void> tellDocuments(Shop &shop, const char *what) {
    auto counting = ConfigDB::run([](SqliteConnection &db) {
        const auto count = [&db](const char *sql) { return db.query(sql).front()["n"].get<int>(); };
        return std::array<int, 4>{count("SELECT COUNT(*) AS n FROM invoices"),
                                  count("SELECT COUNT(*) AS n FROM refunds"),
                                  count("SELECT (SELECT IFNULL(SUM(editCount), 0) FROM invoices) + "
                                        "(SELECT IFNULL(SUM(editCount), 0) FROM refunds) AS n"),
                                  count("SELECT COUNT(*) AS n FROM invoices WHERE status = 0")};
    });
    const std::array<int, 4> counted = co_await std::move(counting);
    const BagData *bag = shop.cart->state().selectedBag();
    const std::size_t lines = bag ? bag->bag_products.value_or(std::vector<BagProductData>{}).size() : 0;
    std::printf("%s invoices=%d refunds=%d lines=%zu edits=%d waiting=%d\n", what, counted[0], counted[1], lines,
                counted[2], counted[3]);
    std::fflush(stdout);
}

QCoro::Task<void> restartAfterSave(Shop &shop) {
    shop.cart->fetchBags();
    auto telling = tellDocuments(shop, "left");
    co_await std::move(telling);
    auto reopening = shop.cart->reopenStoredDocument({});
    const std::optional<QString> told = co_await std::move(reopening);
    if (told)
        std::printf("told %s\n", told->toUtf8().constData());
    shop.cart->fetchBags();
    auto settled = tellDocuments(shop, "settled");
    co_await std::move(settled);
    const BagData *bag = shop.cart->state().selectedBag();
    if (bag && !bag->bag_products.value_or(std::vector<BagProductData>{}).empty()) {
        // The cashier checks out what the cart shows, paid in cash.
        auto totalling = shop.cart->fetchCarts();
        co_await std::move(totalling);
        const double due = shop.cart->state().paginateResponse ? shop.cart->state().paginateResponse->total_price : 0;
        auto selling = checkOutSelected(shop, 0, due, 0);
        co_await std::move(selling);
    }
    shop.preferences->flush();
    auto ending = tellDocuments(shop, "end");
    co_await std::move(ending);
}

QCoro::Task<void> runRound(QString folder, QString round) {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        theShop = new Shop(folder); // the round ends with the process
        auto opening = openShop(*theShop);
        co_await std::move(opening);
        if (round.startsWith(QLatin1String("save "))) {
            const QStringList words = round.split(QLatin1Char(' '));
            moment = words.value(2);
            armed = false;
            auto stocking = shopWithoutTerminal(*theShop);
            co_await std::move(stocking);
            auto preparing = prepareSave(*theShop, words.value(1));
            co_await std::move(preparing);
            QObject::connect(theShop->cart.get(), &NotifierBase::changed, [] {
                const BagData *bag = theShop->cart->state().selectedBag();
                if (theShop->cart->state().printInvoice && bag &&
                    !bag->bag_products.value_or(std::vector<BagProductData>{}).empty())
                    stopDeadAt("hand-off");
            });
            armed = true;
            auto saving = saveOnce(*theShop, words.value(1));
            co_await std::move(saving);
            test::endRound("finished");
            co_return;
        }
        if (round.startsWith(QLatin1String("restart "))) {
            auto restarting = restartAfterSave(*theShop);
            co_await std::move(restarting);
            test::endRound("done");
            co_return;
        }
        if (round.startsWith(QLatin1String("sale "))) {
            moment = round.mid(5);
            auto stocking = stockShop(*theShop);
            co_await std::move(stocking);
            QObject::connect(theShop->cart.get(), &NotifierBase::changed, [] {
                if (moment == QLatin1String("bag-gone") && theShop->cart->state().printInvoice &&
                    bagLines(*theShop) == 0) {
                    theShop->preferences->flush();
                    stopDeadAt("bag-gone");
                }
            });
            auto checkingOut = checkOut(*theShop, [] {
                if (moment == QLatin1String("hand-off")) {
                    theShop->preferences->flush();
                    stopDeadAt("hand-off");
                }
            });
            co_await std::move(checkingOut);
            test::endRound("finished");
            co_return;
        }
        if (round == QLatin1String("take-off")) {
            auto stocking = stockShop(*theShop);
            co_await std::move(stocking);
            QTimer answering;
            QObject::connect(&answering, &QTimer::timeout, [] {
                answerAlerts("paymentUnknownAlert", "okButton", nullptr);
                answerAlerts("cardChargeInterruptedAlert", "otherPaymentButton", nullptr);
            });
            answering.start(20);
            auto unanswered = checkOut(*theShop, {});
            co_await std::move(unanswered);
            slowDisk = true;
            auto takingOff = checkOut(*theShop, {});
            co_await std::move(takingOff);
            // Dead the moment the cashier was told: what the next start needs is on disk by then, or lost.
            std::printf("at taken-off\n");
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        }
        auto telling = tell(*theShop, "left");
        co_await std::move(telling);
        // What the register's start does at the sale engine's first read of the bags.
        auto settling = theShop->cart->settleCardApprovalsOfStoredSales();
        co_await std::move(settling);
        if (bagLines(*theShop) > 0) {
            // The cashier reads the terminal's slip: the interrupted charge was approved.
            QTimer answering;
            QObject::connect(&answering, &QTimer::timeout, [] {
                answerAlerts("cardChargeInterruptedAlert", "yesButton", "asked");
                answerAlerts("cardChargeQuietAlert", "okButton", "refused quiet");
            });
            answering.start(20);
            auto checkingOut = checkOut(*theShop, {});
            co_await std::move(checkingOut);
        }
        theShop->preferences->flush();
        auto ending = tell(*theShop, "end");
        co_await std::move(ending);
        test::endRound("done");
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

} // namespace

int run(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!test::hasArguments(argc, 2, "card_checkout_helper <file naming the shop and the round> <bridge folder>"))
        return 2;
    const std::optional<QStringList> read =
        test::roundFileLines(argv[1], 2, "failed: the round's file names no folder and round");
    if (!read)
        return 1;
    const QStringList lines = *read;
    test::useApplicationSupportFolder(lines[0]);
    PaymentTerminalSetup setup;
    setup.programFolder = QString::fromLocal8Bit(argv[2]);
    if (lines[1] == QLatin1String("take-off"))
        setup.bridgeLimit = std::chrono::milliseconds(1500);
    PaymentTerminalConnection::setSetup(setup);
    QTimer::singleShot(0, &app, [folder = lines[0], round = lines[1]] { runRound(folder, round); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

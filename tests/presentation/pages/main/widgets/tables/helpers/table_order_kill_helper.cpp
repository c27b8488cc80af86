// Quantity changes of a table order through the register's holder of the bound table session, against a server,
// stopped dead at a chosen moment; and the register's next start on what that left.
//
// Arguments: a file naming, one a line, the shop's folder (database and preferences), the server's address, the
// token, the table session's id and the round:
// - "change <moment>": binds the session, adds 4 of the product, then takes 1 off, and stops dead (SIGKILL) after
//   printing "at <moment>": "add-kept" (the add is kept, before it is sent), "add-taken" (the server answered the add,
//   before the holder hears it), "added" (the holder acted on the answer), and "cut-kept", "cut-taken", "cut" for the
//   reduction alike. At "working" it prints "working" once bound and then adds and takes off one at a time until it is
//   killed. A round not stopped prints "finished".
// - "restart": the register starts again on what the last round left and prints what going back to the tables would
//   tell the kitchen of the product: "kitchen bound <0|1> quantity <what the kitchen then believes in>", then "done".
// The shop's rounds run the register's cart and its table holder on its local storage, the kitchen split on, the
// product's main category printing on the network printer the file names on a sixth line:
// - "shop <hand-back|paid|own-pay> <moment>": the cart holds the table's bag, the session is bound and 1 of the
//   product is added; then the cart goes back to the tables, or (for "paid") another register pays the order and the
//   cart learns of it, or (for "own-pay") this register's checkout of the order closes it before taking the money. The
//   round stops dead after printing "at <moment>": "kept" (the kitchen changes are kept, and the first change of the
//   cart or of the binding after that comes: the table's bag leaving the cart, or the binding let go) or "printer" (the
//   printer is the round's own: its connection comes, and no byte of the ticket reached it).
// - "shop restart": the main screen's start on what that left (the kitchen changes a stop left printed, the binding
//   taken up), then "shop bound <0|1> kept <kitchen changes still kept>" once the print ended, and "done".
#include "DB/config_db.h"
#include "DB/customers_database.h"
#include "DB/desktop_database_factory.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/app_assets.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "support/fork_rounds.h"
#include "support/helper_program.h"
#include "support/memory_secret_store.h"

#include <QApplication>
#include <QCoroTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace tallyra;

namespace {

constexpr std::int64_t productId = 8;
QString moment;
struct Register;
Register *theRegister = nullptr;

void stopDeadAt(const char *point) {
    if (moment != QLatin1String(point))
        return;
    std::printf("at %s\n", point);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

// The server's calls, with the moments around the quantity changes.
class WatchedSessions final : public TableSessionRepositoryImpl {
public:
    using TableSessionRepositoryImpl::TableSessionRepositoryImpl;

    QCoro::Task<ApiResult<TableSession>> addItems(std::int64_t expectedVersion, std::vector<TableSessionItem> items,
                                                  std::int64_t sessionId) override {
        stopDeadAt("add-kept");
        auto adding = TableSessionRepositoryImpl::addItems(expectedVersion, std::move(items), sessionId);
        ApiResult<TableSession> result = co_await std::move(adding);
        stopDeadAt("add-taken");
        co_return result;
    }
    QCoro::Task<ApiResult<TableSession>> reduceQuantity(std::int64_t expectedVersion, std::int64_t product,
                                                        std::int64_t sessionId, std::optional<std::int64_t> variationId,
                                                        double quantity) override {
        stopDeadAt("cut-kept");
        auto reducing =
            TableSessionRepositoryImpl::reduceQuantity(expectedVersion, product, sessionId, variationId, quantity);
        ApiResult<TableSession> result = co_await std::move(reducing);
        stopDeadAt("cut-taken");
        co_return result;
    }
};

struct Register {
    std::shared_ptr<KeyValueStore> preferences;
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    HttpService http;
    WatchedSessions sessions;
    std::unique_ptr<ActiveTableSessionNotifier> table;

    Register(const QString &folder, const QString &server, const QString &token)
        : preferences(std::make_shared<KeyValueStore>(folder + QStringLiteral("/preferences")))
        , http(settingsFor(server), [token] { return token; })
        , sessions(http, connectivity, [] { return QStringLiteral("dev-kill"); }) {
        table = std::make_unique<ActiveTableSessionNotifier>(sessions, [this] { return preferences; });
    }

    static DeploymentSettings settingsFor(const QString &server) {
        DeploymentSettings settings;
        settings.setServerBaseUrl(server);
        return settings;
    }
};

BagProductData line(double quantity) {
    Product product;
    product.id = productId;
    product.name = QStringLiteral("Bread");
    BagProductData bagLine;
    bagLine.product = product;
    bagLine.productId = productId;
    bagLine.quantity = quantity;
    bagLine.price = 4;
    return bagLine;
}

QCoro::Task<void> change(Register &shop, std::int64_t sessionId) {
    auto reading = shop.sessions.getSession(sessionId);
    ApiResult<TableSession> session = co_await std::move(reading);
    if (!session.data())
        throw std::runtime_error("the session cannot be read");
    shop.table->setSession(*session.data(), QStringLiteral("Table"));
    if (moment == QLatin1String("working")) {
        // The binding itself is on disk once the first change is: a stop before that finds the table unbound and
        // nothing sent.
        auto writing = shop.preferences->written();
        co_await std::move(writing);
        test::say("working");
        // Up to three and down to nothing, one at a time.
        bool rising = true;
        for (double held = 0;;) {
            rising = held <= 0 || (rising && held < 3);
            auto syncing = rising ? shop.table->syncAddedProduct(line(held + 1), std::nullopt, 1, {})
                                  : shop.table->syncRemovedQuantity(productId, std::nullopt, 1, {});
            if (co_await std::move(syncing))
                held += rising ? 1 : -1;
        }
    }
    auto adding = shop.table->syncAddedProduct(line(4), std::nullopt, 4, {});
    if (!co_await std::move(adding))
        throw std::runtime_error("the add did not go through");
    stopDeadAt("added");
    auto cutting = shop.table->syncRemovedQuantity(productId, std::nullopt, 1, {});
    if (!co_await std::move(cutting))
        throw std::runtime_error("the reduction did not go through");
    stopDeadAt("cut");
}

// What going back to the tables tells the kitchen of the product, counted from the kitchen's baseline.
QCoro::Task<double> kitchenQuantity(Register &shop) {
    const TableSession confirmed = shop.table->confirmedSession();
    const TableSession baseline = shop.table->kitchenBaseline();
    double told = 0;
    for (const TableSessionItem &item : baseline.items)
        if (item.product_id == productId && item.status == QLatin1String("active"))
            told += item.quantity;
    auto mapping = TableSessionMapper::sessionItemsToBagProducts(confirmed.items);
    std::vector<BagProductData> lines = co_await std::move(mapping);
    auto holding = TableSessionMapper::linesAsHeld(confirmed, std::move(lines));
    lines = co_await std::move(holding);
    auto building = TableSessionMapper::buildKitchenOrderChanges(baseline, std::move(lines), std::nullopt, {});
    const KitchenOrderChanges changes = co_await std::move(building);
    for (const auto *list : {&changes.added, &changes.canceled, &changes.qtyChanged})
        for (const KitchenChangeLine &changed : *list)
            if (changed.product && changed.product->id == productId)
                told = changed.newQuantity;
    co_return told;
}

// The register's screens as far as the cart, the table holder and their kitchen prints reach, on the shop's local
// storage and the server.
struct Shop {
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage &storage = LocalStorage::instance();
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    HttpService http;
    TableSessionRepositoryImpl sessions;
    test::MainScreenRepositories repositories;
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    ProviderContainer container;
    QWidget window;

    Shop(const QString &folder, const QString &server, const QString &token)
        : preferences(std::make_shared<KeyValueStore>(folder + QStringLiteral("/shop")))
        , http(Register::settingsFor(server), [token] { return token; })
        , sessions(http, connectivity, [] { return QStringLiteral("dev-kill"); })
        , repositories(
              http, connectivity, [] { return QStringLiteral("dev-kill"); },
              folder + QStringLiteral("/product_images")) {
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(tableSessionRepositoryProvider, sessions);
        repositories.provide(container, preferences);
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{&users});
        });
        // No rights row: nothing is restricted, the waiter's changes print.
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<PermissionsNotifier>(
                storage, [](qint64) -> QCoro::Task<std::optional<Permission>> { co_return std::nullopt; });
            spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
            return notifier;
        });
        window.resize(800, 600);
        window.show();
    }
};

// The product in a main category whose kitchen printer is `printer`, and the kitchen split on.
QCoro::Task<void> stockShop(Shop &shop, QString printer) {
    auto filling = ConfigDB::run([printer](SqliteConnection &db) {
        db.execute("INSERT OR REPLACE INTO printers (_id, deviceName, address, printerType, status, isDefault) "
                   "VALUES (1, 'Kitchen', ?, 'network', 1, 0)",
                   {printer.toStdString()});
        db.execute("INSERT INTO categories (_id, name, nameEn, parentId, isDisable, printerId) "
                   "VALUES (1, 'Bakery', 'Bakery', 0, 0, 1)");
        db.execute(
            "INSERT INTO categories (_id, name, nameEn, parentId, isDisable) VALUES (2, 'Bread', 'Bread', 1, 0)");
        db.execute("INSERT INTO products (_id, name, nameEn, quantity, isService, isDisable, categoryId) "
                   "VALUES (?, 'Bread', 'Bread', 10, 0, 0, 2)",
                   {productId});
    });
    co_await std::move(filling);
    Setting setting;
    setting.invoiceSplit = 1;
    setting.printLang = 2;
    shop.storage.setSettingsList(setting);
}

QCoro::Task<void> printerMovedTo(QString printer) {
    auto moving = ConfigDB::run([printer](SqliteConnection &db) {
        db.execute("UPDATE printers SET address = ? WHERE _id = 1", {printer.toStdString()});
    });
    co_await std::move(moving);
}

// The table's bag in the cart, bound, and 1 of the product added to the order; then the cart goes back to the tables,
// or, for "paid", another register pays the order and the cart learns of it, or, for "own-pay", this register closes
// the order it sold.
QCoro::Task<void> handBack(Shop &shop, std::int64_t sessionId, QString road) {
    auto reading = shop.sessions.getSession(sessionId);
    ApiResult<TableSession> session = co_await std::move(reading);
    if (!session.data())
        throw std::runtime_error("the session cannot be read");
    BagData bag = LocalStorage::emptyBag();
    bag.bag_products = std::vector<BagProductData>{line(1)};
    bag.table_session_id = sessionId;
    shop.storage.setBags({bag});
    RightSideNotifier &sale = shop.container.read(rightSideProvider);
    sale.fetchBags();
    ActiveTableSessionNotifier &table = shop.container.read(activeTableSessionProvider);
    table.setSession(*session.data(), QStringLiteral("Table"));
    auto adding = table.syncAddedProduct(line(1), std::nullopt, 1, {});
    if (!co_await std::move(adding))
        throw std::runtime_error("the add did not go through");
    if (road == QLatin1String("hand-back")) {
        auto handing = backToTables(shop.container, &shop.window);
        co_await std::move(handing);
        co_return;
    }
    if (road == QLatin1String("own-pay")) {
        TableOrderClaim claim;
        claim.closeUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        claim.sessionId = sessionId;
        claim.invoiceRef = QStringLiteral("INV-1-000001");
        auto closing = closePaidTableOrder(shop.container, &shop.window, claim);
        if (co_await std::move(closing) != RightSideNotifier::TableOrderClose::closedHere)
            throw std::runtime_error("the order sold here was not closed");
        co_return;
    }
    auto rereading = shop.sessions.getSession(sessionId);
    ApiResult<TableSession> now = co_await std::move(rereading);
    if (!now.data())
        throw std::runtime_error("the session cannot be read again");
    auto paying = shop.sessions.closeSession(QUuid::createUuid().toString(QUuid::WithoutBraces), now.data()->version,
                                             sessionId, QStringLiteral("INV-9-000001"));
    if (!(co_await std::move(paying)).data())
        throw std::runtime_error("the other register could not pay");
    auto learning = table.refreshSession();
    co_await std::move(learning);
    auto leaving = leaveClosedTableOrder(shop.container, &shop.window);
    if ((co_await std::move(leaving)).isEmpty())
        throw std::runtime_error("the paid order did not leave the cart");
}

bool kitchenChangesKept(const Shop &shop) {
    return shop.preferences->contains(ActiveTableSessionNotifier::kitchenKey);
}

// Until the kitchen heard of the changes kept, for 10 s at most.
QCoro::Task<void> whileKitchenChangesKept(const Shop &shop) {
    for (int waited = 0; waited < 200 && kitchenChangesKept(shop); ++waited) {
        auto pausing = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await std::move(pausing);
    }
}

QCoro::Task<void> shopRound(QStringList plan) {
    const QStringList words = plan[4].split(QLatin1Char(' '));
    const QString round = words.value(1);
    moment = words.value(2);
    const std::int64_t sessionId = plan[3].toLongLong();
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    auto *shop = new Shop(plan[0], plan[1], plan[2]); // the round ends with the process
    auto opening = shop->storage.open(shop->preferences, std::make_shared<MemorySecretStore>());
    co_await std::move(opening);
    if (round == QLatin1String("restart")) {
        auto moving = printerMovedTo(plan[5]);
        co_await std::move(moving);
        printKitchenChangesLeft(shop->container, &shop->window);
        const bool bound = shop->container.read(activeTableSessionProvider).state().session.has_value();
        auto printing = whileKitchenChangesKept(*shop);
        co_await std::move(printing);
        std::printf("shop bound %d kept %d\n", bound ? 1 : 0, kitchenChangesKept(*shop) ? 1 : 0);
        test::endRound("done");
        co_return;
    }
    // The ticket never reaches this printer: the register stops dead as the printer answers its call.
    auto *printer = new QTcpServer(&shop->window);
    if (!printer->listen(QHostAddress::LocalHost))
        throw std::runtime_error("the round's printer cannot listen");
    QObject::connect(printer, &QTcpServer::newConnection, [] { stopDeadAt("printer"); });
    auto stocking = stockShop(*shop, QStringLiteral("127.0.0.1:%1").arg(printer->serverPort()));
    co_await std::move(stocking);
    const auto stopOnceKept = [shop] {
        if (moment == QLatin1String("kept") && kitchenChangesKept(*shop))
            stopDeadAt("kept");
    };
    QObject::connect(&shop->container.read(rightSideProvider), &NotifierBase::changed, stopOnceKept);
    QObject::connect(&shop->container.read(activeTableSessionProvider), &NotifierBase::changed, stopOnceKept);
    auto handing = handBack(*shop, sessionId, round);
    co_await std::move(handing);
    // The print goes on its own, and stops the round at the printer.
    auto waiting = QCoro::sleepFor(std::chrono::seconds(10));
    co_await std::move(waiting);
    test::endRound("finished");
}

QCoro::Task<void> runRound(QStringList plan) {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        if (plan[4].startsWith(QLatin1String("shop "))) {
            auto running = shopRound(std::move(plan));
            co_await std::move(running);
            co_return;
        }
        theRegister = new Register(plan[0], plan[1], plan[2]); // the round ends with the process
        Register *shop = theRegister;
        const std::int64_t sessionId = plan[3].toLongLong();
        const QString round = plan[4];
        if (round.startsWith(QLatin1String("change "))) {
            moment = round.mid(7);
            auto changing = change(*shop, sessionId);
            co_await std::move(changing);
            test::endRound("finished");
            co_return;
        }
        // Taken up again at its making; the read after it waits for the one it started.
        auto reading = shop->table->refreshSession();
        co_await std::move(reading);
        auto counting = kitchenQuantity(*shop);
        const double quantity = co_await std::move(counting);
        std::printf("kitchen bound %d quantity %g\n", shop->table->state().hasSession() ? 1 : 0, quantity);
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
    if (!test::hasArguments(argc, 1, "table_order_kill_helper <file naming the shop, server, token, session, round>"))
        return 2;
    const char *missing = "failed: the round's file names no shop, server, token, session and round";
    const std::optional<QStringList> read = test::roundFileLines(argv[1], 5, missing);
    if (!read)
        return 1;
    const QStringList plan = *read;
    if (plan[4] == QLatin1String("shop restart") && plan.size() < 6) {
        test::say(missing);
        return 1;
    }
    test::useApplicationSupportFolder(plan[0]);
    QTimer::singleShot(0, &app, [plan] { runRound(plan); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

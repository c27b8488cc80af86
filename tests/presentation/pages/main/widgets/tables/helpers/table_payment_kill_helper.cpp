// The payment of a table order on the register's sale engine, against a server, stopped dead at a chosen moment; and
// the register's next start on what that left, where the cashier pays again what the cart still holds.
//
// Arguments: a file naming, one a line, the shop's folder (database and preferences), the server's address, the
// token, the table session's id and the round:
// - "pay <moment>": the cart holds the order's bag (the order's own lines, 2 of the bread at 4), bound to the session,
//   and the cashier saves it in cash as the checkout does: the order is claimed and closed before the sale is saved.
//   The round stops dead (SIGKILL) after printing "at <moment>": "claimed" (the claim is on disk, the close not sent),
//   "closed" (the server closed the order, before the register hears), "before-save" (the save is asked for),
//   "saved" (the save's commit returned, before the sale engine hears it), "hand-off" (the checkout screen's
//   completion runs, once the preferences changed so far are on disk), "bag-gone" (the paid bag's removal is on disk,
//   before the claim is dropped). A round not stopped prints "finished".
// - "restart": the register starts again on what the last round left as the main screen does (the binding taken up
//   and read again, an order found closed let go, the bags read and the claims settled), prints "left lines <n>",
//   and, while the cart still holds the order's lines, the cashier saves again as the checkout does. Then
//   "end invoices <n> number <the stored invoice's number> lines <n> claims <n> bound <0|1>" and "done".
#include "DB/config_db.h"
#include "DB/customers_database.h"
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "core/storage/table_order_claim_store.h"
#include "core/utils/async.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "repository/upload_destination.h"
#include "support/fork_rounds.h"
#include "support/forwarding_orders.h"
#include "support/helper_program.h"
#include "support/memory_secret_store.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace tallyra;

namespace {

constexpr std::int64_t productId = 8;
QString moment;

void stopDeadAt(const char *point) {
    if (moment != QLatin1String(point))
        return;
    std::printf("at %s\n", point);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

// The server's calls, with the moments around the close.
class WatchedSessions final : public TableSessionRepositoryImpl {
public:
    using TableSessionRepositoryImpl::TableSessionRepositoryImpl;

    QCoro::Task<ApiResult<TableSession>> closeSession(QString clientCloseUuid, std::int64_t expectedVersion,
                                                      std::int64_t sessionId,
                                                      std::optional<QString> invoiceRef) override {
        stopDeadAt("claimed");
        auto closing = TableSessionRepositoryImpl::closeSession(std::move(clientCloseUuid), expectedVersion, sessionId,
                                                                invoiceRef);
        ApiResult<TableSession> result = co_await std::move(closing);
        stopDeadAt("closed");
        co_return result;
    }
};

// The orders store, with the moments around the save.
class WatchedOrders final : public test::ForwardingOrders {
public:
    using ForwardingOrders::ForwardingOrders;

    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock) override {
        stopDeadAt("before-save");
        auto saving = inner().createOrder(std::move(invoice), stock);
        ApiResult<SavedOrder> saved = co_await std::move(saving);
        stopDeadAt("saved");
        co_return saved;
    }
};

DeploymentSettings settingsFor(const QString &server) {
    DeploymentSettings settings;
    settings.setServerBaseUrl(server);
    return settings;
}

// The register's sale engine and table holder, with what their checkout reaches, on the shop's storage and the server.
struct Shop {
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage &storage = LocalStorage::instance();
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    HttpService http;
    WatchedSessions sessions;
    test::MainScreenRepositories repositories;
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    WatchedOrders watched{orders};
    ProviderContainer container;
    QWidget window;

    Shop(const QString &folder, const QString &server, const QString &token)
        : preferences(std::make_shared<KeyValueStore>(folder + QStringLiteral("/shop")))
        , http(settingsFor(server), [token] { return token; })
        , sessions(http, connectivity, [] { return QStringLiteral("dev-kill"); })
        , repositories(
              http, connectivity, [] { return QStringLiteral("dev-kill"); },
              folder + QStringLiteral("/product_images")) {
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(tableSessionRepositoryProvider, sessions);
        repositories.provide(container, preferences);
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, nullptr, &watched});
        });
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<PermissionsNotifier>(
                storage, [](qint64) -> QCoro::Task<std::optional<Permission>> { co_return std::nullopt; });
            spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
            return notifier;
        });
        window.resize(800, 600);
        window.show();
    }

    RightSideNotifier &sale() { return container.read(rightSideProvider); }
    ActiveTableSessionNotifier &table() { return container.read(activeTableSessionProvider); }
};

QCoro::Task<void> stockShop(Shop &shop) {
    auto filling = ConfigDB::run([](SqliteConnection &db) {
        db.execute("INSERT INTO products (_id, name, nameEn, quantity, isService, isDisable, categoryId) "
                   "VALUES (?, 'Bread', 'Bread', 10, 0, 0, 1)",
                   {productId});
        db.execute("INSERT INTO product_storing (productId, cost, quantity) VALUES (?, 1, 10)", {productId});
    });
    co_await std::move(filling);
    Setting setting;
    setting.taxIncluded = 1;
    Tax tax;
    tax.id = 1;
    tax.percent = 15;
    setting.tax = tax;
    shop.storage.setSettingsList(setting);
}

std::size_t cartLines(Shop &shop) {
    std::size_t lines = 0;
    for (const BagData &bag : shop.storage.getBags())
        lines += bag.bag_products.value_or(std::vector<BagProductData>{}).size();
    return lines;
}

// The checkout's save of the selected bag, as the checkout screen asks it of the sale engine: the bound order is
// read again first (one closed under this register's claim is its bill), then the sale is paid in cash.
QCoro::Task<void> save(Shop &shop, std::function<void()> onDone) {
    ActiveTableSessionNotifier &table = shop.table();
    if (table.state().session) {
        auto rereading = table.refreshSession();
        co_await std::move(rereading);
        auto keeping = keepPaidTableOrder(shop.container);
        co_await std::move(keeping);
    }
    if (table.state().orderClosedElsewhere())
        throw std::runtime_error("the order was closed elsewhere");
    RightSideNotifier &sale = shop.sale();
    sale.fetchBags();
    const BagData bag = *sale.state().selectedBag();
    double total = 0;
    for (const BagProductData &line : bag.bag_products.value_or(std::vector<BagProductData>{}))
        total += line.quantity.value_or(0) * line.price.value_or(0);
    sale.setPaymentAmounts(0, total, 0, total);
    OrderBodyData body;
    body.bag = bag;
    const std::optional<TableSession> session = table.state().hasSession() ? table.state().session : std::nullopt;
    RightSideNotifier::TableOrderClosing closing;
    closing.tableLabel = table.state().tableLabel();
    QPointer<QWidget> window(&shop.window);
    ProviderContainer *container = &shop.container;
    closing.close = [container, window](TableOrderClaim claim) {
        return closePaidTableOrder(*container, window, std::move(claim));
    };
    auto checkingOut =
        sale.createOrder(&shop.window, std::move(body), std::move(onDone), std::nullopt,
                         session ? std::optional<std::int64_t>(session->table_id) : std::nullopt,
                         session ? std::optional<std::int64_t>(session->id) : std::nullopt, std::move(closing));
    co_await std::move(checkingOut);
}

// The order's own lines in the table's bag, bound; then its payment.
QCoro::Task<void> pay(Shop &shop, std::int64_t sessionId) {
    auto stocking = stockShop(shop);
    co_await std::move(stocking);
    auto reading = shop.sessions.getSession(sessionId);
    ApiResult<TableSession> session = co_await std::move(reading);
    if (!session.data())
        throw std::runtime_error("the session cannot be read");
    Product product;
    product.id = productId;
    product.name = QStringLiteral("Bread");
    product.isService = 0;
    BagProductData line;
    line.product = product;
    line.productId = productId;
    line.unitId = 1;
    line.package = 1;
    line.quantity = 2;
    line.price = 4;
    line.discount = 0.0;
    BagData bag = LocalStorage::emptyBag();
    bag.bag_products = std::vector<BagProductData>{line};
    bag.table_session_id = sessionId;
    shop.storage.setBags({bag});
    shop.sale().fetchBags();
    shop.table().setSession(*session.data(), QStringLiteral("Table"));
    QObject::connect(&shop.sale(), &NotifierBase::changed, [&shop] {
        if (moment == QLatin1String("bag-gone") && shop.sale().state().printInvoice && cartLines(shop) == 0) {
            shop.preferences->flush();
            stopDeadAt("bag-gone");
        }
    });
    auto saving = save(shop, [&shop] {
        if (moment == QLatin1String("hand-off")) {
            shop.preferences->flush();
            stopDeadAt("hand-off");
        }
    });
    co_await std::move(saving);
}

QCoro::Task<void> restart(Shop &shop) {
    // The binding taken up when the holder was made is read again; an order found closed is let go, or kept as this
    // register's bill, as the main screen does.
    ActiveTableSessionNotifier &table = shop.table();
    printKitchenChangesLeft(shop.container, &shop.window);
    if (table.state().session) {
        auto rereading = table.refreshSession();
        co_await std::move(rereading);
    }
    RightSideNotifier &sale = shop.sale();
    sale.fetchBags();
    if (table.state().orderClosedElsewhere()) {
        auto leaving = leaveClosedTableOrder(shop.container, &shop.window);
        co_await std::move(leaving);
    }
    auto settling = sale.settleTableOrderClaims();
    co_await std::move(settling);
    std::printf("left lines %zu\n", cartLines(shop));
    std::fflush(stdout);
    if (cartLines(shop) > 0) {
        auto saving = save(shop, {});
        co_await std::move(saving);
    }
    shop.preferences->flush();
    auto counting = ConfigDB::run([](SqliteConnection &db) {
        const auto rows = db.query("SELECT invoiceId FROM invoices");
        return std::make_pair(int(rows.size()),
                              rows.empty() ? std::string("-") : rows.front()["invoiceId"].get<std::string>());
    });
    const auto [invoices, number] = co_await std::move(counting);
    std::printf("end invoices %d number %s lines %zu claims %zu bound %d\n", invoices, number.c_str(), cartLines(shop),
                TableOrderClaimStore(shop.preferences).all().size(), table.state().session ? 1 : 0);
    std::fflush(stdout);
}

QCoro::Task<void> runRound(QStringList plan) {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        auto *shop = new Shop(plan[0], plan[1], plan[2]); // the round ends with the process
        auto opening = shop->storage.open(shop->preferences, std::make_shared<MemorySecretStore>());
        co_await std::move(opening);
        const std::int64_t sessionId = plan[3].toLongLong();
        const QString round = plan[4];
        if (round.startsWith(QLatin1String("pay "))) {
            moment = round.mid(4);
            auto paying = pay(*shop, sessionId);
            co_await std::move(paying);
            test::endRound("finished");
            co_return;
        }
        auto restarting = restart(*shop);
        co_await std::move(restarting);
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
    if (!test::hasArguments(argc, 1, "table_payment_kill_helper <file naming the shop, server, token, session, round>"))
        return 2;
    const std::optional<QStringList> read =
        test::roundFileLines(argv[1], 5, "failed: the round's file names no shop, server, token, session and round");
    if (!read)
        return 1;
    const QStringList plan = *read;
    test::useApplicationSupportFolder(plan[0]);
    QTimer::singleShot(0, &app, [plan] { runRound(plan); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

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
#include "DB/desktop_database_factory.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/key_value_store.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "repository/impl/table_session_repository_impl.h"
#include "support/fork_rounds.h"
#include "support/helper_program.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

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

QCoro::Task<void> runRound(QStringList plan) {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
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
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        test::say("failed: the round's file cannot be read");
        return 1;
    }
    const QStringList plan = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (plan.size() < 5) {
        test::say("failed: the round's file names no shop, server, token, session and round");
        return 1;
    }
    test::useApplicationSupportFolder(plan[0]);
    QTimer::singleShot(0, &app, [plan] { runRound(plan); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

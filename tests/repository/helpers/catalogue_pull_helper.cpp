// The catalogue load of the main screen after a sign-in, as the application wires it: the load (a full pull when
// nothing is stored yet), then the parts of a pull that never completed. Arguments: a file naming the
// application-support folder (read when a round starts, so that one helper serves registers in several folders),
// the server's base address and the bearer token. Prints "ready" once set up and "done" at the end.
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "core/di/dependencies.h"
#include "core/storage/key_value_store.h"
#include "repository/products_repository.h"
#include "support/fork_rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace tallyra;

namespace {

QCoro::Task<void> loadCatalogue() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        std::puts("ready");
        std::fflush(stdout);
        auto loading = productsRepository().getProductsPaginate(false);
        const auto loaded = co_await std::move(loading);
        if (loaded.error())
            throw std::runtime_error(loaded.error()->toString().toStdString());
        auto completing = productsRepository().pullUnfinishedParts();
        co_await std::move(completing);
        std::puts("done");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        std::printf("failed: %s\n", e.what());
        std::fflush(stdout);
        QCoreApplication::exit(1);
    }
}

} // namespace

int run(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: tallyra_catalogue_pull_helper <application-support folder> <server address> <token>\n",
                   stderr);
        return 2;
    }
    QFile named(QString::fromLocal8Bit(argv[1]));
    if (!named.open(QIODevice::ReadOnly)) {
        std::printf("failed: the folder's file cannot be read\n");
        return 1;
    }
    const QString folder = QString::fromUtf8(named.readAll()).trimmed();
    ConfigDB::setApplicationSupportFolder(folder);
    ConfigDB::setLegacyFolder(folder + QStringLiteral("/no-legacy"));
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(folder));
    DependencySources sources;
    sources.deployment.setServerBaseUrl(QString::fromLocal8Bit(argv[2]));
    sources.token = [token = QString::fromLocal8Bit(argv[3])] { return token; };
    sources.deviceId = [] { return QStringLiteral("dev-kill"); };
    sources.branchId = [] { return std::optional<std::int64_t>(); };
    sources.connectivityProbe = [] { return ConnectivityReport{{}, true}; };
    sources.productImageFolder = folder + QStringLiteral("/product_images");
    setUpDependencies(std::move(sources));
    QTimer::singleShot(0, &app, [] { loadCatalogue(); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

// The catalogue load of the main screen after a sign-in, as the application wires it: the load (a full pull when
// nothing is stored yet), then the parts of a pull that never completed. Arguments: a file naming the
// application-support folder (read when a round starts, so that one helper serves registers in several folders),
// the server's base address and the bearer token. Prints "ready" once set up and "done" at the end.
#include "DB/desktop_database_factory.h"
#include "core/storage/key_value_store.h"
#include "repository/products_repository.h"
#include "support/fork_rounds.h"
#include "support/helper_program.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

using namespace tallyra;

namespace {

QCoro::Task<void> loadCatalogue() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        test::say("ready");
        auto loading = productsRepository().getProductsPaginate(false);
        const auto loaded = co_await std::move(loading);
        if (loaded.error())
            throw std::runtime_error(loaded.error()->toString().toStdString());
        auto completing = productsRepository().pullUnfinishedParts();
        co_await std::move(completing);
        test::endRound("done");
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

} // namespace

int run(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!test::hasArguments(argc, 3, "tallyra_catalogue_pull_helper <file naming the folder> <server> <token>"))
        return 2;
    QFile named(QString::fromLocal8Bit(argv[1]));
    if (!named.open(QIODevice::ReadOnly)) {
        test::say("failed: the file naming the folder cannot be read");
        return 1;
    }
    const QString folder = QString::fromUtf8(named.readAll()).trimmed();
    test::useApplicationSupportFolder(folder);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(folder));
    DependencySources sources =
        test::serverSources(folder, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // A shop that names no branch: every table is pulled.
    sources.branchId = [] { return SettingsBranch{}; };
    sources.connectivityProbe = [] { return ConnectivityReport{{}, true}; };
    setUpDependencies(std::move(sources));
    QTimer::singleShot(0, &app, [] { loadCatalogue(); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

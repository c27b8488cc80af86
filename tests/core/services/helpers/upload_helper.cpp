// The register's background upload as the application wires it. Arguments: the application-support folder of
// the database, the server's base address and the bearer token. Prints "ready" once set up, then runs the
// background upload again and again until nothing waits for upload, and prints "quiet".
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "core/di/dependencies.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "support/fork_rounds.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace tallyra;

namespace {

QCoro::Task<void> uploadUntilQuiet() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        std::puts("ready");
        std::fflush(stdout);
        for (;;) {
            auto running = invoiceRefundAutoSyncService().tryBackgroundSyncIfAutoSyncEnabled();
            co_await std::move(running);
            auto checking = fiscalYearSyncService().hasAnyPendingUploads();
            if (!co_await std::move(checking))
                break;
        }
        std::puts("quiet");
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
        std::fputs("usage: tallyra_upload_helper <application-support folder> <server address> <token>\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ConfigDB::setApplicationSupportFolder(folder);
    ConfigDB::setLegacyFolder(folder + QStringLiteral("/no-legacy"));
    DependencySources sources;
    sources.deployment.setServerBaseUrl(QString::fromLocal8Bit(argv[2]));
    sources.token = [token = QString::fromLocal8Bit(argv[3])] { return token; };
    sources.deviceId = [] { return QStringLiteral("dev-kill"); };
    sources.productImageFolder = folder + QStringLiteral("/product_images");
    setUpDependencies(std::move(sources));
    QTimer::singleShot(0, &app, [] { uploadUntilQuiet(); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

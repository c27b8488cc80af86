// The register's background upload as the application wires it. Arguments: the application-support folder of
// the database, the server's base address and the bearer token. Prints "ready" once set up, then runs the
// background upload again and again until nothing waits for upload, and prints "quiet".
#include "DB/desktop_database_factory.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "support/fork_rounds.h"
#include "support/helper_program.h"

#include <QCoreApplication>
#include <QTimer>

using namespace tallyra;

namespace {

QCoro::Task<void> uploadUntilQuiet() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        test::say("ready");
        for (;;) {
            auto running = invoiceRefundAutoSyncService().tryBackgroundSyncIfAutoSyncEnabled();
            co_await std::move(running);
            auto checking = fiscalYearSyncService().hasAnyPendingUploads();
            if (!co_await std::move(checking))
                break;
        }
        test::endRound("quiet");
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

} // namespace

int run(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!test::hasArguments(argc, 3, "tallyra_upload_helper <application-support folder> <server address> <token>"))
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    test::useApplicationSupportFolder(folder);
    setUpDependencies(test::serverSources(folder, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
    QTimer::singleShot(0, &app, [] { uploadUntilQuiet(); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}

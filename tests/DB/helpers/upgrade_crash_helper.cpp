// Opens the database in the application-support folder given as the first argument and, when the upgrade reaches
// the step given as the second, prints "reached" and hangs there until it is killed.
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/schema_upgrades.h"
#include "DB/sqlite/sqlite_connection.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace tallyra;

namespace {

QCoro::Task<void> openDatabase() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        auto opening = ConfigDB::initDB();
        co_await std::move(opening);
        std::puts("opened");
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        std::printf("failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: upgrade_crash_helper <application-support folder> <step>\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int stopAt = std::atoi(argv[2]);
    ConfigDB::setApplicationSupportFolder(folder);
    ConfigDB::setLegacyFolder(folder + QStringLiteral("/no-legacy"));
    // A tiny page cache makes SQLite write changed pages into the file before the transaction ends, as a large
    // upgrade does.
    ConfigDB::setOpeningHook([](SqliteConnection &db) { db.exec("PRAGMA cache_size = 8"); });
    schema::setUpgradeStepHook([stopAt](int step, SqliteConnection &) {
        if (step != stopAt)
            return;
        std::puts("reached");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    QTimer::singleShot(0, &app, [] { openDatabase(); });
    return app.exec();
}

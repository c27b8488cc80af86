/*
 * Wraps the synchronous database set-up in a task, so a failure surfaces where the caller awaits
 * it.
 */
#include "DB/desktop_database_factory.h"

#include "DB/config_db.h"

namespace tallyra {

QCoro::Task<void> initDesktopDatabaseFactory() {
    ConfigDB::installDatabaseFactory();
    co_return;
}

} // namespace tallyra

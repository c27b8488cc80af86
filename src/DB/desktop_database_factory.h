#pragma once

#include <QCoroTask>

namespace tallyra {

// Start-up set-up of SQLite: proves the library loads and is usable from the database thread, and creates that
// thread. Awaited once before anything touches the database; an open before it fails.
QCoro::Task<void> initDesktopDatabaseFactory();

} // namespace tallyra

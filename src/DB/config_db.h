#pragma once

#include "DB/sqlite/database_worker.h"

#include <QCoroTask>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tallyra {

class SqliteConnection;

// Owns the register's one database file: where it lives, the one-time copy of an older installation's file, the
// opening at the current schema version (creating or upgrading it) and the one handle every store uses. Nothing
// closes that handle.
class ConfigDB {
public:
    ConfigDB() = delete;

    static constexpr int databaseVersion = 56;
    static constexpr const char *databaseFileName = "Tallyra.db";

    // The handle of the open database, opening it first when needed. Callers that arrive while an open runs share
    // it; a failed open is forgotten, so the next call starts a new one.
    static QCoro::Task<DatabaseWorker *> initDB();

    // Awaits initDB, then runs `job(connection)` on the database thread; a job is one unit (a transaction or
    // batch belongs inside one job). Errors of the open or of the job reach the caller.
    template <typename F>
    static auto run(F job) -> QCoro::Task<std::invoke_result_t<F &, SqliteConnection &>> {
        using R = std::invoke_result_t<F &, SqliteConnection &>;
        auto opening = initDB();
        DatabaseWorker *database = co_await std::move(opening);
        auto task = database->run(std::move(job));
        if constexpr (std::is_void_v<R>) {
            co_await std::move(task);
        } else {
            co_return co_await std::move(task);
        }
    }

    // Throws when the database cannot take a write now (a read-only file or folder, a full disk): one write,
    // rolled back at once, so nothing changes.
    static QCoro::Task<void> checkWritable();

    // The steps of an opening, run on the database thread on a freshly opened connection: a file at the current
    // version only gets the link indexes it lacks; any other is created, upgraded or (when newer) stamped with the
    // current version in one exclusive transaction.
    static void prepareDatabase(SqliteConnection &db);

    // Renaming a column (one upgrade step) needs SQLite 3.25 or newer; throws with a clear message otherwise.
    static void requireSqliteVersion(int libraryVersionNumber);

    // Where the database file is in `folder`, creating the folder and copying a legacy file into place when the
    // file is missing. Runs on the database thread, as part of the opening.
    static std::filesystem::path resolveDatabasePath(const std::filesystem::path &folder,
                                                     const std::filesystem::path &legacyFolder);
    // The newer of the legacy candidates in `folder`, Tallyra.db winning a tie; nothing when neither exists.
    static std::optional<std::filesystem::path> findLegacyDatabasePath(const std::filesystem::path &folder);

    // The application-support folder (the platform's by default) and the legacy folder ("databases" below the
    // working directory by default); an empty text restores the default.
    static void setApplicationSupportFolder(const QString &folder);
    static void setLegacyFolder(const QString &folder);
    static std::filesystem::path databaseFolder();
    static std::filesystem::path legacyFolder();

    // Runs first on every freshly opened connection. For tests.
    static void setOpeningHook(std::function<void(SqliteConnection &)> hook);
    // Runs between the copy of a legacy database and the copy of its journal, on the database thread. For tests.
    static void setLegacyCopyHook(std::function<void()> hook);
    // Drops the handle, the pending open, the hooks and the folders. For tests, never while an open runs.
    static void resetForTests();

private:
    friend QCoro::Task<void> initDesktopDatabaseFactory();
    // Checks the SQLite library and creates the database thread, once per process.
    static void installDatabaseFactory();
};

} // namespace tallyra

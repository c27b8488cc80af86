#include "DB/config_db.h"

#include "DB/schema.h"
#include "DB/schema_upgrades.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <sqlite3.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tallyra {

namespace fs = std::filesystem;

namespace {

// An open in progress or completed, shared by every caller that arrived while it ran.
struct PendingOpen {
    bool finished = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(std::exception_ptr failure) {
        finished = true;
        error = std::move(failure);
        for (auto waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
};

struct PendingAwaiter {
    std::shared_ptr<PendingOpen> pending;
    bool await_ready() const noexcept { return pending->finished; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

struct State {
    QPointer<DatabaseWorker> worker;
    bool opened = false;
    std::shared_ptr<PendingOpen> pending;
    QString applicationSupportFolder;
    QString legacyFolder;
};

State &state() {
    static State instance;
    return instance;
}

// The opening hook is read on the database thread.
std::mutex hookMutex;
std::function<void(SqliteConnection &)> openingHook;

fs::path toPath(const QString &text) {
    return fs::path(text.toStdU16String());
}

fs::path withSuffix(fs::path path, const char *suffix) {
    path += suffix;
    return path;
}

[[noreturn]] void throwFileError(const std::string &what, const fs::path &path, const std::error_code &error) {
    throw std::runtime_error(what + " " + QString::fromStdU16String(path.u16string()).toStdString() + ": " +
                             error.message());
}

// The copy lands under a temporary name and is renamed last, so a Tallyra.db in place is always complete. A hot
// journal beside the legacy file holds the pages of an unfinished transaction; without it the copy could keep
// half-written pages, so it goes along under the new name.
void copyLegacyDatabase(const fs::path &legacy, const fs::path &target) {
    std::error_code error;
    const fs::path journal = withSuffix(target, "-journal");
    // A journal without its database belongs to no file we are about to open.
    fs::remove(journal, error);
    if (error)
        throwFileError("cannot remove the stale journal", journal, error);

    const fs::path legacyJournal = withSuffix(legacy, "-journal");
    if (fs::exists(legacyJournal)) {
        fs::copy_file(legacyJournal, journal, fs::copy_options::overwrite_existing, error);
        if (error)
            throwFileError("cannot copy the legacy journal", legacyJournal, error);
    }

    const fs::path part = withSuffix(target, ".part");
    fs::copy_file(legacy, part, fs::copy_options::overwrite_existing, error);
    if (error)
        throwFileError("cannot copy the legacy database", legacy, error);
    fs::rename(part, target, error);
    if (error)
        throwFileError("cannot move the copied database to", target, error);
    qInfo().noquote() << "database: copied the legacy database" << QString::fromStdU16String(legacy.u16string());
}

void addMissingLinkIndexes(SqliteConnection &db) {
    if (schema::hasAllLinkIndexes(db))
        return;
    // They only speed up reads: a file that cannot take them still opens.
    try {
        SqliteTransaction transaction(db);
        schema::createMissingLinkIndexes(db);
        transaction.commit();
    } catch (const std::exception &e) {
        qWarning().noquote() << "database: the link indexes could not be created:" << e.what();
    }
}

QCoro::Task<void> runOpen(std::shared_ptr<PendingOpen> pending, QPointer<DatabaseWorker> worker) {
    std::exception_ptr error;
    try {
        const fs::path path = ConfigDB::resolveDatabasePath();
        if (!worker)
            throw std::runtime_error("the database thread is gone");
        auto opening = worker->open(path, &ConfigDB::prepareDatabase);
        co_await std::move(opening);
    } catch (...) {
        error = std::current_exception();
    }
    pending->finish(error);
}

} // namespace

void ConfigDB::installDatabaseFactory() {
    const int rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        throw SqliteError(rc, std::string("the SQLite library cannot be initialised: ") + sqlite3_errstr(rc));
    if (sqlite3_threadsafe() == 0)
        throw std::runtime_error("the SQLite library was built without thread support");
    State &s = state();
    if (!s.worker)
        s.worker = new DatabaseWorker(QCoreApplication::instance());
}

QCoro::Task<DatabaseWorker *> ConfigDB::initDB() {
    State &s = state();
    if (!s.worker)
        throw std::runtime_error("the database is not set up: initDesktopDatabaseFactory must run first");
    QPointer<DatabaseWorker> worker = s.worker;
    if (s.opened) {
        if (worker->isOpen())
            co_return worker.data();
        s.opened = false;
        s.pending.reset();
    }
    if (!s.pending) {
        s.pending = std::make_shared<PendingOpen>();
        runOpen(s.pending, worker);
    }
    const std::shared_ptr<PendingOpen> pending = s.pending;
    PendingAwaiter awaiter{pending};
    co_await awaiter;
    if (pending->error) {
        if (s.pending == pending)
            s.pending.reset();
        s.opened = false;
        std::rethrow_exception(pending->error);
    }
    if (!worker)
        throw std::runtime_error("the database thread is gone");
    if (s.pending == pending)
        s.opened = true;
    co_return worker.data();
}

void ConfigDB::requireSqliteVersion(int libraryVersionNumber) {
    if (libraryVersionNumber >= 3025000)
        return;
    throw std::runtime_error("SQLite " + std::to_string(libraryVersionNumber / 1000000) + "." +
                             std::to_string(libraryVersionNumber / 1000 % 1000) + "." +
                             std::to_string(libraryVersionNumber % 1000) +
                             " cannot rename columns; the database needs SQLite 3.25 or newer");
}

void ConfigDB::prepareDatabase(SqliteConnection &db) {
    requireSqliteVersion(sqlite3_libversion_number());
    {
        std::function<void(SqliteConnection &)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = openingHook;
        }
        if (hook)
            hook(db);
    }
    if (db.userVersion() == databaseVersion) {
        addMissingLinkIndexes(db);
        return;
    }
    SqliteTransaction transaction(db, SqliteTransaction::Mode::Exclusive);
    // Read again under the lock: another process may have finished the work meanwhile.
    const int version = db.userVersion();
    if (version == 0) {
        schema::createSchema(db);
    } else if (version < databaseVersion) {
        schema::upgradeSchema(db, version);
        schema::createMissingLinkIndexes(db);
    }
    if (version != databaseVersion)
        db.setUserVersion(databaseVersion);
    transaction.commit();
}

fs::path ConfigDB::databaseFolder() {
    QString support = state().applicationSupportFolder;
    if (support.isEmpty())
        support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty())
        throw std::runtime_error("the application-support folder is unknown");
    return toPath(support) / "databases";
}

fs::path ConfigDB::legacyFolder() {
    const QString legacy = state().legacyFolder;
    return legacy.isEmpty() ? toPath(QDir::current().filePath(QStringLiteral("databases"))) : toPath(legacy);
}

fs::path ConfigDB::resolveDatabasePath() {
    const fs::path folder = databaseFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throwFileError("cannot create the database folder", folder, error);
    const fs::path path = folder / databaseFileName;
    if (!fs::exists(path)) {
        if (const auto legacy = findLegacyDatabasePath())
            copyLegacyDatabase(*legacy, path);
    }
    return path;
}

std::optional<fs::path> ConfigDB::findLegacyDatabasePath() {
    const fs::path folder = legacyFolder();
    std::optional<fs::path> chosen;
    fs::file_time_type chosenTime;
    for (const char *name : {"Tallyra.db", "Tallyra3.db"}) {
        const fs::path candidate = folder / name;
        if (!fs::exists(candidate))
            continue;
        const auto modified = fs::last_write_time(candidate);
        if (!chosen || modified > chosenTime) {
            chosen = candidate;
            chosenTime = modified;
        }
    }
    return chosen;
}

void ConfigDB::setApplicationSupportFolder(const QString &folder) {
    state().applicationSupportFolder = folder;
}

void ConfigDB::setLegacyFolder(const QString &folder) {
    state().legacyFolder = folder;
}

void ConfigDB::setOpeningHook(std::function<void(SqliteConnection &)> hook) {
    std::lock_guard lock(hookMutex);
    openingHook = std::move(hook);
}

void ConfigDB::resetForTests() {
    State &s = state();
    delete s.worker.data();
    s.worker.clear();
    s.opened = false;
    s.pending.reset();
    s.applicationSupportFolder.clear();
    s.legacyFolder.clear();
    setOpeningHook({});
    schema::setUpgradeStepHook({});
}

} // namespace tallyra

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
#include <fstream>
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

// The hooks are read on the database thread.
std::mutex hookMutex;
std::function<void(SqliteConnection &)> openingHook;
std::function<void()> legacyCopyHookFunction;

std::function<void()> legacyCopyHook() {
    std::lock_guard lock(hookMutex);
    return legacyCopyHookFunction;
}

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

// What a commit of another program changes in a database file: its size, its modification time and its header
// (which holds the change counter).
struct FileState {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    std::string header;
    bool operator==(const FileState &) const = default;
};

FileState fileState(const fs::path &path) {
    std::error_code error;
    FileState state;
    state.size = fs::file_size(path, error);
    if (error)
        throwFileError("cannot read the size of", path, error);
    state.modified = fs::last_write_time(path, error);
    if (error)
        throwFileError("cannot read the time of", path, error);
    std::ifstream in(path, std::ios::binary);
    state.header.resize(100);
    in.read(state.header.data(), std::streamsize(state.header.size()));
    state.header.resize(std::size_t(in.gcount()));
    return state;
}

void removeQuietly(const fs::path &path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// One attempt at copying the legacy file and its journal; false when the legacy file changed meanwhile, which
// leaves nothing behind.
bool tryCopyLegacyDatabase(const fs::path &legacy, const fs::path &target) {
    std::error_code error;
    const fs::path part = withSuffix(target, ".part");
    const fs::path journalPart = withSuffix(target, "-journal.part");
    const fs::path legacyJournal = withSuffix(legacy, "-journal");
    const auto cleanUp = [&] {
        removeQuietly(part);
        removeQuietly(journalPart);
    };

    const FileState before = fileState(legacy);
    fs::copy_file(legacy, part, fs::copy_options::overwrite_existing, error);
    if (error) {
        cleanUp();
        throwFileError("cannot copy the legacy database", legacy, error);
    }
    if (const auto hook = legacyCopyHook())
        hook();
    bool withJournal = fs::exists(legacyJournal, error);
    if (withJournal) {
        fs::copy_file(legacyJournal, journalPart, fs::copy_options::overwrite_existing, error);
        // The old program may have finished its transaction and removed the journal meanwhile; the check of the
        // database below tells whether the copy still holds.
        if (error == std::errc::no_such_file_or_directory) {
            withJournal = false;
        } else if (error) {
            cleanUp();
            throwFileError("cannot copy the legacy journal", legacyJournal, error);
        }
    }
    // A commit between the copies would pair the database with a journal of another transaction.
    if (fileState(legacy) != before) {
        cleanUp();
        return false;
    }

    const fs::path journal = withSuffix(target, "-journal");
    if (withJournal) {
        fs::rename(journalPart, journal, error);
        if (error) {
            cleanUp();
            throwFileError("cannot move the copied journal to", journal, error);
        }
    }
    fs::rename(part, target, error);
    if (error) {
        cleanUp();
        removeQuietly(journal);
        throwFileError("cannot move the copied database to", target, error);
    }
    return true;
}

// The copy lands under temporary names and is renamed last, so a Tallyra.db in place is always complete. A hot
// journal beside the legacy file holds the pages of an unfinished transaction; without it the copy could keep
// half-written pages, so it goes along under the new name.
void copyLegacyDatabase(const fs::path &legacy, const fs::path &target) {
    std::error_code error;
    const fs::path journal = withSuffix(target, "-journal");
    // A journal without its database belongs to no file we are about to open.
    fs::remove(journal, error);
    if (error)
        throwFileError("cannot remove the stale journal", journal, error);

    // An older program still running may commit while we copy; one retry covers a single late commit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (tryCopyLegacyDatabase(legacy, target)) {
            qInfo().noquote() << "database: copied the legacy database"
                              << QString::fromStdU16String(legacy.u16string());
            return;
        }
    }
    throw std::runtime_error("the legacy database " + QString::fromStdU16String(legacy.u16string()).toStdString() +
                             " changed while it was copied; close the program that uses it and start again");
}

void addMissingLinkIndexes(SqliteConnection &db) {
    if (schema::missingLinkIndexes(db).empty())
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
        // The folders are read here, the file work (which may copy a large legacy file) runs on the database thread.
        const fs::path folder = ConfigDB::databaseFolder();
        const fs::path legacy = ConfigDB::legacyFolder();
        if (!worker)
            throw std::runtime_error("the database thread is gone");
        auto opening = worker->open([folder, legacy] { return ConfigDB::resolveDatabasePath(folder, legacy); },
                                    &ConfigDB::prepareDatabase);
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

QCoro::Task<void> ConfigDB::checkWritable() {
    auto probing = run([](SqliteConnection &db) {
        // Rewriting the header's version makes SQLite open its journal and save the page there first.
        const int version = db.userVersion();
        db.exec("BEGIN IMMEDIATE");
        try {
            db.setUserVersion(version);
        } catch (...) {
            // Some failures (a full disk) end the transaction by themselves.
            if (db.inTransaction())
                db.exec("ROLLBACK");
            throw;
        }
        db.exec("ROLLBACK");
    });
    co_await std::move(probing);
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

fs::path ConfigDB::resolveDatabasePath(const fs::path &folder, const fs::path &legacyFolder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throwFileError("cannot create the database folder", folder, error);
    const fs::path path = folder / databaseFileName;
    if (!fs::exists(path)) {
        if (const auto legacy = findLegacyDatabasePath(legacyFolder))
            copyLegacyDatabase(*legacy, path);
    }
    return path;
}

std::optional<fs::path> ConfigDB::findLegacyDatabasePath(const fs::path &folder) {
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

void ConfigDB::setLegacyCopyHook(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    legacyCopyHookFunction = std::move(hook);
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
    setLegacyCopyHook({});
    schema::setUpgradeStepHook({});
}

} // namespace tallyra

/*
 * Wraps one sqlite3 handle: opens the file, runs SQL on it and closes it. Scripts without binds go
 * straight to sqlite3_exec; execute and query build a short-lived SqliteStatement, bind the values
 * and run it. Failed calls surface as SqliteError. Each object owns its handle alone, and a
 * moved-from one holds null.
 */
#include "DB/sqlite/sqlite_connection.h"

#include "DB/sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace tallyra {

namespace {
// SQLite takes UTF-8 file names; path::string() is the ANSI code page on Windows.
std::string utf8(const std::filesystem::path &path) {
    // u8string() yields char8_t, so the bytes are copied unchanged into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
} // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path &path)
    : m_path(path) {
    // A bare file name has no parent and needs no folder. A folder that already exists is not an
    // error.
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            throw SqliteError(SQLITE_CANTOPEN,
                              "cannot create the folder " + utf8(path.parent_path()) + ": " + error.message());
    }
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it at once.
    const int rc = sqlite3_open_v2(utf8(path).c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle is null when SQLite could not allocate it. The message is copied now because
        // closing frees it.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        // A failed open can still return a handle, and the destructor does not run when the
        // constructor throws.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(rc, "cannot open " + utf8(path) + ": " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // SQLite reads the header lazily; read it now so a file that is not a database fails here.
        userVersion();
    } catch (const SqliteError &e) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(e.code(), "cannot open " + utf8(path) + ": " + e.what());
    }
}

SqliteConnection::~SqliteConnection() {
    // Closing null does nothing, so a moved-from connection needs no special case.
    sqlite3_close_v2(m_db);
}

SqliteConnection::SqliteConnection(SqliteConnection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path)) {}

SqliteConnection &SqliteConnection::operator=(SqliteConnection &&other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void SqliteConnection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not guarantee.
    const std::string text(sql);
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Copied before sqlite3_free releases SQLite's buffer. Statements of the script that ran
        // before the failing one stay in effect unless a transaction is rolled back.
        const std::string error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(sqlite3_extended_errcode(m_db), error, text);
    }
}

SqliteStatement SqliteConnection::prepare(std::string_view sql) {
    return SqliteStatement(m_db, sql);
}

int SqliteConnection::execute(std::string_view sql, const std::vector<SqlValue> &binds) {
    SqliteStatement statement(m_db, sql);
    statement.bindAll(binds);
    return statement.execute();
}

std::vector<Json> SqliteConnection::query(std::string_view sql, const std::vector<SqlValue> &binds) {
    SqliteStatement statement(m_db, sql);
    statement.bindAll(binds);
    return statement.allRowsJson();
}

std::int64_t SqliteConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const {
    return sqlite3_changes(m_db);
}

int SqliteConnection::userVersion() {
    SqliteStatement statement(m_db, "PRAGMA user_version");
    return statement.step() ? int(statement.columnInt64(0)) : 0;
}

void SqliteConnection::setUserVersion(int version) {
    exec("PRAGMA user_version = " + std::to_string(version));
}

bool SqliteConnection::inTransaction() const {
    // SQLite turns autocommit off from BEGIN until the commit or rollback.
    return sqlite3_get_autocommit(m_db) == 0;
}

} // namespace tallyra

#pragma once

#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tallyra {

// One open SQLite database file. Not thread-safe: a connection belongs to one thread (the database worker).
class SqliteConnection {
public:
    // Opens (creating it and its folders when missing) and checks that the file really is a database.
    explicit SqliteConnection(const std::filesystem::path &path);
    ~SqliteConnection();
    SqliteConnection(SqliteConnection &&other) noexcept;
    SqliteConnection &operator=(SqliteConnection &&other) noexcept;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs one or more statements without binds.
    void exec(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);
    // Runs one statement with positional binds; returns the rows changed.
    int execute(std::string_view sql, const std::vector<SqlValue> &binds = {});
    std::vector<Json> query(std::string_view sql, const std::vector<SqlValue> &binds = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;
    int userVersion();
    void setUserVersion(int version);
    bool inTransaction() const;

    const std::filesystem::path &path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    std::filesystem::path m_path;
};

} // namespace tallyra

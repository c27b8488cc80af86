#pragma once

#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallyra {

// A prepared statement. Binds are 1-based as in SQLite; reads are 0-based columns of the current row.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bindNull(int index);
    SqliteStatement &bind(int index, std::int64_t value);
    SqliteStatement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    SqliteStatement &bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    SqliteStatement &bind(int index, double value);
    SqliteStatement &bind(int index, std::string_view value);
    SqliteStatement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    SqliteStatement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    SqliteStatement &bind(int index, const QString &value);
    SqliteStatement &bind(int index, const SqlBlob &value);
    SqliteStatement &bind(int index, std::nullptr_t) { return bindNull(index); }
    SqliteStatement &bind(int index, const SqlValue &value);
    // JSON values bind by their type: null, flags as 1/0, integers, reals, texts; arrays and objects as JSON text.
    SqliteStatement &bind(int index, const Json &value);
    template <typename T>
    SqliteStatement &bind(int index, const std::optional<T> &value) {
        return value ? bind(index, *value) : bindNull(index);
    }
    // Binds the values in order, starting at 1.
    SqliteStatement &bindAll(const std::vector<SqlValue> &values);

    // Runs one step; true while a row is available.
    bool step();
    // Runs to completion and returns the rows changed.
    int execute();
    void reset();
    void clearBindings();

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    QString columnQString(int column) const;
    SqlBlob columnBlob(int column) const;
    SqlValue columnValue(int column) const;
    // The current row as an object keyed by column name; INTEGER stays an integer, REAL a real, BLOB binary.
    Json rowJson() const;
    // The same row written into `row`, reusing its keys and text buffers when it already holds this statement's
    // columns, so a long scan does not allocate a new map per row.
    void readRowInto(Json &row) const;

    // Steps through all rows and collects them as objects.
    std::vector<Json> allRowsJson();

    const std::string &sql() const { return m_sql; }
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    void check(int rc) const;
    // Writes one cell of the current row, reusing the text buffer of a cell that already holds a text.
    void readCellInto(int column, Json &cell) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::string m_sql;
};

} // namespace tallyra

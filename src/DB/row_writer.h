#pragma once

#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

class SqliteConnection;

// Writes row maps of records into one table through one prepared statement, so that a replacement of thousands
// of rows prepares once. Table and column names come from the stores, never from outside input; every value is
// bound.
class RowWriter {
public:
    enum class Conflict { Abort, Replace };

    RowWriter(SqliteConnection &db, std::string_view table, std::vector<std::string> columns,
              Conflict conflict = Conflict::Replace);
    // The columns are the keys of `row`, in its order.
    static RowWriter forRow(SqliteConnection &db, std::string_view table, const Json &row,
                            Conflict conflict = Conflict::Replace);

    // Binds each column from the row (an absent key as NULL) and runs the insert; returns the row id written.
    std::int64_t write(const Json &row);

private:
    SqliteConnection *m_db;
    std::vector<std::string> m_columns;
    SqliteStatement m_statement;
};

// A table or column name quoted for SQL.
std::string quotedName(std::string_view name);
// "a", "b", ... of a record's column names (or any list of names), every name quoted.
template <typename Names>
std::string columnList(const Names &names) {
    std::string list;
    for (std::string_view name : names) {
        if (!list.empty())
            list += ", ";
        list += quotedName(name);
    }
    return list;
}
template <typename Names>
std::vector<std::string> columnNames(const Names &names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// INSERT [OR REPLACE] INTO table (columns) VALUES (?, ...).
std::string insertSql(std::string_view table, const std::vector<std::string> &columns, RowWriter::Conflict conflict);
// UPDATE table SET <each key of values> = ? WHERE <where>.
std::string updateSql(std::string_view table, const Json &values, std::string_view where);

// UPDATE table SET <each key of values> WHERE <where>; values and where-binds are bound. Returns the rows changed.
int updateRow(SqliteConnection &db, std::string_view table, const Json &values, std::string_view where,
              const std::vector<SqlValue> &whereBinds);

// A JSON scalar as a bind value (flags as 1/0, lists and maps as JSON text).
SqlValue sqlValueOf(const Json &value);

} // namespace tallyra

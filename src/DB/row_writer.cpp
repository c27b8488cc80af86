/*
 * Builds INSERT and UPDATE texts from column names and runs them with every value bound. RowWriter
 * prepares one INSERT for a fixed column list and reuses it for each row passed to write, while
 * updateRow prepares an UPDATE for a single call. Both depend on one order: the placeholders in
 * the text and the bind indexes, which start at 1, must follow the same sequence of columns.
 */
#include "DB/row_writer.h"

#include "DB/sqlite/sqlite_connection.h"

#include <cstdint>

namespace tallyra {

std::string quotedName(std::string_view name) {
    std::string text = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, which is how SQL escapes it: a"b becomes "a""b".
        if (c == '"')
            text += '"';
        text += c;
    }
    return text + "\"";
}

std::string insertSql(std::string_view table, const std::vector<std::string> &columns, RowWriter::Conflict conflict) {
    std::string sql = conflict == RowWriter::Conflict::Replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ";
    sql += quotedName(table) + " (" + columnList(columns) + ") VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

// `values` needs at least one key, since an empty SET list is not valid SQL. `where` is inserted
// as it stands.
std::string updateSql(std::string_view table, const Json &values, std::string_view where) {
    std::string sql = "UPDATE " + quotedName(table) + " SET ";
    bool first = true;
    for (auto it = values.begin(); it != values.end(); ++it) {
        sql += (first ? "" : ", ") + quotedName(it.key()) + " = ?";
        first = false;
    }
    sql += " WHERE ";
    sql += where;
    return sql;
}

namespace {

std::vector<std::string> keysOf(const Json &row) {
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace

// m_columns is declared before m_statement, so it is already filled when the SQL is built from it;
// the parameter has been moved from by then.
RowWriter::RowWriter(SqliteConnection &db, std::string_view table, std::vector<std::string> columns, Conflict conflict)
    : m_db(&db)
    , m_columns(std::move(columns))
    , m_statement(db.prepare(insertSql(table, m_columns, conflict))) {}

// Only the keys of this row become columns; write ignores a key that a later row has in addition.
RowWriter RowWriter::forRow(SqliteConnection &db, std::string_view table, const Json &row, Conflict conflict) {
    return RowWriter(db, table, keysOf(row), conflict);
}

std::int64_t RowWriter::write(const Json &row) {
    m_statement.reset();
    // A reset keeps the old bindings, so without this an absent key would store the previous row's
    // value instead of NULL.
    m_statement.clearBindings();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        auto it = row.find(m_columns[i]);
        if (it != row.end())
            m_statement.bind(int(i) + 1, *it);
    }
    m_statement.execute();
    return m_db->lastInsertRowId();
}

int updateRow(SqliteConnection &db, std::string_view table, const Json &values, std::string_view where,
              const std::vector<SqlValue> &whereBinds) {
    SqliteStatement statement = db.prepare(updateSql(table, values, where));
    // Iterating `values` gives the order updateSql used for SET, and the where-binds follow: two
    // values and one condition take 1, 2 and 3.
    int index = 1;
    for (const Json &value : values)
        statement.bind(index++, value);
    for (const SqlValue &value : whereBinds)
        statement.bind(index++, value);
    return statement.execute();
}

SqlValue sqlValueOf(const Json &value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return std::int64_t(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // SQLite integers are signed 64-bit. 9223372036854775808, one above the limit, is stored
        // as a double and may lose its last digits in general.
        if (unsignedValue > std::uint64_t(INT64_MAX))
            return double(unsignedValue);
        return std::int64_t(unsignedValue);
    }
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::array:
    case Json::value_t::object:
        return dumpJson(value);
    default:
        return nullptr;
    }
}

} // namespace tallyra

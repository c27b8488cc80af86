/*
 * Wraps one prepared statement through its whole life: compile, bind, step, read columns,
 * finalize. Parameters count from 1 and columns from 0, as in SQLite. Column readers are valid
 * only after step() has returned true and until the next step or reset. Rows can be read cell by
 * cell, as SqlValue, or as JSON objects keyed by column name. A failing prepare, bind or step
 * throws SqliteError with the SQL attached.
 */
#include "DB/sqlite/sqlite_statement.h"

#include "DB/sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <cctype>
#include <utility>

namespace tallyra {

SqliteStatement::SqliteStatement(sqlite3 *db, std::string_view sql)
    : m_db(db)
    , m_sql(sql) {
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, m_sql.c_str(), int(m_sql.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK)
        throw SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db), m_sql);
    // Text that is blank or holds just a comment compiles without error but yields no statement.
    if (!m_stmt)
        throw SqliteError(SQLITE_MISUSE, "empty statement", m_sql);
    // A prepared statement runs only its first statement; anything after it would be silently dropped.
    for (const char *rest = tail; rest && *rest; ++rest) {
        // "SELECT 1; ;" passes, but "SELECT 1; -- x" is refused because the dash counts as further
        // text. The cast matters since isspace is undefined for negative char values.
        if (!std::isspace(static_cast<unsigned char>(*rest)) && *rest != ';') {
            // The destructor does not run when the constructor throws, so the statement is
            // finalized here.
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw SqliteError(SQLITE_MISUSE, "more than one statement; use exec() for scripts", m_sql);
        }
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_sql(std::move(other.m_sql)) {}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept {
    if (this != &other) {
        // Releases the statement held so far, which the assignment below would otherwise leak.
        // Finalizing null does nothing.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

void SqliteStatement::check(int rc) const {
    // The message belongs to the latest call on the connection, so it must be read before another
    // call replaces it.
    if (rc != SQLITE_OK)
        throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db), m_sql);
}

SqliteStatement &SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value) {
    check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before step().
    check(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value) {
    // Held in a local because the string_view below only points into it.
    const QByteArray utf8 = value.toUtf8();
    return bind(index, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

SqliteStatement &SqliteStatement::bind(int index, const SqlBlob &value) {
    check(sqlite3_bind_blob64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const SqlValue &value) {
    // The alternative held by the variant selects the bind overload.
    std::visit([&](const auto &v) { bind(index, v); }, value);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return bindNull(index);
    case Json::value_t::boolean:
        return bind(index, value.get<bool>());
    case Json::value_t::number_integer:
        return bind(index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // SQLite integers are signed 64-bit. 9223372036854775807 still binds as an integer;
        // 9223372036854775808 binds as a double, which may lose the low digits of larger values.
        if (unsignedValue > std::uint64_t(INT64_MAX))
            return bind(index, double(unsignedValue));
        return bind(index, std::int64_t(unsignedValue));
    }
    case Json::value_t::number_float:
        return bind(index, value.get<double>());
    case Json::value_t::string:
        return bind(index, std::string_view(value.get_ref<const std::string &>()));
    case Json::value_t::binary: {
        const auto &bytes = value.get_binary();
        return bind(index, SqlBlob(bytes.begin(), bytes.end()));
    }
    case Json::value_t::array:
    case Json::value_t::object:
        // Arrays and objects are stored as their JSON text. The temporary string lives until the
        // bind has copied it.
        return bind(index, std::string_view(dumpJson(value)));
    }
    return bindNull(index);
}

SqliteStatement &SqliteStatement::bindAll(const std::vector<SqlValue> &values) {
    // SQLite treats an unbound parameter as NULL, so a list that is too short would otherwise
    // store NULLs silently. The parameter count is the highest index used: a lone ?3 asks for
    // three values.
    if (int(values.size()) != sqlite3_bind_parameter_count(m_stmt))
        throw SqliteError(SQLITE_RANGE,
                          "expected " + std::to_string(sqlite3_bind_parameter_count(m_stmt)) + " values, got " +
                              std::to_string(values.size()),
                          m_sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(int(i + 1), values[i]);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db), m_sql);
}

int SqliteStatement::execute() {
    // Rows are discarded, but stepping has to go on to the end for the statement to complete.
    while (step()) {
    }
    // Meaningful after INSERT, UPDATE or DELETE; other statements leave the earlier count in
    // place.
    return sqlite3_changes(m_db);
}

void SqliteStatement::reset() {
    // Makes the statement ready to run again with its bindings kept. The result is ignored because
    // it only repeats an error that step() has already thrown.
    sqlite3_reset(m_stmt);
}

void SqliteStatement::clearBindings() {
    // Sets the parameters back to NULL, which reset() does not do.
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::string SqliteStatement::columnName(int column) const {
    const char *name = sqlite3_column_name(m_stmt, column);
    return name ? name : std::string();
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    // NULL reads as 0, so use isNull() where the two must differ.
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string SqliteStatement::columnText(int column) const {
    // The text is fetched before its size, because the fetch may convert the value and so change
    // the byte count. Using the size keeps embedded zero bytes.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return std::string(text, std::size_t(sqlite3_column_bytes(m_stmt, column)));
}

QString SqliteStatement::columnQString(int column) const {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

SqlBlob SqliteStatement::columnBlob(int column) const {
    const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; both give an empty
    // result.
    return data ? SqlBlob(data, data + size) : SqlBlob();
}

SqlValue SqliteStatement::columnValue(int column) const {
    // The type is that of the stored value, not the declared type of the column, so it can change
    // from row to row.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return columnInt64(column);
    case SQLITE_FLOAT:
        return columnDouble(column);
    case SQLITE_TEXT:
        return columnText(column);
    case SQLITE_BLOB:
        return columnBlob(column);
    default:
        return nullptr;
    }
}

void SqliteStatement::readCellInto(int column, Json &cell) const {
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        cell = columnInt64(column);
        break;
    case SQLITE_FLOAT:
        cell = columnDouble(column);
        break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        const auto size = std::size_t(sqlite3_column_bytes(m_stmt, column));
        // Assigning into the existing string reuses its buffer, which saves an allocation per cell
        // when readRowInto refills a row.
        if (cell.is_string())
            cell.get_ref<std::string &>().assign(text ? text : "", text ? size : 0);
        else
            cell = std::string(text ? text : "", text ? size : 0);
        break;
    }
    case SQLITE_BLOB: {
        SqlBlob bytes = columnBlob(column);
        cell = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        break;
    }
    default:
        cell = nullptr;
    }
}

Json SqliteStatement::rowJson() const {
    Json row = Json::object();
    const int count = columnCount();
    // Two columns with the same name share one key and the later one wins, so joins need aliases
    // to keep both.
    for (int i = 0; i < count; ++i)
        readCellInto(i, row[columnName(i)]);
    return row;
}

void SqliteStatement::readRowInto(Json &row) const {
    const int count = columnCount();
    // Refills the row of an earlier call in place if its keys match the columns. A row from a
    // query with repeated names has fewer keys than columns, say 2 against 3, and is rebuilt.
    bool sameColumns = row.is_object() && row.size() == std::size_t(count);
    if (sameColumns) {
        int i = 0;
        for (auto it = row.begin(); it != row.end(); ++it, ++i) {
            // Keys are compared by position: a row iterating as _id, name fits the columns _id,
            // name but not name, _id. The loop below depends on this, as it fills cells by
            // position alone.
            if (it.key() != sqlite3_column_name(m_stmt, i)) {
                sameColumns = false;
                break;
            }
        }
    }
    if (!sameColumns) {
        row = rowJson();
        return;
    }
    int i = 0;
    for (auto it = row.begin(); it != row.end(); ++it, ++i)
        readCellInto(i, it.value());
}

std::vector<Json> SqliteStatement::allRowsJson() {
    std::vector<Json> rows;
    // The whole result is held in memory; step through the statement with readRowInto when it may
    // be large.
    while (step())
        rows.push_back(rowJson());
    return rows;
}

} // namespace tallyra

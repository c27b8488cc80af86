/*
 * Reads and writes document rows on one connection: pages, lookups by id, inserts, updates, nested
 * related rows and search. Most SQL goes through `statement`, which keeps one prepared statement
 * per text, while `Use` resets it before and after a run. A snapshot instance keeps one read
 * transaction from its first read to its destruction, so its queries see the same state of the
 * database. The free functions turn stored values into search text or integers.
 */
#include "DB/document_rows.h"

#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <sqlite3.h>

#include <algorithm>

namespace tallyra {

namespace {

// The largest number of values one IN (...) list binds; old SQLite builds refuse more than 999.
constexpr std::size_t maxInList = 900;

} // namespace

// SQLite refuses new binds on a statement that is still in the middle of a run, so a kept
// statement is reset before it is used again.
DocumentRows::Use::Use(SqliteStatement &s)
    : statement(s) {
    statement.reset();
}

// Also runs on an exception or an early return, so a statement stopped after one row, as in
// `firstRow`, does not keep its read open.
DocumentRows::Use::~Use() {
    statement.reset();
}

DocumentRows::DocumentRows(SqliteConnection &db, Access access)
    : m_db(&db) {
    // SQLite does not nest BEGIN, so inside a running transaction this instance reads within that
    // one and leaves ending it to its owner.
    if (access == Access::Snapshot && !db.inTransaction()) {
        db.exec("BEGIN");
        m_ownsRead = true;
    }
}

DocumentRows::~DocumentRows() {
    // The statements go before the transaction ends, so none of them outlives the read it belongs
    // to.
    m_statements.clear();
    if (!m_ownsRead)
        return;
    // Only reads ran, so ending the transaction either way changes nothing.
    try {
        m_db->exec("COMMIT");
    } catch (const std::exception &) {
        // An exception leaving a destructor would end the program, so a failed ROLLBACK is
        // dropped.
        try {
            m_db->exec("ROLLBACK");
        } catch (const std::exception &) {
        }
    }
}

// The unique_ptr keeps the returned reference valid while the map grows. Equal texts share one
// statement, so a `Use` must end before the same SQL runs again.
SqliteStatement &DocumentRows::statement(std::string_view sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(std::string(sql), std::make_unique<SqliteStatement>(m_db->prepare(sql))).first;
    return *it->second;
}

// Collects the whole result before the statement is released, so callers may run further queries
// while they walk the rows.
std::vector<Json> DocumentRows::rows(std::string_view sql, const std::vector<SqlValue> &binds) {
    Use use(statement(sql));
    use.statement.bindAll(binds);
    return use.statement.allRowsJson();
}

// `table` goes into the SQL unquoted and must be a fixed name. Passing `beforeId` keeps pages
// steady when newer rows arrive, which would shift a plain offset.
std::vector<Json> DocumentRows::page(std::string_view table, std::optional<std::int64_t> isSynced,
                                     std::int64_t pageSize, std::int64_t offset, std::optional<std::int64_t> beforeId) {
    // WHERE 1 lets each filter start with AND. Binds must be added in placeholder order: isSynced
    // 0, beforeId 500, page size 20 and offset 0 bind as 0, 500, 20, 0.
    std::string sql = "SELECT * FROM " + std::string(table) + " WHERE 1";
    std::vector<SqlValue> binds;
    if (isSynced) {
        sql += " AND isSynced = ?";
        binds.emplace_back(*isSynced);
    }
    if (beforeId) {
        sql += " AND _id < ?";
        binds.emplace_back(*beforeId);
    }
    sql += " ORDER BY _id DESC LIMIT ? OFFSET ?";
    binds.emplace_back(pageSize);
    binds.emplace_back(offset);
    return rows(sql, binds);
}

// Has no limit and includes `oldestId` itself: with ids 10 to 15 and 12 as the oldest, it gives
// 15, 14, 13, 12.
std::vector<Json> DocumentRows::downTo(std::string_view table, std::optional<std::int64_t> isSynced,
                                       std::int64_t oldestId) {
    std::string sql = "SELECT * FROM " + std::string(table) + " WHERE _id >= ?";
    std::vector<SqlValue> binds{oldestId};
    if (isSynced) {
        sql += " AND isSynced = ?";
        binds.emplace_back(*isSynced);
    }
    sql += " ORDER BY _id DESC";
    return rows(sql, binds);
}

std::optional<Json> DocumentRows::firstRow(std::string_view sql, const std::vector<SqlValue> &binds) {
    Use use(statement(sql));
    use.statement.bindAll(binds);
    if (!use.statement.step())
        return std::nullopt;
    return use.statement.rowJson();
}

int DocumentRows::execute(std::string_view sql, const std::vector<SqlValue> &binds) {
    Use use(statement(sql));
    use.statement.bindAll(binds);
    return use.statement.execute();
}

std::optional<Json> DocumentRows::rowById(std::string_view table, const Json &id) {
    const auto key = jsonInteger(id);
    if (!key)
        return std::nullopt;
    return firstRow("SELECT * FROM " + quotedName(table) + " WHERE _id = ? LIMIT 1", {*key});
}

// The keys of `row` become the column names, so each must be a column of the table. Names and
// values are gathered in one pass to keep them aligned. Rows with different keys make different
// SQL texts and so separate kept statements.
std::int64_t DocumentRows::insert(std::string_view table, const Json &row, bool replace) {
    std::vector<std::string> columns;
    std::vector<SqlValue> values;
    columns.reserve(row.size());
    values.reserve(row.size());
    for (const auto &[key, value] : row.items()) {
        columns.push_back(key);
        values.push_back(sqlValueOf(value));
    }
    execute(insertSql(table, columns, replace ? RowWriter::Conflict::Replace : RowWriter::Conflict::Abort), values);
    return m_db->lastInsertRowId();
}

// The new values are bound first and `binds` after them, so the placeholders in `where` come last:
// two values and one condition fill positions 1, 2 and 3.
int DocumentRows::update(std::string_view table, const Json &values, std::string_view where,
                         const std::vector<SqlValue> &binds) {
    std::vector<SqlValue> all;
    all.reserve(values.size() + binds.size());
    for (const Json &value : values)
        all.push_back(sqlValueOf(value));
    all.insert(all.end(), binds.begin(), binds.end());
    return execute(updateSql(table, values, where), all);
}

// Writes parent lines at once and holds child lines back until the parents have row ids. A
// parentId of -1 stands for the nearest parent line before it. For A (null), B (-1), C (null), D
// (-1), if A gets row 10 and C row 11, B is stored with parent 10 and D with 11. The order of
// `lines` therefore matters.
void DocumentRows::writeLines(std::string_view table, std::string_view ownerColumn, std::int64_t ownerId,
                              std::vector<Json> lines) {
    std::optional<std::int64_t> parentRowId;
    std::vector<Json> later;
    for (Json &line : lines) {
        line[std::string(ownerColumn)] = ownerId;
        // operator[] adds a null entry when the key is absent, so such a line counts as a parent.
        const Json &parent = line["parentId"];
        if (parent.is_null()) {
            parentRowId = insert(table, line, true);
            continue;
        }
        if (jsonInteger(parent) == -1 && parentRowId)
            line["parentId"] = *parentRowId;
        later.push_back(std::move(line));
    }
    for (const Json &line : later)
        insert(table, line, true);
}

// Nests the category, its parent one level up and their printers into `product`. The flag governs
// only the category's own printer; the parent's is read either way. A missing row leaves its key
// unset, and without a category the product stays as it was.
void DocumentRows::addCategoryChain(Json &product, bool withCategoryPrinter) {
    std::optional<Json> category = rowById("categories", product.value("categoryId", Json()));
    if (!category)
        return;
    std::optional<Json> printer =
        withCategoryPrinter ? rowById("printers", category->value("printerId", Json())) : std::nullopt;
    // Built from the inside out: a row is moved into its holder only after the ids it carries have
    // been used.
    if (std::optional<Json> parent = rowById("categories", category->value("parentId", Json()))) {
        if (std::optional<Json> parentPrinter = rowById("printers", parent->value("printerId", Json())))
            (*parent)["printer"] = std::move(*parentPrinter);
        (*category)["parent"] = std::move(*parent);
    }
    if (printer)
        (*category)["printer"] = std::move(*printer);
    product["category"] = std::move(*category);
}

// Returns a copy of the line in which "product" and "unit" are set even when their rows are
// missing, then as null.
Json DocumentRows::hydratedLine(const Json &line, bool withCategory) {
    std::optional<Json> product = rowById("products", line.value("productId", Json()));
    if (product && withCategory)
        addCategoryChain(*product, true);
    std::optional<Json> unit = rowById("units", line.value("unitId", Json()));
    Json map = line;
    map["product"] = product ? std::move(*product) : Json();
    map["unit"] = unit ? std::move(*unit) : Json();
    return map;
}

void DocumentRows::addHeaderLookups(Json &document) {
    const auto lookup = [&](std::string_view table, const char *column) {
        std::optional<Json> row = rowById(table, document.value(column, Json()));
        return row ? std::move(*row) : Json();
    };
    // The six rows are read before the first is stored, so a query that throws leaves `document`
    // unchanged.
    Json currency = lookup("currencies", "currencyId");
    Json user = lookup("users", "userId");
    Json customer = lookup("customers", "customerId");
    Json tax = lookup("taxes", "taxId");
    Json paymentMethod = lookup("paymentMethods", "paymentMethodId");
    Json visaType = lookup("visaType", "visa_id");
    document["currency"] = std::move(currency);
    document["user"] = std::move(user);
    document["customer"] = std::move(customer);
    document["tax"] = std::move(tax);
    document["paymentMethod"] = std::move(paymentMethod);
    document["visaType"] = std::move(visaType);
}

std::unordered_map<std::int64_t, QString> DocumentRows::customerNames(const std::vector<std::int64_t> &ids) {
    std::unordered_map<std::int64_t, QString> names;
    // 2000 ids run as chunks of 900, 900 and 200; an empty list runs no query. A repeated id only
    // sets the same entry again.
    for (std::size_t start = 0; start < ids.size(); start += maxInList) {
        const std::size_t end = std::min(ids.size(), start + maxInList);
        std::string marks;
        std::vector<SqlValue> binds;
        for (std::size_t i = start; i < end; ++i) {
            marks += marks.empty() ? "?" : ",?";
            binds.emplace_back(ids[i]);
        }
        // A statement per list length; the query runs once per chunk, so it is not kept.
        SqliteStatement query = m_db->prepare("SELECT _id, name FROM customers WHERE _id IN (" + marks + ")");
        query.bindAll(binds);
        while (query.step()) {
            if (query.isNull(0))
                continue;
            // Lowercased for the case-sensitive comparison in `matchingIds`; a NULL name becomes
            // empty text.
            names[query.columnInt64(0)] = query.isNull(1) ? QString() : query.columnQString(1).toLower();
        }
    }
    return names;
}

QString searchText(const SqliteStatement &statement, int column) {
    // SQLite types each value, not the column, so one column can hold a number in one row and text
    // in the next. The type is asked before the value is read, because a conversion can make the
    // answer undefined. NULL and blobs give empty text.
    switch (sqlite3_column_type(statement.handle(), column)) {
    case SQLITE_INTEGER:
        return QString::fromStdString(intText(statement.columnInt64(column)));
    case SQLITE_FLOAT:
        return QString::fromStdString(realText(statement.columnDouble(column)));
    case SQLITE_TEXT:
        return statement.columnQString(column).toLower();
    default:
        return QString();
    }
}

// Follows the same rules as the statement overload, so a value gives the same search text
// whichever way it was read. Null, booleans, arrays and objects give empty text.
QString searchText(const Json &value) {
    if (value.is_number_integer())
        return QString::fromStdString(intText(value.get<std::int64_t>()));
    if (value.is_number_float())
        return QString::fromStdString(realText(value.get<double>()));
    if (value.is_string())
        return toQString(value.get<std::string>()).toLower();
    return QString();
}

std::int64_t integerOrZero(const Json &value) {
    return truncatedInteger(value).value_or(0);
}

// `column` must be the name the query gives its result, so an expression needs an alias. An empty
// result gives 0.
std::int64_t firstValue(SqliteConnection &db, std::string_view sql, const char *column,
                        const std::vector<SqlValue> &binds) {
    const std::vector<Json> rows = db.query(sql, binds);
    return rows.empty() ? 0 : integerOrZero(rows.front().value(column, Json()));
}

// Keeps the order of `candidates` and appends the customer's name to their texts. A name is
// searched only if its id is in `customerIds`. The needle must be lowercase: "ann" finds the
// customer "Joanna", "Ann" does not.
std::vector<std::int64_t> DocumentRows::matchingIds(std::vector<SearchCandidate> &candidates, const QString &needle,
                                                    const std::vector<std::int64_t> &customerIds) {
    const auto names = customerNames(customerIds);
    std::vector<std::int64_t> ids;
    for (SearchCandidate &candidate : candidates) {
        if (candidate.customerId) {
            const auto found = names.find(*candidate.customerId);
            if (found != names.end())
                candidate.texts.append(found->second);
        }
        // The empty needle is tested separately because any_of is false for a candidate without
        // texts, which would otherwise drop out of an unfiltered search.
        if (needle.isEmpty() || std::any_of(candidate.texts.begin(), candidate.texts.end(),
                                            [&](const QString &t) { return t.contains(needle); }))
            ids.push_back(candidate.id);
    }
    return ids;
}

} // namespace tallyra

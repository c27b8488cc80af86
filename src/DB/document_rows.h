#pragma once

#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tallyra {

class SqliteConnection;

// A document considered by an in-memory search: its id, its searchable texts and its customer, whose name is added
// to the texts before matching.
struct SearchCandidate {
    std::int64_t id;
    QStringList texts;
    std::optional<std::int64_t> customerId;
};

// The reads and writes the document stores share, for the length of one database job: each distinct statement
// is prepared once and reused, so a hydrated page of invoices costs one job and no repeated preparing. Table and
// column names come from the stores; every value is bound.
class DocumentRows {
public:
    // A read that issues many statements holds one read transaction for all of them: one consistent view, and
    // the file lock taken once instead of per statement. Inside a caller's transaction nothing more is opened.
    enum class Access { Plain, Snapshot };

    explicit DocumentRows(SqliteConnection &db, Access access = Access::Plain);
    ~DocumentRows();
    DocumentRows(const DocumentRows &) = delete;
    DocumentRows &operator=(const DocumentRows &) = delete;

    SqliteConnection &connection() const { return *m_db; }

    // All rows of a query, each as an object keyed by column name.
    std::vector<Json> rows(std::string_view sql, const std::vector<SqlValue> &binds = {});
    std::optional<Json> firstRow(std::string_view sql, const std::vector<SqlValue> &binds = {});
    // One page of a document table, newest first: `pageSize` rows from `offset`, only those in the sync state
    // `isSynced` when one is given and, with `beforeId`, only rows older than that row.
    std::vector<Json> page(std::string_view table, std::optional<std::int64_t> isSynced, std::int64_t pageSize,
                           std::int64_t offset, std::optional<std::int64_t> beforeId = std::nullopt);
    // Every row of a document table from the newest down to the row `oldestId`, newest first, only those in the sync
    // state `isSynced` when one is given: the rows a list that reached that row shows, read again.
    std::vector<Json> downTo(std::string_view table, std::optional<std::int64_t> isSynced, std::int64_t oldestId);
    // Runs a statement that returns no rows; the rows changed.
    int execute(std::string_view sql, const std::vector<SqlValue> &binds = {});
    // One column of every row, as SQLite stored it; for scans that must not build whole row objects.
    template <typename Visit>
    void scan(std::string_view sql, const std::vector<SqlValue> &binds, Visit visit) {
        Use use(statement(sql));
        use.statement.bindAll(binds);
        while (use.statement.step())
            visit(use.statement);
    }

    // The row of `table` whose `_id` is `id`; none when the id is not an integer or no row has it.
    std::optional<Json> rowById(std::string_view table, const Json &id);

    // INSERT (OR REPLACE) of a row map: its keys are the columns. Returns the new row id.
    std::int64_t insert(std::string_view table, const Json &row, bool replace = false);
    // UPDATE table SET <each key of values> WHERE <where>; the rows changed.
    int update(std::string_view table, const Json &values, std::string_view where, const std::vector<SqlValue> &binds);

    // Writes the lines of a document owned by `ownerId`. Lines without a parent are inserted first, in list order;
    // the other lines follow, with the parent mark -1 replaced by the row id of the nearest line without a parent
    // before it (a leading -1 stays -1).
    void writeLines(std::string_view table, std::string_view ownerColumn, std::int64_t ownerId,
                    std::vector<Json> lines);

    // Adds "category" to a products row: its categories row with "parent" (the parent's row with its "printer")
    // and, when asked, its own "printer"; each part only when its row is stored.
    void addCategoryChain(Json &product, bool withCategoryPrinter);
    // A stored line with "product" (with its category, the category's parent and their printers) and "unit";
    // without `withCategory` the product comes alone.
    Json hydratedLine(const Json &line, bool withCategory = true);
    // Adds "currency", "user", "customer", "tax", "paymentMethod" and "visaType" to a document map; a missing
    // row gives null.
    void addHeaderLookups(Json &document);

    // Lower-cased names of the given customers (the empty text for a null name); ids with no row are left out.
    std::unordered_map<std::int64_t, QString> customerNames(const std::vector<std::int64_t> &ids);
    // The ids of the candidates whose texts or customer name contain the (lower-case) needle, in candidate order;
    // an empty needle matches all.
    std::vector<std::int64_t> matchingIds(std::vector<SearchCandidate> &candidates, const QString &needle,
                                          const std::vector<std::int64_t> &customerIds);

    // The statement of `sql`, prepared on first use; reset while in use so it never holds the database.
    struct Use {
        explicit Use(SqliteStatement &s);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        SqliteStatement &statement;
    };
    SqliteStatement &statement(std::string_view sql);

private:
    SqliteConnection *m_db;
    bool m_ownsRead = false;
    std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> m_statements;
};

// The text a search compares with: texts as they are, integers as digits, reals in their shortest form with a
// digit after the point (10 -> "10.0"), null as the empty text; lower-cased.
QString searchText(const SqliteStatement &statement, int column);
QString searchText(const Json &value);

// An integer from a counting or MAX query: an integer, a real cut to an integer, or a numeric text; 0 otherwise.
std::int64_t integerOrZero(const Json &value);
// `column` of the first row of a query, through integerOrZero; 0 when there is no row.
std::int64_t firstValue(SqliteConnection &db, std::string_view sql, const char *column,
                        const std::vector<SqlValue> &binds = {});

// The header row of a new document. One written without a sync state would be neither pending nor uploaded; it
// waits for upload instead.
template <typename Document>
Json newHeaderRow(const Document &document) {
    Json row = document.toJsonInsert();
    if (row["isSynced"].is_null())
        row["isSynced"] = 0;
    return row;
}

// The header values of an edited document. One without a sync state keeps the stored one: an uploaded document
// must not be sent again, and a pending one must not drop out of the queue.
template <typename Document>
Json editedHeaderRow(const Document &document) {
    Json row = document.toJsonInsert();
    if (row["isSynced"].is_null())
        row.erase("isSynced");
    return row;
}

// The rows of a document's lines, each made by `rowOf`.
template <typename Line, typename RowOf>
std::vector<Json> lineRowsOf(const std::vector<Line> &lines, RowOf rowOf) {
    std::vector<Json> rows;
    rows.reserve(lines.size());
    for (const Line &line : lines)
        rows.push_back(rowOf(line));
    return rows;
}

// Whether a document's list of lines is there and holds any.
template <typename Lines>
bool hasAnyLine(const std::optional<Lines> &lines) {
    return lines && !lines->empty();
}

// Distinct ids in order of first appearance.
struct DistinctIds {
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    void add(std::int64_t id) {
        if (seen.insert(id).second)
            ids.push_back(id);
    }
};

} // namespace tallyra

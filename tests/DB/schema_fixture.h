#pragma once

#include "core/utils/json.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyra {
class SqliteConnection;
}

namespace tallyra::test {

// One column as PRAGMA table_info reports it, plus whether the key is AUTOINCREMENT.
struct ColumnInfo {
    std::string name;
    std::string type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    bool primaryKey = false;
    bool operator==(const ColumnInfo &) const = default;
};

// The tables a new database must have, in their create order, each with its column declarations written out by
// hand ("_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, ..."), independently of the code that makes them.
struct ExpectedTable {
    std::string name;
    std::string declarations;
    bool autoincrement = true;
};
const std::vector<ExpectedTable> &expectedTables();
const ExpectedTable &expectedTable(const std::string &name);
std::vector<ColumnInfo> parseColumns(const std::string &declarations);
std::string columnDeclaration(const std::string &table, const std::string &column);

std::vector<ColumnInfo> tableInfo(SqliteConnection &db, const std::string &table);
std::vector<std::string> columnNamesOf(SqliteConnection &db, const std::string &table);
std::set<std::string> tableNames(SqliteConnection &db);
std::set<std::string> indexNames(SqliteConnection &db);
// type, name and SQL of every schema object, sorted: equal dumps mean an unchanged schema.
std::vector<std::string> schemaDump(SqliteConnection &db);
std::int64_t scalar(SqliteConnection &db, const std::string &sql);

inline const std::set<std::string> uniqueIndexNames{"idx_invoices_invoiceId", "idx_refunds_refundId",
                                                    "idx_receipts_receiptId"};
inline const std::set<std::string> linkIndexNames{
    "idx_invoice_details_invoiceId",  "idx_refund_details_refundId",       "idx_variations_productId",
    "idx_productSubGroups_productId", "idx_productSubGroups_variaionId",   "idx_subGroupDetails_subGroupId",
    "idx_priceGroupDetails_groupId",  "idx_priceGroupDetails_variationId", "idx_invoices_invoiceDateTime",
    "idx_refunds_refundDateTime"};

// How an older release left its refunds and receipts tables.
struct OldDatabaseOptions {
    // At version 27 the refund's source invoice was still called sourceSaleDbId.
    bool refundsSourceSaleDbId = false;
    // Keep both the old and the new name of that column.
    bool refundsBothSourceColumns = false;
    // receipts as the first release with it made it, before syncError existed.
    bool receiptsWithoutSyncError = false;
};

// Writes a database as a release of schema `version` (1 to 53) left it, from the history of the schema written out
// by hand: the tables every release had, then what each version up to `version` added.
void buildOldDatabase(const std::filesystem::path &path, int version, const OldDatabaseOptions &options = {});

// Inserts one row given as a JSON object.
void insertRow(SqliteConnection &db, const std::string &table, const Json &row);

} // namespace tallyra::test

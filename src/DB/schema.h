#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

class SqliteConnection;

namespace schema {

// The statements that make a new database, in the order they run: tables, the unique document-number indexes and
// the seed rows.
const std::vector<std::string_view> &createStatements();

// Runs the create statements and adds the link-column indexes. The caller owns the transaction.
void createSchema(SqliteConnection &db);

// A non-unique index on a column that links a row to its parent (lines and details are read by these columns),
// or on a document date that reports choose by.
struct LinkIndex {
    std::string_view name;
    std::string_view table;
    std::string_view column;
};
const std::vector<LinkIndex> &linkIndexes();

// The link indexes a database lacks although their table and column exist, in one read of the schema.
std::vector<LinkIndex> missingLinkIndexes(SqliteConnection &db);
// Creates the indexes missingLinkIndexes reports; returns how many it created.
int createMissingLinkIndexes(SqliteConnection &db);

// Probes used by the opening and the upgrade steps.
bool tableExists(SqliteConnection &db, std::string_view table);
std::vector<std::string> columnNames(SqliteConnection &db, std::string_view table);
bool indexExists(SqliteConnection &db, std::string_view index);

} // namespace schema
} // namespace tallyra

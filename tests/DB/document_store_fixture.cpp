/*
 * Seeds a small catalogue for the document tests and gives them short helpers over the shared
 * database functions. SetUp lets the base class prepare the database before it inserts rows, and
 * dump goes through query with a fixed row order, so two dumps of an unchanged table compare
 * equal.
 */
#include "DB/document_store_fixture.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/store_test_support.h"

namespace tallyra::test {

void DocumentStoreTest::SetUp() {
    DatabaseTest::SetUp();
    exec("INSERT INTO printers (_id, deviceName, address) VALUES (1, 'Kitchen', '10.0.0.5'), (2, 'Bar', '10.0.0.6');"
         "INSERT INTO categories (_id, name, parentId, printerId) VALUES (11, 'Food', NULL, 2), (10, 'Grill', 11, 1);"
         "INSERT INTO products (_id, name, categoryId, costPrice) VALUES (100, 'Burger', 10, 2), (101, 'Tea', 99, 1);"
         "INSERT INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box');"
         "INSERT INTO currencies (_id, name, symbol) VALUES (1, 'Riyal', 'SAR');"
         "INSERT INTO taxes (_id, name, percent) VALUES (1, 'VAT', 15.0);"
         "INSERT INTO users (_id, firstname, username) VALUES (1, 'Sara', 'sara');"
         "INSERT INTO visaType (_id, name) VALUES (1, 'Mada');");
}

void DocumentStoreTest::exec(const std::string &sql) {
    execSql(sql);
}

std::vector<Json> DocumentStoreTest::query(const std::string &sql, const std::vector<SqlValue> &binds) {
    return queryRows(sql, binds);
}

std::int64_t DocumentStoreTest::count(const std::string &table) {
    return countRows(table);
}

// The table name is joined into the SQL text, since a name cannot be bound as a parameter. The
// table needs an _id column to sort by.
std::vector<Json> DocumentStoreTest::dump(const std::string &table) {
    return query("SELECT * FROM " + table + " ORDER BY _id");
}

} // namespace tallyra::test

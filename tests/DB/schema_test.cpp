#include "DB/schema.h"

#include "DB/config_db.h"
#include "DB/schema_fixture.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class SchemaTest : public TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<SqliteConnection>(tempFsPath(QStringLiteral("fresh.db")));
        ConfigDB::prepareDatabase(*db);
    }
    // As a member of the derived class, the connection is destroyed before the members of
    // TempDirTest.
    std::unique_ptr<SqliteConnection> db;
};

TEST_F(SchemaTest, aNewDatabaseHasEveryTableAsDeclaredInCreateOrder) {
    EXPECT_EQ(db->userVersion(), 56);

    std::vector<std::string> created;
    // On a new file the rowid of sqlite_master follows the order of creation. SQLite adds
    // sqlite_sequence itself for AUTOINCREMENT keys, so it is left out.
    for (const Json &row : db->query("SELECT name FROM sqlite_master WHERE type='table' AND name <> "
                                     "'sqlite_sequence' ORDER BY rowid"))
        created.push_back(row["name"].get<std::string>());
    std::vector<std::string> expected;
    for (const auto &table : expectedTables())
        expected.push_back(table.name);
    // The literal count notices a table dropped from both the code and the hand-written list.
    EXPECT_EQ(created.size(), 35u);
    EXPECT_EQ(created, expected);

    for (const auto &table : expectedTables()) {
        SCOPED_TRACE(table.name);
        EXPECT_EQ(tableInfo(*db, table.name), parseColumns(table.declarations));
        const auto sql = db->query("SELECT sql FROM sqlite_master WHERE name = ?", {SqlValue(table.name)});
        EXPECT_EQ(sql.at(0)["sql"].get<std::string>().find("AUTOINCREMENT") != std::string::npos, table.autoincrement);
        EXPECT_EQ(sql.at(0)["sql"].get<std::string>().find("REFERENCES"), std::string::npos);
    }
}

TEST_F(SchemaTest, documentNumbersHaveUniqueIndexesAndLinkColumnsPlainOnes) {
    const std::map<std::string, std::pair<std::string, std::string>> unique{
        {"idx_invoices_invoiceId", {"invoices", "invoiceId"}},
        {"idx_refunds_refundId", {"refunds", "refundId"}},
        {"idx_receipts_receiptId", {"receipts", "receiptId"}},
    };
    std::set<std::string> all = uniqueIndexNames;
    all.insert(linkIndexNames.begin(), linkIndexNames.end());
    EXPECT_EQ(indexNames(*db), all);

    for (const auto &index : schema::linkIndexes()) {
        // UNIQUE is an SQL keyword, so the column name needs quotes. Asking by table also proves
        // that the index belongs to the table it is listed with.
        const auto rows = db->query("SELECT \"unique\" AS u FROM pragma_index_list(?) WHERE name = ?",
                                    {SqlValue(std::string(index.table)), SqlValue(std::string(index.name))});
        ASSERT_EQ(rows.size(), 1u) << index.name;
        EXPECT_EQ(rows[0]["u"].get<int>(), 0) << index.name;
    }
    for (const auto &[name, target] : unique) {
        const auto rows = db->query("SELECT \"unique\" AS u FROM pragma_index_list(?) WHERE name = ?",
                                    {SqlValue(target.first), SqlValue(name)});
        ASSERT_EQ(rows.size(), 1u) << name;
        EXPECT_EQ(rows[0]["u"].get<int>(), 1) << name;
        const auto columns = db->query("SELECT name FROM pragma_index_info(?)", {SqlValue(name)});
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0]["name"], target.second);
    }
}

TEST_F(SchemaTest, aNewDatabaseHoldsExactlyTheFourSeedRows) {
    std::int64_t rows = 0;
    // One customer and three payment methods, checked below, make up the four, so the sum proves
    // the other tables empty.
    for (const auto &table : expectedTables())
        rows += scalar(*db, "SELECT count(*) FROM " + table.name);
    EXPECT_EQ(rows, 4);

    const auto customers = db->query("SELECT * FROM customers");
    ASSERT_EQ(customers.size(), 1u);
    // Comparing text keeps 0.0 apart from 0: deuLimit must come back as a real number and
    // isDisable as an integer.
    EXPECT_EQ(customers[0].dump(), Json::parse(R"({"_id":1,"name":"عميل نقدي","taxNumber":null,"CR":null,)"
                                               R"("phone":null,"address":null,"deuLimit":0.0,)"
                                               R"("nationalAddress":null,"isDisable":0,"groupId":null})")
                                       .dump());
    // Byte for byte: the Arabic names in UTF-8.
    const auto names = db->query("SELECT hex(name) AS h, en_name, active, _id FROM paymentMethods ORDER BY _id");
    ASSERT_EQ(names.size(), 3u);
    const std::vector<std::tuple<int, std::string, std::string>> expected{
        {1, "D986D982D8AF", "CASH"},
        {2, "D8B4D8A8D983D8A9", "SPAN"},
        {3, "D8A2D8ACD984", "DUE"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(names[i]["_id"].get<int>(), std::get<0>(expected[i]));
        EXPECT_EQ(names[i]["h"].get<std::string>(), std::get<1>(expected[i]));
        EXPECT_EQ(names[i]["en_name"].get<std::string>(), std::get<2>(expected[i]));
        EXPECT_EQ(names[i]["active"].get<int>(), 1);
    }
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM customers WHERE hex(name) = "
                          "'D8B9D985D98AD98420D986D982D8AFD98A'"),
              1);
}

TEST_F(SchemaTest, documentNumbersAreUniqueAndRowKeysAreNeverReused) {
    const char *invoice = "INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                          "invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total) "
                          "VALUES (?, 1, 1, 1, 1, '2024-01-01 10:00:00', 0, 15, 1, 10, 10)";
    const char *refund = "INSERT INTO refunds (refundId, dailyRefundId, customerId, paymentMethodId, userId, "
                         "refundDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total, InvoiceRefId) "
                         "VALUES (?, 1, 1, 1, 1, '2024-01-01 10:00:00', 0, 15, 1, 10, 10, 1)";
    const char *receipt = "INSERT INTO receipts (receiptId, userId, customerId, amount, paymentMethodId, date) "
                          "VALUES (?, 1, 1, 5, 1, '2024-01-01')";
    for (const char *sql : {invoice, refund, receipt}) {
        SCOPED_TRACE(sql);
        db->execute(sql, {SqlValue(std::string("A-1"))});
        // EXPECT_THROW could not inspect the exception, and the refusal must be a constraint
        // violation, not just any SQL error.
        try {
            db->execute(sql, {SqlValue(std::string("A-1"))});
            ADD_FAILURE() << "a repeated document number was stored";
        } catch (const SqliteError &e) {
            EXPECT_TRUE(e.isConstraintViolation());
        }
    }
    // Same columns as the refund above except InvoiceRefId, and 'B' is a new number, so it is the
    // missing source invoice that gets refused.
    EXPECT_THROW(db->exec("INSERT INTO refunds (refundId, dailyRefundId, customerId, paymentMethodId, userId, "
                          "refundDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total) "
                          "VALUES ('B', 1, 1, 1, 1, 'x', 0, 15, 1, 10, 10)"),
                 SqliteError);

    // The deleted row must be the newest. A plain INTEGER PRIMARY KEY takes the highest existing
    // key plus one, so if A-2 had key 2, A-3 would get 2 again; AUTOINCREMENT remembers the
    // highest key given.
    db->execute(invoice, {SqlValue(std::string("A-2"))});
    const auto newest = db->lastInsertRowId();
    db->exec("DELETE FROM invoices WHERE invoiceId = 'A-2'");
    db->execute(invoice, {SqlValue(std::string("A-3"))});
    EXPECT_GT(db->lastInsertRowId(), newest);
}

} // namespace

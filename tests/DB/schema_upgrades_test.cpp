/*
 * Upgrades databases of older versions to version 56 and checks both the resulting schema and what
 * became of their rows. A test builds an old file, inserts rows or alters tables while it is still
 * old, and then calls ConfigDB::prepareDatabase, which runs the steps after the stored version.
 * Some tests use the step hook to record the steps or to make a statement inside step 25 fail, and
 * some read the captured log. The hook is shared by all connections, and the file path is the same
 * throughout a test, so both need resetting between uses.
 */
#include "DB/schema_upgrades.h"

#include "DB/config_db.h"
#include "DB/schema_fixture.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class SchemaUpgradeTest : public TempDirTest {
protected:
    // The hook is set through a free function and outlives the test body. Left in place, it would
    // run during the next test's upgrade, in one case writing to a vector that no longer exists.
    void TearDown() override { schema::setUpgradeStepHook({}); }

    // The name is fixed, so a test that builds more than one database must close the connection
    // and remove the file before it calls build again.
    std::filesystem::path path() const { return tempFsPath(QStringLiteral("old.db")); }

    // Opens the file without upgrading it, so that a test can still add rows or change tables in
    // the old layout. The upgrade starts only when the test calls prepareDatabase.
    std::unique_ptr<SqliteConnection> build(int version, const OldDatabaseOptions &options = {}) {
        buildOldDatabase(path(), version, options);
        return std::make_unique<SqliteConnection>(path());
    }
};

// Names only columns that even version 1 has, since the row goes into files of that age. Later
// columns such as status and isCall are left to their defaults unless a test sets them. The
// amounts agree: 15 percent of 10.0 is 1.5, which gives 11.5.
Json invoiceRow(std::int64_t id, const std::string &number) {
    return Json{{"_id", id},
                {"invoiceId", number},
                {"dailyInvoiceId", id},
                {"customerId", 1},
                {"paymentMethodId", 1},
                {"userId", 1},
                {"invoiceDateTime", "2023-05-01 10:00:00"},
                {"taxAmount", 1.5},
                {"taxPercent", 15.0},
                {"taxIncluded", 1},
                {"PriceNoTax", 10.0},
                {"total", 11.5}};
}

// Here invoiceId holds the _id of the sale, whereas in invoices the column of the same name holds
// the printed number such as "INV-1". Pass the row key, not the number.
Json lineRow(std::int64_t id, std::int64_t invoice) {
    return Json{{"_id", id},       {"invoiceId", invoice}, {"productId", 4},  {"variationId", 5}, {"unitId", 1},
                {"unitSize", 1.0}, {"price", 10.0},        {"quantity", 2.0}, {"costPrice", 6.0}, {"note", "no onion"}};
}

// Rows every old release could hold: a sale with a line, a customer, the settings row and a user.
void insertSampleRows(SqliteConnection &db) {
    insertRow(db, "invoices", invoiceRow(1, "INV-1"));
    insertRow(db, "invoice_details", lineRow(1, 1));
    insertRow(db, "customers", Json{{"_id", 7}, {"name", "Walk-in"}});
    insertRow(db, "settings", Json{{"_id", 1}, {"companyName", "Shop"}, {"currencyId", 1}});
    insertRow(db, "users", Json{{"_id", 3}, {"firstname", "Sara"}, {"username", "sara"}});
}

struct VersionCase {
    int version;
    OldDatabaseOptions options;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const VersionCase &value, std::ostream *out) {
    *out << "version " << value.version;
}

// The fixture already derives from ::testing::Test through TempDirTest, so the parameter is mixed
// in with WithParamInterface; TestWithParam would bring in a second Test base.
class EveryOldVersion : public SchemaUpgradeTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(EveryOldVersion, reachesTheFreshSchemaKeepingItsRows) {
    auto db = build(GetParam().version, GetParam().options);
    insertSampleRows(*db);
    ConfigDB::prepareDatabase(*db);

    EXPECT_EQ(db->userVersion(), 56);
    std::set<std::string> expectedNames;
    for (const auto &table : expectedTables())
        expectedNames.insert(table.name);
    // An exact match also proves that an upgrade without repeated numbers leaves no
    // upgrade_removed_ tables behind.
    EXPECT_EQ(tableNames(*db), expectedNames);

    // Added columns come last, so compare by name: every column with the declaration of a new database.
    for (const auto &table : expectedTables()) {
        SCOPED_TRACE(table.name);
        auto actual = tableInfo(*db, table.name);
        auto expected = parseColumns(table.declarations);
        // Column names are unique within a table, so sorting by name gives one definite order on
        // both sides. Type, NOT NULL, default and key are still compared.
        const auto byName = [](const ColumnInfo &a, const ColumnInfo &b) { return a.name < b.name; };
        std::sort(actual.begin(), actual.end(), byName);
        std::sort(expected.begin(), expected.end(), byName);
        EXPECT_EQ(actual, expected);
    }
    std::set<std::string> indexes = uniqueIndexNames;
    indexes.insert(linkIndexNames.begin(), linkIndexNames.end());
    EXPECT_EQ(indexNames(*db), indexes);

    // The rows are kept, the added columns read their defaults, and the hall of version 9 exists.
    const auto invoice = db->query("SELECT * FROM invoices");
    ASSERT_EQ(invoice.size(), 1u);
    EXPECT_EQ(invoice[0]["invoiceId"], "INV-1");
    EXPECT_EQ(invoice[0]["total"], 11.5);
    // The inserted row named neither status nor isCall, so these values come from the column
    // defaults; visa_id has no default and reads as null.
    EXPECT_EQ(invoice[0]["status"], 1);
    EXPECT_EQ(invoice[0]["isCall"], 0);
    EXPECT_TRUE(invoice[0]["visa_id"].is_null());
    EXPECT_EQ(db->query("SELECT note FROM invoice_details WHERE invoiceId = 1").at(0)["note"], "no onion");
    const auto settings = db->query("SELECT * FROM settings").at(0);
    EXPECT_EQ(settings["companyName"], "Shop");
    EXPECT_EQ(settings["paymentTerminalConnection"], "network");
    EXPECT_EQ(settings["paymentTerminalPort"], 6100);
    EXPECT_EQ(settings["amountDigit"], 2);
    EXPECT_EQ(db->query("SELECT useDefaultPrice, refundCount FROM users").at(0).dump(),
              R"({"useDefaultPrice":1,"refundCount":0})");
    EXPECT_EQ(db->query("SELECT name, nameEn, active FROM halls").at(0).dump(),
              R"({"name":"صالة 1","nameEn":"Hall 1","active":1})");
    // Files at versions 1 and 8 get the hall from the upgrade, while later ones already hold it. A
    // count of one in both cases shows that it is not added twice.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM halls"), 1);
    // The seed rows of a new database are not added by an upgrade.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM customers"), 1);
    // A new database starts with three payment methods. Zero here shows that the upgrade path does
    // not run the seeding.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM paymentMethods"), 0);
}

// The cases sit around the steps that treat files differently: 24 still runs step 25, while 25 and
// 26 both begin at 27, and 47 to 49 are below the limit for fiscal year rows. The test name is
// built from the version alone and GoogleTest requires unique names, so a second case for the same
// version would need a different naming function.
INSTANTIATE_TEST_SUITE_P(Versions, EveryOldVersion,
                         ::testing::Values(VersionCase{1, {}}, VersionCase{8, {}}, VersionCase{20, {}},
                                           VersionCase{24, {}}, VersionCase{25, {}}, VersionCase{26, {}},
                                           VersionCase{27, {.refundsSourceSaleDbId = true}},
                                           VersionCase{37, {.receiptsWithoutSyncError = true}}, VersionCase{47, {}},
                                           VersionCase{48, {}}, VersionCase{49, {}}, VersionCase{53, {}},
                                           VersionCase{54, {}}, VersionCase{55, {}}),
                         [](const auto &info) { return "version" + std::to_string(info.param.version); });

// SQLite's ADD COLUMN appends at the end, so the 25 columns of version 8 stay in front and the 16
// added ones follow in step order. An upgraded file can thus order its columns differently from a
// new one, and statements on invoices should name their columns rather than count on positions.
TEST_F(SchemaUpgradeTest, columnsAddedByStepsComeAfterTheOriginalOnes) {
    auto db = build(8);
    ConfigDB::prepareDatabase(*db);
    const std::vector<std::string> expected{
        "_id", "invoiceId", "dailyInvoiceId", "customerId", "paymentMethodId", "userId", "currencyId",
        "invoiceDateTime", "taxAmount", "taxPercent", "taxId", "taxIncluded", "PriceNoTax", "total", "invoiceDiscount",
        "productsDiscount", "paidAmount", "remainAmount", "cashAmount", "spanAmount", "printCount", "editCount",
        "invoiceNote", "isSynced", "typeOfServiceId",
        // added by the steps, in their order
        "tableId", "priceGroupId", "customerName", "customerTax", "customerPhone", "status", "isCall",
        "invoiceDiscountType", "invoiceDiscountPercent", "couponCode", "couponCalcType", "couponValue", "couponNote",
        "templateId", "syncError", "visa_id"};
    EXPECT_EQ(columnNamesOf(*db, "invoices"), expected);
}

TEST_F(SchemaUpgradeTest, callInvoicesBecomeDoneOnlyWhenTheFileIsOlderThan22) {
    for (int version : {20, 24}) {
        SCOPED_TRACE(version);
        // The connection of the previous pass was closed at the end of its scope, so the old file
        // can go. On the first pass there is nothing to remove, which std::filesystem::remove
        // reports as false without throwing.
        std::filesystem::remove(path());
        auto db = build(version);
        auto call = invoiceRow(1, "C-1");
        call["isCall"] = 1;
        call["status"] = 0;
        auto waiting = invoiceRow(2, "C-2");
        waiting["isCall"] = 0;
        waiting["status"] = 0;
        insertRow(*db, "invoices", call);
        insertRow(*db, "invoices", waiting);
        ConfigDB::prepareDatabase(*db);
        // Both sales start with status 0. From version 20 the call invoice goes to 1, from version
        // 24 it stays 0, and the sale with isCall 0 is untouched either way.
        EXPECT_EQ(scalar(*db, "SELECT status FROM invoices WHERE _id = 1"), version < 22 ? 1 : 0);
        EXPECT_EQ(scalar(*db, "SELECT status FROM invoices WHERE _id = 2"), 0);
    }
}

// Sales 3 and 7 share the number INV-3, and the one with the lower _id is kept. Sales 3 and 7 have
// two lines each, the other five have one, and one more line names the absent sale 99. That makes
// one header and 2 + 1 = 3 lines to move, the figures expected in the log message.
TEST_F(SchemaUpgradeTest, repeatedInvoiceNumbersAreMovedAsideWithTheirLines) {
    auto db = build(24);
    for (std::int64_t id = 1; id <= 7; ++id)
        insertRow(*db, "invoices", invoiceRow(id, id == 7 ? "INV-3" : "INV-" + std::to_string(id)));
    std::int64_t line = 1;
    for (std::int64_t id = 1; id <= 7; ++id)
        for (int n = 0; n < (id == 3 || id == 7 ? 2 : 1); ++n)
            insertRow(*db, "invoice_details", lineRow(line++, id));
    insertRow(*db, "invoice_details", lineRow(line++, 99)); // a line whose sale no longer exists
    // Read before the upgrade, these rows have the columns of version 24. The later comparison
    // with upgrade_removed_invoices therefore also proves that the copy is taken before later
    // steps add columns to invoices, and that those steps leave the copy alone.
    const auto removedHeader = db->query("SELECT * FROM invoices WHERE _id = 7");
    const auto removedLines = db->query("SELECT * FROM invoice_details WHERE invoiceId IN (7, 99) ORDER BY _id");
    // Compared with SELECT * after the upgrade as well, which works as long as no step after 24
    // adds a column to invoice_details. A new step that does so needs a named column list here.
    const auto keptLines = db->query("SELECT * FROM invoice_details WHERE invoiceId = 3 ORDER BY _id");

    LogCapture log;
    ConfigDB::prepareDatabase(*db);

    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM invoices"), 6);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM invoices WHERE _id = 7"), 0);
    EXPECT_EQ(db->query("SELECT invoiceId FROM invoices WHERE _id = 3").at(0)["invoiceId"], "INV-3");
    EXPECT_EQ(db->query("SELECT * FROM invoice_details WHERE invoiceId = 3 ORDER BY _id"), keptLines);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM invoice_details WHERE invoiceId IN (7, 99)"), 0);
    EXPECT_TRUE(indexNames(*db).contains("idx_invoices_invoiceId"));

    // Nothing is lost: the removed rows are kept whole beside the live tables.
    EXPECT_EQ(db->query("SELECT * FROM upgrade_removed_invoices"), removedHeader);
    EXPECT_EQ(db->query("SELECT * FROM upgrade_removed_invoice_details ORDER BY _id"), removedLines);
    EXPECT_TRUE(log.contains(QStringLiteral("1 invoices with a repeated number and 3 invoice lines")));
}

// A refund that names a sale moved aside for its repeated number names the sale kept under that number instead, so
// no refund is left naming a sale that is gone; whichever name its source column still has.
TEST_F(SchemaUpgradeTest, aRefundOfAnInvoiceMovedAsideNamesTheInvoiceKeptUnderItsNumber) {
    for (const char *column : {"InvoiceRefId", "sourceSaleDbId"}) {
        SCOPED_TRACE(column);
        std::filesystem::remove(path());
        auto db = build(24);
        insertRow(*db, "invoices", invoiceRow(1, "INV-1"));
        insertRow(*db, "invoices", invoiceRow(2, "INV-2"));
        insertRow(*db, "invoices", invoiceRow(3, "INV-1"));
        // A version 24 file has no refunds table yet, so one is made by hand with just the columns
        // the test needs. Later steps accept the existing table, and step 25 already finds refunds
        // to redirect.
        db->exec(std::string("CREATE TABLE refunds (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, ") +
                 column + " INTEGER NOT NULL)");
        // R-1 names sale 3, which is moved aside because sale 1 has the same number, so R-1 must
        // end up at 1. R-2 and R-3 name sales that stay and must not change.
        db->exec(std::string("INSERT INTO refunds (refundId, ") + column +
                 ") VALUES ('R-1', 3), ('R-2', 2), ('R-3', 1)");
        ConfigDB::prepareDatabase(*db);

        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM upgrade_removed_invoices WHERE _id = 3"), 1);
        // The LEFT JOIN keeps a refund whose sale is gone and shows its invoiceId as null, where
        // an inner join would drop the row. InvoiceRefId is right for both passes because the
        // upgrade renames the older column.
        EXPECT_EQ(Json(db->query("SELECT r.refundId, i.invoiceId FROM refunds r LEFT JOIN invoices i ON i._id = "
                                 "r.InvoiceRefId ORDER BY r._id"))
                      .dump(),
                  R"([{"refundId":"R-1","invoiceId":"INV-1"},{"refundId":"R-2","invoiceId":"INV-2"},)"
                  R"({"refundId":"R-3","invoiceId":"INV-1"}])");
    }
}

TEST_F(SchemaUpgradeTest, aFailingDuplicateCleanUpUndoesItsMoveAndTheUpgradeGoesOn) {
    // Each delete refused in turn: the header delete comes after the lines were deleted, the line delete after
    // the rows were copied aside.
    for (const char *table : {"invoices", "invoice_details"}) {
        SCOPED_TRACE(table);
        std::filesystem::remove(path());
        auto db = build(24);
        insertRow(*db, "invoices", invoiceRow(1, "INV-1"));
        insertRow(*db, "invoices", invoiceRow(2, "INV-1"));
        insertRow(*db, "invoice_details", lineRow(1, 1));
        insertRow(*db, "invoice_details", lineRow(2, 2));
        // Columns are named because later steps add more to invoices; with SELECT * the rows would
        // differ after the upgrade even if the clean-up had changed nothing.
        const auto headers = db->query("SELECT _id, invoiceId, total FROM invoices ORDER BY _id");
        const auto lines = db->query("SELECT _id, invoiceId, note FROM invoice_details ORDER BY _id");
        // The hook runs before the work of its step, so the trigger is in place when the deletes
        // come. A TEMP trigger belongs to this connection and is not stored in the file's schema.
        // RAISE(ABORT) undoes only the failing statement, so the rows copied earlier vanish only
        // if the step rolls them back itself.
        schema::setUpgradeStepHook([table = std::string(table)](int step, SqliteConnection &connection) {
            if (step == 25)
                connection.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON " + table +
                                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        });
        LogCapture log;
        ConfigDB::prepareDatabase(*db);

        EXPECT_EQ(db->userVersion(), 56);
        // Both sales still carry INV-1, so a unique index on the number cannot exist. The upgrade
        // reaches version 56 without it.
        EXPECT_FALSE(indexNames(*db).contains("idx_invoices_invoiceId"));
        EXPECT_EQ(db->query("SELECT _id, invoiceId, total FROM invoices ORDER BY _id"), headers);
        EXPECT_EQ(db->query("SELECT _id, invoiceId, note FROM invoice_details ORDER BY _id"), lines);
        // No row is both live and set aside.
        EXPECT_FALSE(tableNames(*db).contains("upgrade_removed_invoices"));
        EXPECT_FALSE(tableNames(*db).contains("upgrade_removed_invoice_details"));
        EXPECT_TRUE(log.contains(QStringLiteral("duplicate invoice numbers were not resolved: refused")));
        EXPECT_FALSE(log.contains(QStringLiteral("were moved to upgrade_removed_invoices")));
    }
}

// Unlike a refused delete, a failure to create the index must not bring the moved rows back. Sale
// 1 stays live without lines, as the only line belongs to sale 2 and moves with it.
TEST_F(SchemaUpgradeTest, aFailingIndexAfterTheMoveKeepsTheMoveWhole) {
    auto db = build(24);
    insertRow(*db, "invoices", invoiceRow(1, "INV-1"));
    insertRow(*db, "invoices", invoiceRow(2, "INV-1"));
    insertRow(*db, "invoice_details", lineRow(1, 2));
    // An index of that name that is no index makes the last statement of the step fail.
    schema::setUpgradeStepHook([](int step, SqliteConnection &connection) {
        // Tables and indexes share one namespace in SQLite, so CREATE INDEX fails on a name
        // already taken by a table, even with IF NOT EXISTS.
        if (step == 25)
            connection.exec("CREATE TABLE idx_invoices_invoiceId (x)");
    });
    ConfigDB::prepareDatabase(*db);

    EXPECT_EQ(db->userVersion(), 56);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM invoices"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM upgrade_removed_invoices WHERE _id = 2"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM upgrade_removed_invoice_details WHERE invoiceId = 2"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM invoice_details"), 0);
}

TEST_F(SchemaUpgradeTest, theOldSourceColumnOfRefundsIsRenamedKeepingItsValues) {
    {
        auto db = build(27, {.refundsSourceSaleDbId = true});
        db->exec("INSERT INTO refunds (refundId, dailyRefundId, customerId, paymentMethodId, userId, refundDateTime, "
                 "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, sourceSaleDbId) "
                 "VALUES ('R-1', 1, 1, 1, 1, 'x', 0, 15, 1, 10, 10, 5)");
        // Taken before the upgrade to find the place of the old column. The new name must stand at
        // the same index, which shows a rename in place rather than an added column filled by a
        // copy.
        const auto position = columnNamesOf(*db, "refunds");
        ConfigDB::prepareDatabase(*db);
        EXPECT_EQ(scalar(*db, "SELECT InvoiceRefId FROM refunds"), 5);
        auto renamed = columnNamesOf(*db, "refunds");
        EXPECT_EQ(std::find(renamed.begin(), renamed.end(), "sourceSaleDbId"), renamed.end());
        const auto index = std::find(position.begin(), position.end(), "sourceSaleDbId") - position.begin();
        EXPECT_EQ(renamed.at(std::size_t(index)), "InvoiceRefId");
    }
    std::filesystem::remove(path());
    {
        // With InvoiceRefId already there, a rename would clash with it, so both columns must
        // remain, once each.
        auto db = build(27, {.refundsSourceSaleDbId = true, .refundsBothSourceColumns = true});
        ConfigDB::prepareDatabase(*db);
        const auto columns = columnNamesOf(*db, "refunds");
        EXPECT_EQ(std::count(columns.begin(), columns.end(), "sourceSaleDbId"), 1);
        EXPECT_EQ(std::count(columns.begin(), columns.end(), "InvoiceRefId"), 1);
    }
}

// The table is replaced by one whose source column is nullable with default 0, unlike the usual
// NOT NULL declaration. The rename has to carry over that declaration and the stored 9, not put
// the standard column in its place.
TEST_F(SchemaUpgradeTest, theRenamedSourceColumnKeepsItsOwnDeclaration) {
    auto db = build(27);
    db->exec("DROP TABLE refunds");
    db->exec("CREATE TABLE refunds (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, "
             "sourceSaleDbId INTEGER DEFAULT 0, total REAL)");
    db->exec("INSERT INTO refunds (refundId, sourceSaleDbId, total) VALUES ('R-1', 9, 4.5)");
    ConfigDB::prepareDatabase(*db);

    const auto columns = tableInfo(*db, "refunds");
    ASSERT_GE(columns.size(), 3u);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into extra macro arguments.
    EXPECT_EQ(columns[2], (ColumnInfo{"InvoiceRefId", "INTEGER", false, "0", false}));
    EXPECT_EQ(db->query("SELECT refundId, InvoiceRefId, total FROM refunds").at(0).dump(),
              R"({"refundId":"R-1","InvoiceRefId":9,"total":4.5})");
}

// When a step finds its document table already there, it skips the table's index and, for refunds,
// the refund_details table too. Later steps still add syncError and visa_id. The link indexes must
// cope as well: refund_details is missing and this refunds table has no refundDateTime, yet the
// upgrade has to reach 56.
TEST_F(SchemaUpgradeTest, documentTablesThatAlreadyExistAreNotGivenTheirIndexOrLineTable) {
    auto db = build(24);
    db->exec("CREATE TABLE refunds (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, "
             "InvoiceRefId INTEGER NOT NULL)");
    db->exec("CREATE TABLE receipts (_id INTEGER PRIMARY KEY AUTOINCREMENT, receiptId TEXT NOT NULL)");
    ConfigDB::prepareDatabase(*db);

    EXPECT_EQ(db->userVersion(), 56);
    const auto indexes = indexNames(*db);
    EXPECT_FALSE(indexes.contains("idx_refunds_refundId"));
    EXPECT_FALSE(indexes.contains("idx_receipts_receiptId"));
    EXPECT_FALSE(indexes.contains("idx_refund_details_refundId"));
    EXPECT_FALSE(tableNames(*db).contains("refund_details"));
    EXPECT_EQ(columnNamesOf(*db, "refunds"),
              (std::vector<std::string>{"_id", "refundId", "InvoiceRefId", "syncError", "visa_id"}));
    EXPECT_EQ(columnNamesOf(*db, "receipts"), (std::vector<std::string>{"_id", "receiptId", "syncError", "visa_id"}));
}

TEST_F(SchemaUpgradeTest, filesOlderThan50LoseTheirFiscalYearRows) {
    for (int version : {47, 48, 49, 50}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(path());
        auto db = build(version);
        db->exec("INSERT INTO fiscalYearDbs (databaseName, fiscalYearLabel, startFrom, endTo, isCurrentOnApp) "
                 "VALUES ('tenant_2023', '2023', '2023-01-01', '2023-12-31', 1)");
        ConfigDB::prepareDatabase(*db);
        // Version 50 is the first whose rows survive: the files at 47, 48 and 49 end with no row,
        // and the one at 50 keeps its single row.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM fiscalYearDbs"), version < 50 ? 0 : 1);
    }
}

TEST_F(SchemaUpgradeTest, version53OnlyGainsTheStockAndUploadHoldTablesAndTheLinkIndexes) {
    auto db = build(53);
    const auto before = schemaDump(*db);
    ConfigDB::prepareDatabase(*db);
    const auto after = schemaDump(*db);
    std::vector<std::string> added;
    // set_difference needs both ranges sorted, which schemaDump provides. It yields the entries
    // found only after the upgrade.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set<std::string> addedNames;
    for (const auto &entry : added)
        addedNames.insert(
            entry.substr(entry.find(' ') + 1, entry.find(' ', entry.find(' ') + 1) - entry.find(' ') - 1));
    std::set<std::string> expected = linkIndexNames;
    expected.insert("product_storing");
    expected.insert("upload_holds");
    // SQLite gives this name to the index it makes itself for a PRIMARY KEY or UNIQUE constraint,
    // so it comes with the upload_holds table.
    expected.insert("sqlite_autoindex_upload_holds_1");
    EXPECT_EQ(addedNames, expected);
    // The difference above would not show an object that was dropped; this check requires the old
    // entries to be present still, with the same SQL.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
}

TEST_F(SchemaUpgradeTest, anUnguardedStepMeetingAnExistingColumnFailsAndChangesNothing) {
    auto db = build(16);
    // A later step adds status without first looking for it, so the column put in here makes that
    // step fail with SQLite's duplicate column error.
    db->exec("ALTER TABLE invoices ADD COLUMN status INTEGER DEFAULT 1");
    const auto before = schemaDump(*db);
    try {
        ConfigDB::prepareDatabase(*db);
        FAIL() << "the upgrade went through";
    } catch (const SqliteError &e) {
        EXPECT_NE(std::string(e.what()).find("duplicate column name: status"), std::string::npos) << e.what();
    }
    // The steps must be undone together: no transaction stays open, the version is still 16, and
    // changes by steps before the failing one are gone too.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->userVersion(), 16);
    EXPECT_EQ(schemaDump(*db), before);
}

TEST_F(SchemaUpgradeTest, stepsRunInOrderFromTheOneAfterTheStoredVersion) {
    // There is no step 26: files at 25 and 26 both start with step 27.
    for (int version : {24, 25, 26}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(path());
        std::vector<int> seen;
        // The lambda refers to this pass's vector, so the hook is set anew on each pass, before
        // the upgrade that fills it.
        schema::setUpgradeStepHook([&seen](int step, SqliteConnection &) { seen.push_back(step); });
        auto db = build(version);
        ConfigDB::prepareDatabase(*db);
        std::vector<int> expected;
        // A file at 24 runs 25 and then 27 to 56, 31 steps in total; files at 25 and 26 run the
        // same 30.
        if (version < 25)
            expected.push_back(25);
        for (int step = 27; step <= 56; ++step)
            expected.push_back(step);
        EXPECT_EQ(seen, expected);
    }
    // With 47 steps for versions up to 56, number 26 is not the only one without a step. Adding a
    // step means changing this count as well as the version expected in these tests.
    EXPECT_EQ(schema::upgradeStepNumbers().size(), 47u);
}

} // namespace

/*
 * Brings an older database up to the current schema by running numbered steps, lowest first, for
 * each number above the version the database had. The steps work through small helpers that probe
 * for tables and columns, add columns or create tables; later steps often rely on what earlier
 * ones made, so the order of the table matters. The caller supplies the transaction, and the loop
 * stops with an error if that transaction disappears during a step. An optional hook, the one
 * piece of mutable state shared between threads, is called before each step. The new version
 * number is not written here.
 */
#include "DB/schema_upgrades.h"

#include "DB/schema.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"

#include <QDebug>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tallyra::schema {

namespace {

// Guards stepHook in both the setter and currentHook, so one thread may replace the hook while
// another starts an upgrade.
std::mutex hookMutex;
UpgradeStepHook stepHook;

using ColumnSet = std::set<std::string, std::less<>>;

// The set's transparent comparison lets contains take a string_view without building a string. The
// match is case-sensitive, unlike SQLite's own handling of column names, so a step must spell a
// column exactly as it was created.
ColumnSet columnSet(SqliteConnection &db, std::string_view table) {
    const auto names = columnNames(db, table);
    return ColumnSet(names.begin(), names.end());
}

// Asks for the column list again on each call instead of keeping it, so a column added by an
// earlier step is taken into account.
bool hasColumn(SqliteConnection &db, std::string_view table, std::string_view column) {
    return columnSet(db, table).contains(column);
}

// SQLite refuses a column name the table already has, so the caller must know that it is absent.
// Rows that already exist read the declared default, or NULL when there is none. Identifiers
// cannot be bound as parameters, so the statement is joined from text and must be given fixed
// names only.
void addColumn(SqliteConnection &db, std::string_view table, std::string_view column, std::string_view declaration) {
    db.exec("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
            std::string(declaration));
}

// Adds the column unless the probe found it.
void addColumnIfAbsent(SqliteConnection &db, std::string_view table, std::string_view column,
                       std::string_view declaration) {
    if (!hasColumn(db, table, column))
        addColumn(db, table, column, declaration);
}

// Both members are views that own nothing; the steps fill them from string literals, which outlive
// the call.
struct ColumnDeclaration {
    std::string_view name;
    std::string_view declaration;
};

// Adds each absent column, tested against the names read once at the start.
void addColumnsAgainstSet(SqliteConnection &db, std::string_view table,
                          std::initializer_list<ColumnDeclaration> columns) {
    // The set is not updated as columns are added, so a name listed twice in one call would be
    // added twice and the second ALTER TABLE would fail.
    const ColumnSet present = columnSet(db, table);
    for (const auto &column : columns)
        if (!present.contains(column.name))
            addColumn(db, table, column.name, column.declaration);
}

// The SQL must name its result column n and return at least one row, which count(*) does even on
// an empty table.
std::int64_t count(SqliteConnection &db, std::string_view sql) {
    return db.query(sql).at(0).at("n").get<std::int64_t>();
}

// The steps up to 24 create tables and add columns without probing, so each fails on a database
// that already has them. They depend on the old version number being right.
void step9(SqliteConnection &db) {
    db.exec("CREATE TABLE invoiceTypes (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, en_name TEXT, "
            "active INTEGER DEFAULT 1)");
    db.exec("CREATE TABLE halls (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, "
            "active INTEGER DEFAULT 1)");
    db.exec("CREATE TABLE tables (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, peopleCount INTEGER, "
            "hallId INTEGER, active INTEGER DEFAULT 1)");
    addColumn(db, "invoices", "tableId", "INTEGER");
    // The table has just been created, so this row gets _id 1.
    db.exec("INSERT INTO halls (name, nameEn) VALUES ('صالة 1', 'Hall 1')");
}

void step10(SqliteConnection &db) {
    addColumn(db, "settings", "autoPrint", "INTEGER DEFAULT 1");
}

// Existing customers read NULL for groupId and so start without a group, while existing users read
// 1 for useDefaultPrice.
void step11(SqliteConnection &db) {
    addColumn(db, "users", "useDefaultPrice", "INTEGER DEFAULT 1");
    addColumn(db, "customers", "groupId", "INTEGER");
    db.exec("CREATE TABLE priceGroups (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, "
            "description TEXT, isActive INTEGER, isDisable INTEGER DEFAULT 0)");
    db.exec("CREATE TABLE priceGroupDetails (_id INTEGER PRIMARY KEY AUTOINCREMENT, groupId INTEGER, price REAL, "
            "variationId INTEGER, isDisable INTEGER DEFAULT 0)");
    db.exec("CREATE TABLE customerGroups (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, nameEn TEXT, "
            "priceGroupId INTEGER, isDisable INTEGER DEFAULT 0)");
}

void step12(SqliteConnection &db) {
    addColumn(db, "invoices", "priceGroupId", "INTEGER");
}

void step13(SqliteConnection &db) {
    addColumn(db, "categories", "isDisable", "INTEGER DEFAULT 0");
    addColumn(db, "settings", "printLang", "INTEGER DEFAULT 1");
}

// Lines written before this step read NULL for parentId.
void step14(SqliteConnection &db) {
    addColumn(db, "invoice_details", "parentId", "INTEGER");
    db.exec("CREATE TABLE subGroups (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, "
            "isDisable INTEGER DEFAULT 0)");
    db.exec("CREATE TABLE subGroupDetails (_id INTEGER PRIMARY KEY AUTOINCREMENT, subGroupId INTEGER, price REAL, "
            "variationId INTEGER, productId INTEGER, unitId INTEGER, quantity REAL, unitSize REAL, "
            "isDisable INTEGER DEFAULT 0)");
    db.exec("CREATE TABLE productSubGroups (_id INTEGER PRIMARY KEY AUTOINCREMENT, subGroupId INTEGER, "
            "variaionId INTEGER, productId INTEGER, isDisable INTEGER DEFAULT 0)");
}

void step15(SqliteConnection &db) {
    addColumn(db, "invoice_details", "subGroupId", "INTEGER");
}

void step16(SqliteConnection &db) {
    addColumn(db, "invoices", "customerName", "TEXT");
    addColumn(db, "invoices", "customerTax", "TEXT");
    addColumn(db, "invoices", "customerPhone", "TEXT");
}

// Existing invoices read status 1, the same value step 22 later writes for calls.
void step17(SqliteConnection &db) {
    addColumn(db, "invoices", "status", "INTEGER DEFAULT 1");
}

void step18(SqliteConnection &db) {
    addColumn(db, "invoices", "isCall", "INTEGER DEFAULT 0");
}

void step19(SqliteConnection &db) {
    addColumn(db, "invoices", "invoiceDiscountType", "INTEGER DEFAULT 0");
    addColumn(db, "invoice_details", "discountType", "INTEGER DEFAULT 0");
}

// Neither column has a default, so on older rows the percentage is NULL rather than 0.
void step20(SqliteConnection &db) {
    addColumn(db, "invoices", "invoiceDiscountPercent", "REAL");
    addColumn(db, "invoice_details", "discountPercent", "REAL");
}

// The waiter columns are already part of this table, so step 40 finds nothing to add to one made
// here; canAddCustomer follows in step 42. Nothing makes userID unique, so the table itself allows
// several rows for one user.
void step21(SqliteConnection &db) {
    db.exec("CREATE TABLE permissions (_id INTEGER PRIMARY KEY AUTOINCREMENT, userID INTEGER NOT NULL, "
            "canEditInvoice INTEGER DEFAULT 1, canDeleteInvoice INTEGER DEFAULT 1, "
            "canEditProductPrice INTEGER DEFAULT 1, canDiscountProduct INTEGER DEFAULT 1, "
            "canDiscountInvoice INTEGER DEFAULT 1, canSellWithCredit INTEGER DEFAULT 1, "
            "allowedDiscountPercent REAL DEFAULT 10.0, waiterUserOnly INTEGER DEFAULT 0, "
            "waiterCancelOrder INTEGER DEFAULT 1, waiterEditOrder INTEGER DEFAULT 1, "
            "waiterPrintInvoice INTEGER DEFAULT 1, waiterCloseOrder INTEGER DEFAULT 1, "
            "waiterTransferOrdersBetweenTables INTEGER DEFAULT 0, waiterTransferItemsBetweenOrders INTEGER DEFAULT 0, "
            "waiterAddOnly INTEGER DEFAULT 0, waiterEditAfterCheckPrint INTEGER DEFAULT 1, "
            "waiterAutoPrintOnModify INTEGER DEFAULT 1, waiterManageOthersOrders INTEGER DEFAULT 1)");
}

// Needs status from step 17 and isCall from step 18, so it cannot run before either. It changes
// only data, not the schema.
void step22(SqliteConnection &db) {
    db.exec("UPDATE invoices SET status = 1 WHERE isCall = 1");
}

void step23(SqliteConnection &db) {
    db.exec("CREATE TABLE coupons (_id INTEGER PRIMARY KEY AUTOINCREMENT, couponName TEXT NOT NULL, "
            "couponCode TEXT NOT NULL, startDate TEXT, endDate TEXT, isActive INTEGER DEFAULT 1, discValue REAL, "
            "calcType INTEGER DEFAULT 1, useCounts INTEGER DEFAULT 0, dailyUseCount INTEGER DEFAULT 0, "
            "usedCounter INTEGER DEFAULT 0)");
}

void step24(SqliteConnection &db) {
    addColumn(db, "invoices", "couponCode", "TEXT");
    addColumn(db, "invoices", "couponCalcType", "INTEGER");
    addColumn(db, "invoices", "couponValue", "REAL");
    addColumn(db, "invoices", "couponNote", "TEXT");
}

// Both filters read the temporary table step 25 builds, so they work only between its creation and
// its drop. If rows 4 and 9 share a number, 4 is in the table and this filter selects 9.
constexpr std::string_view removedInvoicesWhere = " WHERE _id NOT IN (SELECT _id FROM invoices_to_keep)";
// A line's invoiceId holds the _id of its invoice, not the document number. The filter therefore
// also selects lines whose invoice row does not exist at all, even when no number is repeated.
constexpr std::string_view removedLinesWhere = " WHERE invoiceId NOT IN (SELECT _id FROM invoices_to_keep)";

// A refund names its sale by row: one that named a row set aside names the row kept under the same number, so it
// never names a sale that is gone. The source column may still have its old name.
void keepRefundsOnKeptInvoices(SqliteConnection &db) {
    // Step 27 creates refunds, after step 25, so a database that has gone only through the earlier
    // steps has none and there is nothing to repoint.
    if (!tableExists(db, "refunds"))
        return;
    const ColumnSet columns = columnSet(db, "refunds");
    const std::string source = columns.contains("InvoiceRefId")     ? "InvoiceRefId"
                               : columns.contains("sourceSaleDbId") ? "sourceSaleDbId"
                                                                    : "";
    if (source.empty())
        return;
    // With rows 4 and 9 under one number and 4 kept, a refund naming 9 joins removed row 9 to kept
    // row 4 and is set to 4; a refund that already names 4 is left alone. IS is used instead of =
    // so that NULL numbers match each other, just as GROUP BY puts them in one group.
    db.exec("UPDATE refunds SET " + source +
            " = (SELECT kept._id FROM invoices removed JOIN invoices kept ON kept.invoiceId IS removed.invoiceId "
            "WHERE removed._id = refunds." +
            source + " AND kept._id IN (SELECT _id FROM invoices_to_keep)) WHERE " + source +
            " IN (SELECT _id FROM invoices" + std::string(removedInvoicesWhere) + ")");
}

// The rows that step 25 deletes are copies of real sales; they are moved aside, never thrown away. The side copy
// and the deletes are one savepoint: a failure undoes all of them, so no row is ever both live and set aside.
void moveRemovedInvoicesAside(SqliteConnection &db) {
    // Counted before anything moves, because the same filters match nothing after the deletes and
    // the final message needs the numbers.
    const auto headers = count(db, "SELECT count(*) AS n FROM invoices" + std::string(removedInvoicesWhere));
    const auto lines = count(db, "SELECT count(*) AS n FROM invoice_details" + std::string(removedLinesWhere));
    if (headers == 0 && lines == 0)
        return;
    // A savepoint can nest inside the caller's transaction, where a second BEGIN would fail.
    db.exec("SAVEPOINT duplicate_invoices");
    try {
        // WHERE 0 copies the column layout without rows. A table made this way has no primary key
        // or unique constraint, so the original _id values are stored as plain data.
        db.exec("CREATE TABLE IF NOT EXISTS upgrade_removed_invoices AS SELECT * FROM invoices WHERE 0");
        db.exec("CREATE TABLE IF NOT EXISTS upgrade_removed_invoice_details AS SELECT * FROM invoice_details WHERE 0");
        // SELECT * fills columns by position, so a side table that already exists must have the
        // same columns in the same order as the live one.
        db.exec("INSERT INTO upgrade_removed_invoices SELECT * FROM invoices" + std::string(removedInvoicesWhere));
        db.exec("INSERT INTO upgrade_removed_invoice_details SELECT * FROM invoice_details" +
                std::string(removedLinesWhere));
        // Has to come before the deletes, because it finds a removed row's number by reading that
        // row in invoices.
        keepRefundsOnKeptInvoices(db);
        db.exec("DELETE FROM invoice_details" + std::string(removedLinesWhere));
        db.exec("DELETE FROM invoices" + std::string(removedInvoicesWhere));
        // Inside a caller's transaction this only merges the move into it; the rows become
        // permanent when the caller commits.
        db.exec("RELEASE duplicate_invoices");
    } catch (...) {
        // When SQLite has already undone the whole transaction there is no savepoint left; the caller sees that.
        // A savepoint that cannot be undone ends the whole transaction, so the upgrade fails rather than keeping
        // half of the move.
        if (db.inTransaction()) {
            try {
                // ROLLBACK TO undoes the work but leaves the savepoint open, so the RELEASE after
                // it is needed to close it.
                db.exec("ROLLBACK TO duplicate_invoices");
                db.exec("RELEASE duplicate_invoices");
            } catch (...) {
                // This ends the caller's transaction too. Step 25 then sees that no transaction is
                // open and passes the error on.
                db.exec("ROLLBACK");
            }
        }
        // Step 25 decides what the failure means: with the transaction still open it logs a
        // warning and the upgrade goes on, otherwise the upgrade stops.
        throw;
    }
    qWarning().noquote() << QStringLiteral("database upgrade: %1 invoices with a repeated number and %2 invoice lines "
                                           "were moved to upgrade_removed_invoices and upgrade_removed_invoice_details")
                                .arg(headers)
                                .arg(lines);
}

// Keeps the row with the lowest _id for each invoice number, moves the others aside and then adds
// the unique index, which SQLite cannot build while a number is repeated. If this fails with the
// transaction intact, the upgrade continues and the index may be absent afterwards.
void step25(SqliteConnection &db) {
    try {
        // With number A on rows 4 and 9 and number B on row 7, the table holds 4 and 7. IF NOT
        // EXISTS would reuse an old list, which is why both the normal path and the error path
        // drop the table.
        db.exec("CREATE TEMP TABLE IF NOT EXISTS invoices_to_keep AS "
                "SELECT MIN(_id) AS _id FROM invoices GROUP BY invoiceId");
        moveRemovedInvoicesAside(db);
        db.exec("DROP TABLE IF EXISTS invoices_to_keep;");
        db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_invoices_invoiceId ON invoices(invoiceId)");
    } catch (const std::exception &e) {
        // SQLite may have undone the whole transaction (a full disk); going on would then commit each later
        // step on its own.
        if (!db.inTransaction())
            throw;
        qWarning().noquote() << "database upgrade: duplicate invoice numbers were not resolved:" << e.what();
        // An error while dropping is ignored, since a temporary table disappears with its
        // connection anyway and is no reason to stop the upgrade.
        try {
            db.exec("DROP TABLE IF EXISTS invoices_to_keep;");
        } catch (...) {
        }
    }
}

// The presence of refunds stands for both tables: when it exists, refund_details is not created
// either. A table made here already has InvoiceRefId, so step 28 leaves it alone.
void step27(SqliteConnection &db) {
    if (tableExists(db, "refunds"))
        return;
    db.exec("CREATE TABLE refunds (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, "
            "dailyRefundId INTEGER NOT NULL, customerId INTEGER NOT NULL, paymentMethodId INTEGER NOT NULL, "
            "userId INTEGER NOT NULL, currencyId INTEGER NOT NULL DEFAULT 1, refundDateTime TEXT NOT NULL, "
            "taxAmount REAL NOT NULL, taxPercent REAL NOT NULL, taxId INTEGER, taxIncluded INTEGER NOT NULL, "
            "PriceNoTax REAL NOT NULL, total REAL NOT NULL, refundDiscount REAL, "
            "refundDiscountType INTEGER DEFAULT 0, refundDiscountPercent REAL, productsDiscount REAL, "
            "paidAmount REAL, remainAmount REAL, cashAmount REAL, spanAmount REAL, printCount INTEGER DEFAULT 0, "
            "editCount INTEGER DEFAULT 0, refundNote TEXT, isSynced INTEGER DEFAULT 0, "
            "typeOfServiceId INTEGER DEFAULT 0, tableId INTEGER, priceGroupId INTEGER, customerName TEXT, "
            "customerTax TEXT, customerPhone TEXT, status INTEGER DEFAULT 1, isCall INTEGER DEFAULT 0, "
            "couponCode TEXT, couponCalcType INTEGER, couponValue REAL, couponNote TEXT, "
            "InvoiceRefId INTEGER NOT NULL)");
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_refunds_refundId ON refunds(refundId)");
    // Here refundId is an INTEGER, unlike the unique TEXT refundId in refunds.
    db.exec("CREATE TABLE refund_details (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId INTEGER NOT NULL, "
            "productId INTEGER NOT NULL, variationId INTEGER NOT NULL, unitId INTEGER NOT NULL, "
            "unitSize REAL NOT NULL, price REAL NOT NULL, quantity REAL NOT NULL, costPrice REAL NOT NULL, "
            "discount REAL, discountType INTEGER DEFAULT 0, discountPercent REAL, taxId INTEGER, note TEXT, "
            "parentId INTEGER, subGroupId INTEGER)");
}

// Renaming keeps the stored values. When both names are present nothing is done, because the
// rename would clash with the existing column.
void step28(SqliteConnection &db) {
    if (!tableExists(db, "refunds"))
        return;
    const ColumnSet columns = columnSet(db, "refunds");
    if (columns.contains("sourceSaleDbId") && !columns.contains("InvoiceRefId"))
        db.exec("ALTER TABLE refunds RENAME COLUMN sourceSaleDbId TO InvoiceRefId");
}

void step29(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "autoSync", "INTEGER DEFAULT 0");
}

// Both statements do nothing when their table or column is already there, so the step can meet a
// database that has them.
void step30(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS pos_templates (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
            "nameEn TEXT, priceGroupId INTEGER, customerId INTEGER, paymentMethodId INTEGER, "
            "invoiceTypeId INTEGER, status INTEGER DEFAULT 1)");
    addColumnIfAbsent(db, "invoices", "templateId", "INTEGER");
}

void step31(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "branchName", "TEXT");
}

void step32(SqliteConnection &db) {
    addColumnIfAbsent(db, "invoices", "syncError", "TEXT");
    addColumnIfAbsent(db, "refunds", "syncError", "TEXT");
}

void step33(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "call_invoice", "INTEGER DEFAULT 0");
}

void step34(SqliteConnection &db) {
    addColumnIfAbsent(db, "variations", "discounts", "TEXT");
}

void step35(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS sync_logs (_id INTEGER PRIMARY KEY AUTOINCREMENT, refNo TEXT, "
            "syncType TEXT NOT NULL, endpoint TEXT, status TEXT NOT NULL, message TEXT, requestData TEXT, "
            "responseData TEXT, createdAt TEXT)");
}

void step36(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "order_n_required", "INTEGER DEFAULT 0");
}

// A table made here already includes syncError; step 38 adds it to a receipts table that was
// created without it.
void step37(SqliteConnection &db) {
    if (tableExists(db, "receipts"))
        return;
    db.exec("CREATE TABLE receipts (_id INTEGER PRIMARY KEY AUTOINCREMENT, receiptId TEXT NOT NULL, "
            "userId INTEGER NOT NULL, customerId INTEGER NOT NULL, amount REAL NOT NULL, "
            "paymentMethodId INTEGER NOT NULL, date TEXT NOT NULL, note TEXT, isSynced INTEGER DEFAULT 0, "
            "syncError TEXT)");
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_receipts_receiptId ON receipts(receiptId)");
}

void step38(SqliteConnection &db) {
    if (tableExists(db, "receipts"))
        addColumnIfAbsent(db, "receipts", "syncError", "TEXT");
}

// Only receipts gets visa_id here; invoices and refunds get theirs in step 52.
void step39(SqliteConnection &db) {
    if (tableExists(db, "receipts"))
        addColumnIfAbsent(db, "receipts", "visa_id", "INTEGER");
    db.exec("CREATE TABLE IF NOT EXISTS visaType (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
            "nameEn TEXT)");
}

// Adds the waiter columns to a permissions table that lacks them, with the same defaults step 21
// uses.
void step40(SqliteConnection &db) {
    if (!tableExists(db, "permissions"))
        return;
    addColumnsAgainstSet(db, "permissions",
                         {
                             {"waiterUserOnly", "INTEGER DEFAULT 0"},
                             {"waiterCancelOrder", "INTEGER DEFAULT 1"},
                             {"waiterEditOrder", "INTEGER DEFAULT 1"},
                             {"waiterPrintInvoice", "INTEGER DEFAULT 1"},
                             {"waiterCloseOrder", "INTEGER DEFAULT 1"},
                             {"waiterTransferOrdersBetweenTables", "INTEGER DEFAULT 0"},
                             {"waiterTransferItemsBetweenOrders", "INTEGER DEFAULT 0"},
                             {"waiterAddOnly", "INTEGER DEFAULT 0"},
                             {"waiterEditAfterCheckPrint", "INTEGER DEFAULT 1"},
                             {"waiterAutoPrintOnModify", "INTEGER DEFAULT 1"},
                             {"waiterManageOthersOrders", "INTEGER DEFAULT 1"},
                         });
}

// The default of 1 means existing settings rows read this option as on.
void step41(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "resetDailyId24h", "INTEGER DEFAULT 1");
}

void step42(SqliteConnection &db) {
    addColumnsAgainstSet(db, "settings",
                         {
                             {"customerPhoneRequired", "INTEGER DEFAULT 0"},
                             {"useZatca", "INTEGER DEFAULT 0"},
                         });
    // Existing users read 0 here, while the other columns starting with "can" default to 1 in step
    // 21.
    if (tableExists(db, "permissions"))
        addColumnsAgainstSet(db, "permissions", {{"canAddCustomer", "INTEGER DEFAULT 0"}});
}

void step43(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "autoPull", "INTEGER DEFAULT 0");
}

void step44(SqliteConnection &db) {
    addColumnsAgainstSet(db, "settings",
                         {
                             {"copyPrinterId", "INTEGER"},
                             {"copyShowHeader", "INTEGER DEFAULT 1"},
                             {"copyShowPrices", "INTEGER DEFAULT 1"},
                             {"copyShowTotalsWithQr", "INTEGER DEFAULT 1"},
                         });
}

// Existing settings rows read 2 after this step.
void step45(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "amountDigit", "INTEGER DEFAULT 2");
}

void step46(SqliteConnection &db) {
    addColumnIfAbsent(db, "settings", "hideUnitInInvoice", "INTEGER DEFAULT 0");
}

// Steps 47 and 50 share this text, so an edit changes both, yet it does not reach a database that
// is already past step 50.
constexpr std::string_view fiscalYearColumns =
    "(databaseName TEXT PRIMARY KEY, fiscalYearLabel TEXT NOT NULL, startFrom TEXT NOT NULL, endTo TEXT NOT NULL, "
    "transferInventory INTEGER DEFAULT 0, isServerCurrent INTEGER DEFAULT 0, isCurrentOnApp INTEGER DEFAULT 0, "
    "isDisable INTEGER DEFAULT 0)";

void step47(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS fiscalYearDbs " + std::string(fiscalYearColumns));
}

// Does nothing when step 47 ran in the same upgrade; it covers a database recorded at version 47
// that has no such table.
void step48(SqliteConnection &db) {
    if (!tableExists(db, "fiscalYearDbs"))
        step47(db);
}

void step49(SqliteConnection &db) {
    addColumnsAgainstSet(db, "users",
                         {
                             {"refundCount", "INTEGER DEFAULT 0"},
                             {"sellPayment", "INTEGER DEFAULT 0"},
                         });
}

// Discards every stored row. The drop is needed to get the current columns, because CREATE TABLE
// IF NOT EXISTS would leave an existing table as it is.
void step50(SqliteConnection &db) {
    db.exec("DROP TABLE IF EXISTS fiscalYearDbs");
    db.exec("CREATE TABLE fiscalYearDbs " + std::string(fiscalYearColumns));
}

void step51(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS kitchen_print_queue (_id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "printerType TEXT NOT NULL, address TEXT, deviceName TEXT, vendorId TEXT, productId TEXT, "
            "payload BLOB NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, lastError TEXT, "
            "createdAt TEXT NOT NULL)");
}

// A missing table is skipped instead of failing the upgrade.
void addVisaId(SqliteConnection &db, std::string_view table) {
    if (tableExists(db, table))
        addColumnIfAbsent(db, table, "visa_id", "INTEGER");
}

void step52(SqliteConnection &db) {
    addVisaId(db, "invoices");
    addVisaId(db, "refunds");
}

// Existing settings rows read 'network' and 6100, with the terminal disabled; the host and USB
// port stay NULL until they are set.
void step53(SqliteConnection &db) {
    addColumnsAgainstSet(db, "settings",
                         {
                             {"paymentTerminalEnabled", "INTEGER DEFAULT 0"},
                             {"paymentTerminalConnection", "TEXT DEFAULT 'network'"},
                             {"paymentTerminalHost", "TEXT"},
                             {"paymentTerminalPort", "INTEGER DEFAULT 6100"},
                             {"paymentTerminalUsbPort", "TEXT"},
                         });
}

// The product's own id is the primary key, so there is at most one row per product and the writer
// must supply the id.
void step54(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS product_storing (productId INTEGER PRIMARY KEY, cost REAL DEFAULT 0, "
            "quantity REAL DEFAULT 0)");
}

// The key is the pair, so the same refNo can be held once for each docTable value.
void step55(SqliteConnection &db) {
    db.exec("CREATE TABLE IF NOT EXISTS upload_holds (docTable TEXT NOT NULL, refNo TEXT NOT NULL, sentAt TEXT, "
            "PRIMARY KEY (docTable, refNo))");
}

// Depends on step 55 having created upload_holds. As a step of its own it also reaches databases
// already at version 55.
void step56(SqliteConnection &db) {
    addColumnIfAbsent(db, "upload_holds", "refusedReason", "TEXT");
}

// The loop runs entries in array order and does not sort them, so they must stay in ascending
// order. A new step goes at the end with a higher number, because a database already at or past a
// number skips that step.
struct UpgradeStep {
    int version;
    void (*run)(SqliteConnection &);
};

// There is no step 26.
constexpr UpgradeStep steps[] = {
    {9, step9},   {10, step10}, {11, step11}, {12, step12}, {13, step13}, {14, step14}, {15, step15}, {16, step16},
    {17, step17}, {18, step18}, {19, step19}, {20, step20}, {21, step21}, {22, step22}, {23, step23}, {24, step24},
    {25, step25}, {27, step27}, {28, step28}, {29, step29}, {30, step30}, {31, step31}, {32, step32}, {33, step33},
    {34, step34}, {35, step35}, {36, step36}, {37, step37}, {38, step38}, {39, step39}, {40, step40}, {41, step41},
    {42, step42}, {43, step43}, {44, step44}, {45, step45}, {46, step46}, {47, step47}, {48, step48}, {49, step49},
    {50, step50}, {51, step51}, {52, step52}, {53, step53}, {54, step54}, {55, step55}, {56, step56},
};

// Returns a copy so that the hook is called without the mutex held. A hook may therefore call
// setUpgradeStepHook itself without deadlock.
UpgradeStepHook currentHook() {
    std::lock_guard lock(hookMutex);
    return stepHook;
}

} // namespace

// An upgrade that has already taken its copy keeps the old hook; the new one applies from the next
// upgradeSchema call.
void setUpgradeStepHook(UpgradeStepHook hook) {
    std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

// The list is built from the step table on the first call, which C++ makes thread-safe for a local
// static, and the returned reference stays valid for the rest of the program.
const std::vector<int> &upgradeStepNumbers() {
    static const std::vector<int> numbers = [] {
        std::vector<int> result;
        for (const UpgradeStep &step : steps)
            result.push_back(step.version);
        return result;
    }();
    return numbers;
}

// An old version of 40 runs steps 41 to 56, and 56 or higher runs none. An exception from a step
// or the hook ends the loop at once, leaving the caller to roll back what earlier steps did.
void upgradeSchema(SqliteConnection &db, int oldVersion) {
    // Remembered before the first step, because without an open transaction at the start there is
    // none to lose and the check after each step must not fire.
    const bool inTransaction = db.inTransaction();
    const UpgradeStepHook hook = currentHook();
    for (const UpgradeStep &step : steps) {
        if (oldVersion >= step.version)
            continue;
        // Runs before the step on the same connection, so a hook that throws prevents the step
        // from running.
        if (hook)
            hook(step.version, db);
        step.run(db);
        // Catches a step that returned normally although its transaction is gone, as SQLite can
        // roll one back by itself on a serious error. A hook that ends the transaction is caught
        // here too, after its step has run.
        if (inTransaction && !db.inTransaction())
            throw SqliteError(SQLITE_ABORT,
                              "the upgrade transaction ended during step " + std::to_string(step.version));
    }
}

} // namespace tallyra::schema

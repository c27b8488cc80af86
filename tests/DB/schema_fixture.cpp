/*
 * Holds the schema the tests expect as plain text, offers helpers that read the schema of a real
 * database into the same form, and builds databases as they looked at an earlier version. The text
 * in expectedTables is the single source: parseColumns turns it into column records that can be
 * compared with those of tableInfo, and columnDeclaration supplies the column definitions for
 * nearly all the SQL that buildOldDatabase runs. That function starts from the baseline tables and
 * applies the additions in ascending version order, since later steps alter tables created by
 * earlier ones.
 */
#include "schema_fixture.h"

#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace tallyra::test {

// Each entry gives a table name and its columns as SQL text. The helpers cut this text at commas
// and read it word by word, so a declaration may contain no comma of its own, and a default value
// has to be a single word. The trailing false appears on the three tables whose key is not an
// autoincrement _id.
const std::vector<ExpectedTable> &expectedTables() {
    // Built once, on the first call, and kept until the program ends, so references to its entries
    // stay valid.
    static const std::vector<ExpectedTable> tables{
        {"products",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, barcode TEXT, "
         "costPrice REAL NOT NULL DEFAULT 0, quantity REAL, isTax INTEGER DEFAULT 1, categoryId INTEGER NOT NULL, "
         "brandId INTEGER, isDisable INTEGER DEFAULT 0, image TEXT, createdAt TEXT, updatedAt TEXT, "
         "isOpenPrice INTEGER DEFAULT 0, isInsurance INTEGER DEFAULT 0, alertQuantity REAL DEFAULT 0, "
         "isService INTEGER DEFAULT 0, isTobacoTax INTEGER DEFAULT 0, tobacoTaxPercent REAL DEFAULT 0, "
         "minTobacoTaxAmount REAL DEFAULT 0, description TEXT"},
        {"units", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT"},
        {"categories", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, parentId INTEGER, "
                       "printerId INTEGER, isDisable INTEGER DEFAULT 0"},
        {"brands", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT"},
        {"variations", "_id INTEGER PRIMARY KEY AUTOINCREMENT, productId INTEGER NOT NULL, unitId INTEGER NOT NULL, "
                       "price REAL, unitSize REAL DEFAULT 1, isDisable INTEGER DEFAULT 0, isDefault INTEGER DEFAULT 0, "
                       "barcode TEXT, discounts TEXT"},
        {"settings",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, companyName TEXT NOT NULL, companyNameEn TEXT, address TEXT, "
         "phone TEXT, taxLable1 TEXT, taxLable2 TEXT, taxNumber1 TEXT, taxNumber2 TEXT, currencyId INTEGER NOT NULL, "
         "taxIncluded INTEGER, defaultTax INTEGER, logo TEXT, overselling INTEGER, invoiceSplit INTEGER DEFAULT 0, "
         "isTouchScreen INTEGER DEFAULT 1, autoPrint INTEGER DEFAULT 1, branchId INTEGER DEFAULT 1, branchName TEXT, "
         "storeId INTEGER DEFAULT 1, deviceId INTEGER, printLang INTEGER DEFAULT 1, autoSync INTEGER DEFAULT 0, "
         "autoPull INTEGER DEFAULT 0, call_invoice INTEGER DEFAULT 0, order_n_required INTEGER DEFAULT 0, "
         "resetDailyId24h INTEGER DEFAULT 1, customerPhoneRequired INTEGER DEFAULT 0, useZatca INTEGER DEFAULT 0, "
         "copyPrinterId INTEGER, copyShowHeader INTEGER DEFAULT 1, copyShowPrices INTEGER DEFAULT 1, "
         "copyShowTotalsWithQr INTEGER DEFAULT 1, amountDigit INTEGER DEFAULT 2, hideUnitInInvoice INTEGER DEFAULT 0, "
         "paymentTerminalEnabled INTEGER DEFAULT 0, paymentTerminalConnection TEXT DEFAULT 'network', "
         "paymentTerminalHost TEXT, paymentTerminalPort INTEGER DEFAULT 6100, paymentTerminalUsbPort TEXT"},
        {"currencies", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, symbol TEXT, "
                       "currPart TEXT"},
        {"taxes", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, percent REAL"},
        {"invoices",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, invoiceId TEXT NOT NULL, dailyInvoiceId INTEGER NOT NULL, "
         "customerId INTEGER NOT NULL, paymentMethodId INTEGER NOT NULL, userId INTEGER NOT NULL, "
         "currencyId INTEGER NOT NULL DEFAULT 1, invoiceDateTime TEXT NOT NULL, taxAmount REAL NOT NULL, "
         "taxPercent REAL NOT NULL, taxId INTEGER, taxIncluded INTEGER NOT NULL, PriceNoTax REAL NOT NULL, "
         "total REAL NOT NULL, invoiceDiscount REAL, invoiceDiscountType INTEGER DEFAULT 0, "
         "invoiceDiscountPercent REAL, productsDiscount REAL, paidAmount REAL, remainAmount REAL, cashAmount REAL, "
         "spanAmount REAL, printCount INTEGER DEFAULT 0, editCount INTEGER DEFAULT 0, invoiceNote TEXT, "
         "isSynced INTEGER DEFAULT 0, typeOfServiceId INTEGER DEFAULT 0, tableId INTEGER, priceGroupId INTEGER, "
         "customerName TEXT, customerTax TEXT, customerPhone TEXT, status INTEGER DEFAULT 1, isCall INTEGER DEFAULT 0, "
         "couponCode TEXT, couponCalcType INTEGER, couponValue REAL, couponNote TEXT, templateId INTEGER, "
         "syncError TEXT, visa_id INTEGER"},
        {"invoice_details",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, invoiceId INTEGER NOT NULL, productId INTEGER NOT NULL, "
         "variationId INTEGER NOT NULL, unitId INTEGER NOT NULL, unitSize REAL NOT NULL, price REAL NOT NULL, "
         "quantity REAL NOT NULL, costPrice REAL NOT NULL, discount REAL, discountType INTEGER DEFAULT 0, "
         "discountPercent REAL, taxId INTEGER, note TEXT, parentId INTEGER, subGroupId INTEGER"},
        {"refunds",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, dailyRefundId INTEGER NOT NULL, "
         "customerId INTEGER NOT NULL, paymentMethodId INTEGER NOT NULL, userId INTEGER NOT NULL, "
         "currencyId INTEGER NOT NULL DEFAULT 1, refundDateTime TEXT NOT NULL, taxAmount REAL NOT NULL, "
         "taxPercent REAL NOT NULL, taxId INTEGER, taxIncluded INTEGER NOT NULL, PriceNoTax REAL NOT NULL, "
         "total REAL NOT NULL, refundDiscount REAL, refundDiscountType INTEGER DEFAULT 0, "
         "refundDiscountPercent REAL, productsDiscount REAL, paidAmount REAL, remainAmount REAL, cashAmount REAL, "
         "spanAmount REAL, printCount INTEGER DEFAULT 0, editCount INTEGER DEFAULT 0, refundNote TEXT, "
         "isSynced INTEGER DEFAULT 0, typeOfServiceId INTEGER DEFAULT 0, tableId INTEGER, priceGroupId INTEGER, "
         "customerName TEXT, customerTax TEXT, customerPhone TEXT, status INTEGER DEFAULT 1, isCall INTEGER DEFAULT 0, "
         "couponCode TEXT, couponCalcType INTEGER, couponValue REAL, couponNote TEXT, "
         "InvoiceRefId INTEGER NOT NULL, syncError TEXT, visa_id INTEGER"},
        {"refund_details",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId INTEGER NOT NULL, productId INTEGER NOT NULL, "
         "variationId INTEGER NOT NULL, unitId INTEGER NOT NULL, unitSize REAL NOT NULL, price REAL NOT NULL, "
         "quantity REAL NOT NULL, costPrice REAL NOT NULL, discount REAL, discountType INTEGER DEFAULT 0, "
         "discountPercent REAL, taxId INTEGER, note TEXT, parentId INTEGER, subGroupId INTEGER"},
        {"receipts", "_id INTEGER PRIMARY KEY AUTOINCREMENT, receiptId TEXT NOT NULL, userId INTEGER NOT NULL, "
                     "customerId INTEGER NOT NULL, amount REAL NOT NULL, paymentMethodId INTEGER NOT NULL, "
                     "date TEXT NOT NULL, note TEXT, visa_id INTEGER, isSynced INTEGER DEFAULT 0, syncError TEXT"},
        {"visaType", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT"},
        {"printers", "_id INTEGER PRIMARY KEY AUTOINCREMENT, deviceName TEXT, address TEXT, vendorId TEXT, "
                     "productId TEXT, printerType TEXT NOT NULL DEFAULT 'network', status INTEGER NOT NULL DEFAULT 1, "
                     "isDefault INTEGER DEFAULT 0"},
        {"users", "_id INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT NOT NULL, lastname TEXT, "
                  "username TEXT NOT NULL, image TEXT, language TEXT DEFAULT 'ar', invoicesCount INTEGER DEFAULT 0, "
                  "refundCount INTEGER DEFAULT 0, sellPayment INTEGER DEFAULT 0, productLang INTEGER DEFAULT 0, "
                  "useDefaultPrice INTEGER DEFAULT 1"},
        {"customers", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, taxNumber TEXT, CR TEXT, "
                      "phone TEXT, address TEXT, deuLimit REAL DEFAULT 0.0, nationalAddress TEXT, "
                      "isDisable INTEGER DEFAULT 0, groupId INTEGER"},
        {"paymentMethods", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, en_name TEXT, "
                           "active INTEGER DEFAULT 1"},
        {"invoiceTypes", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, en_name TEXT, "
                         "active INTEGER DEFAULT 1"},
        {"pos_templates", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, "
                          "priceGroupId INTEGER, customerId INTEGER, paymentMethodId INTEGER, invoiceTypeId INTEGER, "
                          "status INTEGER DEFAULT 1"},
        {"tables", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, peopleCount INTEGER, hallId INTEGER, "
                   "active INTEGER DEFAULT 1"},
        {"halls", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, active INTEGER DEFAULT 1"},
        {"priceGroups", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, description TEXT, "
                        "isActive INTEGER, isDisable INTEGER DEFAULT 0"},
        {"priceGroupDetails", "_id INTEGER PRIMARY KEY AUTOINCREMENT, groupId INTEGER, price REAL, "
                              "variationId INTEGER, isDisable INTEGER DEFAULT 0"},
        {"customerGroups", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, nameEn TEXT, priceGroupId INTEGER, "
                           "isDisable INTEGER DEFAULT 0"},
        {"subGroups", "_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, nameEn TEXT, "
                      "isDisable INTEGER DEFAULT 0"},
        {"subGroupDetails", "_id INTEGER PRIMARY KEY AUTOINCREMENT, subGroupId INTEGER, price REAL, "
                            "variationId INTEGER, productId INTEGER, unitId INTEGER, quantity REAL, unitSize REAL, "
                            "isDisable INTEGER DEFAULT 0"},
        {"productSubGroups", "_id INTEGER PRIMARY KEY AUTOINCREMENT, subGroupId INTEGER, variaionId INTEGER, "
                             "productId INTEGER, isDisable INTEGER DEFAULT 0"},
        {"permissions",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, userID INTEGER NOT NULL, canEditInvoice INTEGER DEFAULT 1, "
         "canDeleteInvoice INTEGER DEFAULT 1, canEditProductPrice INTEGER DEFAULT 1, "
         "canDiscountProduct INTEGER DEFAULT 1, canDiscountInvoice INTEGER DEFAULT 1, "
         "canSellWithCredit INTEGER DEFAULT 1, canAddCustomer INTEGER DEFAULT 0, "
         "allowedDiscountPercent REAL DEFAULT 10.0, waiterUserOnly INTEGER DEFAULT 0, "
         "waiterCancelOrder INTEGER DEFAULT 1, waiterEditOrder INTEGER DEFAULT 1, waiterPrintInvoice INTEGER DEFAULT "
         "1, "
         "waiterCloseOrder INTEGER DEFAULT 1, waiterTransferOrdersBetweenTables INTEGER DEFAULT 0, "
         "waiterTransferItemsBetweenOrders INTEGER DEFAULT 0, waiterAddOnly INTEGER DEFAULT 0, "
         "waiterEditAfterCheckPrint INTEGER DEFAULT 1, waiterAutoPrintOnModify INTEGER DEFAULT 1, "
         "waiterManageOthersOrders INTEGER DEFAULT 1"},
        {"coupons", "_id INTEGER PRIMARY KEY AUTOINCREMENT, couponName TEXT NOT NULL, couponCode TEXT NOT NULL, "
                    "startDate TEXT, endDate TEXT, isActive INTEGER DEFAULT 1, discValue REAL, "
                    "calcType INTEGER DEFAULT 1, useCounts INTEGER DEFAULT 0, dailyUseCount INTEGER DEFAULT 0, "
                    "usedCounter INTEGER DEFAULT 0"},
        {"sync_logs", "_id INTEGER PRIMARY KEY AUTOINCREMENT, refNo TEXT, syncType TEXT NOT NULL, endpoint TEXT, "
                      "status TEXT NOT NULL, message TEXT, requestData TEXT, responseData TEXT, createdAt TEXT"},
        {"kitchen_print_queue",
         "_id INTEGER PRIMARY KEY AUTOINCREMENT, printerType TEXT NOT NULL, address TEXT, deviceName TEXT, "
         "vendorId TEXT, productId TEXT, payload BLOB NOT NULL, status TEXT NOT NULL, "
         "attempts INTEGER NOT NULL DEFAULT 0, lastError TEXT, createdAt TEXT NOT NULL"},
        {"fiscalYearDbs",
         "databaseName TEXT PRIMARY KEY, fiscalYearLabel TEXT NOT NULL, startFrom TEXT NOT NULL, endTo TEXT NOT NULL, "
         "transferInventory INTEGER DEFAULT 0, isServerCurrent INTEGER DEFAULT 0, isCurrentOnApp INTEGER DEFAULT 0, "
         "isDisable INTEGER DEFAULT 0",
         false},
        {"product_storing", "productId INTEGER PRIMARY KEY, cost REAL DEFAULT 0, quantity REAL DEFAULT 0", false},
        // Its key is the pair of its first two columns.
        {"upload_holds",
         "docTable TEXT NOT NULL PRIMARY KEY, refNo TEXT NOT NULL PRIMARY KEY, sentAt TEXT, refusedReason TEXT", false},
    };
    return tables;
}

// Returns a reference into the static list. An unknown name throws, so a misspelt table stops the
// test at once instead of passing as a table without columns.
const ExpectedTable &expectedTable(const std::string &name) {
    for (const auto &table : expectedTables())
        if (table.name == name)
            return table;
    throw std::invalid_argument("no table " + name);
}

namespace {

// Cuts "_id INTEGER PRIMARY KEY, name TEXT" into "_id INTEGER PRIMARY KEY" and "name TEXT". It
// knows nothing of brackets or quotes, so a type such as DECIMAL(10,2) would be torn apart.
std::vector<std::string> splitDeclarations(const std::string &declarations) {
    std::vector<std::string> parts;
    std::stringstream stream(declarations);
    std::string part;
    while (std::getline(stream, part, ',')) {
        // Drops the blank that follows each comma; otherwise a column name would begin with a
        // space and never match. A part made up of blanks only has no first character to find, and
        // substr would then throw.
        const auto first = part.find_first_not_of(' ');
        parts.push_back(part.substr(first));
    }
    return parts;
}

} // namespace

// Reads the first word as the name, the second as the type, and the rest as constraints in any
// order. For example, "costPrice REAL NOT NULL DEFAULT 0" gives the type REAL, notNull set and the
// default 0. Words it does not know, such as AUTOINCREMENT, are passed over.
std::vector<ColumnInfo> parseColumns(const std::string &declarations) {
    std::vector<ColumnInfo> columns;
    for (const std::string &declaration : splitDeclarations(declarations)) {
        std::istringstream words(declaration);
        ColumnInfo column;
        words >> column.name >> column.type;
        std::string word;
        while (words >> word) {
            if (word == "PRIMARY") {
                words >> word; // KEY
                // notNull is left alone here, since SQLite's table_info also reports the two
                // separately: a key column counts as not-null only if NOT NULL is written out.
                column.primaryKey = true;
            } else if (word == "NOT") {
                words >> word; // NULL
                column.notNull = true;
            } else if (word == "DEFAULT") {
                std::string value;
                // The value is kept as written, including quotes, so 'network' stays quoted.
                // SQLite reports text defaults in the same form, which keeps the two sides
                // comparable.
                words >> value;
                column.defaultValue = value;
            }
        }
        columns.push_back(column);
    }
    return columns;
}

// Returns what follows the column name: for name in units that is "TEXT NOT NULL". An unknown
// table throws inside expectedTable, an unknown column at the end of this function.
std::string columnDeclaration(const std::string &table, const std::string &column) {
    for (const std::string &declaration : splitDeclarations(expectedTable(table).declarations))
        if (declaration.substr(0, declaration.find(' ')) == column)
            return declaration.substr(declaration.find(' ') + 1);
    throw std::invalid_argument("no column " + table + "." + column);
}

std::vector<ColumnInfo> tableInfo(SqliteConnection &db, const std::string &table) {
    std::vector<ColumnInfo> columns;
    for (const Json &row : db.query("PRAGMA table_info(" + table + ")")) {
        ColumnInfo column;
        column.name = row["name"].get<std::string>();
        column.type = row["type"].get<std::string>();
        column.notNull = row["notnull"].get<int>() != 0;
        // A null here means the column has no default, so the field is left unset. A declared
        // default arrives as text, even for a number.
        if (!row["dflt_value"].is_null())
            column.defaultValue = row["dflt_value"].get<std::string>();
        // SQLite gives the position within the key, counted from 1, and 0 for other columns. In a
        // two-column key the second column reports 2, so testing for 1 would miss it.
        column.primaryKey = row["pk"].get<int>() != 0;
        columns.push_back(column);
    }
    return columns;
}

// The order is that of the table itself, and columns added later by ALTER TABLE come last.
std::vector<std::string> columnNamesOf(SqliteConnection &db, const std::string &table) {
    std::vector<std::string> names;
    for (const auto &column : tableInfo(db, table))
        names.push_back(column.name);
    return names;
}

// SQLite creates sqlite_sequence by itself once a table uses AUTOINCREMENT, so it is left out of
// the comparison. The set makes the result independent of the order of creation.
std::set<std::string> tableNames(SqliteConnection &db) {
    std::set<std::string> names;
    for (const Json &row : db.query("SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence'"))
        names.insert(row["name"].get<std::string>());
    return names;
}

std::set<std::string> indexNames(SqliteConnection &db) {
    std::set<std::string> names;
    // Indexes that SQLite makes for a key or a UNIQUE constraint have no SQL text. Requiring it
    // leaves those created with CREATE INDEX, and drops, for instance, the one behind the text key
    // of fiscalYearDbs.
    for (const Json &row : db.query("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"))
        names.insert(row["name"].get<std::string>());
    return names;
}

// One line per schema object, with its SQL as stored, sorted by type and name, so two dumps can be
// compared directly to see whether anything changed. Unlike tableNames and indexNames, it leaves
// nothing out.
std::vector<std::string> schemaDump(SqliteConnection &db) {
    std::vector<std::string> dump;
    for (const Json &row : db.query("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))
        dump.push_back(row["type"].get<std::string>() + " " + row["name"].get<std::string>() + " " +
                       (row["sql"].is_null() ? std::string() : row["sql"].get<std::string>()));
    return dump;
}

// Meant for queries that select one integer column, such as a count. Only the first row is used,
// and at(0) throws when there is none.
std::int64_t scalar(SqliteConnection &db, const std::string &sql) {
    const auto rows = db.query(sql);
    return rows.at(0).begin()->get<std::int64_t>();
}

void insertRow(SqliteConnection &db, const std::string &table, const Json &row) {
    RowWriter::forRow(db, table, row, RowWriter::Conflict::Abort).write(row);
}

namespace {

// The columns every release had from the start.
const std::map<std::string, std::vector<std::string>> &baselineColumns() {
    // Only the names are listed; the definitions come from expectedTables, so each name must exist
    // there too. A column that a later step adds must not appear here, because SQLite refuses to
    // add a column that a table already has. That is why categories, for one, lacks isDisable,
    // which arrives with version 13.
    static const std::map<std::string, std::vector<std::string>> columns{
        {"products", {"_id",           "name",      "nameEn",      "barcode",          "costPrice",
                      "quantity",      "isTax",     "categoryId",  "brandId",          "isDisable",
                      "image",         "createdAt", "updatedAt",   "isOpenPrice",      "isInsurance",
                      "alertQuantity", "isService", "isTobacoTax", "tobacoTaxPercent", "minTobacoTaxAmount",
                      "description"}},
        {"units", {"_id", "name", "nameEn"}},
        {"categories", {"_id", "name", "nameEn", "parentId", "printerId"}},
        {"brands", {"_id", "name", "nameEn"}},
        {"variations", {"_id", "productId", "unitId", "price", "unitSize", "isDisable", "isDefault", "barcode"}},
        {"settings",
         {"_id", "companyName", "companyNameEn", "address", "phone", "taxLable1", "taxLable2", "taxNumber1",
          "taxNumber2", "currencyId", "taxIncluded", "defaultTax", "logo", "overselling", "invoiceSplit",
          "isTouchScreen", "branchId", "storeId", "deviceId"}},
        {"currencies", {"_id", "name", "nameEn", "symbol", "currPart"}},
        {"taxes", {"_id", "name", "percent"}},
        {"invoices",
         {"_id",
          "invoiceId",
          "dailyInvoiceId",
          "customerId",
          "paymentMethodId",
          "userId",
          "currencyId",
          "invoiceDateTime",
          "taxAmount",
          "taxPercent",
          "taxId",
          "taxIncluded",
          "PriceNoTax",
          "total",
          "invoiceDiscount",
          "productsDiscount",
          "paidAmount",
          "remainAmount",
          "cashAmount",
          "spanAmount",
          "printCount",
          "editCount",
          "invoiceNote",
          "isSynced",
          "typeOfServiceId"}},
        {"invoice_details",
         {"_id", "invoiceId", "productId", "variationId", "unitId", "unitSize", "price", "quantity", "costPrice",
          "discount", "taxId", "note"}},
        {"printers", {"_id", "deviceName", "address", "vendorId", "productId", "printerType", "status", "isDefault"}},
        {"users", {"_id", "firstname", "lastname", "username", "image", "language", "invoicesCount", "productLang"}},
        {"customers",
         {"_id", "name", "taxNumber", "CR", "phone", "address", "deuLimit", "nationalAddress", "isDisable"}},
        {"paymentMethods", {"_id", "name", "en_name", "active"}},
    };
    return columns;
}

// Joins names and looked-up definitions: units with _id and name becomes "CREATE TABLE units (_id
// INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL)". The renamed map goes from the current
// name to the name to write.
std::string createTableSql(const std::string &table, const std::vector<std::string> &columns,
                           const std::map<std::string, std::string> &renamed = {}) {
    std::string sql = "CREATE TABLE " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto rename = renamed.find(columns[i]);
        const std::string name = rename == renamed.end() ? columns[i] : rename->second;
        // The definition is looked up under the current name even when another one is written,
        // since the expected schema knows only the current one.
        sql += (i ? ", " : "") + name + " " + columnDeclaration(table, columns[i]);
    }
    return sql + ")";
}

// Keeps the declared order of the remaining columns. A name in left that the table does not have
// is ignored without an error, so a misspelt exclusion would leave the column in.
std::vector<std::string> allColumnsExcept(const std::string &table, const std::set<std::string> &left) {
    std::vector<std::string> names;
    for (const auto &column : parseColumns(expectedTable(table).declarations))
        if (!left.contains(column.name))
            names.push_back(column.name);
    return names;
}

// Creates a table in its expected form, less the columns that a later version brings; those must
// be left out here for the later add to succeed.
void createFull(SqliteConnection &db, const std::string &table, const std::set<std::string> &without = {}) {
    db.exec(createTableSql(table, allColumnsExcept(table, without)));
}

// SQLite appends each new column at the end of the table. It accepts a NOT NULL column this way
// only with a non-null default, and no key column at all, so only columns whose definitions meet
// that can be passed.
void add(SqliteConnection &db, const std::string &table, std::initializer_list<const char *> columns) {
    for (const char *column : columns)
        db.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + columnDeclaration(table, column));
}

} // namespace

// Writes a database as it stood at the given version: the baseline first, then each addition up to
// that version. The path should lead to a new or empty database, because CREATE TABLE fails on a
// table that exists. The options vary details of the refunds and receipts tables.
void buildOldDatabase(const std::filesystem::path &path, int version, const OldDatabaseOptions &options) {
    SqliteConnection db(path);
    // All steps share one transaction, so if one of them throws, the COMMIT is not reached and no
    // half-built schema is stored.
    db.exec("BEGIN");
    // The map hands out the tables by name and not by dependency, which works because no
    // declaration refers to another table.
    for (const auto &[table, columns] : baselineColumns())
        db.exec(createTableSql(table, columns));

    // What each version added, as the schema history lists it.
    const auto at = [version](int step) { return version >= step; };
    if (at(9)) {
        createFull(db, "invoiceTypes");
        createFull(db, "halls");
        createFull(db, "tables");
        add(db, "invoices", {"tableId"});
        // The only row of data written here; the other tables start out empty.
        db.exec("INSERT INTO halls (name, nameEn) VALUES ('صالة 1', 'Hall 1')");
    }
    if (at(10))
        add(db, "settings", {"autoPrint"});
    if (at(11)) {
        add(db, "users", {"useDefaultPrice"});
        add(db, "customers", {"groupId"});
        createFull(db, "priceGroups");
        createFull(db, "priceGroupDetails");
        createFull(db, "customerGroups");
    }
    if (at(12))
        add(db, "invoices", {"priceGroupId"});
    if (at(13)) {
        // Both tables come from the baseline, so even the lowest versions have them, without these
        // columns.
        add(db, "categories", {"isDisable"});
        add(db, "settings", {"printLang"});
    }
    if (at(14)) {
        add(db, "invoice_details", {"parentId"});
        createFull(db, "subGroups");
        createFull(db, "subGroupDetails");
        createFull(db, "productSubGroups");
    }
    if (at(15))
        add(db, "invoice_details", {"subGroupId"});
    if (at(16))
        add(db, "invoices", {"customerName", "customerTax", "customerPhone"});
    if (at(17))
        add(db, "invoices", {"status"});
    if (at(18))
        add(db, "invoices", {"isCall"});
    if (at(19)) {
        add(db, "invoices", {"invoiceDiscountType"});
        add(db, "invoice_details", {"discountType"});
    }
    if (at(20)) {
        add(db, "invoices", {"invoiceDiscountPercent"});
        add(db, "invoice_details", {"discountPercent"});
    }
    // canAddCustomer belongs to version 42, which adds it to this table further down.
    if (at(21))
        createFull(db, "permissions", {"canAddCustomer"});
    if (at(23))
        createFull(db, "coupons");
    if (at(24))
        add(db, "invoices", {"couponCode", "couponCalcType", "couponValue", "couponNote"});
    // From this version on, SQLite itself rejects a second invoice with the same number.
    if (at(25))
        db.exec("CREATE UNIQUE INDEX idx_invoices_invoiceId ON invoices(invoiceId)");
    if (at(27)) {
        // Left out because versions 32 and 52 add these two columns to refunds.
        auto columns = allColumnsExcept("refunds", {"syncError", "visa_id"});
        std::map<std::string, std::string> renamed;
        // With the first option alone, the column is written as sourceSaleDbId and keeps the
        // definition INTEGER NOT NULL. Asking for both columns cancels the rename, so that
        // InvoiceRefId is still there beside the extra one.
        if (options.refundsSourceSaleDbId && !options.refundsBothSourceColumns)
            renamed["InvoiceRefId"] = "sourceSaleDbId";
        std::string sql = createTableSql("refunds", columns, renamed);
        // The text ends with the closing bracket, so inserting at size minus 1 puts the extra
        // column just before it. Unlike InvoiceRefId, this column may be null.
        if (options.refundsBothSourceColumns)
            sql.insert(sql.size() - 1, ", sourceSaleDbId INTEGER");
        db.exec(sql);
        db.exec("CREATE UNIQUE INDEX idx_refunds_refundId ON refunds(refundId)");
        // The lines table is complete from its first version, and no later step touches it.
        createFull(db, "refund_details");
    }
    if (at(29))
        add(db, "settings", {"autoSync"});
    if (at(30)) {
        createFull(db, "pos_templates");
        add(db, "invoices", {"templateId"});
    }
    if (at(31))
        add(db, "settings", {"branchName"});
    // Safe to alter refunds here, since any version that reaches 32 has already created it at 27.
    if (at(32)) {
        add(db, "invoices", {"syncError"});
        add(db, "refunds", {"syncError"});
    }
    if (at(33))
        add(db, "settings", {"call_invoice"});
    if (at(34))
        add(db, "variations", {"discounts"});
    if (at(35))
        createFull(db, "sync_logs");
    if (at(36))
        add(db, "settings", {"order_n_required"});
    // visa_id is held back for version 39. The option also holds back syncError, which gives a
    // version 37 database whose receipts table lacks it.
    if (at(37)) {
        if (options.receiptsWithoutSyncError)
            createFull(db, "receipts", {"visa_id", "syncError"});
        else
            createFull(db, "receipts", {"visa_id"});
        db.exec("CREATE UNIQUE INDEX idx_receipts_receiptId ON receipts(receiptId)");
    }
    // Needs the option as well as the version: without the option the column was created at 37,
    // and adding it twice would fail. From 38 on, both routes lead to the same columns in the same
    // order.
    if (at(38) && options.receiptsWithoutSyncError)
        add(db, "receipts", {"syncError"});
    // The receipts table from 37 gets its card type column here, together with the table of card
    // types.
    if (at(39)) {
        add(db, "receipts", {"visa_id"});
        createFull(db, "visaType");
    }
    if (at(41))
        add(db, "settings", {"resetDailyId24h"});
    // Completes the permissions table, which was created at 21 without this column.
    if (at(42)) {
        add(db, "settings", {"customerPhoneRequired", "useZatca"});
        add(db, "permissions", {"canAddCustomer"});
    }
    if (at(43))
        add(db, "settings", {"autoPull"});
    if (at(44))
        add(db, "settings", {"copyPrinterId", "copyShowHeader", "copyShowPrices", "copyShowTotalsWithQr"});
    if (at(45))
        add(db, "settings", {"amountDigit"});
    if (at(46))
        add(db, "settings", {"hideUnitInInvoice"});
    if (at(47))
        createFull(db, "fiscalYearDbs");
    if (at(49))
        add(db, "users", {"refundCount", "sellPayment"});
    if (at(51))
        createFull(db, "kitchen_print_queue");
    // Both sales tables get the column that receipts has had since 39.
    if (at(52)) {
        add(db, "invoices", {"visa_id"});
        add(db, "refunds", {"visa_id"});
    }
    if (at(53))
        add(db, "settings",
            {"paymentTerminalEnabled", "paymentTerminalConnection", "paymentTerminalHost", "paymentTerminalPort",
             "paymentTerminalUsbPort"});
    if (at(54))
        createFull(db, "product_storing");
    // Written out by hand because the expected entry marks two columns as PRIMARY KEY, which suits
    // the comparison with tableInfo but is not valid in a CREATE TABLE statement; a key over a
    // pair has to be declared for the table. refusedReason, which the expected schema lists, is
    // not part of the table at this version.
    if (at(55))
        db.exec("CREATE TABLE upload_holds (docTable TEXT NOT NULL, refNo TEXT NOT NULL, sentAt TEXT, "
                "PRIMARY KEY (docTable, refNo))");
    // Set last and still inside the transaction, so the version number is stored together with the
    // tables it describes.
    db.setUserVersion(version);
    db.exec("COMMIT");
}

} // namespace tallyra::test

/*
 * Holds the SQL that builds a new database and the list of indexes that can be added to an
 * existing one. createSchema runs createStatements in list order and then creates one index per
 * entry of linkIndexes. For an existing file, missingLinkIndexes compares the same list with what
 * the file has, and createMissingLinkIndexes adds what is lacking; neither adds tables or columns.
 * No table declares a foreign key, so a link between rows is a plain number that SQLite does not
 * check, and deleting a row leaves the rows that point to it.
 */
#include "DB/schema.h"

#include "DB/sqlite/sqlite_connection.h"

#include <algorithm>

namespace tallyra::schema {

namespace {

// A DEFAULT applies when an INSERT leaves the column out, not when it binds NULL, as RowWriter
// does for an absent key. With INSERT OR REPLACE, a NULL for costPrice still becomes 0, because
// the column is NOT NULL and has a default; isTax would stay NULL, and a NULL name makes the
// insert fail. The same rule holds for the tables below.
constexpr std::string_view createProducts = R"(CREATE TABLE products (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    barcode TEXT,
    costPrice REAL NOT NULL DEFAULT 0,
    quantity REAL,
    isTax INTEGER DEFAULT 1,
    categoryId INTEGER NOT NULL,
    brandId INTEGER,
    isDisable INTEGER DEFAULT 0,
    image TEXT,
    createdAt TEXT,
    updatedAt TEXT,
    isOpenPrice INTEGER DEFAULT 0,
    isInsurance INTEGER DEFAULT 0,
    alertQuantity REAL DEFAULT 0,
    isService INTEGER DEFAULT 0,
    isTobacoTax INTEGER DEFAULT 0,
    tobacoTaxPercent REAL DEFAULT 0,
    minTobacoTaxAmount REAL DEFAULT 0,
    description TEXT
))";

// AUTOINCREMENT, here and in the other tables that use it, keeps the id of a deleted row from
// being given out again, so an old link cannot end up at a new row.
constexpr std::string_view createUnits = R"(CREATE TABLE units (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT
))";

constexpr std::string_view createCategories = R"(CREATE TABLE categories (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    parentId INTEGER,
    printerId INTEGER,
    isDisable INTEGER DEFAULT 0
))";

constexpr std::string_view createBrands = R"(CREATE TABLE brands (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT
))";

// Only _id is unique: the table accepts two rows with the same product and unit, or with the same
// barcode.
constexpr std::string_view createVariations = R"(CREATE TABLE variations (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    productId INTEGER NOT NULL,
    unitId INTEGER NOT NULL,
    price REAL,
    unitSize REAL DEFAULT 1,
    isDisable INTEGER DEFAULT 0,
    isDefault INTEGER DEFAULT 0,
    barcode TEXT,
    discounts TEXT
))";

// companyName and currencyId have no default and must be given on insert. Nothing limits the table
// to one row. Column names are matched by their exact text when a row map is written, so spellings
// such as taxLable1 and call_invoice have to stay as they are on both sides.
constexpr std::string_view createSettings = R"(CREATE TABLE settings (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    companyName TEXT NOT NULL,
    companyNameEn TEXT,
    address TEXT,
    phone TEXT,
    taxLable1 TEXT,
    taxLable2 TEXT,
    taxNumber1 TEXT,
    taxNumber2 TEXT,
    currencyId INTEGER NOT NULL,
    taxIncluded INTEGER,
    defaultTax INTEGER,
    logo TEXT,
    overselling INTEGER,
    invoiceSplit INTEGER DEFAULT 0,
    isTouchScreen INTEGER DEFAULT 1,
    autoPrint INTEGER DEFAULT 1,
    branchId INTEGER DEFAULT 1,
    branchName TEXT,
    storeId INTEGER DEFAULT 1,
    deviceId INTEGER,
    printLang INTEGER DEFAULT 1,
    autoSync INTEGER DEFAULT 0,
    autoPull INTEGER DEFAULT 0,
    call_invoice INTEGER DEFAULT 0,
    order_n_required INTEGER DEFAULT 0,
    resetDailyId24h INTEGER DEFAULT 1,
    customerPhoneRequired INTEGER DEFAULT 0,
    useZatca INTEGER DEFAULT 0,
    copyPrinterId INTEGER,
    copyShowHeader INTEGER DEFAULT 1,
    copyShowPrices INTEGER DEFAULT 1,
    copyShowTotalsWithQr INTEGER DEFAULT 1,
    amountDigit INTEGER DEFAULT 2,
    hideUnitInInvoice INTEGER DEFAULT 0,
    paymentTerminalEnabled INTEGER DEFAULT 0,
    paymentTerminalConnection TEXT DEFAULT 'network',
    paymentTerminalHost TEXT,
    paymentTerminalPort INTEGER DEFAULT 6100,
    paymentTerminalUsbPort TEXT
))";

// No currency is seeded, so the default currencyId of 1 in invoices and refunds points to a row
// only once this table has been filled.
constexpr std::string_view createCurrencies = R"(CREATE TABLE currencies (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    symbol TEXT,
    currPart TEXT
))";

constexpr std::string_view createTaxes = R"(CREATE TABLE taxes (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    percent REAL
))";

// _id is the key that invoice_details refers to, while invoiceId is the document number as text.
// The row stores taxPercent and taxAmount itself beside taxId, so a later change in taxes leaves
// the figures of a stored invoice alone. The sales report reads only rows with status 1, which is
// the default when the column is left out.
constexpr std::string_view createInvoices = R"(CREATE TABLE invoices (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoiceId TEXT NOT NULL,
    dailyInvoiceId INTEGER NOT NULL,
    customerId INTEGER NOT NULL,
    paymentMethodId INTEGER NOT NULL,
    userId INTEGER NOT NULL,
    currencyId INTEGER NOT NULL DEFAULT 1,
    invoiceDateTime TEXT NOT NULL,
    taxAmount REAL NOT NULL,
    taxPercent REAL NOT NULL,
    taxId INTEGER,
    taxIncluded INTEGER NOT NULL,
    PriceNoTax REAL NOT NULL,
    total REAL NOT NULL,
    invoiceDiscount REAL,
    invoiceDiscountType INTEGER DEFAULT 0,
    invoiceDiscountPercent REAL,
    productsDiscount REAL,
    paidAmount REAL,
    remainAmount REAL,
    cashAmount REAL,
    spanAmount REAL,
    printCount INTEGER DEFAULT 0,
    editCount INTEGER DEFAULT 0,
    invoiceNote TEXT,
    isSynced INTEGER DEFAULT 0,
    typeOfServiceId INTEGER DEFAULT 0,
    tableId INTEGER,
    priceGroupId INTEGER,
    customerName TEXT,
    customerTax TEXT,
    customerPhone TEXT,
    status INTEGER DEFAULT 1,
    isCall INTEGER DEFAULT 0,
    couponCode TEXT,
    couponCalcType INTEGER,
    couponValue REAL,
    couponNote TEXT,
    templateId INTEGER,
    syncError TEXT,
    visa_id INTEGER
))";

// Makes a second invoice with the same number a conflict. Under INSERT OR REPLACE that conflict
// deletes the older row and the new one gets another _id, which would leave the old lines without
// an invoice; a plain INSERT fails instead.
constexpr std::string_view createInvoicesIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_invoices_invoiceId ON invoices(invoiceId);";

// invoiceId holds invoices._id, not the text number. Price, costPrice and unitSize are stored with
// the line, so later changes to the product do not alter it.
constexpr std::string_view createInvoiceDetails = R"(CREATE TABLE invoice_details (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoiceId INTEGER NOT NULL,
    productId INTEGER NOT NULL,
    variationId INTEGER NOT NULL,
    unitId INTEGER NOT NULL,
    unitSize REAL NOT NULL,
    price REAL NOT NULL,
    quantity REAL NOT NULL,
    costPrice REAL NOT NULL,
    discount REAL,
    discountType INTEGER DEFAULT 0,
    discountPercent REAL,
    taxId INTEGER,
    note TEXT,
    parentId INTEGER,
    subGroupId INTEGER
))";

// Mirrors invoices column for column under refund names, except that it has InvoiceRefId and no
// templateId. InvoiceRefId is NOT NULL without a default, so a refund cannot be stored without it.
// No index makes it unique, so the table itself does not limit how many refunds share one value.
constexpr std::string_view createRefunds = R"(CREATE TABLE refunds (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    refundId TEXT NOT NULL,
    dailyRefundId INTEGER NOT NULL,
    customerId INTEGER NOT NULL,
    paymentMethodId INTEGER NOT NULL,
    userId INTEGER NOT NULL,
    currencyId INTEGER NOT NULL DEFAULT 1,
    refundDateTime TEXT NOT NULL,
    taxAmount REAL NOT NULL,
    taxPercent REAL NOT NULL,
    taxId INTEGER,
    taxIncluded INTEGER NOT NULL,
    PriceNoTax REAL NOT NULL,
    total REAL NOT NULL,
    refundDiscount REAL,
    refundDiscountType INTEGER DEFAULT 0,
    refundDiscountPercent REAL,
    productsDiscount REAL,
    paidAmount REAL,
    remainAmount REAL,
    cashAmount REAL,
    spanAmount REAL,
    printCount INTEGER DEFAULT 0,
    editCount INTEGER DEFAULT 0,
    refundNote TEXT,
    isSynced INTEGER DEFAULT 0,
    typeOfServiceId INTEGER DEFAULT 0,
    tableId INTEGER,
    priceGroupId INTEGER,
    customerName TEXT,
    customerTax TEXT,
    customerPhone TEXT,
    status INTEGER DEFAULT 1,
    isCall INTEGER DEFAULT 0,
    couponCode TEXT,
    couponCalcType INTEGER,
    couponValue REAL,
    couponNote TEXT,
    InvoiceRefId INTEGER NOT NULL,
    syncError TEXT,
    visa_id INTEGER
))";

// Same rule as for invoices: a repeated refund number is a conflict, an error under a plain INSERT
// and the loss of the older row under INSERT OR REPLACE.
constexpr std::string_view createRefundsIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_refunds_refundId ON refunds(refundId);";

// Has the same columns as invoice_details apart from the owner, which here is refunds._id. A
// column added to one of them is usually needed in the other.
constexpr std::string_view createRefundDetails = R"(CREATE TABLE refund_details (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    refundId INTEGER NOT NULL,
    productId INTEGER NOT NULL,
    variationId INTEGER NOT NULL,
    unitId INTEGER NOT NULL,
    unitSize REAL NOT NULL,
    price REAL NOT NULL,
    quantity REAL NOT NULL,
    costPrice REAL NOT NULL,
    discount REAL,
    discountType INTEGER DEFAULT 0,
    discountPercent REAL,
    taxId INTEGER,
    note TEXT,
    parentId INTEGER,
    subGroupId INTEGER
))";

// A receipt is a single row without a lines table. The amount, customer, user, payment method and
// date must all be given, as none of them has a default.
constexpr std::string_view createReceipts = R"(CREATE TABLE receipts (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    receiptId TEXT NOT NULL,
    userId INTEGER NOT NULL,
    customerId INTEGER NOT NULL,
    amount REAL NOT NULL,
    paymentMethodId INTEGER NOT NULL,
    date TEXT NOT NULL,
    note TEXT,
    visa_id INTEGER,
    isSynced INTEGER DEFAULT 0,
    syncError TEXT
))";

constexpr std::string_view createReceiptsIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_receipts_receiptId ON receipts(receiptId);";

constexpr std::string_view createVisaType = R"(CREATE TABLE visaType (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT
))";

// vendorId and productId are text, which keeps leading zeros: "0042" stays as it is, where an
// INTEGER column would store 42. This productId is not the row number of a product, unlike the
// column of that name in variations.
constexpr std::string_view createPrinters = R"(CREATE TABLE printers (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    deviceName TEXT,
    address TEXT,
    vendorId TEXT,
    productId TEXT,
    printerType TEXT NOT NULL DEFAULT 'network',
    status INTEGER NOT NULL DEFAULT 1,
    isDefault INTEGER DEFAULT 0
))";

// username is required but not unique, so a lookup by it may find several rows.
constexpr std::string_view createUsers = R"(CREATE TABLE users (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    firstname TEXT NOT NULL,
    lastname TEXT,
    username TEXT NOT NULL,
    image TEXT,
    language TEXT DEFAULT 'ar',
    invoicesCount INTEGER DEFAULT 0,
    refundCount INTEGER DEFAULT 0,
    sellPayment INTEGER DEFAULT 0,
    productLang INTEGER DEFAULT 0,
    useDefaultPrice INTEGER DEFAULT 1
))";

constexpr std::string_view createCustomers = R"(CREATE TABLE customers (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    taxNumber TEXT,
    CR TEXT,
    phone TEXT,
    address TEXT,
    deuLimit REAL DEFAULT 0.0,
    nationalAddress TEXT,
    isDisable INTEGER DEFAULT 0,
    groupId INTEGER
))";

// The fixed _id makes this customer row 1 in each new database. AUTOINCREMENT takes explicit ids
// into account, so the next customer inserted without an id gets 2.
constexpr std::string_view seedCashCustomer = "INSERT INTO customers (_id,name)values(1,'عميل نقدي')";

// The second name is en_name here and in invoiceTypes, but nameEn in units, brands and others; a
// row map must use the key of its own table.
constexpr std::string_view createPaymentMethods = R"(CREATE TABLE paymentMethods (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    en_name TEXT,
    active INTEGER DEFAULT 1
))";

constexpr std::string_view createInvoiceTypes = R"(CREATE TABLE invoiceTypes (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    en_name TEXT,
    active INTEGER DEFAULT 1
))";

constexpr std::string_view createPosTemplates = R"(CREATE TABLE pos_templates (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    priceGroupId INTEGER,
    customerId INTEGER,
    paymentMethodId INTEGER,
    invoiceTypeId INTEGER,
    status INTEGER DEFAULT 1
))";

constexpr std::string_view createTables = R"(CREATE TABLE tables (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    peopleCount INTEGER,
    hallId INTEGER,
    active INTEGER DEFAULT 1
))";

constexpr std::string_view createHalls = R"(CREATE TABLE halls (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    active INTEGER DEFAULT 1
))";

// isActive has no default: a row inserted without it holds NULL, which matches neither isActive =
// 1 nor isActive = 0.
constexpr std::string_view createPriceGroups = R"(CREATE TABLE priceGroups (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    description TEXT,
    isActive INTEGER,
    isDisable INTEGER DEFAULT 0
))";

// Nothing makes the pair of groupId and variationId unique, so the table can hold several prices
// for the same pair. Each of the two columns has its own entry in linkIndexes.
constexpr std::string_view createPriceGroupDetails = R"(CREATE TABLE priceGroupDetails (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    groupId INTEGER,
    price REAL,
    variationId INTEGER,
    isDisable INTEGER DEFAULT 0
))";

constexpr std::string_view createCustomerGroups = R"(CREATE TABLE customerGroups (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    nameEn TEXT,
    priceGroupId INTEGER,
    isDisable INTEGER DEFAULT 0
))";

constexpr std::string_view createSubGroups = R"(CREATE TABLE subGroups (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    nameEn TEXT,
    isDisable INTEGER DEFAULT 0
))";

constexpr std::string_view createSubGroupDetails = R"(CREATE TABLE subGroupDetails (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    subGroupId INTEGER,
    price REAL,
    variationId INTEGER,
    productId INTEGER,
    unitId INTEGER,
    quantity REAL,
    unitSize REAL,
    isDisable INTEGER DEFAULT 0
))";

// The spelling variaionId is repeated in linkIndexes. Changed here alone, createSchema would fail
// on the index for an unknown column, and missingLinkIndexes would skip that index without a word.
constexpr std::string_view createProductSubGroups = R"(CREATE TABLE productSubGroups (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    subGroupId INTEGER,
    variaionId INTEGER,
    productId INTEGER,
    isDisable INTEGER DEFAULT 0
))";

// The defaults are mixed: canAddCustomer, waiterUserOnly, the two transfer flags and waiterAddOnly
// start at 0, the other flags at 1, and the allowed discount at 10 percent. The key is userID with
// a capital D; SQLite ignores case in column names, but a lookup in a Json row does not.
constexpr std::string_view createPermissions = R"(CREATE TABLE permissions (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    userID INTEGER NOT NULL,
    canEditInvoice INTEGER DEFAULT 1,
    canDeleteInvoice INTEGER DEFAULT 1,
    canEditProductPrice INTEGER DEFAULT 1,
    canDiscountProduct INTEGER DEFAULT 1,
    canDiscountInvoice INTEGER DEFAULT 1,
    canSellWithCredit INTEGER DEFAULT 1,
    canAddCustomer INTEGER DEFAULT 0,
    allowedDiscountPercent REAL DEFAULT 10.0,
    waiterUserOnly INTEGER DEFAULT 0,
    waiterCancelOrder INTEGER DEFAULT 1,
    waiterEditOrder INTEGER DEFAULT 1,
    waiterPrintInvoice INTEGER DEFAULT 1,
    waiterCloseOrder INTEGER DEFAULT 1,
    waiterTransferOrdersBetweenTables INTEGER DEFAULT 0,
    waiterTransferItemsBetweenOrders INTEGER DEFAULT 0,
    waiterAddOnly INTEGER DEFAULT 0,
    waiterEditAfterCheckPrint INTEGER DEFAULT 1,
    waiterAutoPrintOnModify INTEGER DEFAULT 1,
    waiterManageOthersOrders INTEGER DEFAULT 1
))";

// couponCode is required but not unique. The dates are plain text, so comparing them in SQL gives
// the right order only if they are all written in one sortable form.
constexpr std::string_view createCoupons = R"(CREATE TABLE coupons (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    couponName TEXT NOT NULL,
    couponCode TEXT NOT NULL,
    startDate TEXT,
    endDate TEXT,
    isActive INTEGER DEFAULT 1,
    discValue REAL,
    calcType INTEGER DEFAULT 1,
    useCounts INTEGER DEFAULT 0,
    dailyUseCount INTEGER DEFAULT 0,
    usedCounter INTEGER DEFAULT 0
))";

constexpr std::string_view createSyncLogs = R"(CREATE TABLE sync_logs (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    refNo TEXT,
    syncType TEXT NOT NULL,
    endpoint TEXT,
    status TEXT NOT NULL,
    message TEXT,
    requestData TEXT,
    responseData TEXT,
    createdAt TEXT
))";

// Unlike the other tables here, this one is created with IF NOT EXISTS, so the statement can also
// be run on a file that already has it. A job carries the printer's fields itself instead of a
// printers row id, so a later change to the printer does not alter jobs already queued.
constexpr std::string_view createKitchenPrintQueue = R"(CREATE TABLE IF NOT EXISTS kitchen_print_queue (
    _id INTEGER PRIMARY KEY AUTOINCREMENT,
    printerType TEXT NOT NULL,
    address TEXT,
    deviceName TEXT,
    vendorId TEXT,
    productId TEXT,
    payload BLOB NOT NULL,
    status TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    lastError TEXT,
    createdAt TEXT NOT NULL
))";

// The database name is the key, so writing the same name again with INSERT OR REPLACE replaces
// that row. Nothing here stops several rows from having isCurrentOnApp set.
constexpr std::string_view createFiscalYearDbs = R"(CREATE TABLE fiscalYearDbs (
    databaseName TEXT PRIMARY KEY,
    fiscalYearLabel TEXT NOT NULL,
    startFrom TEXT NOT NULL,
    endTo TEXT NOT NULL,
    transferInventory INTEGER DEFAULT 0,
    isServerCurrent INTEGER DEFAULT 0,
    isCurrentOnApp INTEGER DEFAULT 0,
    isDisable INTEGER DEFAULT 0
))";

// productId is the row id itself, so there is at most one stock row per product. It has to be
// given: SQLite fills a missing or NULL INTEGER PRIMARY KEY with a number of its own choosing,
// which would not be the intended product.
constexpr std::string_view createProductStoring = R"(CREATE TABLE product_storing (
    productId INTEGER PRIMARY KEY,
    cost REAL DEFAULT 0,
    quantity REAL DEFAULT 0
))";

// The documents an upload sent whose fate no answer has told yet: such a document may be on the server, so it is no
// longer changed or deleted here. `refusedReason`: an answer lost, the server refused a later copy by name for this
// reason, which says nothing of the copy it may hold.
constexpr std::string_view createUploadHolds = R"(CREATE TABLE upload_holds (
    docTable TEXT NOT NULL,
    refNo TEXT NOT NULL,
    sentAt TEXT,
    refusedReason TEXT,
    PRIMARY KEY (docTable, refNo)
))";

// The three payment methods are inserted without an _id, so in a new table they get 1, 2 and 3 in
// the order createStatements runs them. Reordering them or putting another one in front changes
// those ids.
constexpr std::string_view seedCash = "INSERT INTO  paymentMethods (name,en_name) VALUES('نقد','CASH');";
constexpr std::string_view seedCard = "INSERT INTO  paymentMethods (name,en_name) VALUES('شبكة','SPAN');";
constexpr std::string_view seedCredit = "INSERT INTO  paymentMethods (name,en_name) VALUES('آجل','DUE');";

// The names go into the SQL unquoted and must be plain identifiers. IF NOT EXISTS looks at the
// index name alone: an index of that name on another column is left as it is, so a changed
// definition needs a new name to reach existing files.
std::string createIndexSql(const LinkIndex &index) {
    return "CREATE INDEX IF NOT EXISTS " + std::string(index.name) + " ON " + std::string(index.table) + "(" +
           std::string(index.column) + ")";
}

} // namespace

// The order matters: a table comes before its unique index and before the rows seeded into it. The
// views point to string literals, so they stay valid for the whole run.
const std::vector<std::string_view> &createStatements() {
    static const std::vector<std::string_view> statements{
        createProducts,
        createUnits,
        createCategories,
        createBrands,
        createVariations,
        createSettings,
        createCurrencies,
        createTaxes,
        createInvoices,
        createInvoicesIndex,
        createInvoiceDetails,
        createRefunds,
        createRefundsIndex,
        createRefundDetails,
        createReceipts,
        createReceiptsIndex,
        createVisaType,
        createPrinters,
        createUsers,
        createCustomers,
        seedCashCustomer,
        createPaymentMethods,
        createInvoiceTypes,
        createPosTemplates,
        createTables,
        createHalls,
        createPriceGroups,
        createPriceGroupDetails,
        createCustomerGroups,
        createSubGroups,
        createSubGroupDetails,
        createProductSubGroups,
        createPermissions,
        createCoupons,
        createSyncLogs,
        createKitchenPrintQueue,
        createFiscalYearDbs,
        createProductStoring,
        createUploadHolds,
        seedCash,
        seedCard,
        seedCredit,
    };
    return statements;
}

// The indexes that existing files can gain later. An index entry ends with the row id, so reading
// idx_invoice_details_invoiceId backwards yields the lines by invoiceId and _id, both descending,
// which is the order the sales report asks for. The two date indexes serve the report's range
// search. An entry must name a table and column that createStatements creates, or createSchema
// fails.
const std::vector<LinkIndex> &linkIndexes() {
    static const std::vector<LinkIndex> indexes{
        {"idx_invoice_details_invoiceId", "invoice_details", "invoiceId"},
        {"idx_refund_details_refundId", "refund_details", "refundId"},
        {"idx_invoices_invoiceDateTime", "invoices", "invoiceDateTime"},
        {"idx_refunds_refundDateTime", "refunds", "refundDateTime"},
        {"idx_variations_productId", "variations", "productId"},
        {"idx_productSubGroups_productId", "productSubGroups", "productId"},
        {"idx_productSubGroups_variaionId", "productSubGroups", "variaionId"},
        {"idx_subGroupDetails_subGroupId", "subGroupDetails", "subGroupId"},
        {"idx_priceGroupDetails_groupId", "priceGroupDetails", "groupId"},
        {"idx_priceGroupDetails_variationId", "priceGroupDetails", "variationId"},
    };
    return indexes;
}

// Meant for an empty database: most statements fail when their table already exists. No
// transaction is opened here, so a failure part-way leaves the earlier statements in effect unless
// the caller holds one.
void createSchema(SqliteConnection &db) {
    for (std::string_view statement : createStatements())
        db.exec(statement);
    for (const LinkIndex &index : linkIndexes())
        db.exec(createIndexSql(index));
}

// The comparison is case-sensitive, although SQLite would accept the table name in any case
// elsewhere: "Invoices" is not found when the table is called invoices. Views do not count.
bool tableExists(SqliteConnection &db, std::string_view table) {
    return !db.query("SELECT name FROM sqlite_master WHERE type='table' AND name=?", {SqlValue(std::string(table))})
                .empty();
}

bool indexExists(SqliteConnection &db, std::string_view index) {
    return !db.query("SELECT name FROM sqlite_master WHERE type='index' AND name=?", {SqlValue(std::string(index))})
                .empty();
}

std::vector<std::string> columnNames(SqliteConnection &db, std::string_view table) {
    std::vector<std::string> names;
    // The names are the schema's own constants, never outside input.
    for (const Json &row : db.query("PRAGMA table_info(" + std::string(table) + ")")) {
        const auto name = row.find("name");
        if (name != row.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

std::vector<LinkIndex> missingLinkIndexes(SqliteConnection &db) {
    // One read of the schema, so that opening a current file costs a single statement: an index counts as
    // missing only when its table and column exist (an upgraded file may legitimately lack refund_details).
    std::string wanted;
    // Turns the list into rows of a VALUES clause, for example ('idx_variations_productId',
    // 'variations', 'productId'). The names are put between single quotes without escaping, so
    // they must not contain one.
    for (const LinkIndex &index : linkIndexes())
        wanted += std::string(wanted.empty() ? "" : ", ") + "('" + std::string(index.name) + "', '" +
                  std::string(index.table) + "', '" + std::string(index.column) + "')";
    const auto rows = db.query("WITH wanted(name, tableName, columnName) AS (VALUES " + wanted +
                               ") SELECT name FROM wanted WHERE NOT EXISTS (SELECT 1 FROM sqlite_master m WHERE "
                               "m.type = 'index' AND m.name = wanted.name) AND EXISTS (SELECT 1 FROM "
                               "pragma_table_info(wanted.tableName) c WHERE c.name = wanted.columnName)");
    std::vector<LinkIndex> missing;
    // The result is picked from linkIndexes instead of being built from the rows: this keeps the
    // list's order, which the query does not promise, and supplies the table and column that
    // createIndexSql needs.
    for (const LinkIndex &index : linkIndexes()) {
        const bool listed = std::any_of(
            rows.begin(), rows.end(), [&](const Json &row) { return row.at("name").get<std::string>() == index.name; });
        if (listed)
            missing.push_back(index);
    }
    return missing;
}

// Returns how many indexes were added. A second call on the same file finds them by name and
// returns 0. An index whose table or column is absent is neither created nor counted.
int createMissingLinkIndexes(SqliteConnection &db) {
    const auto missing = missingLinkIndexes(db);
    for (const LinkIndex &index : missing)
        db.exec(createIndexSql(index));
    return int(missing.size());
}

} // namespace tallyra::schema

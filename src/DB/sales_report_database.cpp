/*
 * Reads the completed sales and refunds around a range of days, with their lines and the products
 * and units those lines name. readDocuments turns the days into text bounds and runs readKind once
 * for invoices and once for refunds within one database job. readKind scans the documents and then
 * their lines, both by descending document id, and joins them in a single pass. The product and
 * unit ids gathered on the way are shared by both calls and are looked up at the end to fill one
 * catalogue.
 */
#include "DB/sales_report_database.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"
#include "models/json_readers.h"

#include <sqlite3.h>

#include <string>
#include <unordered_set>

namespace tallyra {

namespace {

// The strict rules of the full documents' reading: an integer column holds an integer, a real one a real, a text
// one a text, or NULL.
[[noreturn]] void wrongType(const char *field, const char *expected) {
    throw RecordReadError("ReportDocument", field, std::string("expected ") + expected);
}

// The type is checked before the value is taken, because SQLite would otherwise convert silently:
// a text such as "abc" would read as 0. NULL becomes nullopt, so it stays distinct from a stored
// 0.
std::optional<std::int64_t> integerAt(const SqliteStatement &row, int column, const char *field) {
    switch (sqlite3_column_type(row.handle(), column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return row.columnInt64(column);
    default:
        wrongType(field, "an integer");
    }
}

// An integer is refused here, yet a total written as 5 still passes: a column declared REAL stores
// it as 5.0 and reports it as a float.
std::optional<double> realAt(const SqliteStatement &row, int column, const char *field) {
    switch (sqlite3_column_type(row.handle(), column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_FLOAT:
        return row.columnDouble(column);
    default:
        wrongType(field, "a real");
    }
}

std::optional<QString> textAt(const SqliteStatement &row, int column, const char *field) {
    switch (sqlite3_column_type(row.handle(), column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT:
        return row.columnQString(column);
    default:
        wrongType(field, "a text");
    }
}

// How one kind of document is stored.
struct DocumentTables {
    // These names are joined into the SQL unquoted and also serve as the field names in read
    // errors, so they must be constants that match the schema.
    const char *table;
    const char *number;
    const char *date;
    const char *discount;
    const char *lines;
    const char *owner; // the lines' column naming their document's row
};

// invoiceId appears twice with different meanings: in invoices it is the document number as text,
// in invoice_details it is the _id of the invoice row. The same holds for refundId below.
constexpr DocumentTables invoiceTables{"invoices",        "invoiceId",       "invoiceDateTime",
                                       "invoiceDiscount", "invoice_details", "invoiceId"};
constexpr DocumentTables refundTables{"refunds",        "refundId",       "refundDateTime",
                                      "refundDiscount", "refund_details", "refundId"};

// The stored form of a date; any other form may still read as a date of the range wherever it sorts.
constexpr const char *storedDateShape = "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]";

// The completed documents whose date text sorts within [?1, ?2) or is not of the stored form (?3).
std::string chosenIds(const DocumentTables &kind) {
    // The two halves are separate selects so that the range can use the date index, apart from the
    // pattern test. GLOB must match the whole text, so "2024-01-05 10:00:00+03:00" counts as
    // another form and is chosen whatever its day. A row that meets both conditions is listed
    // twice by UNION ALL, which does not matter inside IN.
    const std::string table = kind.table;
    const std::string date = kind.date;
    return "SELECT _id FROM " + table + " WHERE status = 1 AND _id IN (SELECT _id FROM " + table + " WHERE " + date +
           " >= ?1 AND " + date + " < ?2 UNION ALL SELECT _id FROM " + table + " WHERE " + date + " NOT GLOB ?3)";
}

std::vector<ReportDocument> readKind(DocumentRows &rows, const DocumentTables &kind, const std::vector<SqlValue> &binds,
                                     std::unordered_set<std::int64_t> &productIds,
                                     std::unordered_set<std::int64_t> &unitIds) {
    std::vector<ReportDocument> documents;
    // Both scans use this same selection and the same binds, so the lines belong to the documents
    // read just before.
    const std::string ids = chosenIds(kind);
    rows.scan("SELECT _id, " + std::string(kind.number) + ", " + kind.date +
                  ", paymentMethodId, priceGroupId, typeOfServiceId, isSynced, total, " + kind.discount +
                  ", cashAmount, spanAmount, remainAmount FROM " + kind.table + " WHERE _id IN (" + ids +
                  ") ORDER BY _id DESC",
              binds, [&](const SqliteStatement &row) {
                  ReportDocument &document = documents.emplace_back();
                  document.id = integerAt(row, 0, "_id");
                  document.number = textAt(row, 1, kind.number);
                  document.dateTime = textAt(row, 2, kind.date);
                  document.paymentMethodId = integerAt(row, 3, "paymentMethodId");
                  document.priceGroupId = integerAt(row, 4, "priceGroupId");
                  document.typeOfServiceId = integerAt(row, 5, "typeOfServiceId");
                  document.isSynced = integerAt(row, 6, "isSynced");
                  document.total = realAt(row, 7, "total");
                  document.discount = realAt(row, 8, kind.discount);
                  document.cashAmount = realAt(row, 9, "cashAmount");
                  document.spanAmount = realAt(row, 10, "spanAmount");
                  document.remainAmount = realAt(row, 11, "remainAmount");
              });

    // The lines come newest document first, as the documents do, each document's backwards (the owner index's
    // own order, so nothing is sorted); each document takes its lines turned round, in one allocation.
    auto document = documents.begin();
    std::vector<ReportLine> pending;
    // Closes the current document: its lines arrived as 9, 8, 7 and are stored as 7, 8, 9.
    // `pending` keeps its capacity for the next document. The iterator was taken after the last
    // emplace_back, which could have invalidated it.
    const auto finish = [&] {
        document->lines.assign(pending.rbegin(), pending.rend());
        pending.clear();
        ++document;
    };
    rows.scan("SELECT " + std::string(kind.owner) + ", productId, unitId, price, quantity, discount FROM " +
                  kind.lines + " WHERE " + kind.owner + " IN (" + ids + ") ORDER BY " + kind.owner + " DESC, _id DESC",
              binds, [&](const SqliteStatement &row) {
                  const std::optional<std::int64_t> owner = integerAt(row, 0, kind.owner);
                  // Both sequences fall by document id, so every document passed on the way to
                  // this owner has received its last line. With documents 12, 11 and 10 and a
                  // first line owned by 10, 12 and 11 are closed with no lines.
                  while (document != documents.end() && document->id != owner)
                      finish();
                  // With no document left to take it, the line is dropped before its columns are
                  // read.
                  if (document == documents.end())
                      return;
                  ReportLine &line = pending.emplace_back();
                  line.productId = integerAt(row, 1, "productId");
                  line.unitId = integerAt(row, 2, "unitId");
                  line.price = realAt(row, 3, "price");
                  line.quantity = realAt(row, 4, "quantity");
                  line.discount = realAt(row, 5, "discount");
                  // A line without a product or unit adds no id, so nothing is looked up for it.
                  if (line.productId)
                      productIds.insert(*line.productId);
                  if (line.unitId)
                      unitIds.insert(*line.unitId);
              });
    // No later line follows to close the last document, so its pending lines are handed over here,
    // and any documents after it are closed empty.
    while (document != documents.end())
        finish();
    return documents;
}

} // namespace

SalesReportDatabase &SalesReportDatabase::instance() {
    static SalesReportDatabase database;
    return database;
}

QCoro::Task<ReportDocuments> SalesReportDatabase::readDocuments(QDate firstDay, QDate lastDay) {
    const QString format = QStringLiteral("yyyy-MM-dd");
    // The upper bound is exclusive and has no time part, hence the extra day. For the single day
    // 2024-01-10 the bounds are "2024-01-05" and "2024-01-16"; "2024-01-15 23:59:59" sorts below
    // the second and is kept, "2024-01-16 00:00:00" sorts above it and is not.
    std::vector<SqlValue> binds{firstDay.addDays(-marginDays).toString(format).toStdString(),
                                lastDay.addDays(marginDays + 1).toString(format).toStdString(),
                                std::string(storedDateShape)};
    auto task = ConfigDB::run([binds = std::move(binds)](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        // Filled by both readKind calls, so a product that was sold and also refunded is looked up
        // once.
        std::unordered_set<std::int64_t> productIds;
        std::unordered_set<std::int64_t> unitIds;
        ReportDocuments read;
        read.invoices = readKind(rows, invoiceTables, binds, productIds, unitIds);
        read.refunds = readKind(rows, refundTables, binds, productIds, unitIds);
        auto catalogue = std::make_shared<LineCatalogue>();
        for (const std::int64_t id : productIds) {
            // A product whose row is gone gets no catalogue entry; its lines keep the id, so a
            // reader of the catalogue must expect a miss. Units behave the same way.
            if (std::optional<Json> product = rows.rowById("products", id)) {
                // Must run before fromJson, so that what it adds to the row is there when the
                // product is built.
                rows.addCategoryChain(*product, true);
                catalogue->products.emplace(id, Product::fromJson(*product));
            }
        }
        for (const std::int64_t id : unitIds)
            if (std::optional<Json> unit = rows.rowById("units", id))
                catalogue->units.emplace(id, Unit::fromJson(*unit));
        read.catalogue = std::move(catalogue);
        return read;
    });
    co_return co_await std::move(task);
}

} // namespace tallyra

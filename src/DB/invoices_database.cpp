/*
 * Stores sales as one header row in `invoices` plus line rows in `invoice_details`, and reads them
 * back as Invoice objects. Saving prepares the rows outside the database job, then writes header,
 * lines and stock moves in one transaction. Reads come in two kinds: plain ones from the stored
 * rows, and hydrated ones that go through hydrateInvoice or a bulk lookup to add products,
 * customers and the like. The upload queue is no table of its own: it is the set of rows matching
 * pendingFilter, which editSynced takes an invoice out of by setting `isSynced`.
 */
#include "DB/invoices_database.h"

#include "DB/config_db.h"
#include "DB/document_lookups.h"
#include "DB/document_rows.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/upload_holds.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/sync_logger.h"
#include "models/json_readers.h"

#include <QStringList>

#include <utility>

namespace tallyra {

namespace {

const QString invoiceNoLinesMessage = QStringLiteral("Invoice has no line items to save");

// Not yet uploaded, and either a completed sale or an invoice already holding a payment amount.
constexpr const char *pendingFilter =
    "isSynced = ? AND (status = ? OR paidAmount > ? OR cashAmount > ? OR spanAmount > ?)";
// The values follow the order of the placeholders in pendingFilter: isSynced 0, status 1, then 0
// for each of the three amounts. A row with isSynced 0, status 0 and cashAmount 5 is pending; with
// all amounts 0 it is not. A null isSynced never matches, which is why newHeaderRow fills it.
std::vector<SqlValue> pendingBinds() {
    return {std::int64_t(0), std::int64_t(1), std::int64_t(0), std::int64_t(0), std::int64_t(0)};
}

// Year-first text with fixed widths sorts like the dates themselves, which the prefix and range
// conditions on invoiceDateTime depend on.
std::string todayText() {
    return toStdString(Clock::current().now().date().toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace

InvoiceSaveException::InvoiceSaveException(const QString &message)
    : std::runtime_error(toStdString(message)) {}

// The number is kept apart from the message, so it need not be cut out of the text again.
DuplicateInvoiceIdException::DuplicateInvoiceIdException(const QString &invoiceId)
    : std::runtime_error(toStdString(QStringLiteral("Invoice with ID %1 already exists").arg(invoiceId)))
    , m_invoiceId(invoiceId) {}

InvoicesDatabase &InvoicesDatabase::instance() {
    static InvoicesDatabase database;
    return database;
}

// Makes the column map of one line. Missing ids become 0, a missing price or cost 0, and a missing
// quantity or unit size 1; the remaining optional fields take no default here and go through
// jsonOf.
Json InvoicesDatabase::lineRow(const InvoiceDetails &line) {
    Json row = Json::object();
    // The owner is not known before the header is inserted; writeLines receives its id then.
    row["invoiceId"] = nullptr;
    row["productId"] = line.productId.value_or(0);
    row["variationId"] = line.variationId.value_or(0);
    row["unitId"] = line.unitId.value_or(0);
    // Both branches are Json, so the integer fallback need not have the type of the field.
    row["unitSize"] = line.unitSize ? Json(*line.unitSize) : Json(1);
    row["price"] = line.price ? Json(*line.price) : Json(0);
    row["quantity"] = line.quantity ? Json(*line.quantity) : Json(1);
    row["costPrice"] = line.costPrice ? Json(*line.costPrice) : Json(0);
    row["discount"] = jsonOf(line.discount);
    row["discountType"] = jsonOf(line.discountType);
    row["discountPercent"] = jsonOf(line.discountPercent);
    row["taxId"] = jsonOf(line.taxId);
    row["note"] = jsonOf(line.note);
    // A parent mark of -1 passes through unchanged; writeLines replaces it once the parent line
    // has its row id.
    row["parentId"] = jsonOf(line.parentId);
    row["subGroupId"] = jsonOf(line.subGroupId);
    return row;
}

namespace {

// Whether a new invoice may take `sequence` as its row id: the row counter has stepped past it (the sales stored
// since its number was drawn) and no row holds it. Any later sequence is the row the insert gives anyway.
bool rowFreeBehindCounter(DocumentRows &rows, std::int64_t sequence) {
    if (sequence < 1)
        return false;
    // SQLite keeps this counter for AUTOINCREMENT tables and adds its row with the first insert,
    // so an empty database ends here with false. With the counter at 12, sequence 10 goes on to
    // the check below, while 13 is refused.
    const std::optional<Json> counter = rows.firstRow("SELECT seq FROM sqlite_sequence WHERE name = 'invoices'");
    if (!counter || sequence > integerOrZero(counter->value("seq", Json())))
        return false;
    return !rows.firstRow("SELECT 1 FROM invoices WHERE _id = ?", {sequence});
}

// The stock moves of a sale saved with `stock`: none unless it moves the stock.
std::vector<StockAdjustment> saleMoves(const Invoice &invoice, StockEffect stock) {
    // An invoice without a list of lines is caught here because the list is dereferenced next.
    if (stock == StockEffect::none || !invoice.invoiceDetails)
        return {};
    // The negative factor makes the moves of a sale count against the stock.
    return ProductStoringDatabase::movesOf(*invoice.invoiceDetails, -1.0);
}

} // namespace

QCoro::Task<StockLevels> InvoicesDatabase::createAllInvoice(Invoice invoice, StockEffect stock) {
    // Checked before the job is built, because the capture below dereferences the list. As this is
    // a coroutine, the exception reaches the caller when the task is awaited.
    if (!hasAnyLine(invoice.invoiceDetails))
        throw InvoiceSaveException(invoiceNoLinesMessage);
    // Rows and moves are computed up front, so the write lock is held only for database work. The
    // lambda is mutable because it may add `_id` to the header and moves the lines out.
    auto task = ConfigDB::run([header = newHeaderRow(invoice),
                               lines = lineRowsOf(*invoice.invoiceDetails, &InvoicesDatabase::lineRow),
                               moves = saleMoves(invoice, stock), number = invoice.invoiceId,
                               sequence = invoice.sequence](SqliteConnection &db) mutable {
        // An immediate transaction takes the write lock at once, so the duplicate check and the
        // free-row check still hold when the insert runs.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        StockLevels levels;
        {
            // Lives in its own block so that its prepared statements are gone before the commit.
            DocumentRows rows(db);
            // An invoice without a number skips this check, so several of them can be stored.
            if (number && rows.firstRow("SELECT _id FROM invoices WHERE invoiceId = ? LIMIT 1", {toStdString(*number)}))
                throw DuplicateInvoiceIdException(*number);
            // Gives the sale the row its number was drawn for when other sales were stored in the
            // meantime. Otherwise `_id` is not set here.
            if (sequence && rowFreeBehindCounter(rows, *sequence))
                header["_id"] = *sequence;
            const std::int64_t id = rows.insert("invoices", header);
            // Without a valid row id the lines would have no owner; throwing here skips the
            // commit.
            if (id < 1)
                throw InvoiceSaveException(QStringLiteral("Failed to insert invoice header (invoiceId: %1)")
                                               .arg(number.value_or(QStringLiteral("null"))));
            // Must follow the header insert, whose row id becomes the owner of every line.
            rows.writeLines("invoice_details", "invoiceId", id, std::move(lines));
            // Written in the same transaction as the sale, so neither is stored without the other.
            // The resulting levels are handed to the caller only after the commit.
            levels = ProductStoringDatabase::writeMoves(db, moves);
        }
        transaction.commit();
        return levels;
    });
    co_return co_await std::move(task);
}

QCoro::Task<StockLevels> InvoicesDatabase::updateInvoiceWithDetails(Invoice invoice, StockEffect stock) {
    if (!invoice.id)
        throw std::invalid_argument("Invoice id is required for update");
    // An edit never leaves a sale without lines: it is refused like a new sale without lines.
    if (!hasAnyLine(invoice.invoiceDetails))
        throw InvoiceSaveException(invoiceNoLinesMessage);
    // The header comes from editedHeaderRow, not newHeaderRow: a missing sync state is dropped
    // from the update instead of being set to 0.
    auto task = ConfigDB::run([header = editedHeaderRow(invoice),
                               lines = lineRowsOf(*invoice.invoiceDetails, &InvoicesDatabase::lineRow),
                               moves = saleMoves(invoice, stock), id = *invoice.id](SqliteConnection &db) mutable {
        // The write lock is held from the check of the upload state to the commit, so an upload
        // cannot mark the invoice in between.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        StockLevels levels;
        {
            DocumentRows rows(db);
            // Read in the write's own transaction: an upload sent the stored invoice, or marked it uploaded, while
            // the edit was open; saved over it, the edit would reach the server as a duplicate and never count.
            const std::optional<Json> stored = rows.firstRow("SELECT CAST(invoiceId AS TEXT) AS number, " +
                                                                 stillLocalCondition(UploadDocumentTable::invoices) +
                                                                 " AS local FROM invoices WHERE _id = ?",
                                                             {id});
            // A missing row and a sent one are told apart because they raise different exceptions;
            // both leave before anything is written.
            if (!stored)
                throw InvoiceSaveException(QStringLiteral("Invoice id %1 not found for update").arg(id));
            // `local` is the result of the condition from stillLocalCondition: 0 means the invoice
            // no longer belongs to the register alone. The query casts the number to text because
            // get<std::string>() accepts only a string.
            if (integerOrZero(stored->value("local", Json())) == 0)
                throw DocumentSentException(toQString(stored->at("number").get<std::string>()));
            rows.update("invoices", header, "_id = ?", {id});
            // The lines are replaced as a whole, not compared one by one, so they get new row ids.
            // The delete has to come first, or it would remove the new lines as well.
            rows.execute("DELETE FROM invoice_details WHERE invoiceId = ?", {id});
            rows.writeLines("invoice_details", "invoiceId", id, std::move(lines));
            // The moves are made from the new lines in full, with no comparison to the deleted
            // ones; `stock` decides whether there are any.
            levels = ProductStoringDatabase::writeMoves(db, moves);
        }
        transaction.commit();
        return levels;
    });
    co_return co_await std::move(task);
}

// Changes the header row only; stored lines and stock stay as they are. The result is the number
// of rows changed, 0 when no row has the id.
QCoro::Task<int> InvoicesDatabase::update(Invoice invoice) {
    auto task = ConfigDB::run([header = editedHeaderRow(invoice), id = invoice.id](SqliteConnection &db) {
        DocumentRows rows(db);
        // A record without a row id matches no row.
        if (!id)
            return 0;
        return rows.update("invoices", header, "_id = ?", {*id});
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> InvoicesDatabase::deleteInvoice(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        // Lines and header go in one transaction, so a failure between the two deletes cannot
        // leave a header stripped of its lines.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        db.execute("DELETE FROM invoice_details WHERE invoiceId = ?", {id});
        // Only header rows are counted in the result; the deleted lines are not.
        const int deleted = db.execute("DELETE FROM invoices WHERE _id = ?", {id});
        transaction.commit();
        return deleted;
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> InvoicesDatabase::deleteUnsyncedInvoice(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        // Check and deletes share one write lock, so no upload mark or refund can be stored
        // between them.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // A refund names its sale by row: deleting the sale would leave the refund naming nothing.
        if (db.query("SELECT _id FROM invoices WHERE _id = ? AND " +
                         stillLocalCondition(UploadDocumentTable::invoices) +
                         " AND NOT EXISTS (SELECT 1 FROM refunds WHERE refunds.InvoiceRefId = invoices._id)",
                     {id})
                .empty())
            return 0;
        // Reached only when the invoice exists, is still local and has no refund. In the other
        // cases the result is 0 and nothing was written, so the caller cannot tell them apart by
        // it.
        db.execute("DELETE FROM invoice_details WHERE invoiceId = ?", {id});
        const int deleted = db.execute("DELETE FROM invoices WHERE _id = ?", {id});
        transaction.commit();
        return deleted;
    });
    co_return co_await std::move(task);
}

QCoro::Task<Invoice> InvoicesDatabase::readInvoice(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        // Reads the named header columns only; the lines are not loaded. A missing row is an error
        // here, whereas the lookup by number returns an empty optional.
        const auto rows =
            db.query("SELECT " + columnList(InvoiceFields::values) + " FROM invoices WHERE _id = ?", {id});
        if (rows.empty())
            throw RowNotFoundError(id);
        return Invoice::fromJson(rows.front());
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<Invoice>> InvoicesDatabase::readInvoiceByInvoiceId(QString invoiceId) {
    auto task = ConfigDB::run([number = toStdString(invoiceId)](SqliteConnection &db) -> std::optional<Invoice> {
        const auto rows = db.query(
            "SELECT " + columnList(InvoiceFields::values) + " FROM invoices WHERE invoiceId = ? LIMIT 1", {number});
        if (rows.empty())
            return std::nullopt;
        return Invoice::fromJson(rows.front());
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<Invoice>> InvoicesDatabase::readHydratedInvoiceByInvoiceId(QString invoiceId) {
    auto task = ConfigDB::run([number = toStdString(invoiceId)](SqliteConnection &db) -> std::optional<Invoice> {
        // One DocumentRows serves both the header query and the hydration, so they share its
        // prepared statements.
        DocumentRows rows(db);
        const auto row = rows.firstRow("SELECT * FROM invoices WHERE invoiceId = ? LIMIT 1", {number});
        if (!row)
            return std::nullopt;
        return hydrateInvoice(rows, *row);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<Invoice>> InvoicesDatabase::readHydratedInvoice(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) -> std::optional<Invoice> {
        DocumentRows rows(db);
        const auto row = rows.firstRow("SELECT * FROM invoices WHERE _id = ? LIMIT 1", {id});
        if (!row)
            return std::nullopt;
        return hydrateInvoice(rows, *row);
    });
    co_return co_await std::move(task);
}

// Headers only: no lines and no looked-up rows are added.
QCoro::Task<std::vector<Invoice>> InvoicesDatabase::readAllInvoice() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        std::vector<Invoice> invoices;
        for (const Json &row : db.query("SELECT * FROM invoices"))
            invoices.push_back(Invoice::fromJson(row));
        return invoices;
    });
    co_return co_await std::move(task);
}

// For a caller that has only the connection. The statements prepared here last for this one
// invoice, so a loop over many should share a DocumentRows and use the other overload.
Invoice InvoicesDatabase::hydrateInvoice(SqliteConnection &db, const Json &row) {
    DocumentRows rows(db);
    return hydrateInvoice(rows, row);
}

// Builds one map in the shape Invoice::fromJson reads: the stored row, its lines under
// "invoiceDetails" and the looked-up rows beside them. The row must contain an integer `_id`,
// since at() throws without one; a query that feeds this method has to select it.
Invoice InvoicesDatabase::hydrateInvoice(DocumentRows &rows, const Json &row, bool withCategory) {
    Json map = row;
    Json lines = Json::array();
    // Ascending row ids give back the order of insertion, in which writeLines puts lines without a
    // parent ahead of the others.
    for (const Json &line : rows.rows("SELECT * FROM invoice_details WHERE invoiceId = ? ORDER BY _id ASC",
                                      {row.at("_id").get<std::int64_t>()}))
        lines.push_back(rows.hydratedLine(line, withCategory));
    // Set even when no line was found, so such an invoice gets an empty list.
    map["invoiceDetails"] = std::move(lines);
    rows.addHeaderLookups(map);
    return Invoice::fromJson(map);
}

// An offset alone shifts when sales are added: after one new sale, the next page begins with a row
// already shown. Passing `beforeId` keeps newer rows out, so the offsets stay in step.
QCoro::Task<std::vector<Invoice>> InvoicesDatabase::getAllInvoicesPaginated(std::optional<std::int64_t> isSynced,
                                                                            std::int64_t offset,
                                                                            std::optional<std::int64_t> beforeId) {
    auto task = ConfigDB::run([isSynced, offset, beforeId](SqliteConnection &db) {
        // Each invoice on the page takes several further queries; the snapshot makes them all see
        // the same state as the page itself.
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        const std::vector<Json> page = rows.page("invoices", isSynced, pageSize, offset, beforeId);
        std::vector<Invoice> invoices;
        invoices.reserve(page.size());
        for (const Json &row : page)
            invoices.push_back(hydrateInvoice(rows, row));
        return invoices;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Invoice>> InvoicesDatabase::getInvoicesDownTo(std::optional<std::int64_t> isSynced,
                                                                      std::int64_t oldestId) {
    auto task = ConfigDB::run([isSynced, oldestId](SqliteConnection &db) {
        // The snapshot covers the header list and all hydration queries, as for a single page.
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        const std::vector<Json> found = rows.downTo("invoices", isSynced, oldestId);
        std::vector<Invoice> invoices;
        invoices.reserve(found.size());
        for (const Json &row : found)
            invoices.push_back(hydrateInvoice(rows, row));
        return invoices;
    });
    co_return co_await std::move(task);
}

// Works in two passes: a light scan collects the searchable texts of every invoice, then only the
// matches are read in full and hydrated. The needle is lower-cased because matchingIds compares it
// with lower-cased texts.
QCoro::Task<std::vector<Invoice>> InvoicesDatabase::searchAllInvoices(QString text) {
    auto task = ConfigDB::run([needle = text.toLower()](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        std::vector<SearchCandidate> candidates;
        DistinctIds customers;
        rows.scan("SELECT _id, invoiceId, invoiceDateTime, total, customerId FROM invoices ORDER BY _id DESC", {},
                  [&](const SqliteStatement &row) {
                      // The indexes follow the SELECT list: 1 to 3 are number, date and total, 4
                      // is the customer. A total stored as the real 10 becomes "10.0", so both
                      // "10" and "10.0" find it.
                      SearchCandidate candidate{row.columnInt64(0),
                                                {searchText(row, 1), searchText(row, 2), searchText(row, 3)},
                                                std::nullopt};
                      // SQLite reads a null column as integer 0, so without this test an invoice
                      // without a customer would ask for customer 0.
                      if (!row.isNull(4)) {
                          candidate.customerId = row.columnInt64(4);
                          customers.add(*candidate.customerId);
                      }
                      candidates.push_back(std::move(candidate));
                  });
        std::vector<Invoice> invoices;
        // Matches come back in candidate order, which is the scan's order, so the newest invoice
        // stays first.
        for (const std::int64_t id : rows.matchingIds(candidates, needle, customers.ids)) {
            if (auto row = rows.firstRow("SELECT * FROM invoices WHERE _id = ? LIMIT 1", {id}))
                invoices.push_back(hydrateInvoice(rows, *row));
        }
        return invoices;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Invoice>> InvoicesDatabase::getAllInvoicesConfirm() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        // A report reads every completed sale: the lines come in one query and each looked-up row is read once.
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        // This query and the next must keep the same status condition: the lines are later
        // assigned to these headers by `invoiceId`. The snapshot ensures that a sale completed
        // between the two queries does not appear in just one of them.
        const std::vector<Json> headers =
            rows.rows("SELECT * FROM invoices WHERE status = ? ORDER BY _id DESC", {std::int64_t(1)});
        const std::vector<Json> lines =
            rows.rows("SELECT d.* FROM invoice_details d JOIN invoices i ON i._id = d.invoiceId WHERE i.status = ? "
                      "ORDER BY d.invoiceId ASC, d._id ASC",
                      {std::int64_t(1)});
        DocumentLookups lookups;
        // Needs both lists, because headers and lines each refer to rows to look up; it must run
        // before the invoices are assembled.
        lookups.load(rows, headers, lines);
        return documentsInBulk(headers, lines, "invoiceId", lookups, &Invoice::invoiceDetails);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Invoice>> InvoicesDatabase::getCallInvoices() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        std::vector<Invoice> invoices;
        try {
            // Opened inside the outer try, so a failure to start the snapshot also ends in an
            // empty list.
            DocumentRows rows(db, DocumentRows::Access::Snapshot);
            for (const Json &row : rows.rows("SELECT * FROM invoices WHERE status = ? AND isCall = ? ORDER BY _id DESC",
                                             {std::int64_t(0), std::int64_t(1)})) {
                try {
                    // False leaves out the categories and their printers, so each product comes
                    // alone.
                    invoices.push_back(hydrateInvoice(rows, row, false));
                } catch (const std::exception &) {
                    // One unreadable call invoice must not hide the others.
                }
            }
        } catch (const std::exception &) {
            // A failure outside a single invoice gives an empty list, never a part of one.
            invoices.clear();
        }
        return invoices;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Invoice>> InvoicesDatabase::getAllSyncInvoices() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        std::vector<Invoice> invoices;
        // Oldest first, so the queue keeps the order in which the sales were stored. The row is
        // taken by value because its lines are added to it below.
        for (Json row : rows.rows(std::string("SELECT * FROM invoices WHERE ") + pendingFilter + " ORDER BY _id ASC",
                                  pendingBinds())) {
            Json lines = Json::array();
            // The lines stay as stored, without product or unit, and the header gets no lookups
            // either.
            for (Json &line : rows.rows("SELECT * FROM invoice_details WHERE invoiceId = ? ORDER BY _id ASC",
                                        {row.at("_id").get<std::int64_t>()}))
                lines.push_back(std::move(line));
            row["invoiceDetails"] = std::move(lines);
            invoices.push_back(Invoice::fromJson(row));
        }
        return invoices;
    });
    std::vector<Invoice> invoices = co_await std::move(task);
    QStringList refs;
    // Invoices without a number are counted but not named: three pending ones with one unnumbered
    // log a count of 3 and two references.
    for (const Invoice &invoice : invoices)
        if (invoice.invoiceId)
            refs.append(*invoice.invoiceId);
    SyncLogger::queue(QStringLiteral("invoice-db"), int(invoices.size()), refs);
    co_return invoices;
}

QCoro::Task<bool> InvoicesDatabase::hasPendingUpload() {
    // The same queue line as getAllSyncInvoices, without reading any lines.
    auto task = ConfigDB::run([](SqliteConnection &db) {
        QStringList refs;
        int count = 0;
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        // Visits every pending row instead of stopping at the first, because the log line needs
        // the full count and all numbers. The order matches getAllSyncInvoices, so both log the
        // numbers alike.
        rows.scan(std::string("SELECT invoiceId FROM invoices WHERE ") + pendingFilter + " ORDER BY _id ASC",
                  pendingBinds(), [&](const SqliteStatement &row) {
                      ++count;
                      if (!row.isNull(0))
                          refs.append(row.columnQString(0));
                  });
        // Count and numbers leave the job together, and the log line is written after it has
        // finished.
        return std::make_pair(count, refs);
    });
    const auto [count, refs] = co_await std::move(task);
    SyncLogger::queue(QStringLiteral("invoice-db"), count, refs);
    co_return count > 0;
}

// Uses the same filter as the queue itself but writes no log line.
QCoro::Task<std::int64_t> InvoicesDatabase::getPendingUploadInvoicesCount() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        return firstValue(db, std::string("SELECT COUNT(*) AS c FROM invoices WHERE ") + pendingFilter, "c",
                          pendingBinds());
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> InvoicesDatabase::editSynced(QString invoiceId) {
    auto task = ConfigDB::run([number = toStdString(invoiceId)](SqliteConnection &db) {
        // Also clears the error of an earlier failed attempt. The row is found by its number, not
        // its id, and the returned count is 0 when no invoice has that number.
        return db.execute("UPDATE invoices SET isSynced = 1, syncError = NULL WHERE invoiceId = ?", {number});
    });
    const int changed = co_await std::move(task);
    SyncLogger::markedSynced(invoiceId, changed);
    co_return changed;
}

QCoro::Task<int> InvoicesDatabase::editSyncError(QString invoiceId, QString message) {
    auto task = ConfigDB::run([number = toStdString(invoiceId), text = toStdString(message)](SqliteConnection &db) {
        // `isSynced` is left alone, so an invoice with an error stays in the queue for another
        // attempt.
        return db.execute("UPDATE invoices SET syncError = ? WHERE invoiceId = ?", {text, number});
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> InvoicesDatabase::getMaxId() {
    auto task = ConfigDB::run(
        [](SqliteConnection &db) { return firstValue(db, "SELECT MAX(_id) as last_id FROM invoices", "last_id"); });
    co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> InvoicesDatabase::getMaxDailyId(bool perDay) {
    auto task = ConfigDB::run([perDay, today = todayText()](SqliteConnection &db) {
        // The date prefix limits the maximum to today, so the first sale of a day finds 0.
        // Otherwise the highest number of all days is taken.
        if (perDay)
            return firstValue(db, "SELECT MAX(dailyInvoiceId) as last_id FROM invoices WHERE invoiceDateTime LIKE ?",
                              "last_id", {today + "%"});
        return firstValue(db, "SELECT MAX(dailyInvoiceId) as last_id FROM invoices", "last_id");
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> InvoicesDatabase::countInvoicesByCouponCodeForToday(QString couponCode) {
    const std::string today = todayText();
    auto task = ConfigDB::run([code = toStdString(couponCode), today](SqliteConnection &db) -> std::int64_t {
        // Only completed sales count as a use of the coupon. The bounds are compared as text and
        // both are included, from 00:00:00 to 23:59:59 of today.
        return firstValue(db,
                          "SELECT COUNT(*) as count FROM invoices WHERE couponCode = ? AND status = ? AND "
                          "invoiceDateTime >= ? AND invoiceDateTime <= ?",
                          "count", {code, std::int64_t(1), today + " 00:00:00", today + " 23:59:59"});
    });
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &) {
        // A failed read gives the same result as a coupon not used today, so the caller sees no
        // exception from the query.
        co_return 0;
    }
}

QCoro::Task<std::int64_t> InvoicesDatabase::countCallInvoices(std::int64_t status, QDateTime start, QDateTime end) {
    const std::string from = toStdString(formatStoredDateTime(start));
    // The start keeps its time, but the end is widened to the last second of its day: an end of
    // 2024-05-02 10:00 becomes "2024-05-02 23:59:59".
    const std::string to = toStdString(end.date().toString(QStringLiteral("yyyy-MM-dd"))) + " 23:59:59";
    auto task = ConfigDB::run([status, from, to](SqliteConnection &db) -> std::int64_t {
        // The caller chooses the status, while isCall is fixed to 1, so other invoices are never
        // counted.
        return firstValue(db,
                          "SELECT COUNT(*) as count FROM invoices WHERE status = ? AND isCall = ? AND "
                          "invoiceDateTime >= ? AND invoiceDateTime <= ?",
                          "count", {status, std::int64_t(1), from, to});
    });
    co_return co_await std::move(task);
}

} // namespace tallyra

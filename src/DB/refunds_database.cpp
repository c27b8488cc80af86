/*
 * Keeps each refund as a header row in refunds and its lines in refund_details, tied together by
 * the header's row id. Writes that touch both tables run in one immediate transaction, and saving
 * a new refund also writes its stock moves there. Reads add the lines, the looked-up rows and the
 * number of the source invoice, one refund at a time for lists and in bulk for the completed
 * refunds of a report. A refund with isSynced 0 and status 1 waits for upload. The upload results
 * are recorded by document number, while edits and deletes go by row id.
 */
#include "DB/refunds_database.h"

#include "DB/config_db.h"
#include "DB/document_lookups.h"
#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/upload_holds.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace tallyra {

namespace {

const QString refundNoLinesMessage = QStringLiteral("Refund has no line items to save");

// A plain function, so that its address can be given to lineRowsOf both when a refund is created
// and when it is edited.
Json lineRow(const RefundDetails &line) {
    return line.toJsonInsert();
}

// The number of the invoice a refund was made from, as stored; null when no invoice has that row id.
Json sourceInvoiceNumber(DocumentRows &rows, std::int64_t invoiceRowId) {
    // The stored value keeps its type here, text or number; sourceSaleNumber turns it into text,
    // while the search passes it to searchText.
    std::optional<Json> found = rows.firstRow("SELECT invoiceId FROM invoices WHERE _id = ? LIMIT 1", {invoiceRowId});
    return found ? std::move((*found)["invoiceId"]) : Json();
}

// The source invoice's number as text; null when the invoice is no longer stored.
Json sourceSaleNumber(DocumentRows &rows, const Json &row) {
    // A missing column and a stored null both fail the integer test below, so a refund without a
    // source invoice causes no query.
    const Json source = row.value("InvoiceRefId", Json());
    if (!source.is_number_integer())
        return Json();
    Json number = sourceInvoiceNumber(rows, source.get<std::int64_t>());
    if (number.is_null())
        return Json();
    // A number stored as an integer, say 1042, is converted to text, so the result is either a
    // string or null.
    return number.is_string() ? std::move(number) : Json(toStdString(searchText(number)));
}

// Runs a line query and the lookups for each refund in turn, which suits a page;
// getAllRefundsConfirm loads in bulk instead.
std::vector<Refund> hydrateRefunds(DocumentRows &rows, const std::vector<Json> &found) {
    std::vector<Refund> refunds;
    refunds.reserve(found.size());
    for (const Json &row : found)
        refunds.push_back(RefundsDatabase::hydrateRefundWithDetails(rows, row));
    return refunds;
}

} // namespace

RefundSaveException::RefundSaveException(const QString &message)
    : std::runtime_error(toStdString(message)) {}

DuplicateRefundIdException::DuplicateRefundIdException(const QString &message)
    : std::runtime_error(toStdString(message)) {}

RefundsDatabase &RefundsDatabase::instance() {
    static RefundsDatabase database;
    return database;
}

// Returns the stock levels given back by writeMoves. Being a coroutine, it delivers its exceptions
// to the caller at the co_await.
QCoro::Task<StockLevels> RefundsDatabase::createAllRefund(Refund refund, StockEffect stock) {
    // Must come first: the code below dereferences refundDetails without another check.
    if (!hasAnyLine(refund.refundDetails))
        throw RefundSaveException(refundNoLinesMessage);
    std::vector<StockAdjustment> moves;
    // With any other StockEffect the list of moves stays empty and the refund is saved without
    // moving stock by its lines.
    if (stock == StockEffect::byLines) {
        // movesOf works on invoice lines, so each refund line is converted first.
        std::vector<InvoiceDetails> returned;
        returned.reserve(refund.refundDetails->size());
        for (const RefundDetails &line : *refund.refundDetails)
            returned.push_back(line.toInvoiceDetail());
        moves = ProductStoringDatabase::movesOf(returned, 1.0);
    }
    // The lambda is mutable because it moves its captured lines into writeLines, so its body can
    // do its work only once.
    auto task = ConfigDB::run([header = newHeaderRow(refund), lines = lineRowsOf(*refund.refundDetails, &lineRow),
                               moves = std::move(moves), number = refund.refundId](SqliteConnection &db) mutable {
        // Immediate takes the write lock at the start, so no other connection can insert the same
        // number between the duplicate check and the insert.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        StockLevels levels;
        {
            // The block destroys this DocumentRows before the commit, so nothing it holds on the
            // connection is still open when the transaction ends.
            DocumentRows rows(db);
            if (number && rows.firstRow("SELECT _id FROM refunds WHERE refundId = ? LIMIT 1", {toStdString(*number)}))
                throw DuplicateRefundIdException(
                    QStringLiteral("Refund with document id %1 already exists").arg(*number));
            const std::int64_t id = rows.insert("refunds", header);
            // Row ids that SQLite assigns normally start at 1, so a smaller value counts as a
            // failed insert. The throw skips the commit, and the lines are never written under a
            // wrong id.
            if (id < 1)
                throw RefundSaveException(QStringLiteral("Failed to insert refund header (refundId: %1)")
                                              .arg(number.value_or(QStringLiteral("null"))));
            // The refundId column of refund_details holds the header's row id, not the document
            // number that refunds.refundId holds. A header with _id 5 and number 80 has lines with
            // refundId 5.
            rows.writeLines("refund_details", "refundId", id, std::move(lines));
            // Part of the same transaction: if a stock move fails, the refund is not stored
            // either.
            levels = ProductStoringDatabase::writeMoves(db, moves);
        }
        transaction.commit();
        return levels;
    });
    co_return co_await std::move(task);
}

// Replaces the header columns and the whole set of lines. It writes no stock moves, so an edit
// leaves stock levels as they are.
QCoro::Task<void> RefundsDatabase::updateRefundWithDetails(Refund refund) {
    if (!refund.id)
        throw std::invalid_argument("Refund id is required for update");
    // An edit never leaves a refund without lines: it is refused like a new refund without lines.
    if (!hasAnyLine(refund.refundDetails))
        throw RefundSaveException(refundNoLinesMessage);
    auto task = ConfigDB::run([header = editedHeaderRow(refund), lines = lineRowsOf(*refund.refundDetails, &lineRow),
                               id = *refund.id](SqliteConnection &db) mutable {
        // The upload state is read and the rows are written under one write lock, so no other
        // connection can mark the refund as sent in between.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        {
            DocumentRows rows(db);
            // As an invoice edit: a refund an upload sent or marked uploaded meanwhile keeps what the server has.
            const std::optional<Json> stored = rows.firstRow("SELECT CAST(refundId AS TEXT) AS number, " +
                                                                 stillLocalCondition(UploadDocumentTable::refunds) +
                                                                 " AS local FROM refunds WHERE _id = ?",
                                                             {id});
            // A row that does not exist and a row that was sent are reported by different
            // exceptions, so the caller can tell them apart.
            if (!stored)
                throw RefundSaveException(QStringLiteral("Refund id %1 not found for update").arg(id));
            // The condition comes back from SQL as a number, where 0 means no longer local. The
            // CAST in the query lets the document number be read as a string even when it is
            // stored as an integer.
            if (integerOrZero(stored->value("local", Json())) == 0)
                throw DocumentSentException(toQString(stored->at("number").get<std::string>()));
            rows.update("refunds", header, "_id = ?", {id});
            // The old lines must go before the new ones are written, since both carry the same
            // refundId and a later delete would remove them all. If 3 lines were stored and 2 are
            // passed, 2 remain, with newly inserted rows.
            rows.execute("DELETE FROM refund_details WHERE refundId = ?", {id});
            rows.writeLines("refund_details", "refundId", id, std::move(lines));
        }
        transaction.commit();
    });
    co_await std::move(task);
}

// Does not look at the upload state. An unknown id deletes nothing and is not an error.
QCoro::Task<void> RefundsDatabase::deleteRefund(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Lines go before their header, so no line points to a missing refund at any step.
        db.execute("DELETE FROM refund_details WHERE refundId = ?", {id});
        db.execute("DELETE FROM refunds WHERE _id = ?", {id});
        transaction.commit();
    });
    co_await std::move(task);
}

// Two tables are involved, so the upload condition cannot sit in a single DELETE as it does for
// receipts; it is checked once, inside the transaction that covers both deletes.
QCoro::Task<int> RefundsDatabase::deleteUnsyncedRefund(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Nothing has been written yet at this point, so returning 0 without a commit gives
        // nothing up. An unknown id and a refund that is no longer local give the same 0.
        if (db.query("SELECT _id FROM refunds WHERE _id = ? AND " + stillLocalCondition(UploadDocumentTable::refunds),
                     {id})
                .empty())
            return 0;
        db.execute("DELETE FROM refund_details WHERE refundId = ?", {id});
        // Only the header is counted: a refund with 4 lines gives 1, not 5.
        const int deleted = db.execute("DELETE FROM refunds WHERE _id = ?", {id});
        transaction.commit();
        return deleted;
    });
    co_return co_await std::move(task);
}

// For callers that have a connection but no DocumentRows of their own.
Refund RefundsDatabase::hydrateRefundWithDetails(SqliteConnection &db, const Json &row) {
    DocumentRows rows(db);
    return hydrateRefundWithDetails(rows, row);
}

// The row must contain _id, because at() throws when it is missing.
Refund RefundsDatabase::hydrateRefundWithDetails(DocumentRows &rows, const Json &row) {
    Json map = row;
    Json lines = Json::array();
    // Ordering by row id returns the lines in the order they were written.
    for (const Json &line : rows.rows("SELECT * FROM refund_details WHERE refundId = ? ORDER BY _id ASC",
                                      {row.at("_id").get<std::int64_t>()}))
        lines.push_back(rows.hydratedLine(line));
    map["refundDetails"] = std::move(lines);
    rows.addHeaderLookups(map);
    // Worked out from the invoices table on each read, so it turns null once the source invoice is
    // no longer stored.
    map["originalSaleRef"] = sourceSaleNumber(rows, row);
    return Refund::fromJson(map);
}

// Only the rows of the requested page are hydrated, each with its own line query.
QCoro::Task<std::vector<Refund>> RefundsDatabase::getAllRefundsPaginated(std::optional<std::int64_t> isSynced,
                                                                         std::int64_t offset,
                                                                         std::optional<std::int64_t> beforeId) {
    auto task = ConfigDB::run([isSynced, offset, beforeId](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateRefunds(rows, rows.page("refunds", isSynced, pageSize, offset, beforeId));
    });
    co_return co_await std::move(task);
}

// Not limited by pageSize, so a distant oldestId means many line queries.
QCoro::Task<std::vector<Refund>> RefundsDatabase::getRefundsDownTo(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t oldestId) {
    auto task = ConfigDB::run([isSynced, oldestId](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateRefunds(rows, rows.downTo("refunds", isSynced, oldestId));
    });
    co_return co_await std::move(task);
}

// Scans a few columns of every candidate refund first, then reads and hydrates only those that
// match.
QCoro::Task<std::vector<Refund>> RefundsDatabase::searchRefunds(QString text, std::optional<std::int64_t> isSynced) {
    auto task = ConfigDB::run([needle = text.toLower(), isSynced](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        std::vector<SearchCandidate> candidates;
        DistinctIds customers;
        const auto collect = [&](const SqliteStatement &row) {
            SearchCandidate candidate{
                row.columnInt64(0), {searchText(row, 1), searchText(row, 2), searchText(row, 3)}, std::nullopt};
            // A NULL customer would read as 0, so it is left unset instead of being taken for
            // customer id 0.
            if (!row.isNull(4)) {
                candidate.customerId = row.columnInt64(4);
                customers.add(*candidate.customerId);
            }
            // Both the row id and the number of the source invoice become searchable: a refund
            // from invoice row 31 with number 1042 offers the texts 31 and 1042. This costs one
            // more query for each refund that has a source.
            if (!row.isNull(5)) {
                const std::int64_t source = row.columnInt64(5);
                candidate.texts.append(QString::number(source));
                candidate.texts.append(searchText(sourceInvoiceNumber(rows, source)));
            }
            candidates.push_back(std::move(candidate));
        };
        // collect reads these columns by position, so a change of order here must be repeated
        // there.
        const std::string columns =
            "SELECT _id, refundId, refundDateTime, total, customerId, InvoiceRefId FROM refunds";
        if (isSynced)
            rows.scan(columns + " WHERE isSynced = ? ORDER BY _id DESC", {*isSynced}, collect);
        else
            rows.scan(columns + " ORDER BY _id DESC", {}, collect);
        std::vector<Refund> refunds;
        // Full rows are read by id only now, which keeps the line queries and lookups away from
        // refunds that do not match.
        for (const std::int64_t id : rows.matchingIds(candidates, needle, customers.ids)) {
            if (auto row = rows.firstRow("SELECT * FROM refunds WHERE _id = ? LIMIT 1", {id}))
                refunds.push_back(hydrateRefundWithDetails(rows, *row));
        }
        return refunds;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Refund>> RefundsDatabase::getAllRefundsConfirm() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        // A report reads every completed refund: the lines come in one query and each looked-up row is read once.
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        std::vector<Json> headers =
            rows.rows("SELECT * FROM refunds WHERE status = ? ORDER BY _id DESC", {std::int64_t(1)});
        // The join applies the same status filter as the header query, so the lines belong to the
        // refunds loaded above. They come grouped by refund in ascending order, while the headers
        // run newest first.
        const std::vector<Json> lines =
            rows.rows("SELECT d.* FROM refund_details d JOIN refunds r ON r._id = d.refundId WHERE r.status = ? "
                      "ORDER BY d.refundId ASC, d._id ASC",
                      {std::int64_t(1)});
        // Has to happen while the headers are still Json, before documentsInBulk builds the
        // refunds from them.
        for (Json &header : headers)
            header["originalSaleRef"] = sourceSaleNumber(rows, header);
        DocumentLookups lookups;
        // Loaded from the headers and lines together, before documentsInBulk uses it to fill in
        // the looked-up rows.
        lookups.load(rows, headers, lines);
        // Lines are tied to headers through their refundId column, and the member pointer names
        // the field of Refund that receives them.
        return documentsInBulk(headers, lines, "refundId", lookups, &Refund::refundDetails);
    });
    co_return co_await std::move(task);
}

// Returns the refunds not yet synced, oldest first. A refund whose status is not 1 is left out
// even though its isSynced is 0.
QCoro::Task<std::vector<Refund>> RefundsDatabase::getAllSyncRefunds() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateRefunds(rows,
                              rows.rows("SELECT * FROM refunds WHERE isSynced = ? AND status = ? ORDER BY _id ASC",
                                        {std::int64_t(0), std::int64_t(1)}));
    });
    co_return co_await std::move(task);
}

// The filter must stay equal to the one in getAllSyncRefunds; otherwise this could report pending
// work that the upload never finds.
QCoro::Task<bool> RefundsDatabase::hasPendingUpload() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        return !db.query("SELECT _id FROM refunds WHERE isSynced = ? AND status = ? LIMIT 1",
                         {std::int64_t(0), std::int64_t(1)})
                    .empty();
    });
    co_return co_await std::move(task);
}

// Expects the invoice's row id, not its document number. Refunds of any status count, synced or
// not.
QCoro::Task<bool> RefundsDatabase::hasRefundForSourceInvoiceDbId(std::int64_t invoiceId) {
    auto task = ConfigDB::run([invoiceId](SqliteConnection &db) {
        return !db.query("SELECT _id FROM refunds WHERE InvoiceRefId = ? LIMIT 1", {invoiceId}).empty();
    });
    co_return co_await std::move(task);
}

// One invoice can have several refunds; they come oldest first, and the list is empty when there
// are none.
QCoro::Task<std::vector<Refund>> RefundsDatabase::getRefundsForSourceInvoiceDbId(std::int64_t invoiceId) {
    auto task = ConfigDB::run([invoiceId](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateRefunds(rows,
                              rows.rows("SELECT * FROM refunds WHERE InvoiceRefId = ? ORDER BY _id ASC", {invoiceId}));
    });
    co_return co_await std::move(task);
}

// Addressed by document number. The old error is cleared in the same statement; the result is 0
// when no refund has this number.
QCoro::Task<int> RefundsDatabase::editSynced(QString refundId) {
    auto task = ConfigDB::run([number = toStdString(refundId)](SqliteConnection &db) {
        return db.execute("UPDATE refunds SET isSynced = 1, syncError = NULL WHERE refundId = ?", {number});
    });
    co_return co_await std::move(task);
}

// isSynced stays as it is, so a completed refund that failed is still offered for upload next
// time.
QCoro::Task<int> RefundsDatabase::editSyncError(QString refundId, QString message) {
    auto task = ConfigDB::run([number = toStdString(refundId), text = toStdString(message)](SqliteConnection &db) {
        return db.execute("UPDATE refunds SET syncError = ? WHERE refundId = ?", {text, number});
    });
    co_return co_await std::move(task);
}

// The highest row id still in the table; the alias must match the name given to firstValue.
QCoro::Task<std::int64_t> RefundsDatabase::getMaxId() {
    auto task = ConfigDB::run(
        [](SqliteConnection &db) { return firstValue(db, "SELECT MAX(_id) as last_id FROM refunds", "last_id"); });
    co_return co_await std::move(task);
}

// Takes the maximum over all stored refunds, with no filter on date or status.
QCoro::Task<std::int64_t> RefundsDatabase::getMaxDailyId() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        return firstValue(db, "SELECT MAX(dailyRefundId) as last_id FROM refunds", "last_id");
    });
    co_return co_await std::move(task);
}

} // namespace tallyra

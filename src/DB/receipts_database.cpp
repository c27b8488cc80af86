/*
 * Stores payment receipts in one table and reads them back as complete records. The public
 * database methods copy what they need into a lambda, pass it to ConfigDB::run and await the
 * result, so the SQL runs inside a job on the connection that job is given. Whole receipts are
 * read through hydrateReceipt, which puts the looked-up rows beside the stored columns before the
 * model parses them. A row with isSynced 0 waits for upload: editSynced takes it out of that set,
 * while editSyncError only records why it failed.
 */
#include "DB/receipts_database.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_holds.h"
#include "models/json_readers.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace tallyra {

namespace {

// Keeps the order of the rows it is given. Each receipt costs four lookups through the caller's
// DocumentRows, so they run in the same job as the query that found the rows.
std::vector<Receipt> hydrateReceipts(DocumentRows &rows, const std::vector<Json> &found) {
    std::vector<Receipt> receipts;
    receipts.reserve(found.size());
    for (const Json &row : found)
        receipts.push_back(ReceiptsDatabase::hydrateReceipt(rows, row));
    return receipts;
}

} // namespace

DuplicateReceiptIdException::DuplicateReceiptIdException(const QString &message)
    : std::runtime_error(toStdString(message)) {}

ReceiptsDatabase &ReceiptsDatabase::instance() {
    // Built on the first call; C++ guarantees a single initialisation even when several threads
    // arrive together. The class has no data members, so sharing it shares no state.
    static ReceiptsDatabase database;
    return database;
}

// The insert row and the number are taken from the receipt before the job is handed over, so the
// job owns its data.
QCoro::Task<std::int64_t> ReceiptsDatabase::create(Receipt receipt) {
    auto task = ConfigDB::run([row = receipt.toJsonInsert(), number = receipt.receiptId](SqliteConnection &db) {
        DocumentRows rows(db);
        // Asked before the insert so that a clash gets its own exception type. Synced and unsynced
        // rows both count as taken, and a receipt without a number skips the check.
        if (number && rows.firstRow("SELECT _id FROM receipts WHERE receiptId = ? LIMIT 1", {toStdString(*number)}))
            throw DuplicateReceiptIdException(
                QStringLiteral("Receipt with document id %1 already exists").arg(*number));
        return rows.insert("receipts", row);
    });
    co_return co_await std::move(task);
}

namespace {

// The columns an edit of a receipt writes.
Json editedColumns(const Receipt &receipt) {
    // The keys are column names of the table. Number, cashier, isSynced and syncError are left
    // out, so an edit keeps them as stored.
    Json values = Json::object();
    values["customerId"] = jsonOf(receipt.customerId);
    values["amount"] = jsonOf(receipt.amount);
    values["paymentMethodId"] = jsonOf(receipt.paymentMethodId);
    values["date"] = jsonOf(receipt.date);
    values["note"] = jsonOf(receipt.note);
    values["visa_id"] = jsonOf(receipt.visa_id);
    return values;
}

// Shared by both edits. The condition must contain exactly one placeholder, for the row id,
// because that is the only value bound to it.
QCoro::Task<int> updateWhere(Receipt receipt, std::string where) {
    auto task = ConfigDB::run([values = editedColumns(receipt), id = receipt.id, where](SqliteConnection &db) {
        DocumentRows rows(db);
        // A record without a row id matches no row.
        if (!id)
            return 0;
        return rows.update("receipts", values, where, {*id});
    });
    co_return co_await std::move(task);
}

} // namespace

// Looks at the row id alone, so it also changes a receipt that is already synced.
QCoro::Task<int> ReceiptsDatabase::update(Receipt receipt) {
    return updateWhere(std::move(receipt), "_id = ?");
}

// The upload condition is part of the UPDATE itself, which leaves no gap between checking and
// writing in which an upload could start.
QCoro::Task<int> ReceiptsDatabase::updateUnsynced(Receipt receipt) {
    return updateWhere(std::move(receipt), "_id = ? AND " + stillLocalCondition(UploadDocumentTable::receipts));
}

// Deletes whatever the upload state is; the result is 1, or 0 when the id is unknown.
QCoro::Task<int> ReceiptsDatabase::deleteReceipt(std::int64_t id) {
    auto task =
        ConfigDB::run([id](SqliteConnection &db) { return db.execute("DELETE FROM receipts WHERE _id = ?", {id}); });
    co_return co_await std::move(task);
}

QCoro::Task<int> ReceiptsDatabase::deleteUnsyncedReceipt(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        return db.execute(
            "DELETE FROM receipts WHERE _id = ? AND " + stillLocalCondition(UploadDocumentTable::receipts), {id});
    });
    co_return co_await std::move(task);
}

// The receipt and its lookups are separate queries, hence the Snapshot access for the whole job.
QCoro::Task<std::optional<Receipt>> ReceiptsDatabase::readReceipt(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) -> std::optional<Receipt> {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        auto row = rows.firstRow("SELECT * FROM receipts WHERE _id = ? LIMIT 1", {id});
        if (!row)
            return std::nullopt;
        return hydrateReceipt(rows, *row);
    });
    co_return co_await std::move(task);
}

// For callers that hold only a connection, such as one inside their own job. Unlike the reading
// jobs here, it does not ask for Snapshot access.
Receipt ReceiptsDatabase::hydrateReceipt(SqliteConnection &db, const Json &row) {
    DocumentRows rows(db);
    return hydrateReceipt(rows, row);
}

Receipt ReceiptsDatabase::hydrateReceipt(DocumentRows &rows, const Json &row) {
    // A missing column is looked up as null, and a row that is not found becomes null in the map.
    // With customerId 7, the receipt gets customers row 7, or null once that customer is gone.
    const auto lookup = [&](std::string_view table, const char *column) {
        std::optional<Json> found = rows.rowById(table, row.value(column, Json()));
        return found ? std::move(*found) : Json();
    };
    // A copy, since the caller's row is const. The id columns stay in it next to the rows they
    // point to.
    Json map = row;
    map["user"] = lookup("users", "userId");
    map["customer"] = lookup("customers", "customerId");
    map["paymentMethod"] = lookup("paymentMethods", "paymentMethodId");
    map["visaType"] = lookup("visaType", "visa_id");
    return Receipt::fromJson(map);
}

// The page is cut before hydration, so at most 20 receipts pay for lookups.
QCoro::Task<std::vector<Receipt>> ReceiptsDatabase::getAllReceiptsPaginated(std::optional<std::int64_t> isSynced,
                                                                            std::int64_t offset,
                                                                            std::optional<std::int64_t> beforeId) {
    auto task = ConfigDB::run([isSynced, offset, beforeId](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateReceipts(rows, rows.page("receipts", isSynced, pageSize, offset, beforeId));
    });
    co_return co_await std::move(task);
}

// Has no page limit: the result, and the lookups with it, grow with the number of receipts down to
// oldestId.
QCoro::Task<std::vector<Receipt>> ReceiptsDatabase::getReceiptsDownTo(std::optional<std::int64_t> isSynced,
                                                                      std::int64_t oldestId) {
    auto task = ConfigDB::run([isSynced, oldestId](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateReceipts(rows, rows.downTo("receipts", isSynced, oldestId));
    });
    co_return co_await std::move(task);
}

// Works in two passes: a scan of a few columns collects the texts to compare, then only the
// matching receipts are read in full and hydrated.
QCoro::Task<std::vector<Receipt>> ReceiptsDatabase::searchReceipts(QString text, std::optional<std::int64_t> isSynced) {
    auto task = ConfigDB::run([needle = text.toLower(), isSynced](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        std::vector<SearchCandidate> candidates;
        DistinctIds customers;
        const auto collect = [&](const SqliteStatement &row) {
            SearchCandidate candidate{row.columnInt64(0),
                                      {searchText(row, 1), searchText(row, 2), searchText(row, 3), searchText(row, 4)},
                                      std::nullopt};
            // SQLite reads a NULL integer as 0, so without this test a receipt without a customer
            // would be tied to customer id 0.
            if (!row.isNull(5)) {
                candidate.customerId = row.columnInt64(5);
                customers.add(*candidate.customerId);
            }
            candidates.push_back(std::move(candidate));
        };
        // The order of these columns fixes the indexes used in collect: 0 is the row id, 1 to 4
        // are the searched texts and 5 is the customer.
        const std::string select = "SELECT _id, receiptId, date, amount, note, customerId FROM receipts";
        if (isSynced)
            rows.scan(select + " WHERE isSynced = ? ORDER BY _id DESC", {*isSynced}, collect);
        else
            rows.scan(select + " ORDER BY _id DESC", {}, collect);
        std::vector<Receipt> receipts;
        for (const std::int64_t id : rows.matchingIds(candidates, needle, customers.ids)) {
            if (auto row = rows.firstRow("SELECT * FROM receipts WHERE _id = ? LIMIT 1", {id}))
                receipts.push_back(hydrateReceipt(rows, *row));
        }
        return receipts;
    });
    co_return co_await std::move(task);
}

// Returns the receipts not yet synced. Ascending row ids give the oldest first, the reverse of the
// paged lists.
QCoro::Task<std::vector<Receipt>> ReceiptsDatabase::getAllSyncReceipts() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        DocumentRows rows(db, DocumentRows::Access::Snapshot);
        return hydrateReceipts(
            rows, rows.rows("SELECT * FROM receipts WHERE isSynced = ? ORDER BY _id ASC", {std::int64_t(0)}));
    });
    co_return co_await std::move(task);
}

// Uses the same filter as getAllSyncReceipts but stops at the first id and hydrates nothing.
QCoro::Task<bool> ReceiptsDatabase::hasPendingUpload() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        return !db.query("SELECT _id FROM receipts WHERE isSynced = ? LIMIT 1", {std::int64_t(0)}).empty();
    });
    co_return co_await std::move(task);
}

// Clears the error together with setting the flag, so a receipt that failed earlier does not keep
// its old message after a successful upload.
QCoro::Task<void> ReceiptsDatabase::editSynced(QString receiptId) {
    auto task = ConfigDB::run([number = toStdString(receiptId)](SqliteConnection &db) {
        db.execute("UPDATE receipts SET isSynced = 1, syncError = NULL WHERE receiptId = ?", {number});
    });
    co_await std::move(task);
}

// Leaves isSynced alone, so a failed receipt stays among those getAllSyncReceipts returns. The
// result is 0 when no receipt has this number.
QCoro::Task<int> ReceiptsDatabase::editSyncError(QString receiptId, QString message) {
    auto task = ConfigDB::run([number = toStdString(receiptId), text = toStdString(message)](SqliteConnection &db) {
        return db.execute("UPDATE receipts SET syncError = ? WHERE receiptId = ?", {text, number});
    });
    co_return co_await std::move(task);
}

// The alias in the query must equal the name passed to firstValue. Gaps do not matter: with rows 3
// and 9 left, the maximum is 9.
QCoro::Task<std::int64_t> ReceiptsDatabase::getMaxId() {
    auto task = ConfigDB::run(
        [](SqliteConnection &db) { return firstValue(db, "SELECT MAX(_id) as last_id FROM receipts", "last_id"); });
    co_return co_await std::move(task);
}

} // namespace tallyra

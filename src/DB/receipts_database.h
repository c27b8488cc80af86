#pragma once

#include "core/utils/json.h"
#include "models/data/receipt.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra {

class SqliteConnection;
class DocumentRows;

// A new receipt carries a number a stored receipt already has.
class DuplicateReceiptIdException : public std::runtime_error {
public:
    explicit DuplicateReceiptIdException(const QString &message);
};

// The table `receipts` of payment receipts. Every receipt returned carries its cashier, customer, payment method
// and card type, read in the same job as the receipt.
class ReceiptsDatabase {
public:
    static constexpr int pageSize = 20;

    static ReceiptsDatabase &instance();

    // The new row id; throws DuplicateReceiptIdException, or the database error of a refused row.
    QCoro::Task<std::int64_t> create(Receipt receipt);
    // Writes customer, amount, payment method, date, note and card type only; the rows changed.
    QCoro::Task<int> update(Receipt receipt);
    QCoro::Task<int> deleteReceipt(std::int64_t id);
    // update and deleteReceipt only while the receipt waits for upload and no upload holds it (one sent whose
    // answer has not come), checked by the same statement: a receipt the server may hold is never changed. The rows
    // changed (0 when it is synced, held or gone).
    QCoro::Task<int> updateUnsynced(Receipt receipt);
    QCoro::Task<int> deleteUnsyncedReceipt(std::int64_t id);
    // None when there is no such row.
    QCoro::Task<std::optional<Receipt>> readReceipt(std::int64_t id);

    // Newest first, at most pageSize; `isSynced` filters when given, `beforeId` keeps the receipts older than
    // that one.
    QCoro::Task<std::vector<Receipt>> getAllReceiptsPaginated(std::optional<std::int64_t> isSynced, std::int64_t offset,
                                                              std::optional<std::int64_t> beforeId = std::nullopt);
    // Newest first: every receipt from the newest down to `oldestId`, filtered by `isSynced` when given.
    QCoro::Task<std::vector<Receipt>> getReceiptsDownTo(std::optional<std::int64_t> isSynced, std::int64_t oldestId);
    // Matches number, date, amount, note and customer name in memory; the text never reaches SQL. Newest first.
    QCoro::Task<std::vector<Receipt>> searchReceipts(QString text, std::optional<std::int64_t> isSynced);

    // Receipts waiting for upload, oldest first.
    QCoro::Task<std::vector<Receipt>> getAllSyncReceipts();
    QCoro::Task<bool> hasPendingUpload();
    // By receipt number.
    QCoro::Task<void> editSynced(QString receiptId);
    QCoro::Task<int> editSyncError(QString receiptId, QString message);

    QCoro::Task<std::int64_t> getMaxId();

    // One `receipts` row with its looked-up rows, on the caller's connection.
    static Receipt hydrateReceipt(SqliteConnection &db, const Json &row);
    static Receipt hydrateReceipt(DocumentRows &rows, const Json &row);

private:
    ReceiptsDatabase() = default;
};

} // namespace tallyra

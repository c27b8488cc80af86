#pragma once

#include "DB/product_storing_database.h"
#include "core/utils/json.h"
#include "models/data/refund.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra {

class SqliteConnection;
class DocumentRows;

// A refund could not be saved or updated; the cashier sees the message unchanged.
class RefundSaveException : public std::runtime_error {
public:
    explicit RefundSaveException(const QString &message);
};

// A new refund carries a number a stored refund already has.
class DuplicateRefundIdException : public std::runtime_error {
public:
    explicit DuplicateRefundIdException(const QString &message);
};

// The tables `refunds` and `refund_details`. A refund is written with all its lines in one transaction; reads
// return refunds with their lines, looked-up rows and the source invoice's number, each read one job on the
// database thread.
class RefundsDatabase {
public:
    static constexpr int pageSize = 20;

    static RefundsDatabase &instance();

    // Throws RefundSaveException (no lines, header not written) or DuplicateRefundIdException; any database error
    // rolls everything back and reaches the caller. With StockEffect::byLines the lines go back into the stock in
    // the same transaction; the answer is the stock written.
    QCoro::Task<StockLevels> createAllRefund(Refund refund, StockEffect stock = StockEffect::none);
    // Header and lines in one transaction. Throws std::invalid_argument without `id`, RefundSaveException when
    // the refund has no lines or no row has that id, and DocumentSentException, writing nothing, when the stored
    // refund was uploaded or is held by an upload (checked in the same transaction).
    QCoro::Task<void> updateRefundWithDetails(Refund refund);
    // The refund and its lines in one transaction.
    QCoro::Task<void> deleteRefund(std::int64_t id);
    // The same only while the refund waits for upload and no upload holds it, checked in the delete's own
    // transaction. The refund rows deleted (0 when it is synced, held or gone).
    QCoro::Task<int> deleteUnsyncedRefund(std::int64_t id);

    // Hydrated, newest first, at most pageSize; `isSynced` filters when given, `beforeId` keeps the refunds older
    // than that one.
    QCoro::Task<std::vector<Refund>> getAllRefundsPaginated(std::optional<std::int64_t> isSynced, std::int64_t offset,
                                                            std::optional<std::int64_t> beforeId = std::nullopt);
    // Hydrated, newest first: every refund from the newest down to `oldestId`, filtered by `isSynced` when given.
    QCoro::Task<std::vector<Refund>> getRefundsDownTo(std::optional<std::int64_t> isSynced, std::int64_t oldestId);
    // Matches number, date, total, customer name and the source invoice (number and row id) in memory; the text
    // never reaches SQL. Hydrated, newest first.
    QCoro::Task<std::vector<Refund>> searchRefunds(QString text, std::optional<std::int64_t> isSynced);
    // Completed refunds, hydrated, newest first.
    QCoro::Task<std::vector<Refund>> getAllRefundsConfirm();

    // Completed refunds waiting for upload, oldest first, hydrated.
    QCoro::Task<std::vector<Refund>> getAllSyncRefunds();
    QCoro::Task<bool> hasPendingUpload();
    // An invoice is refunded at most once: true when a refund of that invoice row exists.
    QCoro::Task<bool> hasRefundForSourceInvoiceDbId(std::int64_t invoiceId);
    // Every refund of that invoice row, hydrated, oldest first.
    QCoro::Task<std::vector<Refund>> getRefundsForSourceInvoiceDbId(std::int64_t invoiceId);
    // By refund number; the rows changed.
    QCoro::Task<int> editSynced(QString refundId);
    QCoro::Task<int> editSyncError(QString refundId, QString message);

    QCoro::Task<std::int64_t> getMaxId();
    // The highest daily number ever stored; 0 when none.
    QCoro::Task<std::int64_t> getMaxDailyId();

    // One `refunds` row with its lines, looked-up rows and source invoice number, on the caller's connection.
    static Refund hydrateRefundWithDetails(SqliteConnection &db, const Json &row);
    static Refund hydrateRefundWithDetails(DocumentRows &rows, const Json &row);

private:
    RefundsDatabase() = default;
};

} // namespace tallyra

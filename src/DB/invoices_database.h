#pragma once

#include "DB/product_storing_database.h"
#include "core/utils/json.h"
#include "models/data/invoice.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra {

class SqliteConnection;
class DocumentRows;

// An invoice could not be saved or updated.
class InvoiceSaveException : public std::runtime_error {
public:
    explicit InvoiceSaveException(const QString &message);
};

// A new invoice carries a number a stored invoice already has.
class DuplicateInvoiceIdException : public std::runtime_error {
public:
    explicit DuplicateInvoiceIdException(const QString &invoiceId);
    const QString &invoiceId() const { return m_invoiceId; }

private:
    QString m_invoiceId;
};

// The tables `invoices` and `invoice_details`. A sale is written with all its lines in one transaction; reads
// return invoices with their lines and looked-up rows, each read one job on the database thread.
class InvoicesDatabase {
public:
    static constexpr int pageSize = 20;

    static InvoicesDatabase &instance();

    // Throws InvoiceSaveException (no lines, header not written) or DuplicateInvoiceIdException; any database
    // error rolls everything back and reaches the caller. With StockEffect::byLines the lines are taken out of
    // the stock in the same transaction; the answer is the stock written. The invoice takes its `sequence` as its
    // row id where the row counter has stepped past it and no row holds it, otherwise the next row id.
    QCoro::Task<StockLevels> createAllInvoice(Invoice invoice, StockEffect stock = StockEffect::none);
    // Header and lines in one transaction, with the stock as above (a waiting call invoice being paid). Throws
    // std::invalid_argument without `id`, InvoiceSaveException when the invoice has no lines or no row has that
    // id, and DocumentSentException, writing nothing, when the stored invoice was uploaded or is held by an upload
    // (checked in the same transaction).
    QCoro::Task<StockLevels> updateInvoiceWithDetails(Invoice invoice, StockEffect stock = StockEffect::none);
    // The header only; the rows changed.
    QCoro::Task<int> update(Invoice invoice);
    // The invoice and its lines in one transaction; the invoice rows deleted (0 or 1).
    QCoro::Task<int> deleteInvoice(std::int64_t id);
    // The same only while the invoice waits for upload, no upload holds it and no refund names it, checked in the
    // delete's own transaction: an uploaded, sent or refunded invoice stays. The invoice rows deleted (0 when it is
    // synced, held, refunded or gone).
    QCoro::Task<int> deleteUnsyncedInvoice(std::int64_t id);

    // Header only; throws RowNotFoundError when absent.
    QCoro::Task<Invoice> readInvoice(std::int64_t id);
    QCoro::Task<std::optional<Invoice>> readInvoiceByInvoiceId(QString invoiceId);
    // The same with its lines, as a ticket prints it.
    QCoro::Task<std::optional<Invoice>> readHydratedInvoiceByInvoiceId(QString invoiceId);
    // By local id, with its lines and looked-up rows; none when no row has that id.
    QCoro::Task<std::optional<Invoice>> readHydratedInvoice(std::int64_t id);
    QCoro::Task<std::vector<Invoice>> readAllInvoice();

    // Hydrated, newest first, at most pageSize; `isSynced` filters when given, `beforeId` keeps the invoices
    // older than that one.
    QCoro::Task<std::vector<Invoice>> getAllInvoicesPaginated(std::optional<std::int64_t> isSynced, std::int64_t offset,
                                                              std::optional<std::int64_t> beforeId = std::nullopt);
    // Hydrated, newest first: every invoice from the newest down to `oldestId`, filtered by `isSynced` when given.
    QCoro::Task<std::vector<Invoice>> getInvoicesDownTo(std::optional<std::int64_t> isSynced, std::int64_t oldestId);
    // Matches number, date, total and customer name in memory; the text never reaches SQL. Hydrated, newest first.
    QCoro::Task<std::vector<Invoice>> searchAllInvoices(QString text);
    // Completed sales, hydrated, newest first.
    QCoro::Task<std::vector<Invoice>> getAllInvoicesConfirm();
    // Waiting call invoices with products and units only; an invoice that fails to read is left out.
    QCoro::Task<std::vector<Invoice>> getCallInvoices();

    // Invoices waiting for upload, oldest first, with plain lines.
    QCoro::Task<std::vector<Invoice>> getAllSyncInvoices();
    QCoro::Task<bool> hasPendingUpload();
    QCoro::Task<std::int64_t> getPendingUploadInvoicesCount();
    // By invoice number; the rows changed.
    QCoro::Task<int> editSynced(QString invoiceId);
    QCoro::Task<int> editSyncError(QString invoiceId, QString message);

    QCoro::Task<std::int64_t> getMaxId();
    // Today's highest daily number when `perDay`, else the highest ever; 0 when none.
    QCoro::Task<std::int64_t> getMaxDailyId(bool perDay);
    // Completed sales of today with the code; 0 on any error.
    QCoro::Task<std::int64_t> countInvoicesByCouponCodeForToday(QString couponCode);
    // Call invoices (isCall 1) of the status dated from `start` to the end's day at 23:59:59, both as stored
    // texts. Database errors reach the caller.
    QCoro::Task<std::int64_t> countCallInvoices(std::int64_t status, QDateTime start, QDateTime end);

    // One `invoices` row with its lines and looked-up rows, on the caller's connection.
    static Invoice hydrateInvoice(SqliteConnection &db, const Json &row);
    static Invoice hydrateInvoice(DocumentRows &rows, const Json &row, bool withCategory = true);

    // The `invoice_details` row of a line, before its owner and parent are set.
    static Json lineRow(const InvoiceDetails &line);

private:
    InvoicesDatabase() = default;
};

} // namespace tallyra

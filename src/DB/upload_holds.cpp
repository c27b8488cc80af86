/*
 * Supplies the SQL names and the condition by which stores tell whether a document row may still
 * be changed, and the error for when it may not.
 */
#include "DB/upload_holds.h"

#include "core/utils/json.h"

namespace tallyra {

DocumentSentException::DocumentSentException(const QString &number)
    : std::runtime_error(toStdString(QStringLiteral("Document %1 was sent for upload; it is not changed").arg(number)))
    , m_number(number) {}

const char *uploadHoldName(UploadDocumentTable table) {
    switch (table) {
    case UploadDocumentTable::refunds:
        return "refunds";
    case UploadDocumentTable::receipts:
        return "receipts";
    case UploadDocumentTable::invoices:
        break;
    }
    return "invoices";
}

const char *uploadNumberColumn(UploadDocumentTable table) {
    switch (table) {
    case UploadDocumentTable::refunds:
        return "refundId";
    case UploadDocumentTable::receipts:
        return "receiptId";
    case UploadDocumentTable::invoices:
        break;
    }
    return "invoiceId";
}

// Columns are qualified by the table name, so a statement using this must not alias the table. A
// NULL isSynced counts as 0. A receipts row with isSynced 0 passes unless a hold has docTable
// 'receipts' and a refNo equal to its receiptId.
std::string stillLocalCondition(UploadDocumentTable table) {
    const std::string name = uploadHoldName(table);
    const char *number = uploadNumberColumn(table);
    return "(COALESCE(" + name +
           ".isSynced, 0) != 1 AND NOT EXISTS (SELECT 1 FROM upload_holds h WHERE h.docTable = '" + name +
           "' AND h.refNo = " + name + "." + number + "))";
}

} // namespace tallyra

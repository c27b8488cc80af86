/*
 * Builds small documents with fixed values, marked as not synced, for tests to adjust and store.
 * Sales take the lines they are given, and refunds are derived from a sale.
 */
#include "support/sample_documents.h"

namespace tallyra::test {

InvoiceDetails productLine(std::int64_t productId, double price) {
    InvoiceDetails line;
    line.productId = productId;
    // Derived from the product so that lines differ: product 3 gets variation 30.
    line.variationId = productId * 10;
    line.unitId = 1;
    line.price = price;
    line.quantity = 1;
    return line;
}

InvoiceDetails modifierLine(std::int64_t parentId) {
    InvoiceDetails line;
    line.productId = 100;
    line.unitId = 1;
    line.price = 1;
    // Ties the modifier to its product line; `variationId` and `quantity` are left as the type
    // sets them.
    line.parentId = parentId;
    line.subGroupId = 7;
    return line;
}

Invoice sale(const QString &number, std::vector<InvoiceDetails> lines) {
    Invoice invoice;
    invoice.invoiceId = number;
    invoice.dailyInvoiceId = 1;
    invoice.customerId = 1;
    invoice.paymentMethodId = 1;
    invoice.userId = 1;
    invoice.currencyId = 1;
    invoice.invoiceDateTime = QStringLiteral("2025-01-01 12:00:00");
    // Fixed, not summed from `lines`; a test that compares totals must set its own.
    invoice.total = 10;
    invoice.status = 1;
    invoice.isCall = 0;
    invoice.isSynced = 0;
    invoice.invoiceDetails = std::move(lines);
    return invoice;
}

Refund saleRefund(const QString &number, std::int64_t sourceInvoiceId) {
    Refund refund = Refund::fromCheckoutInvoice(sale(number), sourceInvoiceId);
    // Set here so that it does not depend on what the conversion carries over.
    refund.isSynced = 0;
    return refund;
}

Receipt paymentReceipt(const QString &number) {
    Receipt receipt;
    receipt.receiptId = number;
    receipt.userId = 1;
    receipt.customerId = 1;
    receipt.amount = 25;
    receipt.paymentMethodId = 1;
    receipt.date = QStringLiteral("2025-01-01");
    receipt.isSynced = 0;
    return receipt;
}

} // namespace tallyra::test

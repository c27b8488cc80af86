#pragma once

#include "models/data/invoice.h"
#include "models/data/receipt.h"
#include "models/data/refund.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tallyra::test {

// A product line: variation productId*10, unit 1, quantity 1.
InvoiceDetails productLine(std::int64_t productId, double price = 5);
// A modifier line of group 7 on product 100; parent -1 means "the product line before it".
InvoiceDetails modifierLine(std::int64_t parentId = -1);
// A cash sale of total 10 by user 1 to customer 1, not yet uploaded.
Invoice sale(const QString &number, std::vector<InvoiceDetails> lines = {productLine(100)});
// A completed cash refund of the sale with row id `sourceInvoiceId`, with one product line, not yet uploaded.
Refund saleRefund(const QString &number, std::int64_t sourceInvoiceId = 1);
// A cash payment receipt of 25 from customer 1, not yet uploaded.
Receipt paymentReceipt(const QString &number);

} // namespace tallyra::test

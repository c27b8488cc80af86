#include "core/services/table_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tallyra {

namespace {

bool holdsText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

} // namespace

double TableCheck::roundCurrency(double value) {
    if (!std::isfinite(value))
        return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::strtod(text, nullptr);
}

double TableCheck::sumDetailsTotal(const std::vector<InvoiceDetails> &lines) {
    double sum = 0;
    for (const InvoiceDetails &line : lines)
        sum += line.price.value_or(0) * line.quantity.value_or(0);
    return sum;
}

double TableCheck::sumDetailsDiscount(const std::vector<InvoiceDetails> &lines) {
    double sum = 0;
    for (const InvoiceDetails &line : lines)
        if (!line.parentId)
            sum += line.discount.value_or(0);
    return sum;
}

Invoice TableCheck::complete(const Invoice &invoice, std::vector<InvoiceDetails> lines,
                             const TableCheckContext &context) {
    const double linesTotal = sumDetailsTotal(lines);
    const double productsDiscount =
        invoice.productsDiscount.value_or(0) > 0 ? *invoice.productsDiscount : sumDetailsDiscount(lines);
    const double invoiceDiscount = invoice.invoiceDiscount.value_or(0);
    double net = roundCurrency(linesTotal - productsDiscount);
    const double rate = context.taxPercent ? *context.taxPercent : invoice.taxPercent.value_or(0);
    const double r = rate / 100;
    const bool hasTax = invoice.taxAmount.value_or(0) > 0;
    const bool figuresDiffer =
        invoice.total && invoice.PriceNoTax && std::fabs(*invoice.total - *invoice.PriceNoTax) >= 0.000001;

    double tax = 0;
    double gross = 0;
    if (!hasTax && rate > 0 && !figuresDiffer) {
        // The session carried prices only: the tax is worked out from the rate.
        if (context.taxIncluded) {
            gross = roundCurrency(net - invoiceDiscount);
            net = roundCurrency(gross / (1 + r));
            tax = roundCurrency(gross - net);
        } else {
            tax = roundCurrency(r * net);
            gross = roundCurrency(net + tax - invoiceDiscount);
        }
    } else {
        if (invoice.PriceNoTax)
            net = *invoice.PriceNoTax;
        tax = hasTax ? *invoice.taxAmount : rate > 0 ? roundCurrency(r * net) : 0;
        if (!invoice.total)
            gross = roundCurrency(tax + net - invoiceDiscount);
        else if (productsDiscount > 0.0001 && std::fabs(*invoice.total - linesTotal) < 0.05)
            // The session's total did not include the discounts yet.
            gross = roundCurrency(*invoice.total - productsDiscount - invoiceDiscount);
        else
            gross = *invoice.total;
    }

    QString number;
    if (holdsText(invoice.invoiceId))
        number = *invoice.invoiceId;
    else if (invoice.table_session_id)
        number = QStringLiteral("TABLE-%1").arg(*invoice.table_session_id);
    else
        number = QStringLiteral("TABLE-%1").arg(invoice.tableId.value_or(0));

    Invoice::Changes changes;
    changes.invoiceId = number;
    changes.dailyInvoiceId = invoice.dailyInvoiceId.value_or(0);
    changes.paymentMethodId = invoice.paymentMethodId;
    changes.userId = invoice.userId ? invoice.userId : context.storedUser ? context.storedUser->id : std::nullopt;
    changes.user = invoice.user ? invoice.user : context.storedUser;
    changes.invoiceDateTime = holdsText(invoice.invoiceDateTime) ? *invoice.invoiceDateTime : context.now;
    changes.PriceNoTax = net;
    changes.total = gross;
    changes.taxAmount = tax;
    changes.taxPercent = invoice.taxPercent ? *invoice.taxPercent : rate;
    changes.invoiceDiscount = invoiceDiscount;
    changes.invoiceDiscountType = invoice.invoiceDiscountType.value_or(0);
    changes.invoiceDiscountPercent = invoice.invoiceDiscountPercent.value_or(0);
    changes.productsDiscount = productsDiscount;
    changes.invoiceDetails = std::move(lines);
    return invoice.copyWith(std::move(changes));
}

} // namespace tallyra

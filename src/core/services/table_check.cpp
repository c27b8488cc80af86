/*
 * Turns a table's invoice and its detail lines into a filled-in copy whose money figures are
 * computed afresh. The lines are first rebuilt as cart lines, the cart's calculator then runs over
 * them with and without the invoice discount, and the results go into a set of changes applied to
 * a copy, leaving the given invoice untouched. The rounding and summing helpers stand apart:
 * `complete` does not call them.
 */
#include "core/services/table_check.h"

#include "core/services/cart_totals.h"
#include "core/utils/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tallyra {

namespace {

// Text made of blanks alone counts as missing, so it gets replaced by a fallback.
bool holdsText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

// The check's lines as the cart holds them: each main line with the modifier lines under it, a modifier's
// quantity per unit of its line, a percentage as the percentage.
std::vector<BagProductData> cartLinesOf(const std::vector<InvoiceDetails> &lines) {
    std::vector<BagProductData> cart;
    for (const InvoiceDetails &line : lines) {
        const double quantity = line.quantity.value_or(0);
        // Only the presence of `parentId` is tested, not its value: a modifier joins the latest
        // main line, so modifiers must directly follow their own line. One that comes before any
        // main line is billed as a line of its own, without a discount.
        if (line.parentId && !cart.empty()) {
            BagProductData &main = cart.back();
            // A main line of 2 with a modifier quantity of 6 gives 3 per unit. When the main
            // quantity is not above 0 the modifier's quantity is taken as it is, which avoids
            // dividing by zero.
            const double perUnit = main.quantity.value_or(0) > 0 ? quantity / *main.quantity : quantity;
            SubGroupDetail detail;
            detail.price = line.price.value_or(0);
            if (!main.subGroupDetails)
                main.subGroupDetails.emplace();
            main.subGroupDetails->push_back({std::move(detail), perUnit});
            continue;
        }
        BagProductData main;
        main.price = line.price.value_or(0);
        main.quantity = quantity;
        if (!line.parentId) {
            // Type 1 without a percentage falls back to the line's discount amount, entered as
            // type 0.
            const bool percentage = line.discountType == 1 && line.discountPercent;
            main.discountType = percentage ? 1 : 0;
            main.discount = percentage ? *line.discountPercent : line.discount.value_or(0);
        }
        cart.push_back(std::move(main));
    }
    return cart;
}

} // namespace

// Rounds to six decimals by way of text, so 2.3456789 becomes 2.345679. Infinity and NaN are
// returned as they came.
double TableCheck::roundCurrency(double value) {
    if (!std::isfinite(value))
        return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::strtod(text, nullptr);
}

// Modifier lines count too, at their full stored quantity rather than per unit: 2 at 5.00 with a
// modifier line of 2 at 1.00 gives 12.00.
double TableCheck::sumDetailsTotal(const std::vector<InvoiceDetails> &lines) {
    double sum = 0;
    for (const InvoiceDetails &line : lines)
        sum += line.price.value_or(0) * line.quantity.value_or(0);
    return sum;
}

double TableCheck::sumDetailsDiscount(const std::vector<InvoiceDetails> &lines) {
    double sum = 0;
    // Discounts on modifier lines are left out, as they are when the cart lines are built.
    for (const InvoiceDetails &line : lines)
        if (!line.parentId)
            sum += line.discount.value_or(0);
    return sum;
}

Invoice TableCheck::complete(const Invoice &invoice, std::vector<InvoiceDetails> lines,
                             const TableCheckContext &context) {
    // The check bills what the payment of the table charges: the cart's totals of these lines under the
    // register's tax, whatever the session's own subtotal, tax and total say.
    const double rate = context.taxPercent ? *context.taxPercent : invoice.taxPercent.value_or(0);
    const CartTax tax{rate, context.taxIncluded};
    const std::vector<BagProductData> cart = cartLinesOf(lines);
    const int discountType = int(invoice.invoiceDiscountType.value_or(0));
    const double discountValue =
        discountType == 1 ? invoice.invoiceDiscountPercent.value_or(0) : invoice.invoiceDiscount.value_or(0);
    const PriceDate billed = CartTotals::compute(cart, tax, {discountValue, discountType}, {});
    // The second run leaves out the invoice discount, so what it reports is the lines' own
    // discount. If the full run gives 15 and this one 10, the invoice discount is 5.
    const double productsDiscount = CartTotals::compute(cart, tax, {}, {}).total_discount;
    const double invoiceDiscount = roundTo9(billed.total_discount - productsDiscount);

    // A session with id 12 and no number of its own is billed as TABLE-12; without a session the
    // table's id is used, or 0 when that is missing too.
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
    changes.PriceNoTax = billed.price;
    changes.total = billed.total_price;
    changes.taxAmount = billed.total_tax;
    changes.taxPercent = invoice.taxPercent ? *invoice.taxPercent : rate;
    // Holds the computed amount even when the discount was entered as a percentage; the type and
    // the percentage are carried over beside it.
    changes.invoiceDiscount = invoiceDiscount;
    changes.invoiceDiscountType = invoice.invoiceDiscountType.value_or(0);
    changes.invoiceDiscountPercent = invoice.invoiceDiscountPercent.value_or(0);
    changes.productsDiscount = productsDiscount;
    // Moved only here, after the cart lines were built from them; the details themselves go into
    // the result unchanged.
    changes.invoiceDetails = std::move(lines);
    return invoice.copyWith(std::move(changes));
}

} // namespace tallyra

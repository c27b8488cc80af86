#include "core/services/cart_totals_text.h"

#include "core/services/app_helpers.h"

namespace tallyra {

CartTotalsText CartTotalsText::of(const PriceDate *summary, const CartTax &tax) {
    // Read in place: the summary carries every line's stock, and the panel shows it on every change of the sale.
    static const PriceDate none;
    const PriceDate &totals = summary ? *summary : none;
    const ShownTotals rows = AppHelpers::shownTotals({
        .beforeDiscounts = tax.included ? totals.price * (100.0 + tax.percent) / 100.0 : totals.price,
        .discounts = totals.total_discount,
        .tax = totals.total_tax,
        .total = totals.total_price,
        .taxIncluded = tax.included,
    });
    return {AppHelpers::formatCurrency(rows.subtotal), AppHelpers::formatCurrency(rows.tax),
            QStringLiteral("-") + AppHelpers::formatCurrency(rows.discount), AppHelpers::formatCurrency(rows.total),
            tax.included};
}

} // namespace tallyra

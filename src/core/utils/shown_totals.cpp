#include "core/utils/shown_totals.h"

#include "core/utils/number_text.h"

#include <cmath>

namespace tallyra {

namespace {

// Cleans the noise of adding amounts (0.1 + 0.2), so the same figure reached two ways (the cart's subtotal, an
// invoice's total plus its discounts) shows the same; a non-finite amount stays as it is.
double settledTotal(double value) {
    return std::isfinite(value) ? roundTo9(value) : value;
}

} // namespace

ShownTotals ShownTotals::of(const Amounts &amounts, const AmountFormat &format) {
    ShownTotals rows;
    rows.taxIncluded = amounts.taxIncluded;
    // As stored and as the e-invoice QR code has them.
    rows.total = format.shown(amounts.total);
    rows.tax = format.shown(amounts.tax);
    const double addedTax = amounts.taxIncluded ? 0.0 : rows.tax;
    // A sale's figures are rounded once where they are worked out (CartTotals), so its rows add up as they are. A
    // document worked out otherwise (10 % of 3.25 taking 0.325 off a total of 2.925) shows as its discount what
    // the discounts took off the shown rows.
    if (amounts.discounts > 0) {
        rows.subtotal = format.shown(settledTotal(amounts.beforeDiscounts));
        rows.discount = settledTotal(rows.subtotal + addedTax - rows.total);
    } else {
        rows.subtotal = settledTotal(rows.total - addedTax);
    }
    return rows;
}

} // namespace tallyra

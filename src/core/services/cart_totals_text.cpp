#include "core/services/cart_totals_text.h"

#include "core/services/app_helpers.h"
#include "core/utils/number_text.h"

#include <cmath>

namespace tallyra {

namespace {

// Cleans the noise of adding shown amounts (0.1 + 0.2); a non-finite amount stays as it is.
double settledAmount(double value) {
    return std::isfinite(value) ? roundTo9(value) : value;
}

} // namespace

CartTotalsText CartTotalsText::of(const PriceDate *summary, const CartTax &tax) {
    // Read in place: the summary carries every line's stock, and the panel shows it on every change of the sale.
    static const PriceDate none;
    const PriceDate &totals = summary ? *summary : none;
    const double lines = tax.included ? settledAmount(totals.price * (100.0 + tax.percent) / 100.0) : totals.price;
    const double total = AppHelpers::shownAmount(totals.total_price);
    const double addedTax = tax.included ? 0.0 : AppHelpers::shownAmount(totals.total_tax);
    // Each row is rounded on its own, so one row takes up what the rounding leaves: the discount shows what the
    // discounts took off the shown amounts (10 % of 3.25 takes 0.32 off a total of 2.93), and without discounts the
    // subtotal is the total less the added tax. So the rows always add up to the shown total.
    double subtotal = 0;
    double discount = 0;
    if (totals.total_discount > 0) {
        subtotal = AppHelpers::shownAmount(lines);
        discount = settledAmount(subtotal + addedTax - total);
    } else {
        subtotal = settledAmount(total - addedTax);
    }
    return {AppHelpers::formatCurrency(subtotal), AppHelpers::formatCurrency(totals.total_tax),
            QStringLiteral("-") + AppHelpers::formatCurrency(discount), AppHelpers::formatCurrency(totals.total_price),
            tax.included};
}

} // namespace tallyra

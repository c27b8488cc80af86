#pragma once

#include "core/services/cart_totals.h"
#include "models/data/price_date.h"

#include <QString>

namespace tallyra {

// The totals of a cart as the screens show them under its lines and on the checkout: the rows of
// AppHelpers::shownTotals, each amount in the configured currency format, the discount with a leading "-"; every
// amount 0 without a price summary. With prices that include the tax, the subtotal is the lines' amount with tax
// before the discounts and the tax is shown as included (subtotal - discount = total); with tax added,
// subtotal + tax - discount = total.
struct CartTotalsText {
    QString subtotal;
    QString tax;
    QString discount;
    QString grandTotal;
    bool taxIncluded = false; // the tax row reads "tax_included" rather than "tax"

    static CartTotalsText of(const PriceDate *summary, const CartTax &tax);
};

} // namespace tallyra

#pragma once

#include "models/data/price_date.h"

#include <QString>

namespace tallyra {

// The totals of a cart as the screens show them under its lines and on the checkout: each amount in the
// configured currency format, the discount with a leading "-"; every amount 0 without a price summary.
struct CartTotalsText {
    QString subtotal;
    QString tax;
    QString discount;
    QString grandTotal;

    static CartTotalsText of(const PriceDate *summary);
};

} // namespace tallyra

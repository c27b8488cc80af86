#pragma once

#include "core/utils/amount_format.h"

namespace tallyra {

// The totals rows of a sale as its texts show them (the cart, the checkout, the ticket, the previews): the
// subtotal before the discounts, the tax, what the discounts took off and the total. The total and the tax round
// on their own; so that the rows add up to the last digit shown, the discount row takes what the rounding leaves
// (without discounts, the subtotal does). Every place that shows these rows asks this one rule, so the cart and
// the ticket of one sale never differ by a digit.
struct ShownTotals {
    struct Amounts {
        double beforeDiscounts = 0; // with the tax when prices include it, else net of it
        double discounts = 0;       // lines and invoice together
        double tax = 0;
        double total = 0;
        bool taxIncluded = false;
    };

    double subtotal = 0; // subtotal + tax (when added) - discount = total
    double tax = 0;
    double discount = 0;
    double total = 0;
    bool taxIncluded = false; // the tax is part of the subtotal and the total, not added to them

    static ShownTotals of(const Amounts &amounts, const AmountFormat &format);
};

} // namespace tallyra

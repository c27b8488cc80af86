#pragma once

#include "core/services/cart_totals.h"
#include "models/data/bag_product_data.h"
#include "models/data/invoice_details.h"
#include "models/data/product.h"

#include <optional>
#include <vector>

namespace tallyra {

// The user's discount limit on the line discounts of a sale being saved: how much of its line each takes, measured
// on the line as it stands, and which of them the save holds to the limit.
class LineDiscountLimit {
public:
    // A line's discount as the limit measures it.
    struct Taken {
        std::optional<Product> product;
        double percent = 0;
    };

    LineDiscountLimit() = delete;

    // The share of its line that `line`'s discount takes, in percent: a percentage as given, an amount as the share
    // it takes of the line's `amount` (CartTotals::lineAmount), which is never more than all of it; 0 without one.
    static double percentOf(const BagProductData &line, double amount);

    // The discounts of `lines` (their modifiers priced by `entries`) that a save holds to the saving user's rights,
    // in line order. An edit of a stored sale (`sold`: its stored lines) is held only to what it gives or raises: a
    // discount of the same kind and value as a line of the same product, variation and unit was sold with, taking no
    // larger share of its line than that line's, was the seller's to give.
    static std::vector<Taken> held(const std::vector<BagProductData> &lines, const CartTotals::ModifierEntries &entries,
                                   const std::vector<InvoiceDetails> &sold = {});

    // The first of `held` that takes more than `limit` percent; none when they all fit.
    static std::optional<Taken> firstOver(const std::vector<Taken> &held, double limit);
};

} // namespace tallyra

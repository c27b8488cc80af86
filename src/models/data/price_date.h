#pragma once

#include "core/utils/json.h"
#include "models/data/product.h"

#include <optional>
#include <vector>

namespace tallyra {

// The computed totals of the selected cart, never stored. Its map form also carries the shop tax, delivery fee,
// rate and coupon price, always 0, and "km", always null.
struct PriceDate {
    std::vector<Product> stocks; // the product of each line, in line order
    double price = 0;            // line amounts with their modifiers, before discounts
    double total_discount = 0;   // line discounts and the invoice discount
    double total_price = 0;      // amount to pay
    double total_tax = 0;

    PriceDate copyWith(std::optional<std::vector<Product>> newStocks) const;
    Json toJson() const;

    bool operator==(const PriceDate &) const = default;
};

} // namespace tallyra

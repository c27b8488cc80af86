#pragma once

#include "core/utils/json.h"
#include "models/data/product.h"

#include <optional>
#include <vector>

namespace tallyra {

// The computed totals of the selected cart, never stored. The shop tax, delivery fee, rate and coupon price are
// always 0 and "km" is always absent; they are kept for the map form.
struct PriceDate {
    std::vector<Product> stocks; // the product of each line, in line order
    double total_tax = 0;
    double price = 0; // line amounts with their modifiers, before discounts
    double total_shop_tax = 0;
    double total_price = 0;    // amount to pay
    double total_discount = 0; // line discounts and the invoice discount
    double delivery_fee = 0;
    double rate = 0;
    double coupon_price = 0;
    std::optional<double> km;

    PriceDate() = default;
    PriceDate(std::vector<Product> stocks, double price, double total_discount, double total_price, double total_tax);

    PriceDate copyWith(std::optional<std::vector<Product>> newStocks) const;
    Json toJson() const;

    bool operator==(const PriceDate &) const = default;
};

} // namespace tallyra

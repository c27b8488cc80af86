#pragma once

#include "core/utils/json.h"
#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/product.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// One line of an open cart. Its stored JSON is read back type-exactly: reals stay reals, integers integers.
struct BagProductData {
    std::optional<Product> product; // every line the sale engine makes has it; the stored form requires it
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> variantId;
    std::optional<double> package; // unit size of the chosen variation
    std::optional<std::int64_t> unitId;
    std::optional<double> price;
    std::optional<double> discount;
    std::int64_t discountType = 0; // 0: `discount` is an amount, 1: a percentage of the line amount
    std::optional<QString> note;
    std::optional<double> quantity;
    std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails;
    bool priceOverridden = false; // the cashier typed the price
    // A refunded line's fixed discount as it was sold: the amount for the whole line and the quantity sold. While
    // set, a new quantity takes its share of that amount as `discount`, so that refunding some of the units
    // returns what was paid for them; a discount given anew drops both.
    std::optional<double> soldDiscount;
    std::optional<double> soldQuantity;

    // The values copyWith replaces; the product, its ids, the unit and the modifiers always stay.
    struct Changes {
        std::optional<double> discount{};
        std::optional<std::int64_t> discountType{};
        std::optional<QString> note{};
        std::optional<double> price{};
        std::optional<bool> priceOverridden{};
        std::optional<double> quantity{};
    };

    static BagProductData fromJson(const Json &map);
    Json toJson() const;
    BagProductData copyWith(Changes changes) const;

    bool operator==(const BagProductData &) const = default;
};

} // namespace tallyra

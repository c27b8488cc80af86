#pragma once

#include "core/utils/json.h"
#include "models/data/unit.h"
#include "models/data/variation_discount.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra {

// One sellable unit of a product with its price.
struct Variation {
    std::optional<std::int64_t> id;
    std::optional<double> price;
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> unitId;
    std::optional<QString> barcode;
    std::optional<std::int64_t> isDefault;
    std::optional<std::int64_t> isDisable;
    std::optional<double> unitSize; // base units in one unit; absent or non-positive counts as 1
    std::optional<Unit> unit;
    // Read from the store never an empty list: no discounts is none.
    std::optional<std::vector<VariationDiscount>> discounts;

    static Variation fromJson(const Json &map);
    Json toJson() const;
    Json toJsonInsert() const;
    static Variation fromJsonAPI(const Json &map);
    Variation copyWith(double newPrice) const;

    // The discount of the highest priority active now (the first in the list among equals), or none.
    std::optional<std::pair<double, int>> resolveAutoBagDiscount() const;

    // The stored form of the discounts: a JSON text (or a list) read back; empty means none.
    static std::optional<std::vector<VariationDiscount>> parseDiscounts(const Json &stored);
    // Compact JSON text of the discounts; none or an empty list gives none (stored as NULL).
    static std::optional<QString> encodeDiscounts(const std::optional<std::vector<VariationDiscount>> &discounts);

    bool operator==(const Variation &) const = default;
};

struct VariationFields {
    static constexpr std::array<std::string_view, 9> values{
        "_id", "price", "productId", "unitId", "barcode", "isDefault", "isDisable", "unitSize", "discounts"};
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <cstdint>
#include <optional>

namespace tallyra {

// The price of one variation in one price list (tax included).
struct PriceGroupDetail {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> groupId;
    std::optional<double> price;
    std::optional<std::int64_t> variationId;
    std::optional<std::int64_t> isDisable;

    // The price is read leniently: a value that is no number gives none.
    static PriceGroupDetail fromJson(const Json &map);
    Json toJson() const;
    static PriceGroupDetail fromJsonAPI(const Json &map);

    bool operator==(const PriceGroupDetail &) const = default;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tallyra {

// Stock and cost of one product, mirrored into the product row.
struct ProductStoring {
    std::int64_t productId = 0;
    double cost = 0.0;
    double quantity = 0.0; // in base units

    static ProductStoring fromJson(const Json &row);
    Json toJson() const;
    static ProductStoring fromJsonAPI(const Json &map);

    bool operator==(const ProductStoring &) const = default;
};

struct ProductStoringFields {
    static constexpr std::array<std::string_view, 3> values{"productId", "cost", "quantity"};
};

} // namespace tallyra

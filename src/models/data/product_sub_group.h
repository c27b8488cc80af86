#pragma once

#include "core/utils/json.h"

#include <cstdint>
#include <optional>

namespace tallyra {

// The link of a product and one of its variations to a modifier group.
struct ProductSubGroup {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> subGroupId;
    std::optional<std::int64_t> variaionId; // spelt as its column
    std::optional<std::int64_t> isDisable;

    static ProductSubGroup fromJson(const Json &map);
    Json toJson() const;
    static ProductSubGroup fromJsonAPI(const Json &map);

    bool operator==(const ProductSubGroup &) const = default;
};

} // namespace tallyra

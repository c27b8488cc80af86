#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// One option of a modifier group: a variation in a unit, a quantity and a price.
struct SubGroupDetail {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> subGroupId;
    std::optional<double> price;
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> unitId;
    std::optional<std::int64_t> variationId;
    std::optional<double> quantity;
    std::optional<std::int64_t> isDisable;
    std::optional<double> unitSize;
    // Display names filled by the modifier dialog and kept in cart bags; never stored in the options table.
    std::optional<QString> productName;
    std::optional<QString> unitName;

    struct Changes {
        std::optional<QString> productName{};
        std::optional<std::int64_t> subGroupId{};
        std::optional<QString> unitName{};
    };

    static SubGroupDetail fromJson(const Json &map);
    // The names are written only when set.
    Json toJson() const;
    static SubGroupDetail fromJsonAPI(const Json &map);
    SubGroupDetail copyWith(Changes changes) const;

    bool operator==(const SubGroupDetail &) const = default;
};

struct SubGroupDetailFields {
    static constexpr std::array<std::string_view, 9> values{
        "_id", "subGroupId", "productId", "unitId", "variationId", "price", "unitSize", "quantity", "isDisable"};
};

} // namespace tallyra

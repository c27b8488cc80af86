#pragma once

#include "core/utils/json.h"
#include "models/data/price_group_detail.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// A selling-price list.
struct PriceGroup {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> isDisable;
    std::optional<std::int64_t> isActive; // as the server sent it
    std::optional<QString> description;
    // From the server none when not sent; read from a local map always a list.
    std::optional<std::vector<PriceGroupDetail>> details;

    static PriceGroup fromJson(const Json &map);
    Json toJson() const;
    static PriceGroup fromJsonAPI(const Json &map);

    bool operator==(const PriceGroup &) const = default;
};

} // namespace tallyra

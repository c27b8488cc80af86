#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A customer group with the price list of its customers.
struct CustomerGroup {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> priceGroupId;
    std::optional<std::int64_t> isDisable;

    static CustomerGroup fromJson(const Json &map);
    // Also the row of `customerGroups`.
    Json toJson() const;
    static CustomerGroup fromJsonAPI(const Json &map);

    bool operator==(const CustomerGroup &) const = default;
};

} // namespace tallyra

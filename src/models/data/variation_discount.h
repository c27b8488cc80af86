#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace tallyra {

// A scheduled automatic discount of a variation, applied without asking when a new cart line is made.
struct VariationDiscount {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> discountType; // exactly "percentage" is a percentage; anything else an amount
    std::optional<double> discountAmount;
    std::optional<QString> startsAt; // as received; read only when the active test runs
    std::optional<QString> endsAt;
    std::optional<std::int64_t> isActive; // 1 or none is on
    std::optional<std::int64_t> priority; // higher wins; none counts as 0

    static VariationDiscount fromJson(const Json &map);
    Json toJson() const;
    static VariationDiscount fromJsonAPI(const Json &map);

    // Active at the current local time of Clock::current(); both bounds are inclusive.
    bool isCurrentlyActive() const;
    // (amount, type) for a cart line: type 1 when the amount is a percentage, 0 when it is an amount.
    std::pair<double, int> toBagDiscount() const;

    bool operator==(const VariationDiscount &) const = default;
};

} // namespace tallyra

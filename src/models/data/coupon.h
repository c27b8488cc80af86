#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A discount coupon, looked up by the code the cashier types.
struct Coupon {
    std::optional<std::int64_t> id;
    std::optional<QString> couponName;
    std::optional<QString> couponCode;
    std::optional<QString> startDate; // as received: a date, or a date and time
    std::optional<QString> endDate;
    std::optional<std::int64_t> isActive;  // 0: withdrawn (the pull marks so every coupon the server no longer sends)
    std::optional<double> discValue;       // read leniently: no number gives none
    std::optional<std::int64_t> calcType;  // 1 amount (never more than the total), 2 percentage
    std::optional<std::int64_t> useCounts; // 0 or none: no limit
    std::optional<std::int64_t> dailyUseCount; // 0 or none: no daily limit
    std::optional<std::int64_t> usedCounter;

    static Coupon fromJson(const Json &map);
    // Also the row of the coupon store.
    Json toJson() const;
    static Coupon fromJsonAPI(const Json &map);

    enum class Refusal { withdrawn, notStarted, ended, usedUp };
    // Why the coupon may not be used at the current local time of Clock::current(), none when it may: withdrawn
    // (`isActive` 0), before its start or after the end of its last day (a bound that is absent, empty or no date
    // bounds nothing), or every use the server allows counted (`useCounts` above 0 reached by `usedCounter`).
    std::optional<Refusal> refusal() const;

    bool operator==(const Coupon &) const = default;
};

struct CouponFields {
    static constexpr std::array<std::string_view, 11> values{"_id",       "couponName",    "couponCode", "startDate",
                                                             "endDate",   "isActive",      "discValue",  "calcType",
                                                             "useCounts", "dailyUseCount", "usedCounter"};
};

} // namespace tallyra

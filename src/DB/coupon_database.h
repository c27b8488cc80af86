#pragma once

#include "models/data/coupon.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The `coupons` table, replaced by disable-then-upsert on `isActive`.
class CouponDatabase {
public:
    static CouponDatabase &instance();

    // In one transaction: deactivates every coupon, then writes each delivered coupon with the server's values
    // (a coupon without id gets a new row).
    QCoro::Task<void> createAll(std::vector<Coupon> coupons);
    // Neither read looks at the active flag or the dates; the code matches exactly, letter case included.
    QCoro::Task<std::optional<Coupon>> readCoupon(std::int64_t id);
    QCoro::Task<std::optional<Coupon>> readCouponByCode(QString code);
    // Counts one use on this register; returns the rows changed (0 when the coupon is absent).
    QCoro::Task<int> incrementUsedCounter(std::int64_t id);

private:
    CouponDatabase() = default;
};

} // namespace tallyra

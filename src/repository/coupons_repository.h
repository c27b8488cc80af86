#pragma once

#include "core/network/api_result.h"
#include "models/data/coupon.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The coupons: the stored ones for the coupon dialog, and their pull. Never throws.
class CouponsRepository {
public:
    virtual ~CouponsRepository() = default;

    // Success with true when a coupon has the code, may be used now (Coupon::refusal: active, within its dates,
    // uses left) and its daily limit is not reached by today's completed sales. The failure's text says which:
    // "Coupon not found", "Coupon is not active", "... expired", "Coupon usage limit reached", "Coupon daily
    // usage limit reached".
    virtual QCoro::Task<ApiResult<bool>> checkCoupon(QString code) = 0;
    // None when no coupon has the code or the read fails.
    virtual QCoro::Task<std::optional<Coupon>> getCouponByCode(QString code) = 0;
    // Counts one use (a sale saved with the coupon); a failure is only logged.
    virtual QCoro::Task<void> incrementCouponUsage(std::int64_t couponId) = 0;
    // Online only: every stored coupon is made inactive and the server's are written; an empty answer changes
    // nothing. Failures are only logged.
    virtual QCoro::Task<void> syncCoupons() = 0;
};

} // namespace tallyra

#pragma once

#include "repository/coupons_repository.h"

namespace tallyra {

class CouponsRepositoryImpl : public CouponsRepository {
public:
    QCoro::Task<ApiResult<bool>> checkCoupon(QString code) override;
    QCoro::Task<std::optional<Coupon>> getCouponByCode(QString code) override;
    QCoro::Task<void> incrementCouponUsage(std::int64_t couponId) override;
};

} // namespace tallyra

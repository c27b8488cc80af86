#pragma once

#include "repository/coupons_repository.h"

namespace tallyra {

class CouponDatabase;
class InvoicesDatabase;

class CouponsRepositoryImpl : public CouponsRepository {
public:
    CouponsRepositoryImpl(CouponDatabase &coupons, InvoicesDatabase &invoices)
        : m_coupons(coupons)
        , m_invoices(invoices) {}

    QCoro::Task<ApiResult<bool>> checkCoupon(QString code) override;
    QCoro::Task<std::optional<Coupon>> getCouponByCode(QString code) override;
    QCoro::Task<void> incrementCouponUsage(std::int64_t couponId) override;

private:
    CouponDatabase &m_coupons;
    InvoicesDatabase &m_invoices;
};

} // namespace tallyra

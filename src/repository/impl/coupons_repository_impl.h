/*
 * Declares the coupons repository that joins the server, the coupon table and the invoice table,
 * the last being needed for daily limits.
 */
#pragma once

#include "repository/coupons_repository.h"

#include <functional>

namespace tallyra {

class AppConnectivity;
class CouponDatabase;
class HttpService;
class InvoicesDatabase;

class CouponsRepositoryImpl : public CouponsRepository {
public:
    // `deviceId` gives the stored device id, sent with the coupon pull.
    CouponsRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, CouponDatabase &coupons,
                          InvoicesDatabase &invoices, std::function<QString()> deviceId);

    QCoro::Task<ApiResult<bool>> checkCoupon(QString code) override;
    QCoro::Task<std::optional<Coupon>> getCouponByCode(QString code) override;
    QCoro::Task<void> incrementCouponUsage(std::int64_t couponId) override;
    QCoro::Task<void> syncCoupons() override;

private:
    // These are borrowed: they and this object must outlive every task still running, since the
    // coroutines use the members after suspending.
    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    CouponDatabase &m_coupons;
    InvoicesDatabase &m_invoices;
    // Called at each pull rather than once; may be empty.
    std::function<QString()> m_deviceId;
};

} // namespace tallyra

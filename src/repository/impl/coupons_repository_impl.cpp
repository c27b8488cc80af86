#include "repository/impl/coupons_repository_impl.h"

#include "DB/coupon_database.h"
#include "DB/invoices_database.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

QCoro::Task<ApiResult<bool>> CouponsRepositoryImpl::checkCoupon(QString code) {
    try {
        auto read = m_coupons.readCouponByCode(code);
        const std::optional<Coupon> coupon = co_await std::move(read);
        if (!coupon)
            co_return Failure{NetworkExceptions::defaultError(QStringLiteral("Coupon not found"))};
        const std::int64_t dailyLimit = coupon->dailyUseCount.value_or(0);
        if (dailyLimit > 0) {
            auto count = m_invoices.countInvoicesByCouponCodeForToday(code);
            const std::int64_t usedToday = co_await std::move(count);
            if (usedToday >= dailyLimit)
                co_return Failure{NetworkExceptions::defaultError(QStringLiteral("Coupon daily usage limit reached"))};
        }
        co_return Success{true};
    } catch (...) {
        co_return loggedFailure("Coupons", "check", std::current_exception());
    }
}

QCoro::Task<std::optional<Coupon>> CouponsRepositoryImpl::getCouponByCode(QString code) {
    try {
        auto read = m_coupons.readCouponByCode(std::move(code));
        co_return co_await std::move(read);
    } catch (...) {
        qWarning().noquote() << "Coupons: reading by code failed:"
                             << thrownText(std::current_exception(), QStringLiteral("unknown error"));
        co_return std::nullopt;
    }
}

QCoro::Task<void> CouponsRepositoryImpl::incrementCouponUsage(std::int64_t couponId) {
    try {
        auto increment = m_coupons.incrementUsedCounter(couponId);
        co_await std::move(increment);
    } catch (...) {
        qWarning().noquote() << "Coupons: counting a use failed:"
                             << thrownText(std::current_exception(), QStringLiteral("unknown error"));
    }
}

} // namespace tallyra

#include "repository/impl/coupons_repository_impl.h"

#include "DB/coupon_database.h"
#include "DB/invoices_database.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

namespace {

QString thrownText(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QCoro::Task<ApiResult<bool>> CouponsRepositoryImpl::checkCoupon(QString code) {
    try {
        auto read = CouponDatabase::instance().readCouponByCode(code);
        const std::optional<Coupon> coupon = co_await std::move(read);
        if (!coupon)
            co_return Failure{NetworkExceptions::defaultError(QStringLiteral("Coupon not found"))};
        const std::int64_t dailyLimit = coupon->dailyUseCount.value_or(0);
        if (dailyLimit > 0) {
            auto count = InvoicesDatabase::instance().countInvoicesByCouponCodeForToday(code);
            const std::int64_t usedToday = co_await std::move(count);
            if (usedToday >= dailyLimit)
                co_return Failure{NetworkExceptions::defaultError(QStringLiteral("Coupon daily usage limit reached"))};
        }
        co_return Success{true};
    } catch (...) {
        const NetworkExceptions error = NetworkExceptions::getClientException(std::current_exception());
        qWarning().noquote() << "Coupons: check failed:" << error.toString();
        co_return Failure{error};
    }
}

QCoro::Task<std::optional<Coupon>> CouponsRepositoryImpl::getCouponByCode(QString code) {
    try {
        auto read = CouponDatabase::instance().readCouponByCode(std::move(code));
        co_return co_await std::move(read);
    } catch (...) {
        qWarning().noquote() << "Coupons: reading by code failed:" << thrownText(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<void> CouponsRepositoryImpl::incrementCouponUsage(std::int64_t couponId) {
    try {
        auto increment = CouponDatabase::instance().incrementUsedCounter(couponId);
        co_await std::move(increment);
    } catch (...) {
        qWarning().noquote() << "Coupons: counting a use failed:" << thrownText(std::current_exception());
    }
}

} // namespace tallyra

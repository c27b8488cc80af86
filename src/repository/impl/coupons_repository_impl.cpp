/*
 * Checks coupons against the local database, counts their uses there and refreshes them from the
 * server. A check runs from the coupon's own refusal to its daily limit, the latter counted from
 * stored invoices, so it needs no connection. Only syncCoupons talks to the server, and it writes
 * after the whole answer has been read. Exceptions end inside each coroutine: as a Failure, an
 * empty optional or just a log line.
 */
#include "repository/impl/coupons_repository_impl.h"

#include "DB/coupon_database.h"
#include "DB/invoices_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "repository/impl/server_answers.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

using namespace server_answers;

namespace {

// The dialog words a refusal by these texts.
QString refusalText(Coupon::Refusal refusal) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a new refusal; until it has a case, it gets the general text below.
    switch (refusal) {
    case Coupon::Refusal::withdrawn:
        return QStringLiteral("Coupon is not active");
    case Coupon::Refusal::notStarted:
        return QStringLiteral("Coupon not started yet: treated as expired");
    case Coupon::Refusal::ended:
        return QStringLiteral("Coupon expired");
    case Coupon::Refusal::usedUp:
        return QStringLiteral("Coupon usage limit reached");
    }
    return QStringLiteral("Coupon is not valid");
}

} // namespace

CouponsRepositoryImpl::CouponsRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                                             CouponDatabase &coupons, InvoicesDatabase &invoices,
                                             std::function<QString()> deviceId)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_coupons(coupons)
    , m_invoices(invoices)
    , m_deviceId(std::move(deviceId)) {}

QCoro::Task<ApiResult<bool>> CouponsRepositoryImpl::checkCoupon(QString code) {
    try {
        // The code is copied, not moved, because the daily count below needs it again.
        auto read = m_coupons.readCouponByCode(code);
        const std::optional<Coupon> coupon = co_await std::move(read);
        if (!coupon)
            co_return Failure{NetworkExceptions::defaultError(QStringLiteral("Coupon not found"))};
        // The condition tests whether a refusal is present, not which one it is. Returning here
        // also spares a refused coupon the invoice count.
        if (const std::optional<Coupon::Refusal> refused = coupon->refusal())
            co_return Failure{NetworkExceptions::defaultError(refusalText(*refused))};
        // A missing or zero daily limit means no limit, and the invoices are not counted. With a
        // limit of 3, two uses today pass and three are refused, since the sale being checked
        // would be the fourth.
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
        // The error stops here, so a caller awaiting this cannot tell a counted use from a failed
        // one.
        qWarning().noquote() << "Coupons: counting a use failed:"
                             << thrownText(std::current_exception(), QStringLiteral("unknown error"));
    }
}

QCoro::Task<void> CouponsRepositoryImpl::syncCoupons() {
    try {
        auto checking = m_connectivity.connectivity();
        if (!co_await std::move(checking))
            co_return;
        const QueryParameters query{{QStringLiteral("device_id"), m_deviceId ? m_deviceId() : QString()}};
        auto request = m_http.client(true).get(QStringLiteral("/api/cupons"), query);
        const HttpResponse response = co_await std::move(request);
        const Json &list = withoutDataWrapper(response.body);
        // Any other body, such as an error object, must stop here: createAll is the step that
        // changes the stored coupons.
        if (!list.is_array()) {
            qWarning().noquote() << "Coupons: the coupon answer is not a list; nothing is written";
            co_return;
        }
        std::vector<Coupon> coupons = objectEntriesOf(list, Coupon::fromJsonAPI);
        // An empty answer keeps the stored coupons as they are.
        if (coupons.empty())
            co_return;
        auto writing = m_coupons.createAll(std::move(coupons));
        co_await std::move(writing);
    } catch (...) {
        logFailure(QStringLiteral("Coupons: syncCoupons"), std::current_exception());
    }
}

} // namespace tallyra

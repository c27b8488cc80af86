#include "repository/impl/coupons_repository_impl.h"

#include "DB/coupon_database.h"
#include "DB/invoices_database.h"
#include "core/utils/clock.h"
#include "repository/impl/server_repository_test.h"
#include "support/manual_clock.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Coupon coupon(std::int64_t id, const char *code, std::optional<std::int64_t> dailyUseCount) {
    Coupon c;
    c.id = id;
    c.couponName = QStringLiteral("Coupon %1").arg(id);
    c.couponCode = QString::fromLatin1(code);
    c.isActive = 1;
    c.discValue = 10;
    c.calcType = 2;
    c.useCounts = 100;
    c.dailyUseCount = dailyUseCount;
    return c;
}

class CouponsRepositoryImplTest : public ScriptedServerTest {
protected:
    void SetUp() override {
        ScriptedServerTest::SetUp();
        valueOf(CouponDatabase::instance().createAll(
            {coupon(1, "FREE", std::nullopt), coupon(2, "ZERO", 0), coupon(3, "TWICE", 2)}));
    }

    // A stored invoice that used the code, with the given status and time.
    static void used(const char *code, int status, const char *dateTime) {
        execSql(std::string("INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                            "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, couponCode, status, "
                            "invoiceDateTime) VALUES ('") +
                code + "-" + std::to_string(++s_number) + "', 1, 1, 1, 1, 0, 0, 0, 10, 10, '" + code + "', " +
                std::to_string(status) + ", '" + dateTime + "')");
    }

    ManualClock clock{QDateTime(QDate(2025, 3, 4), QTime(18, 0))};
    ScopedClock clockScope{clock};
    CouponsRepositoryImpl repository{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                     deviceIdSource()};
    static inline int s_number = 0;
};

} // namespace

TEST_F(CouponsRepositoryImplTest, onlyTodaysCompletedSalesCountAgainstTheDailyLimit) {
    const auto check = [this](const char *code) { return resultOf(repository.checkCoupon(QString::fromLatin1(code))); };
    const auto passes = ApiResult<bool>::success(true);
    for (const char *code : {"FREE", "ZERO", "TWICE"}) {
        used(code, 1, "2025-03-04 00:00:00");
        used(code, 0, "2025-03-04 10:00:00"); // a waiting call invoice
        used(code, 2, "2025-03-04 11:00:00"); // cancelled
        used(code, 1, "2025-03-03 23:59:59"); // yesterday
    }
    EXPECT_EQ(check("TWICE"), passes);

    used("TWICE", 1, "2025-03-04 23:59:59");
    for (const char *code : {"FREE", "ZERO"})
        used(code, 1, "2025-03-04 12:00:00");
    EXPECT_EQ(check("TWICE"), defaultFailure("Coupon daily usage limit reached"));
    EXPECT_EQ(check("FREE"), passes);
    EXPECT_EQ(check("ZERO"), passes);

    EXPECT_EQ(check("NONE"), defaultFailure("Coupon not found"));
    EXPECT_EQ(check("twice"), defaultFailure("Coupon not found")) << "codes match with their letter case";

    // Uses that cannot be counted count as none, so the limit lets the coupon pass.
    execSql("DROP TABLE invoices");
    EXPECT_EQ(check("TWICE"), passes);
}

TEST_F(CouponsRepositoryImplTest, lookupAndUseCount) {
    const auto found = valueOf(repository.getCouponByCode(QStringLiteral("TWICE")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 3);
    EXPECT_FALSE(valueOf(repository.getCouponByCode(QStringLiteral("NONE"))));

    valueOf(repository.incrementCouponUsage(3));
    valueOf(repository.incrementCouponUsage(3));
    valueOf(repository.incrementCouponUsage(99));
    EXPECT_EQ(valueOf(repository.getCouponByCode(QStringLiteral("TWICE")))->usedCounter, 2);
}

TEST_F(CouponsRepositoryImplTest, aFailingStoreIsReportedOrLoggedNeverThrown) {
    execSql("DROP TABLE coupons");
    LogCapture log;
    const auto check = resultOf(repository.checkCoupon(QStringLiteral("FREE")));
    ASSERT_TRUE(check.isFailure());
    EXPECT_TRUE(check.error()->is<NetworkExceptions::DefaultError>()) << check.toString().toStdString();
    EXPECT_FALSE(valueOf(repository.getCouponByCode(QStringLiteral("FREE"))));
    valueOf(repository.incrementCouponUsage(1));
    EXPECT_TRUE(log.contains(QStringLiteral("Coupons: counting a use failed")));
}

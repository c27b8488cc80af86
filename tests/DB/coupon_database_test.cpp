/*
 * Tests the coupon store: a server pull through createAll, lookups by id and by code, and the use
 * counter. Each test seeds rows with createAll and reads them back; valueOf unwraps a successful
 * result and errorOf takes the message of a failed one. The store is a single shared instance, so
 * the row counts hold only when a test starts with no coupons.
 */
#include "DB/coupon_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Coupon coupon(std::optional<std::int64_t> id, std::optional<QString> code, std::int64_t active = 1) {
    Coupon c;
    c.id = id;
    c.couponName = QStringLiteral("Summer");
    c.couponCode = std::move(code);
    c.startDate = QStringLiteral("2020-01-01");
    c.endDate = QStringLiteral("2020-02-01"); // long expired
    c.isActive = active;
    c.discValue = 10.5;
    c.calcType = 2;
    c.useCounts = 100;
    c.dailyUseCount = 5;
    c.usedCounter = 3;
    return c;
}

class CouponDatabaseTest : public DatabaseTest {
protected:
    CouponDatabase &store = CouponDatabase::instance();
};

TEST_F(CouponDatabaseTest, PullDeactivatesMissingCouponsAndTakesTheServerValues) {
    valueOf(store.createAll({coupon(1, QStringLiteral("SUM10")), coupon(2, QStringLiteral("WIN5"))}));
    // Coupon 1 is absent from this second pull, so its row stays but turns inactive.
    valueOf(store.createAll({coupon(2, QStringLiteral("WIN5"), 0), coupon(std::nullopt, QStringLiteral("NOID"))}));

    EXPECT_EQ(valueOf(store.readCoupon(1))->isActive, 0);
    EXPECT_EQ(valueOf(store.readCoupon(2)), coupon(2, QStringLiteral("WIN5"), 0));
    EXPECT_TRUE(valueOf(store.readCouponByCode(QStringLiteral("NOID")))->id.has_value()); // a new row id
    // An unknown id is a success holding an empty optional, not an error.
    EXPECT_FALSE(valueOf(store.readCoupon(99)));
}

TEST_F(CouponDatabaseTest, FailedPullKeepsThePreviousCoupons) {
    valueOf(store.createAll({coupon(1, QStringLiteral("SUM10"))}));
    // The coupon without a code fails the whole call, so the valid coupon 2 before it must vanish
    // too.
    EXPECT_FALSE(errorOf(store.createAll({coupon(2, QStringLiteral("NEW")), coupon(3, std::nullopt)})).empty());
    EXPECT_EQ(valueOf(store.readCoupon(1))->isActive, 1);
    EXPECT_FALSE(valueOf(store.readCoupon(2)));
}

TEST_F(CouponDatabaseTest, CodeLookupIsExactAndIgnoresActiveFlagAndDates) {
    valueOf(store.createAll({coupon(1, QStringLiteral("SUM10"), 0)}));
    EXPECT_EQ(valueOf(store.readCouponByCode(QStringLiteral("SUM10")))->id, 1);
    EXPECT_FALSE(valueOf(store.readCouponByCode(QStringLiteral("sum10"))));
    // A code is a bound value, never SQL.
    EXPECT_FALSE(valueOf(store.readCouponByCode(QStringLiteral("' OR '1'='1"))));
}

TEST_F(CouponDatabaseTest, UsedCounterGrowsByOne) {
    Coupon fresh = coupon(1, QStringLiteral("SUM10"));
    // An unset counter counts as 0, so the first increment gives 1.
    fresh.usedCounter.reset();
    valueOf(store.createAll({fresh, coupon(2, QStringLiteral("WIN5"))}));
    EXPECT_EQ(valueOf(store.incrementUsedCounter(1)), 1);
    EXPECT_EQ(valueOf(store.readCoupon(1))->usedCounter, 1);
    // The result is the number of rows changed, not the new counter: here 1, while the counter
    // goes from 3 to 4.
    EXPECT_EQ(valueOf(store.incrementUsedCounter(2)), 1);
    EXPECT_EQ(valueOf(store.readCoupon(2))->usedCounter, 4);

    EXPECT_EQ(valueOf(store.incrementUsedCounter(77)), 0);
    EXPECT_EQ(countRows("coupons"), 2);
}

} // namespace

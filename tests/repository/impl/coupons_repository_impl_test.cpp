/*
 * Checks coupons from the local store through to the server pull: whether a code may be used now,
 * how uses are counted, and how a pull changes what is stored. The clock is fixed, because both
 * the date bounds and the daily limit depend on today. Daily uses are counted from stored
 * invoices, while the overall limit uses the coupon's own counter. Store and server failures end
 * as results, log lines or unchanged data, not as exceptions.
 */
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

// An active coupon with no dates and 100 uses allowed, so it passes the check until a test changes
// something.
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
        // The running number keeps invoice ids apart, such as FREE-1 and FREE-2, so the same code
        // can be used many times.
        execSql(std::string("INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                            "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, couponCode, status, "
                            "invoiceDateTime) VALUES ('") +
                code + "-" + std::to_string(++s_number) + "', 1, 1, 1, 1, 0, 0, 0, 10, 10, '" + code + "', " +
                std::to_string(status) + ", '" + dateTime + "')");
    }

    // Declared before the scope that refers to it, so it is also destroyed after it.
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
    // Of these four invoices one counts, the completed sale at midnight today, so TWICE stands at
    // 1 of 2 and passes.
    for (const char *code : {"FREE", "ZERO", "TWICE"}) {
        used(code, 1, "2025-03-04 00:00:00");
        used(code, 0, "2025-03-04 10:00:00"); // a waiting call invoice
        used(code, 2, "2025-03-04 11:00:00"); // cancelled
        used(code, 1, "2025-03-03 23:59:59"); // yesterday
    }
    EXPECT_EQ(check("TWICE"), passes);

    // The second counted sale reaches the limit of 2. It lies after the clock's 18:00, so the
    // whole calendar day counts and not just the time up to now.
    used("TWICE", 1, "2025-03-04 23:59:59");
    // These two codes now have two sales as well, but a missing daily limit and a limit of 0 both
    // mean no limit.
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

// At 2025-03-04 18:00: a withdrawn coupon, one before its start or after the end of its last day, and one whose
// uses are all counted fail the check; a bound that is no date bounds nothing.
TEST_F(CouponsRepositoryImplTest, aWithdrawnOutOfDateOrUsedUpCouponFailsTheCheck) {
    struct Case {
        const char *name;
        std::function<void(Coupon &)> set;
        std::optional<const char *> failure;
    };
    // The bounds are not treated alike: a start counts with its time, so 19:00 today is too early
    // at 18:00, but an end covers its whole day, so 10:00 this morning still passes. A missing
    // active flag counts as active. With 100 uses allowed, 99 used passes and 100 fails, while a
    // limit of 0 allows even 500.
    const Case cases[] = {
        {"withdrawn", [](Coupon &c) { c.isActive = 0; }, "Coupon is not active"},
        {"no flag", [](Coupon &c) { c.isActive.reset(); }, std::nullopt},
        {"starts tomorrow", [](Coupon &c) { c.startDate = QStringLiteral("2025-03-05"); },
         "Coupon not started yet: treated as expired"},
        {"starts at seven", [](Coupon &c) { c.startDate = QStringLiteral("2025-03-04 19:00:00"); },
         "Coupon not started yet: treated as expired"},
        {"started at five", [](Coupon &c) { c.startDate = QStringLiteral("2025-03-04 17:00:00"); }, std::nullopt},
        {"ends today", [](Coupon &c) { c.endDate = QStringLiteral("2025-03-04"); }, std::nullopt},
        {"ends this morning", [](Coupon &c) { c.endDate = QStringLiteral("2025-03-04 10:00:00"); }, std::nullopt},
        {"ended yesterday", [](Coupon &c) { c.endDate = QStringLiteral("2025-03-03 23:59:59"); }, "Coupon expired"},
        {"unreadable dates", [](Coupon &c) { c.startDate = c.endDate = QStringLiteral("soon"); }, std::nullopt},
        {"a use left", [](Coupon &c) { c.usedCounter = 99; }, std::nullopt},
        {"used up", [](Coupon &c) { c.usedCounter = 100; }, "Coupon usage limit reached"},
        {"no limit",
         [](Coupon &c) {
             c.useCounts = 0;
             c.usedCounter = 500;
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh coupon stored under the same id, so no change carries over
        // from the case before.
        Coupon stored = coupon(1, "FREE", std::nullopt);
        c.set(stored);
        valueOf(CouponDatabase::instance().createAll({stored}));
        const auto checked = resultOf(repository.checkCoupon(QStringLiteral("FREE")));
        if (c.failure)
            EXPECT_EQ(checked, defaultFailure(*c.failure));
        else
            EXPECT_EQ(checked, ApiResult<bool>::success(true));
    }
}

TEST_F(CouponsRepositoryImplTest, lookupAndUseCount) {
    const auto found = valueOf(repository.getCouponByCode(QStringLiteral("TWICE")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 3);
    EXPECT_FALSE(valueOf(repository.getCouponByCode(QStringLiteral("NONE"))));

    valueOf(repository.incrementCouponUsage(3));
    valueOf(repository.incrementCouponUsage(3));
    // An id that is not stored must neither fail nor touch another coupon, so the count below
    // stays at 2.
    valueOf(repository.incrementCouponUsage(99));
    EXPECT_EQ(valueOf(repository.getCouponByCode(QStringLiteral("TWICE")))->usedCounter, 2);
}

TEST_F(CouponsRepositoryImplTest, aFailingStoreIsReportedOrLoggedNeverThrown) {
    // Without the table each call has its own way out: the check returns a failure, the lookup
    // finds nothing, and counting a use finishes with just a log line.
    execSql("DROP TABLE coupons");
    LogCapture log;
    const auto check = resultOf(repository.checkCoupon(QStringLiteral("FREE")));
    ASSERT_TRUE(check.isFailure());
    EXPECT_TRUE(check.error()->is<NetworkExceptions::DefaultError>()) << check.toString().toStdString();
    EXPECT_FALSE(valueOf(repository.getCouponByCode(QStringLiteral("FREE"))));
    valueOf(repository.incrementCouponUsage(1));
    EXPECT_TRUE(log.contains(QStringLiteral("Coupons: counting a use failed")));
}

TEST_F(CouponsRepositoryImplTest, theCouponPullReplacesTheStoredCouponsOnlyWithAList) {
    // The code arrives in cupon_id, not in id. The text entry at the end must be skipped without
    // spoiling the two coupons before it.
    const Json pulled = Json::array(
        {Json{{"id", 2}, {"cupon_name", "Zero"}, {"cupon_id", "ZERO"}, {"is_active", 1}, {"dailyusecount", 5}},
         Json{{"id", 9}, {"cupon_name", "New"}, {"cupon_id", "NEW"}, {"is_active", 1}}, "not a coupon"});
    struct Row {
        const char *name;
        ScriptedResponse answer;
        std::vector<Json> active;
    };
    const std::vector<Json> before{1, 2, 3};
    const Row rows[] = {
        {"an empty list changes nothing", ScriptedResponse::json(200, Json::array()), before},
        {"no list changes nothing", ScriptedResponse::json(200, Json{{"data", {{"id", 9}}}}), before},
        {"a failure changes nothing", ScriptedResponse::json(500, Json::object()), before},
        {"a list", ScriptedResponse::json(200, pulled), {2, 9}},
        {"a list in data", ScriptedResponse::json(200, Json{{"data", pulled}}), {2, 9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the previous row, since a pulled list leaves 1 and 3 inactive and adds 9. Each
        // row thus starts with 1, 2 and 3 active.
        execSql("UPDATE coupons SET isActive = 1 WHERE _id IN (1, 2, 3)");
        execSql("DELETE FROM coupons WHERE _id = 9");
        server.route("GET", "/api/cupons", row.answer);
        // The task itself must finish normally even for the 500 answer; whether anything was taken
        // over shows in the table.
        ASSERT_TRUE(runTask(repository.syncCoupons()).ok());
        EXPECT_EQ(columnValues("SELECT _id FROM coupons WHERE isActive = 1 ORDER BY _id", "_id"), row.active);
    }
    // The stored limit was 0, so 5 shows that a pull also updates a coupon already there.
    EXPECT_EQ(valueOf(repository.getCouponByCode(QStringLiteral("ZERO")))->dailyUseCount, 5);
    // The device id always goes along, even when empty.
    deviceId.clear();
    ASSERT_TRUE(runTask(repository.syncCoupons()).ok());
    EXPECT_EQ(server.requests().back().rawQuery, "device_id=");
    EXPECT_EQ(server.requests().front().rawQuery, "device_id=dev-1");

    online = false;
    // Offline, the pull must finish without sending anything, so the request count stays as it
    // was.
    const auto asked = server.requestCount();
    ASSERT_TRUE(runTask(repository.syncCoupons()).ok());
    EXPECT_EQ(server.requestCount(), asked);
}

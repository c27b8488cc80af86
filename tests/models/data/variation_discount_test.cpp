/*
 * Checks when a variation's discount is active, which of several discounts is chosen, and how the
 * list is stored as text. The date tests run once per time zone, with TZ switched and a manual
 * clock installed, so that the result depends on neither the machine's zone nor the real time.
 * Activity is decided by switch, amount and dates together; the choice then takes the active
 * discount with the highest priority. The text tests at the end need no clock and cover encoding,
 * decoding and the input that must throw.
 */
#include "models/data/variation.h"
#include "models/data/variation_discount.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ctime>

using namespace tallyra;
using tallyra::test::json;

namespace {

// Runs a test in a given local time zone and restores the previous one.
class ScopedTimeZone {
public:
    // The old value is read in the initialiser list, before qputenv overwrites it. tzset makes the
    // C library take up the new TZ.
    explicit ScopedTimeZone(const char *zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ and an empty one both come back from qgetenv as an empty array, so the flag
        // is needed to restore the right state.
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone;
    QByteArray m_previous;
};

// Bounds and switch left out stay without a value, which is how the tests express "no limit" and
// "no switch".
VariationDiscount discount(std::optional<double> amount, std::optional<QString> startsAt = std::nullopt,
                           std::optional<QString> endsAt = std::nullopt, std::optional<std::int64_t> isActive = {}) {
    VariationDiscount d;
    d.discountAmount = amount;
    d.startsAt = std::move(startsAt);
    d.endsAt = std::move(endsAt);
    d.isActive = isActive;
    return d;
}

// The wall time is read in the zone in force, so this must be called after the zone has been
// switched.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Riyadh has no daylight saving; Berlin changes its clock at 02:00 on the last Sundays of March and October.
class DiscountInZone : public ::testing::TestWithParam<const char *> {
protected:
    // The order of these members matters. The zone comes first so that the clock's start time is
    // built in it, and the clock comes before the object that installs it. Destruction runs
    // backwards, so the clock outlives its installation.
    ScopedTimeZone zone{GetParam()};
    ManualClock clock{local(2025, 6, 15, 12, 0)};
    ScopedClock installed{clock};
};

TEST_P(DiscountInZone, switchAndAmountDecideBeforeDates) {
    struct Case {
        const char *what;
        VariationDiscount d;
        bool active;
    };
    // The clock stands at 12:00:00. A missing switch counts as on, but of the numbers only 1 does,
    // and the amount must be above zero. A bound that is empty or not a date sets no limit. The
    // year 300000 is a real date, though: as a start it blocks the discount, which it would not if
    // it were ignored.
    const Case cases[] = {
        {"no switch, no dates", discount(5), true},
        {"switch 1", discount(5, {}, {}, 1), true},
        {"switch 0", discount(5, {}, {}, 0), false},
        {"switch 2", discount(5, {}, {}, 2), false},
        {"zero amount", discount(0), false},
        {"negative amount", discount(-1), false},
        {"no amount", discount(std::nullopt), false},
        {"start not a date", discount(5, QStringLiteral("soon")), true},
        {"empty bounds", discount(5, QString(), QString()), true},
        {"started", discount(5, QStringLiteral("2025-06-15 11:59")), true},
        {"not started", discount(5, QStringLiteral("2025-06-15T12:00:01")), false},
        {"ended", discount(5, {}, QStringLiteral("2025-06-15 11:59:59.999")), false},
        {"ends in a far-future year", discount(5, {}, QStringLiteral("300000-01-01")), true},
        {"starts in a far-future year", discount(5, QStringLiteral("300000-01-01")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.d.isCurrentlyActive(), c.active);
    }
}

TEST_P(DiscountInZone, boundsAreInclusiveToTheMicrosecond) {
    // With the clock at 12:00:00.001, a bound at exactly that time still counts as active. An end
    // at .000999 is one microsecond too early, and a start at .001001 one too late. Cutting the
    // start to milliseconds would give .001 and wrongly let it begin.
    clock.setNow(local(2025, 6, 15, 12, 0, 0, 1));
    EXPECT_TRUE(discount(5, QStringLiteral("2025-06-15T12:00:00.001")).isCurrentlyActive());
    EXPECT_TRUE(discount(5, {}, QStringLiteral("2025-06-15T12:00:00.001")).isCurrentlyActive());
    EXPECT_FALSE(discount(5, {}, QStringLiteral("2025-06-15T12:00:00.000999")).isCurrentlyActive());
    EXPECT_FALSE(discount(5, QStringLiteral("2025-06-15T12:00:00.001001")).isCurrentlyActive());
}

TEST_P(DiscountInZone, dateOnlyEndMeansLocalMidnightAcrossClockChanges) {
    // The night the clocks go back in Berlin; an ordinary night in Riyadh.
    const VariationDiscount d = discount(5, QStringLiteral("2025-10-20"), QStringLiteral("2025-10-26"));
    clock.setNow(local(2025, 10, 25, 23, 59, 59, 999));
    EXPECT_TRUE(d.isCurrentlyActive());
    // The end date means the first moment of 26 October, not the whole day: midnight itself is
    // still active and one millisecond later is not.
    clock.setNow(local(2025, 10, 26, 0, 0));
    EXPECT_TRUE(d.isCurrentlyActive());
    clock.setNow(local(2025, 10, 26, 0, 0, 0, 1));
    EXPECT_FALSE(d.isCurrentlyActive());
    // The start follows the same rule, so the last millisecond of 19 October is too early.
    clock.setNow(local(2025, 10, 19, 23, 59, 59, 999));
    EXPECT_FALSE(d.isCurrentlyActive());
    // The night the clocks go forward in Berlin.
    const VariationDiscount spring = discount(5, QStringLiteral("2025-03-30"));
    // In Berlin the clock jumps from 02:00 to 03:00 this night, so 03:30 is a valid time after the
    // jump, and the start is still midnight.
    clock.setNow(local(2025, 3, 30, 3, 30));
    EXPECT_TRUE(spring.isCurrentlyActive());
    clock.setNow(local(2025, 3, 29, 23, 30));
    EXPECT_FALSE(spring.isCurrentlyActive());
}

TEST_P(DiscountInZone, zonedBoundsAreInstantsWhateverTheLocalZone) {
    // Both texts name the same instant, since 12:00 at +02:00 is 10:00 UTC. The discount is
    // therefore active at that instant and at neither neighbouring minute.
    const VariationDiscount d =
        discount(5, QStringLiteral("2025-06-15T10:00:00Z"), QStringLiteral("2025-06-15T12:00:00+02:00"));
    // The clock gets the instant as local time, 13:00 in Riyadh and 12:00 in Berlin for 10:00 UTC,
    // so the comparison has to bridge the zones.
    const auto atUtc = [](int h, int mi) { return QDateTime(QDate(2025, 6, 15), QTime(h, mi), Qt::UTC).toLocalTime(); };
    clock.setNow(atUtc(9, 59));
    EXPECT_FALSE(d.isCurrentlyActive());
    clock.setNow(atUtc(10, 0));
    EXPECT_TRUE(d.isCurrentlyActive());
    clock.setNow(atUtc(10, 1));
    EXPECT_FALSE(d.isCurrentlyActive());
}

TEST_P(DiscountInZone, highestPriorityActiveDiscountIsChosenStably) {
    const auto withPriority = [](double amount, std::optional<std::int64_t> priority, const char *type = "fixed") {
        VariationDiscount d = discount(amount);
        d.priority = priority;
        d.discountType = QString::fromLatin1(type);
        return d;
    };
    struct Case {
        const char *what;
        std::vector<VariationDiscount> list;
        std::optional<std::pair<double, int>> chosen;
    };
    // Its priority 10 is above the others in its list, so it would be chosen if the switch were
    // not checked first.
    VariationDiscount inactive = withPriority(99, 10);
    inactive.isActive = 0;
    // The chosen pair holds the amount and a kind, 1 for the exact word "percentage" and 0
    // otherwise. A missing priority is ranked as 0: it loses to 1 but beats -1. With equal
    // priorities the earlier entry stays, so 7 is taken before 8.
    const Case cases[] = {
        {"3 beats 1 wherever it stands", {withPriority(1, 1), withPriority(3, 3)}, std::pair{3.0, 0}},
        {"3 beats 1, first in list", {withPriority(3, 3), withPriority(1, 1)}, std::pair{3.0, 0}},
        {"ties keep list order", {withPriority(7, 2), withPriority(8, 2)}, std::pair{7.0, 0}},
        {"none counts as 0 under 1", {withPriority(4, std::nullopt), withPriority(5, 1)}, std::pair{5.0, 0}},
        {"none counts as 0 over -1", {withPriority(5, -1), withPriority(4, std::nullopt)}, std::pair{4.0, 0}},
        {"inactive ones are skipped", {inactive, withPriority(2, 0)}, std::pair{2.0, 0}},
        {"percentage", {withPriority(15, 0, "percentage")}, std::pair{15.0, 1}},
        {"case differs", {withPriority(15, 0, "Percentage")}, std::pair{15.0, 0}},
        {"nothing active", {inactive}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Variation v;
        v.discounts = c.list;
        EXPECT_EQ(v.resolveAutoBagDiscount(), c.chosen);
    }
    // A variation without a list gives the same result as one with an empty list.
    EXPECT_EQ(Variation{}.resolveAutoBagDiscount(), std::nullopt);
    VariationDiscount untyped = discount(15);
    EXPECT_EQ(untyped.toBagDiscount(), (std::pair{15.0, 0}));
    // toBagDiscount does not check activity: a discount without an amount still converts, to 0.0.
    EXPECT_EQ(VariationDiscount{}.toBagDiscount(), (std::pair{0.0, 0}));
}

INSTANTIATE_TEST_SUITE_P(TimeZones, DiscountInZone, ::testing::Values("Asia/Riyadh", "Europe/Berlin"),
                         [](const auto &info) {
                             // GoogleTest does not allow a slash in a test name, so only the part
                             // after it is used: "Asia/Riyadh" becomes "Riyadh".
                             return std::string(info.param).substr(std::string(info.param).find('/') + 1);
                         });

// Guards the zone tests above: if switching TZ had no effect, they would run twice in the same
// zone and prove nothing about the other.
TEST(DiscountZone, theTestZoneIsReallyInUse) {
    const QDateTime summer(QDate(2025, 7, 1), QTime(12, 0), Qt::LocalTime);
    const QDateTime winter(QDate(2025, 1, 1), QTime(12, 0), Qt::LocalTime);
    {
        // The block ends before the next zone is set, so each guard restores the state it found.
        // The same two dates report new offsets, because local times follow the zone in force.
        ScopedTimeZone zone("Europe/Berlin");
        EXPECT_EQ(summer.offsetFromUtc(), 7200);
        EXPECT_EQ(winter.offsetFromUtc(), 3600);
    }
    ScopedTimeZone zone("Asia/Riyadh");
    EXPECT_EQ(summer.offsetFromUtc(), 10800);
}

TEST(DiscountText, storedTextIsCompactWithRealAmountsAndUnescapedText) {
    VariationDiscount d;
    d.id = 7;
    d.name = QStringLiteral("خصم \"الصيف\"");
    d.discountType = QStringLiteral("percentage");
    d.discountAmount = 5.0;
    d.isActive = 1;
    const auto text = Variation::encodeDiscounts(std::vector{d});
    // The text is dereferenced below, so the test must stop if there is none.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              QStringLiteral(R"([{"id":7,"name":"خصم \"الصيف\"","discountType":"percentage",)"
                             R"("discountAmount":5.0,"startsAt":null,"endsAt":null,"isActive":1,"priority":null}])"));
    // The stored column is a JSON string that contains the list, so the text is wrapped in Json as
    // a string instead of being parsed first.
    EXPECT_EQ(Variation::parseDiscounts(Json(text->toStdString())), std::vector{d});

    EXPECT_EQ(Variation::encodeDiscounts(std::nullopt), std::nullopt);
    // An empty list is stored like no list, so the difference between the two is lost after
    // storing.
    EXPECT_EQ(Variation::encodeDiscounts(std::vector<VariationDiscount>{}), std::nullopt);
}

TEST(DiscountText, readingTheStoredValue) {
    struct Case {
        const char *what;
        Json stored;
        std::optional<std::size_t> count;
    };
    // Blank text, an empty list and values that are no list all mean "no discounts" and not an
    // error. A text is parsed to reach its list, and a text that is itself a quoted text is parsed
    // once more.
    const Case cases[] = {
        {"null", Json(nullptr), std::nullopt},
        {"blank text", Json("   "), std::nullopt},
        {"empty array text", Json("[]"), std::nullopt},
        {"a number", Json(5), std::nullopt},
        {"an object text", Json(R"({"id":1})"), std::nullopt},
        {"a list of maps", json(R"([{"id":1},{"id":2}])"), 2},
        {"a text of a list", Json(R"([{"id":1}])"), 1},
        {"a quoted text of a list", Json(R"("[{\"id\":1}]")"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto discounts = Variation::parseDiscounts(c.stored);
        EXPECT_EQ(discounts ? std::optional(discounts->size()) : std::nullopt, c.count);
    }
    // Once the text claims to be a list, its content must be right: a number as an entry, broken
    // JSON or a text id throws. 1e400 does not fit into a double, so it fails even under
    // discountAmount, which is otherwise lenient.
    for (const char *bad :
         {"[1]", "[{", "not json", "[{\"id\":\"1\"}]", "[{\"discountAmount\":1e400}]", "[{\"id\":-1e400}]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Variation::parseDiscounts(Json(bad)), RecordReadError);
    }
    // The amount is read leniently in both map forms.
    EXPECT_EQ(VariationDiscount::fromJson(json(R"({"discountAmount":"7.5"})")).discountAmount, 7.5);
    EXPECT_EQ(VariationDiscount::fromJson(json(R"({"discountAmount":"x"})")).discountAmount, std::nullopt);
    EXPECT_EQ(VariationDiscount::fromJson(json(R"({"discountAmount":true})")).discountAmount, std::nullopt);
    // Dates are strict: a number that looks like a date is refused, not converted to text.
    EXPECT_THROW(VariationDiscount::fromJsonAPI(json(R"({"starts_at":20250101})")), RecordReadError);
}

} // namespace

/*
 * Exercises the fiscal year store: which years can be chosen, what clears the choice, and how a
 * first choice is made from today's date. Small builders make the years, the tests store them with
 * upsert or syncFromApiList, and results are read back through the store or by counting rows in
 * fiscalYearDbs. The rule behind the tests is that at most one row carries isCurrentOnApp, and
 * that a closed or disabled year does not keep it.
 */
#include "DB/fiscal_year_db_database.h"

#include "DB/store_test_support.h"
#include "support/manual_clock.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Fields not set here keep the defaults of FiscalYearDb. A transferInventory of 1 is what makes a
// year closed in these tests.
FiscalYearDb year(const QString &name, const QString &label, const QString &start, const QString &end,
                  std::int64_t transferInventory = 0) {
    FiscalYearDb y;
    y.databaseName = name;
    y.fiscalYearLabel = label;
    y.startFrom = start;
    y.endTo = end;
    y.transferInventory = transferInventory;
    return y;
}

// y2024(1) has the same database name as y2024(), so storing it later changes that row instead of
// adding a second one.
FiscalYearDb y2024(std::int64_t closed = 0) {
    return year(QStringLiteral("tenant_2024"), QStringLiteral("2024"), QStringLiteral("2024-01-01"),
                QStringLiteral("2024-12-31"), closed);
}
FiscalYearDb y2025(std::int64_t closed = 0) {
    return year(QStringLiteral("tenant_2025"), QStringLiteral("2025"), QStringLiteral("2025-01-01"),
                QStringLiteral("2025-12-31"), closed);
}

// Keeps the order of its input, so comparing the result with a list also checks the order in which
// the store returned the years.
std::vector<QString> names(const std::vector<FiscalYearDb> &years) {
    std::vector<QString> result;
    for (const FiscalYearDb &y : years)
        result.push_back(y.databaseName);
    return result;
}

class FiscalYearDbDatabaseTest : public DatabaseTest {
protected:
    FiscalYearDbDatabase &store = FiscalYearDbDatabase::instance();

    std::optional<QString> currentName() {
        const auto current = valueOf(store.getCurrent());
        return current ? std::optional<QString>(current->databaseName) : std::nullopt;
    }
    // Counting the flag in the table shows a second flagged row, which getCurrent, giving one year
    // at most, could not reveal.
    std::int64_t currentFlags() { return countRows("fiscalYearDbs WHERE isCurrentOnApp = 1"); }
};

TEST_F(FiscalYearDbDatabaseTest, OnlyEnabledOpenYearsAreSelectable) {
    EXPECT_EQ(valueOf(store.countAll()), 0);
    valueOf(store.upsert(y2025()));
    valueOf(store.upsert(y2024(1)));
    valueOf(store.upsert(year(QStringLiteral("tenant_2023"), QStringLiteral("2023"), QStringLiteral("2023-01-01"),
                              QStringLiteral("2023-12-31"))));
    valueOf(store.syncFromApiList({y2025(), y2024(1)})); // 2023 is no longer listed

    // The sync disables the unlisted year instead of deleting it, so three rows remain. Only 2025
    // is selectable, as 2024 is closed and 2023 disabled. The visible list still holds the closed
    // 2024, and puts it first although 2025 was stored first.
    EXPECT_EQ(valueOf(store.countAll()), 3);
    EXPECT_EQ(valueOf(store.countSelectable()), 1);
    EXPECT_EQ(names(valueOf(store.readSelectable())), (std::vector<QString>{QStringLiteral("tenant_2025")}));
    EXPECT_EQ(names(valueOf(store.readVisible())),
              (std::vector<QString>{QStringLiteral("tenant_2024"), QStringLiteral("tenant_2025")}));
    EXPECT_EQ(valueOf(store.readByDatabaseName(QStringLiteral("tenant_2023")))->isDisable, 1);
    EXPECT_FALSE(valueOf(store.readByDatabaseName(QStringLiteral("nope"))));
}

TEST_F(FiscalYearDbDatabaseTest, ChoosingAClosedMissingOrDisabledYearIsRefused) {
    valueOf(store.upsert(y2025()));
    valueOf(store.upsert(y2024(1)));
    valueOf(store.setCurrent(QStringLiteral("tenant_2025")));

    EXPECT_EQ(errorOf(store.setCurrent(QStringLiteral("tenant_2024"))),
              "Cannot select closed/missing fiscal year tenant_2024");
    EXPECT_EQ(errorOf(store.setCurrent(QStringLiteral("tenant_1999"))),
              "Cannot select closed/missing fiscal year tenant_1999");
    // The quotes in this name must be matched as plain text. No year is called that, so the choice
    // is refused like that of a missing year.
    const auto outcome = runTask(store.setCurrent(QStringLiteral("x' OR '1'='1")));
    EXPECT_THROW(std::rethrow_exception(outcome.exception), FiscalYearStateError);
    EXPECT_EQ(currentName(), QStringLiteral("tenant_2025"));

    // Choosing the current year again keeps it.
    valueOf(store.setCurrent(QStringLiteral("tenant_2025")));
    EXPECT_EQ(currentName(), QStringLiteral("tenant_2025"));
    EXPECT_EQ(currentFlags(), 1);
}

TEST_F(FiscalYearDbDatabaseTest, UpsertKeepsTheChoiceUnlessTheServerClosedTheYear) {
    valueOf(store.upsert(y2024()));
    valueOf(store.upsert(y2025()));
    valueOf(store.setCurrent(QStringLiteral("tenant_2025")));

    // The passed year does not set isCurrentOnApp, so the 1 expected below comes from the row
    // already stored.
    FiscalYearDb relabelled = y2025();
    relabelled.fiscalYearLabel = QStringLiteral("FY 2025");
    relabelled.isServerCurrent = 1;
    const FiscalYearDb stored = valueOf(store.upsert(relabelled));
    EXPECT_EQ(stored.isCurrentOnApp, 1);
    EXPECT_EQ(valueOf(store.readByDatabaseName(QStringLiteral("tenant_2025"))), stored);
    EXPECT_EQ(stored.fiscalYearLabel, QStringLiteral("FY 2025"));

    // Closing the current year drops the choice; it does not move on to 2024, although that year
    // is open.
    const FiscalYearDb closed = valueOf(store.upsert(y2025(1)));
    EXPECT_EQ(closed.isCurrentOnApp, 0);
    EXPECT_FALSE(currentName());
    EXPECT_EQ(currentFlags(), 0);
}

TEST_F(FiscalYearDbDatabaseTest, AYearListedAgainIsEnabledWithoutBecomingCurrent) {
    valueOf(store.upsert(y2024()));
    valueOf(store.setCurrent(QStringLiteral("tenant_2024")));
    valueOf(store.upsert(y2025()));
    valueOf(store.syncFromApiList({y2025()})); // the current year disappears from the list
    EXPECT_FALSE(currentName());
    EXPECT_EQ(currentFlags(), 0);
    EXPECT_EQ(valueOf(store.countSelectable()), 1);

    // The earlier choice is not remembered: disabling the year cleared its flag, and enabling it
    // again leaves the flag at 0. Both years are then selectable and neither is current.
    const FiscalYearDb back = valueOf(store.upsert(y2024()));
    EXPECT_EQ(back.isDisable, 0);
    EXPECT_EQ(back.isCurrentOnApp, 0);
    EXPECT_EQ(valueOf(store.countSelectable()), 2);
}

TEST_F(FiscalYearDbDatabaseTest, SyncClearsTheChoiceOfClosedYears) {
    valueOf(store.upsert(y2025()));
    valueOf(store.setCurrent(QStringLiteral("tenant_2025")));
    // Closed behind the store's back: the sync still clears the flag.
    execSql("UPDATE fiscalYearDbs SET transferInventory = 1");
    // The stored row is already closed with its flag still set, so clearing the flag cannot depend
    // on seeing the year change from open to closed.
    valueOf(store.syncFromApiList({y2025(1)}));
    EXPECT_EQ(currentFlags(), 0);
    EXPECT_EQ(valueOf(store.countAll()), 1);
}

TEST_F(FiscalYearDbDatabaseTest, FirstTimeChoice) {
    struct Case {
        const char *name;
        std::vector<FiscalYearDb> years;
        QDate today;
        std::optional<QString> chosen;
    };
    // The blank start cannot be parsed. The end in 2099 is valid, yet the year must not count as a
    // match for the test day.
    const FiscalYearDb broken =
        year(QStringLiteral("tenant_x"), QStringLiteral("2000"), QStringLiteral(" "), QStringLiteral("2099-12-31"));
    // With a single selectable year the date is ignored, so 2024 is chosen even in 2030. With two,
    // today must lie between start and end, both included; 2026-01-01 lies in neither, and nothing
    // is chosen.
    const std::vector<Case> cases{
        {"no years", {}, QDate(2025, 5, 1), std::nullopt},
        {"the only selectable year, whatever today",
         {y2024(), y2025(1)},
         QDate(2030, 1, 1),
         QStringLiteral("tenant_2024")},
        {"today in the second", {y2024(), y2025()}, QDate(2025, 3, 15), QStringLiteral("tenant_2025")},
        {"end date is today", {y2024(), y2025()}, QDate(2024, 12, 31), QStringLiteral("tenant_2024")},
        {"start date is today", {y2024(), y2025()}, QDate(2025, 1, 1), QStringLiteral("tenant_2025")},
        {"today in neither", {y2024(), y2025()}, QDate(2026, 1, 1), std::nullopt},
        {"unparsable dates rule a year out", {broken, y2025()}, QDate(2025, 6, 1), QStringLiteral("tenant_2025")},
        {"closed years are not candidates", {y2024(1), y2025(1)}, QDate(2025, 6, 1), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the years of the previous case and their current flag
        // have to go first.
        execSql("DELETE FROM fiscalYearDbs");
        for (const FiscalYearDb &y : c.years)
            valueOf(store.upsert(y));
        // The late hour makes the end date case strict: 2024-12-31 23:30 must still belong to
        // 2024, which a comparison with the midnight that begins that day would deny.
        ManualClock clock(QDateTime(c.today, QTime(23, 30)));
        ScopedClock scoped(clock);
        const auto chosen = valueOf(store.applyFirstTimeCurrentFromServer());
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->databaseName) : std::nullopt, c.chosen);
        if (chosen) {
            EXPECT_EQ(chosen->isCurrentOnApp, 1);
        }
        EXPECT_EQ(currentName(), c.chosen);
    }
}

TEST_F(FiscalYearDbDatabaseTest, FirstTimeChoiceKeepsAnExistingCurrentYear) {
    valueOf(store.upsert(y2024()));
    valueOf(store.upsert(y2025()));
    valueOf(store.setCurrent(QStringLiteral("tenant_2024")));
    // Today lies in 2025, so a fresh choice would be 2025; the stored choice of 2024 must win over
    // it.
    ManualClock clock(QDateTime(QDate(2025, 6, 1), QTime(9, 0)));
    ScopedClock scoped(clock);
    EXPECT_EQ(valueOf(store.applyFirstTimeCurrentFromServer())->databaseName, QStringLiteral("tenant_2024"));
    EXPECT_EQ(currentFlags(), 1);
}

} // namespace

/*
 * Checks fiscal year records from the server and from local rows, and the two methods that
 * interpret their dates. A server element yields a record only when its needed values are present,
 * while a local row falls back to empty text or zero. Dates stay stored as the text received;
 * displayLabel and holdsDate parse them when called.
 */
#include "models/data/fiscal_year_db.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;

namespace {

TEST(FiscalYearDb, serverFormTakesTheFirstSpellingWithAValue) {
    // Each value may come under several key spellings. "database_name" wins over "databaseName",
    // and the null "start_date" does not end the search, so "start_from" supplies the date.
    const auto year = FiscalYearDb::fromApiMap(json(R"({
        "database_name": "tenant_2026", "databaseName": "other", "fiscalYearLabel": "2026",
        "start_date": null, "start_from": "2026-01-01", "endTo": "2026-12-31", "is_current": 1
    })"));
    ASSERT_TRUE(year.has_value());
    EXPECT_EQ(year->databaseName, QStringLiteral("tenant_2026"));
    EXPECT_EQ(year->fiscalYearLabel, QStringLiteral("2026"));
    EXPECT_EQ(year->startFrom, QStringLiteral("2026-01-01"));
    EXPECT_EQ(year->endTo, QStringLiteral("2026-12-31"));
    EXPECT_EQ(year->isServerCurrent, 1);
    EXPECT_EQ(year->transferInventory, 0);
    // The server's "is_current" sets isServerCurrent alone; the app's own flag stays 0.
    EXPECT_EQ(year->isCurrentOnApp, 0);
    EXPECT_EQ(year->isDisable, 0);
}

TEST(FiscalYearDb, unusableServerElementsGiveNone) {
    for (const char *text :
         {R"({})", R"([])", R"({"database_name": "a", "fiscal_year_label": "", "start_date": "s", "end_date": "e"})",
          R"({"database_name": "a", "fiscal_year_label": "l", "start_date": "s"})",
          R"({"database_name": null, "fiscal_year_label": "l", "start_date": "s", "end_date": "e"})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(FiscalYearDb::fromApiMap(json(text)).has_value());
    }
    // A single space is not trimmed away here, so it counts as a value.
    EXPECT_TRUE(FiscalYearDb::fromApiMap(
                    json(R"({"database_name": " ", "fiscal_year_label": "l", "start_date": "s", "end_date": "e"})"))
                    .has_value());
}

TEST(FiscalYearDb, transferInventoryFlag) {
    struct Case {
        const char *json;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"true", 1},  {"1", 1}, {"2", 1},    {"0.5", 1},   {"\" 1 \"", 1}, {"\"true\"", 1}, {"\" YES \"", 1},
        {"false", 0}, {"0", 0}, {"null", 0}, {"\"0\"", 0}, {"\"no\"", 0},  {"\"2\"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        Json map = json(R"({"database_name": "a", "fiscal_year_label": "l", "start_date": "s", "end_date": "e"})");
        map["transfer_inventory"] = json(c.json);
        // The result can be dereferenced unchecked because the map holds all four needed values in
        // each case.
        EXPECT_EQ(FiscalYearDb::fromApiMap(map)->transferInventory, c.expected);
    }
}

TEST(FiscalYearDb, rowFormReadsIntegersFromTheirText) {
    const FiscalYearDb year = FiscalYearDb::fromJson(json(R"({
        "databaseName": "t", "fiscalYearLabel": null, "startFrom": "2026-01-01", "endTo": "2026-12-31",
        "transferInventory": 1.0, "isServerCurrent": null, "isCurrentOnApp": "1", "isDisable": "x"
    })"));
    EXPECT_EQ(year.fiscalYearLabel, QString());
    // 1.0 is no whole-number text, so it becomes 0, whereas the text "1" is accepted. Null and "x"
    // also give 0.
    EXPECT_EQ(year.transferInventory, 0);
    EXPECT_EQ(year.isServerCurrent, 0);
    EXPECT_EQ(year.isCurrentOnApp, 1);
    EXPECT_EQ(year.isDisable, 0);
    EXPECT_EQ(dumpJson(year.toJson()),
              R"({"databaseName":"t","fiscalYearLabel":"","startFrom":"2026-01-01","endTo":"2026-12-31",)"
              R"("transferInventory":0,"isServerCurrent":0,"isCurrentOnApp":1,"isDisable":0})");
    EXPECT_EQ(FiscalYearDb::fromJson(year.toJson()), year);
}

TEST(FiscalYearDb, displayLabelShowsDatesAsDayMonthYear) {
    FiscalYearDb year;
    year.fiscalYearLabel = QStringLiteral("FY 2024");
    year.startFrom = QStringLiteral("2024-01-01");
    // The compact form without dashes is parsed like the dashed one.
    year.endTo = QStringLiteral("20241231");
    EXPECT_EQ(year.displayLabel(), QStringLiteral("FY 2024 | 01/01/2024 - 31/12/2024"));
    // This day-first text cannot be parsed as a date, so the label shows it unchanged.
    year.startFrom = QStringLiteral("1-1-2024");
    year.endTo = QStringLiteral("2024-12-31T23:30:00Z"); // shown in UTC, not moved to local time
    EXPECT_EQ(year.displayLabel(), QStringLiteral("FY 2024 | 1-1-2024 - 31/12/2024"));
}

// The window is calendar days, both ends included; a date is read as written, even with a zone.
TEST(FiscalYearDb, aDateIsInsideTheWindowByItsCalendarDay) {
    FiscalYearDb year;
    year.startFrom = QStringLiteral("2025-01-01");
    year.endTo = QStringLiteral(" 2025-12-31T00:00:00Z ");
    struct Case {
        const char *date;
        bool inside;
    };
    // Times are ignored once the day is known, which keeps 23:59:59 on the last day inside.
    // Day-first text, month 13, empty text and words count as outside and raise no error.
    const Case cases[] = {
        {"2025-01-01", true},
        {"2025-01-01 00:00:00", true},
        {"2025-12-31 23:59:59", true},
        {"2026-01-01 00:00:00", false},
        {"2024-12-31 23:59:59", false},
        {"2025-01-01T01:30:00+03:00", true}, // 2024-12-31 in UTC
        {"2025-12-31T22:00:00-05:00", true}, // 2026-01-01 in UTC
        {" 2025-06-15 ", true},
        {"15/06/2025", false},
        {"2025-13-01", false},
        {"", false},
        {"soon", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(year.holdsDate(QString::fromUtf8(c.date)), c.inside);
    }
    // One unreadable end closes the window completely, even for a date well after the readable
    // start.
    FiscalYearDb unreadable = year;
    unreadable.endTo = QStringLiteral("end of year");
    EXPECT_FALSE(unreadable.holdsDate(QStringLiteral("2025-06-15")));
}

} // namespace

/*
 * Checks how texts are read as dates and written back, in the stored form, in ISO form and as a
 * bare date. A text with a zone becomes a UTC value and one without is taken as local time, which
 * hasZone tells apart. The tests of clock changes switch the time zone of the whole process for
 * one block, because local time depends on it.
 */
#include "core/utils/date_time_text.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tallyra;

namespace {

TEST(DateTimeText, readsStoredFormAsLocalTime) {
    const auto parsed = parseDateTime(QStringLiteral("2025-03-01 14:05:09"));
    EXPECT_FALSE(parsed.hasZone);
    // QDateTime compares moments, so equality alone would not show in which form the value is
    // held.
    EXPECT_EQ(parsed.value.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(parsed.value, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::LocalTime));
    EXPECT_EQ(formatStoredDateTime(parsed.value), QStringLiteral("2025-03-01 14:05:09"));
}

TEST(DateTimeText, readsIsoWithZoneAsUtc) {
    struct Case {
        const char *text;
        QDateTime utc;
        int micro;
    };
    // QDateTime holds milliseconds only: of .123456 it takes 123, and the remaining 456
    // microseconds are given separately. An offset is subtracted to reach UTC, so 01:00 at -0130
    // becomes 02:30.
    const Case cases[] = {
        {"2025-03-01T14:05:09Z", QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC), 0},
        {"2025-03-01T14:05:09.123456Z", QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC), 456},
        {"2025-03-01T14:05:09+03:00", QDateTime(QDate(2025, 3, 1), QTime(11, 5, 9), Qt::UTC), 0},
        {"2025-03-01T01:00:00-0130", QDateTime(QDate(2025, 3, 1), QTime(2, 30), Qt::UTC), 0},
        {"2025-03-01 14:05Z", QDateTime(QDate(2025, 3, 1), QTime(14, 5), Qt::UTC), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseDateTime(QString::fromLatin1(c.text));
        EXPECT_TRUE(parsed.hasZone);
        EXPECT_EQ(parsed.value.timeSpec(), Qt::UTC);
        EXPECT_EQ(parsed.value, c.utc);
        EXPECT_EQ(parsed.microsecond, c.micro);
    }
}

TEST(DateTimeText, dateOnlyMeansLocalMidnight) {
    const auto parsed = parseDateTime(QStringLiteral("2025-12-31"));
    EXPECT_FALSE(parsed.hasZone);
    EXPECT_EQ(parsed.value, QDateTime(QDate(2025, 12, 31), QTime(0, 0), Qt::LocalTime));
}

// Sets TZ for the life of the object. tzset makes the C library read the variable again, so it has
// to follow the change both on entry and on exit.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
        : m_previous(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    // Needed because qgetenv returns an empty array for an unset variable as well as for an empty
    // one.
    bool m_had;
};

TEST(DateTimeText, aWallTimeSkippedByTheClockChangeLandsJustAfterTheGap) {
    {
        ScopedTimeZone zone("Europe/Berlin");
        const auto parsed = parseDateTime(QStringLiteral("2025-03-30 02:30:00"));
        // The clocks go from 02:00 to 03:00 that night. 02:30 read with the winter offset of one
        // hour is 01:30 UTC, which the summer offset of two shows as 03:30.
        EXPECT_EQ(parsed.value.toUTC(), QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC));
        EXPECT_EQ(parsed.value.toLocalTime().time(), QTime(3, 30));
    }
    {
        // Cairo skips midnight itself, so a date-only text falls in the gap.
        ScopedTimeZone zone("Africa/Cairo");
        const auto parsed = parseDateTime(QStringLiteral("2025-04-25"));
        EXPECT_TRUE(parsed.value.isValid());
        EXPECT_EQ(parsed.value.toLocalTime(), QDateTime(QDate(2025, 4, 25), QTime(1, 0), Qt::LocalTime));
    }
}

TEST(DateTimeText, farFutureYearsAreRead) {
    const auto parsed = parseDateTime(QStringLiteral("300000-01-01"));
    // A year may have more than four digits.
    EXPECT_EQ(parsed.value.date().year(), 300000);
}

TEST(DateTimeText, localIsoFormHasNoZoneAndReadsBackAsLocal) {
    const QDateTime local(QDate(2024, 5, 1), QTime(13, 45, 10, 123), Qt::LocalTime);
    const QString text = formatLocalIsoDateTime(local);
    EXPECT_EQ(text, QStringLiteral("2024-05-01T13:45:10.123"));
    const auto parsed = parseDateTime(text);
    EXPECT_FALSE(parsed.hasZone);
    EXPECT_EQ(parsed.value, local);
    // A UTC value is written as the local time it stands for.
    EXPECT_EQ(formatLocalIsoDateTime(local.toUTC()), text);
}

TEST(DateTimeText, rejectsTextsThatAreNotDates) {
    // Some of these have the right shape but name no real day or hour, such as 30 February or
    // 25:00; others stop after the sign of the offset or carry on after a complete date.
    for (const char *bad : {"", "yesterday", "2025-13-01", "2025-02-30 10:00:00", "2025-03-01 25:00:00",
                            "2025-03-01T10:00:00+", "01/03/2025", "2025-03-01 10:00:00 junk"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tryParseDateTime(QString::fromLatin1(bad)).has_value());
        EXPECT_THROW(parseDateTime(QString::fromLatin1(bad)), DateParseError);
    }
}

} // namespace

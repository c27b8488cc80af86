#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace tallyra {

class DateParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A point in time read from text. A text with a zone ("Z" or an offset) reads as UTC; one without reads as
// local time. Some rules show a UTC value as it stands, others compare local times, so the origin is kept.
struct ParsedDateTime {
    QDateTime value;     // Qt::UTC when a zone was given, else Qt::LocalTime
    int microsecond = 0; // the part of the fraction below the millisecond
    bool hasZone = false;

    bool isUtc() const { return hasZone; }
    QDateTime toLocal() const { return value.toLocalTime(); }
};

// Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" and ISO 8601 ("T" or blank, optional seconds, fractions to
// microseconds, "Z" or "+HH:mm" / "+HHmm" / "+HH"). Throws DateParseError for anything else.
ParsedDateTime parseDateTime(const QString &text);
std::optional<ParsedDateTime> tryParseDateTime(const QString &text);

// "yyyy-MM-dd HH:mm:ss", the form invoice dates are stored in.
QString formatStoredDateTime(const QDateTime &value);
// Whether the text is exactly that form and names a real day and time. Such texts, being local times without a
// zone, sort as the times they name.
bool isStoredDateTime(QStringView text);

// Local ISO 8601 without a zone, to the millisecond ("2024-05-01T13:45:10.123"): the time stamps the register
// writes into its own queue and log tables.
QString formatLocalIsoDateTime(const QDateTime &value);

} // namespace tallyra

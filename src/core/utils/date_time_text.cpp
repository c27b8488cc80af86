/*
 * Turns text into dates and back. Reading goes through one pattern whose captured groups are
 * checked as a calendar date and a clock time, then placed in local time or, when a zone was
 * given, shifted to UTC. The strict check for stored dates works by character position instead and
 * builds no QDateTime.
 */
#include "core/utils/date_time_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tallyra {

namespace {

const QRegularExpression &dateTimePattern() {
    // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the whole zone, 9 its sign,
    // 10 and 11 its hours and minutes. A zone matches only after a time.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    return pattern;
}

// A group that did not take part counts as 0, so "2024-05-01 13" reads as 13:00:00.
int capturedInt(const QRegularExpressionMatch &match, int group) {
    const QString text = match.captured(group);
    return text.isEmpty() ? 0 : text.toInt();
}

} // namespace

std::optional<ParsedDateTime> tryParseDateTime(const QString &text) {
    const QRegularExpressionMatch match = dateTimePattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;

    const QDate date(capturedInt(match, 1), capturedInt(match, 2), capturedInt(match, 3));
    const int hour = capturedInt(match, 4);
    const int minute = capturedInt(match, 5);
    const int second = capturedInt(match, 6);
    int millisecond = 0;
    int microsecond = 0;
    if (const QString fraction = match.captured(7); !fraction.isEmpty()) {
        // Digits past the microsecond are cut, as the server writes at most six.
        const QString micros = fraction.left(6).leftJustified(6, QLatin1Char('0'));
        // ".5" is padded to 500000, giving 500 ms and 0 µs; ".1234567" is cut to 123456, giving
        // 123 ms and 456 µs.
        const int total = micros.toInt();
        millisecond = total / 1000;
        microsecond = total % 1000;
    }
    const QTime time(hour, minute, second, millisecond);
    // The pattern checks digits only; the 30th of February or hour 24 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    ParsedDateTime result;
    result.microsecond = microsecond;
    if (match.captured(8).isEmpty()) {
        result.value = QDateTime(date, time, Qt::LocalTime);
        if (!result.value.isValid()) {
            // A wall time the clock change skips: read it with the offset in force before the change, so it lands
            // just after the gap ("02:30" on a spring-forward night reads as 03:30).
            const int offsetBefore = QDateTime(date.addDays(-1), time, Qt::LocalTime).offsetFromUtc();
            // With an offset of +1 h before the change, 02:30 becomes 01:30 UTC, which is 03:30 at
            // the new +2 h.
            result.value = QDateTime(date, time, Qt::UTC).addSecs(-offsetBefore).toLocalTime();
        }
    } else {
        result.hasZone = true;
        int offsetSeconds = 0;
        if (!match.captured(9).isEmpty()) {
            offsetSeconds = (capturedInt(match, 10) * 60 + capturedInt(match, 11)) * 60;
            if (match.captured(9) == QLatin1String("-"))
                offsetSeconds = -offsetSeconds;
        }
        // "12:00+05:30" has an offset of 19800 seconds and becomes 06:30 UTC; "Z" leaves the
        // offset at 0.
        result.value = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    }
    if (!result.value.isValid())
        return std::nullopt;
    return result;
}

ParsedDateTime parseDateTime(const QString &text) {
    if (auto parsed = tryParseDateTime(text))
        return *parsed;
    throw DateParseError("invalid date: \"" + text.left(100).toStdString() + "\"");
}

// Written in the value's own zone without conversion, and any fraction of a second is dropped.
QString formatStoredDateTime(const QDateTime &value) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool isStoredDateTime(QStringView text) {
    static constexpr char shape[] = "0000-00-00 00:00:00";
    if (text.size() != qsizetype(sizeof shape - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A '0' in the shape stands for any ASCII digit, other characters must match exactly; the
        // arithmetic in number() relies on this.
        if (shape[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(shape[i]))
            return false;
    }
    const auto number = [&](qsizetype from, qsizetype digits) {
        int value = 0;
        for (qsizetype i = from; i < from + digits; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        return value;
    };
    return QDate::isValid(number(0, 4), number(5, 2), number(8, 2)) &&
           QTime::isValid(number(11, 2), number(14, 2), number(17, 2));
}

QString formatLocalIsoDateTime(const QDateTime &value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

} // namespace tallyra

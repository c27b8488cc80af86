#pragma once

#include "core/utils/json.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// One fiscal year of the server, kept in its own tenant database. A year is selectable while it is neither
// disabled nor closed (transferInventory).
struct FiscalYearDb {
    QString databaseName; // identity
    QString fiscalYearLabel;
    QString startFrom;
    QString endTo;
    std::int64_t transferInventory = 0; // 1: closed on the server, its inventory carried over
    std::int64_t isServerCurrent = 0;
    std::int64_t isCurrentOnApp = 0; // the year this register uploads to
    std::int64_t isDisable = 0;      // 1: the server no longer lists it

    // None when the element lacks one of its four texts (an empty text counts as missing).
    static std::optional<FiscalYearDb> fromApiMap(const Json &map);
    static FiscalYearDb fromJson(const Json &row);
    Json toJson() const;
    // "<label> | dd/MM/yyyy - dd/MM/yyyy"; a date that does not parse is shown as stored.
    QString displayLabel() const;

    // The calendar day of a date or date-and-time text (trimmed, ISO 8601) as written: a zone does not move it
    // to another day. None when the text does not read as one.
    static std::optional<QDate> calendarDay(const QString &text);
    // Whether the day lies between the year's first and last day, both included; false when either does not read.
    bool holdsDay(const QDate &day) const;
    // The same for a document's date text; a text that does not read lies outside every year.
    bool holdsDate(const QString &text) const;

    bool operator==(const FiscalYearDb &) const = default;
};

} // namespace tallyra

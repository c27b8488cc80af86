#include "models/data/fiscal_year_db.h"

#include "core/utils/date_time_text.h"
#include "models/json_readers.h"

namespace tallyra {

namespace {

// The server spells its keys in more than one style; the first one with a value wins, and an empty text counts as
// none (the keys after it are not tried).
std::optional<QString> firstText(const JsonFields &in, std::initializer_list<std::string_view> keys) {
    auto text = in.firstTextForm(keys);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

QString formatDisplayDate(const QString &stored) {
    const auto parsed = tryParseDateTime(stored);
    if (!parsed)
        return stored;
    // The value's own fields: a UTC date is shown in UTC.
    const QDate date = parsed->value.date();
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

} // namespace

std::optional<FiscalYearDb> FiscalYearDb::fromApiMap(const Json &map) {
    if (!map.is_object() || map.empty())
        return std::nullopt;
    const JsonFields in(map, "FiscalYearDb");
    auto databaseName = firstText(in, {"database_name", "databaseName"});
    auto label = firstText(in, {"fiscal_year_label", "fiscalYearLabel"});
    auto start = firstText(in, {"start_date", "startFrom", "start_from"});
    auto end = firstText(in, {"end_date", "endTo", "end_to"});
    if (!databaseName || !label || !start || !end)
        return std::nullopt;
    FiscalYearDb year;
    year.databaseName = std::move(*databaseName);
    year.fiscalYearLabel = std::move(*label);
    year.startFrom = std::move(*start);
    year.endTo = std::move(*end);
    const Json *transfer = in.find("transfer_inventory");
    year.transferInventory = transfer && nonZeroFlagOn(*transfer) ? 1 : 0;
    const Json *current = in.find("is_current");
    year.isServerCurrent = current && nonZeroFlagOn(*current) ? 1 : 0;
    return year;
}

FiscalYearDb FiscalYearDb::fromJson(const Json &row) {
    const JsonFields in(row, "FiscalYearDb");
    FiscalYearDb year;
    year.databaseName = in.textForm("databaseName").value_or(QString());
    year.fiscalYearLabel = in.textForm("fiscalYearLabel").value_or(QString());
    year.startFrom = in.textForm("startFrom").value_or(QString());
    year.endTo = in.textForm("endTo").value_or(QString());
    // Whole-number texts only: a stored real such as 1.0 reads as 0.
    year.transferInventory = in.integerTextOr("transferInventory", 0);
    year.isServerCurrent = in.integerTextOr("isServerCurrent", 0);
    year.isCurrentOnApp = in.integerTextOr("isCurrentOnApp", 0);
    year.isDisable = in.integerTextOr("isDisable", 0);
    return year;
}

Json FiscalYearDb::toJson() const {
    Json map = Json::object();
    map["databaseName"] = jsonOf(databaseName);
    map["fiscalYearLabel"] = jsonOf(fiscalYearLabel);
    map["startFrom"] = jsonOf(startFrom);
    map["endTo"] = jsonOf(endTo);
    map["transferInventory"] = transferInventory;
    map["isServerCurrent"] = isServerCurrent;
    map["isCurrentOnApp"] = isCurrentOnApp;
    map["isDisable"] = isDisable;
    return map;
}

QString FiscalYearDb::displayLabel() const {
    return fiscalYearLabel + QStringLiteral(" | ") + formatDisplayDate(startFrom) + QStringLiteral(" - ") +
           formatDisplayDate(endTo);
}

std::optional<QDate> FiscalYearDb::calendarDay(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!tryParseDateTime(trimmed))
        return std::nullopt;
    // Every form the reader accepts begins with the date, so the day is read as written rather than after the
    // reader has moved a zoned time to UTC.
    const QDate day = QDate::fromString(trimmed.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

bool FiscalYearDb::holdsDay(const QDate &day) const {
    const std::optional<QDate> start = calendarDay(startFrom);
    const std::optional<QDate> end = calendarDay(endTo);
    return day.isValid() && start && end && *start <= day && day <= *end;
}

bool FiscalYearDb::holdsDate(const QString &text) const {
    const std::optional<QDate> day = calendarDay(text);
    return day && holdsDay(*day);
}

} // namespace tallyra

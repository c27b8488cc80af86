#include "core/services/sales_report_gathering.h"

#include "DB/sales_report_database.h"
#include "core/utils/async.h"
#include "core/utils/date_time_text.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <exception>

namespace tallyra {

namespace {

QDateTime atSecond(const QDateTime &moment, int second) {
    const QTime time = moment.time();
    return QDateTime(moment.date(), QTime(time.hour(), time.minute(), second), Qt::LocalTime);
}

// No change of the local clock's offset from a day before the window to a day after it.
bool steadyOffset(const SalesReportGathering::Window &window) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid() || window.to < window.from)
        return false;
    const QDateTime before = window.from.addDays(-1);
    const QDateTime after = window.to.addDays(1);
    if (zone.offsetFromUtc(before) != window.from.offsetFromUtc() ||
        zone.offsetFromUtc(after) != window.to.offsetFromUtc())
        return false;
    if (!zone.hasTransitions())
        return true;
    const QTimeZone::OffsetData next = zone.nextTransition(before);
    return !next.atUtc.isValid() || next.atUtc > after;
}

} // namespace

bool SalesReportGathering::Window::contains(const QDateTime &at) const {
    return at > from.addSecs(-1) && at < to.addSecs(1);
}

SalesReportGathering::Window SalesReportGathering::window(const QDateTime &start, const QDateTime &end) {
    return {atSecond(start, 0), atSecond(end, 59)};
}

SalesReportDocuments SalesReportGathering::select(ReportDocuments documents, Window window) {
    // The bounds are local times: each one made per document would ask the C library for the zone again.
    const QDateTime after = window.from.addSecs(-1);
    const QDateTime before = window.to.addSecs(1);
    const auto inside = [&](const QDateTime &at) { return at > after && at < before; };
    // Reading a local time asks the C library for the zone, which reads the zone file's state each time. Where the
    // clock keeps one offset from a day before the range to a day after it, a date in the stored form is inside
    // exactly when its text sorts between the bounds' texts (whole seconds both), and one that sorts outside lies
    // outside whatever the offsets further away.
    const bool byText = steadyOffset(window);
    const QString first = formatStoredDateTime(window.from);
    const QString last = formatStoredDateTime(window.to);
    const auto read = [&](const QString &date, auto readOther) {
        if (byText && isStoredDateTime(date))
            return first <= date && date <= last;
        return readOther(date);
    };
    SalesReportDocuments chosen;
    // The chosen documents are kept in the vectors they came in (a report range holds most of them), in order.
    const auto keep = [](std::vector<ReportDocument> &all, auto dateInside) {
        std::size_t kept = 0;
        for (ReportDocument &document : all) {
            if (!document.dateTime || !dateInside(*document.dateTime))
                continue;
            if (&all[kept] != &document)
                all[kept] = std::move(document);
            ++kept;
        }
        all.erase(all.begin() + std::ptrdiff_t(kept), all.end());
    };
    keep(documents.invoices, [&](const QString &date) {
        return read(date, [&](const QString &other) {
            try {
                return inside(parseDateTime(other).toLocal());
            } catch (const std::exception &e) {
                chosen.unreadableInvoiceDates.push_back(QString::fromUtf8(e.what()));
                return false;
            }
        });
    });
    keep(documents.refunds, [&](const QString &date) {
        return read(date, [&](const QString &other) {
            const std::optional<ParsedDateTime> parsed = tryParseDateTime(other);
            return parsed && inside(parsed->toLocal());
        });
    });
    static_cast<ReportDocuments &>(chosen) = std::move(documents);
    return chosen;
}

QCoro::Task<SalesReportDocuments> SalesReportGathering::gather(QDateTime start, QDateTime end) {
    const Window range = window(start, end);
    auto reading = SalesReportDatabase::instance().readDocuments(range.from.date(), range.to.date());
    ReportDocuments read = co_await std::move(reading);
    auto selecting = runOffThread([read = std::move(read), range]() mutable { return select(std::move(read), range); });
    co_return co_await std::move(selecting);
}

} // namespace tallyra

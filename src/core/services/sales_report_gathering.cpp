#include "core/services/sales_report_gathering.h"

#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "core/utils/async.h"
#include "core/utils/date_time_text.h"

#include <QDate>
#include <QTime>

#include <exception>

namespace tallyra {

namespace {

QDateTime atSecond(const QDateTime &moment, int second) {
    const QTime time = moment.time();
    return QDateTime(moment.date(), QTime(time.hour(), time.minute(), second), Qt::LocalTime);
}

} // namespace

bool SalesReportGathering::Window::contains(const QDateTime &at) const {
    return at > from.addSecs(-1) && at < to.addSecs(1);
}

SalesReportGathering::Window SalesReportGathering::window(const QDateTime &start, const QDateTime &end) {
    return {atSecond(start, 0), atSecond(end, 59)};
}

SalesReportDocuments SalesReportGathering::select(std::vector<Invoice> invoices, std::vector<Refund> refunds,
                                                  Window window) {
    SalesReportDocuments documents;
    for (Invoice &invoice : invoices) {
        if (!invoice.invoiceDateTime)
            continue;
        try {
            if (window.contains(parseDateTime(*invoice.invoiceDateTime).toLocal()))
                documents.invoices.push_back(std::move(invoice));
        } catch (const std::exception &e) {
            documents.unreadableInvoiceDates.push_back(QString::fromUtf8(e.what()));
        }
    }
    for (Refund &refund : refunds) {
        if (!refund.refundDateTime)
            continue;
        const std::optional<ParsedDateTime> date = tryParseDateTime(*refund.refundDateTime);
        if (date && window.contains(date->toLocal()))
            documents.refunds.push_back(std::move(refund));
    }
    return documents;
}

QCoro::Task<SalesReportDocuments> SalesReportGathering::gather(QDateTime start, QDateTime end) {
    auto readingInvoices = InvoicesDatabase::instance().getAllInvoicesConfirm();
    std::vector<Invoice> invoices = co_await std::move(readingInvoices);
    auto readingRefunds = RefundsDatabase::instance().getAllRefundsConfirm();
    std::vector<Refund> refunds = co_await std::move(readingRefunds);
    auto selecting = runOffThread(
        [invoices = std::move(invoices), refunds = std::move(refunds), range = window(start, end)]() mutable {
            return select(std::move(invoices), std::move(refunds), range);
        });
    co_return co_await std::move(selecting);
}

} // namespace tallyra

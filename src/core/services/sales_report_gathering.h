#pragma once

#include "models/data/report_document.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <vector>

namespace tallyra {

// The documents of a sales report range (completed, newest first), with what could not be read.
struct SalesReportDocuments : ReportDocuments {
    // One text per invoice whose date could not be read (such invoices are left out).
    std::vector<QString> unreadableInvoiceDates;
};

// Chooses the completed invoices and refunds of a report range. The range is taken to the minute: from its
// start's minute at second 0 to its end's minute at second 59, and a document belongs to it when its stored
// date, read as local time, is later than one second before the first and earlier than one second after the
// last, so that 23:59:30 is inside a day and the next day's 00:00:00 is not. Documents without a date are left
// out, as are those whose date cannot be read.
class SalesReportGathering {
public:
    SalesReportGathering() = delete;

    struct Window {
        QDateTime from;
        QDateTime to;
        bool contains(const QDateTime &at) const;
    };
    static Window window(const QDateTime &start, const QDateTime &end);

    // The documents of the window, in the order given.
    static SalesReportDocuments select(ReportDocuments documents, Window window);
    // Reads the completed invoices and refunds dated near the range, then selects those of the range away from
    // the GUI thread (what is left out is freed there too). Database errors reach the caller.
    static QCoro::Task<SalesReportDocuments> gather(QDateTime start, QDateTime end);
};

} // namespace tallyra

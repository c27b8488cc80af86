#pragma once

#include "models/data/report_document.h"

#include <QCoroTask>
#include <QDate>

namespace tallyra {

// The reading of a sales report: the completed sales and refunds of a range of days as report documents, in one
// job on the database thread. Only the columns the report shows are read, each by its type, and every product
// and unit the lines name is read once.
class SalesReportDatabase {
public:
    // A stored date with a zone offset ("+14:00", and up to 99 hours) may read as a local day this far from the
    // day its text begins with.
    static constexpr int marginDays = 5;

    static SalesReportDatabase &instance();

    // The completed (status 1) sales and refunds, newest first, whose stored date text lies within marginDays of
    // the days from `firstDay` to `lastDay` (found by the date indexes), and those whose date is stored in any
    // other form than "yyyy-MM-dd HH:mm:ss"; the caller reads each date and keeps those of its range. A value of
    // another type than its column's fails the read (RecordReadError), as a full document's reading would.
    QCoro::Task<ReportDocuments> readDocuments(QDate firstDay, QDate lastDay);

private:
    SalesReportDatabase() = default;
};

} // namespace tallyra

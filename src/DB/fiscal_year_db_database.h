#pragma once

#include "models/data/fiscal_year_db.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra {

class SqliteConnection;

// A fiscal year that cannot be chosen: missing, no longer listed by the server, or closed.
class FiscalYearStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The server's fiscal-year databases (`fiscalYearDbs`) and the register's choice of the year uploads go to. A
// year is selectable while the server still lists it and has not closed it; at most one row is current.
class FiscalYearDbDatabase {
public:
    static FiscalYearDbDatabase &instance();

    // The selectable year marked current on this register, or none.
    QCoro::Task<std::optional<FiscalYearDb>> getCurrent();
    // The years still listed by the server, in label order.
    QCoro::Task<std::vector<FiscalYearDb>> readVisible();
    // The selectable years, in label order.
    QCoro::Task<std::vector<FiscalYearDb>> readSelectable();
    QCoro::Task<std::int64_t> countAll();
    QCoro::Task<std::int64_t> countSelectable();
    QCoro::Task<std::optional<FiscalYearDb>> readByDatabaseName(QString databaseName);

    // Makes the year the only current one, in one transaction. Throws FiscalYearStateError ("Cannot select
    // closed/missing fiscal year <name>") when it is not selectable; the current year then stays.
    QCoro::Task<void> setCurrent(QString databaseName);
    // Stores one year read from the server, enabling it again; the register's choice survives unless the server
    // closed the year. Returns the year as stored.
    QCoro::Task<FiscalYearDb> upsert(FiscalYearDb year);
    // Disables (and un-chooses) every stored year missing from the server's list, and un-chooses closed years.
    QCoro::Task<void> syncFromApiList(std::vector<FiscalYearDb> years);
    // The first-time choice: the current year when there is one; else the only selectable year; else the first
    // selectable year (label order) whose date range holds today. None when nothing fits.
    QCoro::Task<std::optional<FiscalYearDb>> applyFirstTimeCurrentFromServer();

private:
    FiscalYearDbDatabase() = default;
};

} // namespace tallyra

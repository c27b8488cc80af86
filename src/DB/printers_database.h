#pragma once

#include "models/data/printer.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tallyra {

// A column name that the printer store does not let callers write.
class UnknownPrinterColumnError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The printers configured on this register (table `printers`). Each operation is one job on the database thread;
// database errors reach the caller.
class PrintersDatabase {
public:
    static PrintersDatabase &instance();

    // Every stored printer, in table order (by id).
    QCoro::Task<std::vector<Printer>> readAllPrinter();
    // Throws RowNotFoundError when no printer has that id.
    QCoro::Task<Printer> readPrinter(std::int64_t id);
    // A printer whose device name or address is already stored updates that row, so discovering a printer again
    // never adds a second one. Saving a default printer takes the default from every other. Returns the printer
    // with the id of its row.
    QCoro::Task<Printer> createOrUpdate(Printer printer);
    // Writes "isDefault" or "status" of one printer (1 as default clears every other default) and returns the
    // id. Any other column throws UnknownPrinterColumnError before the database is touched.
    QCoro::Task<std::int64_t> editColumn(QString column, std::int64_t printerId, std::int64_t value);
    // The rows deleted: 0 when no such printer exists or a category still prints to it (the row stays).
    QCoro::Task<int> deletePrinter(std::int64_t id);

private:
    PrintersDatabase() = default;
};

} // namespace tallyra

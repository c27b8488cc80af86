#pragma once

#include "models/data/invoice_type.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The `invoiceTypes` table; a pull only adds or overwrites rows, so types the server no longer sends stay.
class InvoiceTypesDatabase {
public:
    static InvoiceTypesDatabase &instance();

    // Writes the delivered types under their ids in one transaction.
    QCoro::Task<void> createAll(std::vector<InvoiceType> types);
    // The active types (`active` = 1).
    QCoro::Task<std::vector<InvoiceType>> readAll();
    // Inactive types are found too.
    QCoro::Task<std::optional<InvoiceType>> readById(std::int64_t id);

private:
    InvoiceTypesDatabase() = default;
};

} // namespace tallyra

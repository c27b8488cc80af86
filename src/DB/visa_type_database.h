#pragma once

#include "core/utils/json.h"
#include "models/data/visa_type.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

class SqliteConnection;

// The `visaType` table of card types, replaced as a whole by each pull.
class VisaTypeDatabase {
public:
    static VisaTypeDatabase &instance();

    // In one transaction: the table then holds exactly the given card types; a failing row keeps the old ones.
    QCoro::Task<void> replaceAll(std::vector<VisaType> types);
    QCoro::Task<std::vector<VisaType>> readAllVisaTypes();
    // Throws RowNotFoundError when absent.
    QCoro::Task<VisaType> readVisaType(std::int64_t id);

    // The raw row of a card type (every column as stored), or none; runs on the caller's connection, inside the
    // caller's job. No id gives none without a query.
    static std::optional<Json> lookupMap(SqliteConnection &db, std::optional<std::int64_t> id);

private:
    VisaTypeDatabase() = default;
};

} // namespace tallyra

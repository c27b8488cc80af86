#pragma once

#include "core/utils/json.h"
#include "models/data/fiscal_year_db.h"

#include <optional>
#include <vector>

namespace tallyra {

// The server's tenant databases, one per fiscal year, in the server's order.
struct TenantDatabasesResult {
    std::vector<FiscalYearDb> databases;

    // The list of an answer: the answer itself when it is a list; else its "data" when that is a list; else, for
    // an object "data", the first of its "databases", "items", "list" that is a list. Items that are not objects
    // or that FiscalYearDb::fromApiMap rejects are skipped. None when the answer holds no list.
    static std::optional<TenantDatabasesResult> fromAnswer(const Json &answer);

    static const char *typeName() { return "TenantDatabasesResult"; }
    bool operator==(const TenantDatabasesResult &) const = default;
};

} // namespace tallyra

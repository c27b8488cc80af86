#pragma once

#include "models/data/fiscal_year_db.h"

#include <optional>
#include <utility>

namespace tallyra {

// Whether the pending documents of one upload run are limited to the destination year's date window, and which
// year the run uploads to.
struct FiscalYearUploadPolicy {
    bool filterByDate = false;
    std::optional<FiscalYearDb> fiscalYear;

    static FiscalYearUploadPolicy filter(FiscalYearDb fiscalYear) { return {true, std::move(fiscalYear)}; }
    static FiscalYearUploadPolicy noFilter(std::optional<FiscalYearDb> current = std::nullopt) {
        return {false, std::move(current)};
    }

    bool operator==(const FiscalYearUploadPolicy &) const = default;
};

} // namespace tallyra

#pragma once

#include "models/data/variation.h"

#include <QCoroTask>

#include <cstdint>

namespace tallyra {

// Single variations for the sale engine; the catalogue pull writes them through ProductsDatabase.
class VariationsDatabase {
public:
    static VariationsDatabase &instance();

    // The row without its unit; throws RowNotFoundError when there is none.
    QCoro::Task<Variation> readVariation(std::int64_t id);

private:
    VariationsDatabase() = default;
};

} // namespace tallyra

#pragma once

#include "models/data/variation.h"

#include <QCoroTask>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tallyra {

// Single variations for the sale engine; the catalogue pull writes them through ProductsDatabase.
class VariationsDatabase {
public:
    static VariationsDatabase &instance();

    // The row without its unit; throws RowNotFoundError when there is none.
    QCoro::Task<Variation> readVariation(std::int64_t id);
    // The stored variations among `ids`, by id, in one read; an id without a row is left out.
    QCoro::Task<std::unordered_map<std::int64_t, Variation>> readVariations(std::vector<std::int64_t> ids);

private:
    VariationsDatabase() = default;
};

} // namespace tallyra

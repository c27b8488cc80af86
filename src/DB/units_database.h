#pragma once

#include "models/data/unit.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

namespace tallyra {

// Units of measure. A pull only adds and replaces units; none is ever hidden or removed.
class UnitsDatabase {
public:
    static UnitsDatabase &instance();

    // Each unit written in turn; a failure stops there and keeps the units written before it.
    QCoro::Task<void> createAll(std::vector<Unit> units);
    // Throws RowNotFoundError when there is no such unit.
    QCoro::Task<Unit> readUnit(std::int64_t id);

private:
    UnitsDatabase() = default;
};

} // namespace tallyra

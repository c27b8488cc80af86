#pragma once

#include "models/data/brand.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// Brands. A pull only adds and replaces brands; none is ever hidden or removed.
class BrandsDatabase {
public:
    static BrandsDatabase &instance();

    // Each brand written in turn; a failure stops there and keeps the brands written before it.
    QCoro::Task<void> createAll(std::vector<Brand> brands);

private:
    BrandsDatabase() = default;
};

} // namespace tallyra

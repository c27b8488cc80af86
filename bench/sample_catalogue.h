#pragma once

// The products of the main screen's benchmark catalogues: names in both languages, a code of the product and
// `units` variations (the first the default), each with its own code.
#include "models/data/product.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tallyra::bench {

inline Product sampleProduct(std::int64_t id, std::int64_t categoryCount, int units,
                             const std::function<QString(std::int64_t variationId)> &variationCode) {
    Product p;
    p.id = id;
    p.name = QStringLiteral("منتج تجريبي رقم %1").arg(id);
    p.nameEn = QStringLiteral("Sample product %1").arg(id);
    p.barcode = QStringLiteral("SKU-%1").arg(id);
    p.costPrice = 7.25;
    p.quantity = 120.0;
    p.isTax = 1;
    p.categoryId = 1 + id % categoryCount;
    p.isDisable = 0;
    std::vector<Variation> variations;
    for (std::int64_t n = 0; n < units; ++n) {
        Variation v;
        v.id = id * units + n;
        v.price = 12.5 + double(n);
        v.productId = id;
        v.unitId = 1 + n;
        v.barcode = variationCode(*v.id);
        v.isDefault = n == 0 ? 1 : 0;
        v.isDisable = 0;
        v.unitSize = n == 0 ? 1.0 : 6.0 * double(n);
        variations.push_back(std::move(v));
    }
    // As a pull hands them over: the default among them.
    p.variations = std::move(variations);
    return p;
}

} // namespace tallyra::bench

/*
 * Builds a fixed set of carts in memory, with no input and no shared state, so every call returns
 * equal but independent values. openBags fills each bag line by line, each line gets a freshly
 * built product, and each product builds its two variations, a piece and a carton. That makes
 * 1,000 lines holding 1,000 full products, although only 50 different product ids occur. The ids
 * and prices on a line are written out separately from those in its product, so the two places
 * have to be changed together.
 */
#pragma once

// The open carts the bag benches store and read back: twenty bags of fifty lines, each line carrying its whole
// product as the sale engine keeps it.
#include "models/data/bag_data.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tallyra::bench {

constexpr int sampleBagCount = 20;
constexpr int sampleLinesPerBag = 50;

// The size decides the rest: above 1 it is a carton with unit 2 that is not the default, otherwise
// a piece with unit 1 that is. For product 100 the carton is variation 1002 with barcode
// 6281001002 and discount id 10020.
inline Variation variation(std::int64_t productId, std::int64_t id, double price, double size) {
    Variation v;
    v.id = id;
    v.price = price;
    v.productId = productId;
    v.unitId = size > 1 ? 2 : 1;
    v.barcode = QStringLiteral("628100%1").arg(id);
    v.isDefault = size > 1 ? 0 : 1;
    v.isDisable = 0;
    v.unitSize = size;
    // Reads v.unitId back, so it must come after the assignment above.
    v.unit = Unit{v.unitId, size > 1 ? QStringLiteral("كرتون") : QStringLiteral("حبة"),
                  size > 1 ? QStringLiteral("Carton") : QStringLiteral("Piece")};
    VariationDiscount morning;
    morning.id = id * 10;
    morning.name = QStringLiteral("خصم الصباح");
    morning.discountType = QStringLiteral("percentage");
    morning.discountAmount = 10.0;
    morning.startsAt = QStringLiteral("2026-01-01 06:00:00");
    morning.endsAt = QStringLiteral("2026-12-31 11:00:00");
    morning.isActive = 1;
    morning.priority = 2;
    v.discounts = std::vector<VariationDiscount>{morning};
    return v;
}

inline Product product(std::int64_t id) {
    Product p;
    p.id = id;
    p.name = QStringLiteral("قهوة عربية محمصة %1").arg(id);
    p.nameEn = QStringLiteral("Roasted Arabic Coffee %1").arg(id);
    p.barcode = QStringLiteral("P-%1").arg(id);
    p.costPrice = 4.25;
    p.quantity = 37.0;
    p.isTax = 1;
    p.categoryId = 12;
    p.brandId = 3;
    p.isDisable = 0;
    p.image = QStringLiteral("https://cdn.example.com/products/%1/large-image.png").arg(id);
    p.createdAt = QStringLiteral("2025-11-02T08:15:00.000000Z");
    p.updatedAt = QStringLiteral("2026-02-10T12:40:31.000000Z");
    // The list holds the carton alone; the default piece is kept apart in defaultVariation. Ids of
    // ten times the product plus 1 or 2 cannot clash between products: 100 gives 1001 and 1002,
    // 101 gives 1011 and 1012.
    p.variations = std::vector<Variation>{variation(id, id * 10 + 2, 130.0, 12.0)};
    p.defaultVariation = variation(id, id * 10 + 1, 12.5, 1.0);
    Category category;
    category.id = 12;
    category.name = QStringLiteral("مشروبات ساخنة");
    category.nameEn = QStringLiteral("Hot drinks");
    category.parentId = 0;
    category.isDisable = 0;
    p.category = category;
    p.isOpenPrice = 0;
    p.isInsurance = 0;
    p.alertQuantity = 5.0;
    p.isService = 0;
    p.isTobacoTax = 0;
    p.tobacoTaxPercent = 0.0;
    p.minTobacoTaxAmount = 0.0;
    p.description = QStringLiteral("Medium roast with cardamom, served hot.");
    return p;
}

inline std::vector<BagData> openBags() {
    std::vector<BagData> bags;
    for (int b = 0; b < sampleBagCount; ++b) {
        BagData bag;
        bag.index = b;
        bag.selected_payment = PaymentMethod{1, QStringLiteral("نقدي"), QStringLiteral("Cash"), 1};
        bag.caller_name = QStringLiteral("عميل %1").arg(b);
        // Creates the empty list inside the optional; the push_back below needs it to exist.
        bag.bag_products.emplace();
        for (int l = 0; l < sampleLinesPerBag; ++l) {
            BagProductData line;
            line.product = product(100 + l);
            line.productId = 100 + l;
            // Same formula as the default variation's id in product(), with its unit 1 and price
            // 12.5 repeated below.
            line.variantId = (100 + l) * 10 + 1;
            line.package = 1.0;
            line.unitId = 1;
            line.price = 12.5;
            line.discount = 1.25;
            line.discountType = 1;
            line.note = QString();
            line.quantity = 2.0;
            bag.bag_products->push_back(std::move(line));
        }
        bags.push_back(std::move(bag));
    }
    return bags;
}

} // namespace tallyra::bench

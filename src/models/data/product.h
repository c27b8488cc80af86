#pragma once

#include "core/utils/json.h"
#include "models/data/brand.h"
#include "models/data/category.h"
#include "models/data/product_sub_group.h"
#include "models/data/variation.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// A catalogue product. From the server `variations` holds every variation; read back from the store it holds
// the enabled ones except the default, which is `defaultVariation` alone.
struct Product {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<QString> barcode;
    std::optional<double> costPrice;
    std::optional<double> quantity;
    std::optional<std::int64_t> isTax;
    std::optional<std::int64_t> categoryId;
    std::optional<std::int64_t> brandId;
    std::optional<std::int64_t> isDisable;
    std::optional<QString> image;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<std::vector<Variation>> variations;
    std::optional<Category> category;
    std::optional<Brand> brand;
    std::optional<Variation> defaultVariation;
    std::optional<std::int64_t> isOpenPrice;
    std::optional<std::int64_t> isInsurance;
    std::optional<double> alertQuantity;
    std::optional<std::int64_t> isService; // 1: no stock is kept
    std::optional<std::int64_t> isTobacoTax;
    std::optional<double> tobacoTaxPercent;
    std::optional<double> minTobacoTaxAmount;
    std::optional<QString> description;
    std::optional<std::vector<ProductSubGroup>> productSubGroups;

    // The values copyWith replaces; an omitted one keeps the field (none can be cleared this way).
    struct Changes {
        std::optional<Category> category{};
        std::optional<Variation> defaultVariation{};
        std::optional<double> quantity{};
        std::optional<std::vector<Variation>> variations{};
    };

    static Product fromJson(const Json &map);
    Json toJson() const;
    static Product fromJsonAPI(const Json &map);
    Product copyWith(Changes changes) const;

    bool operator==(const Product &) const = default;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"
#include "models/data/product.h"

#include <optional>
#include <vector>

namespace tallyra {

// Products read from the store for the product grid.
struct ProductsPaginateResponse {
    std::optional<std::vector<Product>> data;

    // {"data": [...]} when there is a list, an empty map otherwise.
    Json toJson() const;

    bool operator==(const ProductsPaginateResponse &) const = default;
};

} // namespace tallyra

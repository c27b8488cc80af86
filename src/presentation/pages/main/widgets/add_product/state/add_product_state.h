#pragma once

#include "models/data/product.h"
#include "models/data/variation.h"
#include "models/shared_list.h"

#include <optional>

namespace tallyra {

// The product being added and how much one add puts into the cart.
struct AddProductState {
    bool isLoading = false;
    bool isReviewing = false;
    SharedList<Variation> initialStocks; // the product's variations
    SharedList<int> selectedIndexes;     // picked in the add-product dialog
    double stockCount = 1;               // the quantity one add puts into the cart
    std::optional<Product> product;
    std::optional<Variation> selectedStock;

    bool operator==(const AddProductState &) const = default;
};

} // namespace tallyra

#pragma once

#include "models/data/category.h"
#include "models/data/price_group.h"
#include "models/data/product.h"
#include "models/shared_item_list.h"
#include "presentation/pages/main/catalogue_index.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tallyra {

// What the sale grid shows of the catalogue: the category (or favourites) filter, then the search, then the
// prices of the selected price list. Products left as they are stay the same shared records.
class CatalogueView {
public:
    struct Filter {
        std::optional<Category> category;
        QString query; // trimmed
        bool englishNames = false;
        std::vector<qint64> favorites;
    };

    // The products that pass the filter, in catalogue order. `index`, when given, must have been made for
    // `catalogue` with the same name language.
    static SharedItemList<Product> filter(const SharedItemList<Product> &catalogue, const Filter &filter,
                                          const CatalogueIndex *index);
    // The products with the list's prices on the variations and default variations it names; without a list,
    // or with one that names no price, the same list.
    static SharedItemList<Product> applyPriceList(const SharedItemList<Product> &products,
                                                  const std::optional<PriceGroup> &priceList);
};

} // namespace tallyra

#include "presentation/pages/main/catalogue_view.h"

#include "presentation/pages/main/main_state.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace tallyra {

SharedItemList<Product> CatalogueView::filter(const SharedItemList<Product> &catalogue, const Filter &filter,
                                              const ProductSearchKeys *keys) {
    const std::optional<std::int64_t> categoryId = filter.category ? filter.category->id : std::nullopt;
    const bool favoritesOnly = categoryId == MainState::favoritesCategoryId;
    const std::unordered_set<qint64> favorites(filter.favorites.begin(), filter.favorites.end());
    const QString lowerQuery = filter.query.toLower();
    const bool searching = !filter.query.isEmpty();
    const bool useKeys = searching && keys && keys->size() == catalogue.size() &&
                         keys->englishNames() == filter.englishNames && ProductSearchKeys::usable(lowerQuery);

    if (!categoryId && !searching)
        return catalogue;

    SharedItemList<Product>::Items kept;
    const auto &items = catalogue.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Product &product = *items[i];
        if (favoritesOnly) {
            if (!product.id || !favorites.contains(*product.id))
                continue;
        } else if (categoryId && product.categoryId != categoryId) {
            continue;
        }
        if (searching && !(useKeys ? keys->matchesAt(i, lowerQuery)
                                   : ProductSearchKeys::matches(product, filter.query, filter.englishNames)))
            continue;
        kept.push_back(items[i]);
    }
    return SharedItemList<Product>::fromItems(std::move(kept));
}

SharedItemList<Product> CatalogueView::applyPriceList(const SharedItemList<Product> &products,
                                                      const std::optional<PriceGroup> &priceList) {
    if (!priceList || !priceList->details || priceList->details->empty())
        return products;
    std::unordered_map<std::int64_t, double> prices;
    for (const PriceGroupDetail &detail : *priceList->details)
        if (detail.variationId && detail.price)
            prices[*detail.variationId] = *detail.price; // a later detail wins
    if (prices.empty())
        return products;

    auto priced = [&prices](const Variation &variation) -> std::optional<Variation> {
        if (!variation.id)
            return std::nullopt;
        const auto found = prices.find(*variation.id);
        if (found == prices.end())
            return std::nullopt;
        return variation.copyWith(found->second);
    };

    SharedItemList<Product>::Items items;
    items.reserve(products.size());
    for (const auto &item : products.items()) {
        const Product &product = *item;
        std::optional<std::vector<Variation>> variations;
        if (product.variations) {
            for (std::size_t i = 0; i < product.variations->size(); ++i) {
                std::optional<Variation> repriced = priced((*product.variations)[i]);
                if (!repriced)
                    continue;
                if (!variations)
                    variations = *product.variations;
                (*variations)[i] = std::move(*repriced);
            }
        }
        std::optional<Variation> defaultVariation =
            product.defaultVariation ? priced(*product.defaultVariation) : std::nullopt;
        if (!variations && !defaultVariation) {
            items.push_back(item);
            continue;
        }
        items.push_back(std::make_shared<const Product>(
            product.copyWith({.defaultVariation = std::move(defaultVariation), .variations = std::move(variations)})));
    }
    return SharedItemList<Product>::fromItems(std::move(items));
}

} // namespace tallyra

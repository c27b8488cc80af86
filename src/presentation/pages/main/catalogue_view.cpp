/*
 * Narrows the catalogue to what the sale grid shows and puts a price list's prices on it. filter
 * tests each product by category or favourites and then by search text, reading the index where it
 * fits and the products themselves where it does not. applyPriceList copies just the products
 * whose prices the list names. Both hand back the list they were given when there is nothing to
 * do, and neither changes a product in place.
 */
#include "presentation/pages/main/catalogue_view.h"

#include "presentation/pages/main/main_state.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace tallyra {

SharedItemList<Product> CatalogueView::filter(const SharedItemList<Product> &catalogue, const Filter &filter,
                                              const CatalogueIndex *index) {
    // A category without an id filters nothing, just like no category at all.
    const std::optional<std::int64_t> categoryId = filter.category ? filter.category->id : std::nullopt;
    const bool searching = !filter.query.isEmpty();
    if (!categoryId && !searching)
        return catalogue;

    const bool favoritesOnly = categoryId == MainState::favoritesCategoryId;
    // Read once: the optimiser cannot see that the loops below read it only when it is set.
    const std::int64_t wanted = categoryId.value_or(0);
    const std::unordered_set<qint64> favorites(filter.favorites.begin(), filter.favorites.end());
    const QString lowerQuery = filter.query.toLower();
    // Index entries are read by position, so an index of another size is ignored. Its category ids
    // do not depend on the name language, but its keys do, which is why the keys need the further
    // tests below.
    const bool indexed = index && index->size() == catalogue.size();
    const bool useKeys =
        searching && indexed && index->englishNames() == filter.englishNames && CatalogueIndex::usable(lowerQuery);

    SharedItemList<Product>::Items kept;
    const auto &items = catalogue.items();
    if (indexed && !searching && !favoritesOnly) {
        // A category switch: one comparison per product over the index's plain array.
        const std::vector<std::int64_t> &categories = index->categoryIds();
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i] == wanted)
                kept.push_back(items[i]);
        return SharedItemList<Product>::fromItems(std::move(kept));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (favoritesOnly) {
            // A product without an id cannot be a favourite.
            const std::optional<std::int64_t> &id = items[i]->id;
            if (!id || !favorites.contains(*id))
                continue;
        } else if (categoryId) {
            // Both ways agree on a product without a category: the index holds noCategory for it,
            // and an empty optional equals no number.
            const bool inCategory = indexed ? index->categoryAt(i) == wanted : items[i]->categoryId == wanted;
            if (!inCategory)
                continue;
        }
        if (searching && !(useKeys ? index->matchesAt(i, lowerQuery)
                                   : CatalogueIndex::matches(*items[i], filter.query, filter.englishNames)))
            continue;
        kept.push_back(items[i]);
    }
    return SharedItemList<Product>::fromItems(std::move(kept));
}

SharedItemList<Product> CatalogueView::applyPriceList(const SharedItemList<Product> &products,
                                                      const std::optional<PriceGroup> &priceList) {
    if (!priceList || !priceList->details || priceList->details->empty())
        return products;
    // Prices are looked up by variation id. A detail lacking its id or its price is skipped, and a
    // list left with no usable detail returns the products untouched.
    std::unordered_map<std::int64_t, double> prices;
    for (const PriceGroupDetail &detail : *priceList->details)
        if (detail.variationId && detail.price)
            prices[*detail.variationId] = *detail.price; // a later detail wins
    if (prices.empty())
        return products;

    // An empty result means that the list does not name this variation, so its present price
    // stays.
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
                // The variations are copied at the first one that gets a new price. With three
                // variations and a price for the second, the copy holds the first and third as
                // they were and the second repriced.
                if (!variations)
                    variations = *product.variations;
                (*variations)[i] = std::move(*repriced);
            }
        }
        std::optional<Variation> defaultVariation =
            product.defaultVariation ? priced(*product.defaultVariation) : std::nullopt;
        // No price applies to this product, so the new list shares the existing record and no copy
        // is made.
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

#pragma once

#include "models/data/bag_product_data.h"
#include "models/data/price_group.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tallyra {

// How a price list prices the lines of a cart. A line that is open-priced, priced by hand or has no variation
// keeps its price; every other line takes its variation's price in the list, else the variation's catalogue
// price, else keeps its own. A change of at most 0.0001 is no change.
class PriceGroupPricing {
public:
    using Prices = std::unordered_map<std::int64_t, double>;

    // Prices closer than this are the same price.
    static constexpr double samePrice = 1e-4;

    PriceGroupPricing() = delete;

    // Variation id to price of every enabled entry of the list that has both; of two entries for one variation
    // the later wins. None gives an empty map.
    static Prices priceOverridesFromGroup(const std::optional<PriceGroup> &group);

    // The list with its entries; none without an id, without such a list, or when the read fails (written to
    // the console).
    static QCoro::Task<std::optional<PriceGroup>> loadGroup(std::optional<std::int64_t> groupId);

    // The price of each variation, first hit wins: the record's entries, the list's first enabled entry in the
    // database (with an id), the variation's catalogue price. A variation none of them prices is left out (its
    // lines keep their prices). Failing reads are written to the console and skipped. At most one database
    // read per source, whatever the number of variations.
    static QCoro::Task<Prices> resolveVariationPrices(std::optional<PriceGroup> group,
                                                      std::optional<std::int64_t> groupId,
                                                      std::vector<std::int64_t> variationIds);

    // Whether the list may change the line's price.
    static bool followsPriceList(const BagProductData &line);
    // The variations of the lines that follow the list.
    static std::vector<std::int64_t> variationsToPrice(const std::vector<BagProductData> &lines);
    // Gives each line that follows the list the price of its variation in `prices` when that is a change;
    // answers whether any line changed.
    static bool reprice(std::vector<BagProductData> &lines, const Prices &prices);
};

} // namespace tallyra

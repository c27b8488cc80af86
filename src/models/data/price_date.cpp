/*
 * Copies cart totals with another product list and writes them out as a map.
 */
#include "models/data/price_date.h"

#include "models/json_readers.h"

namespace tallyra {

PriceDate PriceDate::copyWith(std::optional<std::vector<Product>> newStocks) const {
    PriceDate copy = *this;
    // An empty list that is passed in still replaces the stocks; only nullopt keeps them. The
    // totals are not recomputed.
    if (newStocks)
        copy.stocks = std::move(*newStocks);
    return copy;
}

Json PriceDate::toJson() const {
    Json map = Json::object();
    map["stocks"] = jsonListOf(stocks);
    map["total_tax"] = total_tax;
    map["price"] = price;
    map["total_shop_tax"] = 0.0;
    map["total_price"] = total_price;
    map["total_discount"] = total_discount;
    map["delivery_fee"] = 0.0;
    map["rate"] = 0.0;
    map["coupon_price"] = 0.0;
    map["km"] = nullptr;
    return map;
}

} // namespace tallyra

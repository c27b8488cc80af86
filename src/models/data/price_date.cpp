#include "models/data/price_date.h"

#include "models/json_readers.h"

namespace tallyra {

PriceDate::PriceDate(std::vector<Product> stocks, double price, double total_discount, double total_price,
                     double total_tax)
    : stocks(std::move(stocks))
    , total_tax(total_tax)
    , price(price)
    , total_price(total_price)
    , total_discount(total_discount) {}

PriceDate PriceDate::copyWith(std::optional<std::vector<Product>> newStocks) const {
    PriceDate copy = *this;
    if (newStocks)
        copy.stocks = std::move(*newStocks);
    return copy;
}

Json PriceDate::toJson() const {
    Json map = Json::object();
    map["stocks"] = jsonListOf(stocks);
    map["total_tax"] = total_tax;
    map["price"] = price;
    map["total_shop_tax"] = total_shop_tax;
    map["total_price"] = total_price;
    map["total_discount"] = total_discount;
    map["delivery_fee"] = delivery_fee;
    map["rate"] = rate;
    map["coupon_price"] = coupon_price;
    map["km"] = jsonOf(km);
    return map;
}

} // namespace tallyra

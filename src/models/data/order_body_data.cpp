/*
 * Builds the request form of an order, turning each bag line into a reduced copy before it is
 * serialized.
 */
#include "models/data/order_body_data.h"

#include "models/json_readers.h"

namespace tallyra {

Json OrderBodyData::toJson() const {
    Json map = Json::object();
    map["currency_id"] = currency_id;
    if (user_id != 0)
        map["user_id"] = user_id;
    if (!comment.isEmpty())
        map["comment"] = jsonOf(comment);
    Json products = Json::array();
    // A bag without a product list still yields "products" as an empty array.
    if (bag.bag_products) {
        for (const BagProductData &line : *bag.bag_products) {
            // Only these eight fields are copied into a fresh line, so the others keep their
            // defaults; a new BagProductData field stays out until it is copied here.
            BagProductData sent;
            sent.productId = line.productId;
            sent.variantId = line.variantId;
            sent.quantity = line.quantity;
            sent.package = line.package;
            sent.unitId = line.unitId;
            sent.price = line.price;
            sent.discount = line.discount;
            sent.note = line.note;
            products.push_back(sent.toJson());
        }
    }
    map["products"] = std::move(products);
    return map;
}

} // namespace tallyra

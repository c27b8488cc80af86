/*
 * Reads one variation's price from the local or the server form and writes the local form.
 */
#include "models/data/price_group_detail.h"

#include "models/json_readers.h"

namespace tallyra {

PriceGroupDetail PriceGroupDetail::fromJson(const Json &map) {
    const JsonFields in(map, "PriceGroupDetail");
    // Filled by position: the order must match the struct's members.
    return {in.strictInt("_id"), in.strictInt("groupId"), in.lenientReal("price"), in.strictInt("variationId"),
            in.strictInt("isDisable")};
}

Json PriceGroupDetail::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["groupId"] = jsonOf(groupId);
    map["price"] = jsonOf(price);
    map["variationId"] = jsonOf(variationId);
    map["isDisable"] = jsonOf(isDisable);
    return map;
}

PriceGroupDetail PriceGroupDetail::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "PriceGroupDetail");
    // The price falls back to 0.0 here, unlike the local reader's none; the closing 0 is
    // isDisable.
    return {in.strictInt("id"), in.strictInt("price_group_id"), in.parsedReal("price_inc_tax", 0.0),
            in.strictInt("variation_id"), 0};
}

} // namespace tallyra

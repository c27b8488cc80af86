/*
 * Reads one option of a modifier group from two key layouts and writes it back in the first. What
 * toJson writes is meant for fromJson; fromJsonAPI takes the snake-case keys and leaves both
 * display names unset. copyWith can then supply those names, or another group id, on a copy.
 */
#include "models/data/sub_group_detail.h"

#include "models/json_readers.h"

namespace tallyra {

SubGroupDetail SubGroupDetail::fromJson(const Json &map) {
    const JsonFields in(map, "SubGroupDetail");
    SubGroupDetail detail;
    detail.id = in.strictInt("_id");
    detail.subGroupId = in.strictInt("subGroupId");
    detail.price = in.strictReal("price");
    detail.productId = in.strictInt("productId");
    detail.unitId = in.strictInt("unitId");
    detail.variationId = in.strictInt("variationId");
    detail.quantity = in.strictReal("quantity");
    detail.isDisable = in.strictInt("isDisable");
    detail.unitSize = in.strictReal("unitSize");
    detail.productName = in.strictText("productName");
    detail.unitName = in.strictText("unitName");
    return detail;
}

Json SubGroupDetail::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["subGroupId"] = jsonOf(subGroupId);
    map["price"] = jsonOf(price);
    map["productId"] = jsonOf(productId);
    map["unitId"] = jsonOf(unitId);
    map["isDisable"] = jsonOf(isDisable);
    map["unitSize"] = jsonOf(unitSize);
    map["variationId"] = jsonOf(variationId);
    map["quantity"] = jsonOf(quantity);
    // Left out rather than written as null, so an option without display names carries just the
    // nine keys listed in SubGroupDetailFields.
    if (productName)
        map["productName"] = jsonOf(productName);
    if (unitName)
        map["unitName"] = jsonOf(unitName);
    return map;
}

SubGroupDetail SubGroupDetail::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "SubGroupDetail");
    SubGroupDetail detail;
    detail.id = in.strictInt("id");
    detail.subGroupId = in.strictInt("modifier_groupe_id");
    detail.price = in.parsedReal("price", 0.0);
    detail.productId = in.strictInt("product_id");
    detail.unitId = in.strictInt("unit_id");
    // The fallback is 1 here, where price and quantity take 0.
    detail.unitSize = in.parsedReal("unit_size", 1.0);
    detail.variationId = in.strictInt("variation_id");
    detail.quantity = in.parsedReal("quantity", 0.0);
    detail.isDisable = 0;
    return detail;
}

// An empty change means "keep", so a call can replace a name or the group id but cannot clear one:
// with subGroupId 7 and no change given, the copy still has 7. The changes come by value so that
// their texts can be moved into the copy.
SubGroupDetail SubGroupDetail::copyWith(Changes changes) const {
    SubGroupDetail copy = *this;
    if (changes.productName)
        copy.productName = std::move(changes.productName);
    if (changes.subGroupId)
        copy.subGroupId = changes.subGroupId;
    if (changes.unitName)
        copy.unitName = std::move(changes.unitName);
    return copy;
}

} // namespace tallyra

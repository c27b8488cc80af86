/*
 * Reads a price list from the local map or the server's map and writes the local one. Each reader
 * hands the nested prices to the PriceGroupDetail reader of the same form, so the two key sets
 * never mix.
 */
#include "models/data/price_group.h"

#include "models/json_readers.h"

namespace tallyra {

PriceGroup PriceGroup::fromJson(const Json &map) {
    const JsonFields in(map, "PriceGroup");
    PriceGroup group;
    group.id = in.strictInt("_id");
    group.name = in.strictText("name");
    group.nameEn = in.strictText("nameEn");
    group.isDisable = in.strictInt("isDisable");
    group.isActive = in.strictInt("isActive");
    group.description = in.strictText("description");
    // An absent list becomes an empty one here, so callers reading local data find details set.
    group.details = in.listOf("details", PriceGroupDetail::fromJson).value_or(std::vector<PriceGroupDetail>{});
    return group;
}

Json PriceGroup::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["isDisable"] = jsonOf(isDisable);
    map["isActive"] = jsonOf(isActive);
    map["description"] = jsonOf(description);
    map["details"] = jsonListOf(details);
    return map;
}

PriceGroup PriceGroup::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "PriceGroup");
    PriceGroup group;
    group.id = in.strictInt("id");
    group.name = in.strictText("name");
    group.nameEn = in.strictText("name_en");
    group.isActive = in.strictInt("is_active");
    group.details = in.listOf("variation_group_price", PriceGroupDetail::fromJsonAPI);
    group.description = in.strictText("description");
    // No server key is read for this flag: a list built from the server starts as not disabled.
    group.isDisable = 0;
    return group;
}

} // namespace tallyra

/*
 * Maps a customer group between the struct, its stored row and the server's record, which uses
 * other keys for the same fields.
 */
#include "models/data/customer_group.h"

#include "models/json_readers.h"

namespace tallyra {

CustomerGroup CustomerGroup::fromJson(const Json &map) {
    const JsonFields in(map, "CustomerGroup");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("nameEn"), in.strictInt("priceGroupId"),
            in.strictInt("isDisable")};
}

Json CustomerGroup::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["priceGroupId"] = jsonOf(priceGroupId);
    map["isDisable"] = jsonOf(isDisable);
    return map;
}

CustomerGroup CustomerGroup::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "CustomerGroup");
    // The disabled flag is not read from the server's map: a group read here starts as 0, whereas
    // fromJson restores the stored flag.
    return {in.strictInt("id"), in.strictText("name"), in.strictText("name_en"), in.strictInt("selling_price_group_id"),
            0};
}

} // namespace tallyra

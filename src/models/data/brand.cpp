/*
 * Reads a brand from two map shapes, the stored one with _id and nameEn and the API one with id
 * and l_name, but writes only the stored shape.
 */
#include "models/data/brand.h"

#include "models/json_readers.h"

namespace tallyra {

Brand Brand::fromJson(const Json &map) {
    const JsonFields in(map, "Brand");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("nameEn")};
}

Json Brand::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    return map;
}

Brand Brand::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Brand");
    return {in.strictInt("id"), in.strictText("name"), in.strictText("l_name")};
}

} // namespace tallyra

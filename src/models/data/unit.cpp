/*
 * Reads a unit of measure from stored or server keys and writes the stored form.
 */
#include "models/data/unit.h"

#include "models/json_readers.h"

namespace tallyra {

Unit Unit::fromJson(const Json &map) {
    const JsonFields in(map, "Unit");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("nameEn")};
}

Json Unit::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    return map;
}

Unit Unit::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Unit");
    // Filled by position: actual_name becomes name and short_name becomes nameEn.
    return {in.strictInt("id"), in.strictText("actual_name"), in.strictText("short_name")};
}

} // namespace tallyra

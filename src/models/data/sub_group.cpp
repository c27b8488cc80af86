/*
 * Maps a modifier group to JSON and back. fromJson and toJson share one set of keys, fromJsonAPI
 * reads another, and each reader passes the nested list to the SubGroupDetail reader of the same
 * layout.
 */
#include "models/data/sub_group.h"

#include "models/json_readers.h"

namespace tallyra {

SubGroup SubGroup::fromJson(const Json &map) {
    const JsonFields in(map, "SubGroup");
    SubGroup group;
    group.id = in.strictInt("_id");
    group.name = in.strictText("name");
    group.nameEn = in.strictText("nameEn");
    group.isDisable = in.strictInt("isDisable");
    group.details = in.listOf("details", SubGroupDetail::fromJson);
    return group;
}

Json SubGroup::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["isDisable"] = jsonOf(isDisable);
    map["details"] = jsonListOf(details);
    return map;
}

SubGroup SubGroup::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "SubGroup");
    SubGroup group;
    group.id = in.strictInt("id");
    group.name = in.strictText("name");
    group.nameEn = in.strictText("f_name");
    group.details = in.listOf("modifier_groupe_detail", SubGroupDetail::fromJsonAPI);
    // The flag is not taken from the map, so a group read here starts as not disabled.
    group.isDisable = 0;
    return group;
}

} // namespace tallyra

/*
 * Reads halls from the server's record or the stored row and writes the row back.
 */
#include "models/data/hall.h"

#include "models/json_readers.h"

namespace tallyra {

Hall Hall::fromJsonApi(const Json &map) {
    const JsonFields in(map, "Hall");
    Hall hall;
    hall.id = in.truncatedOrHexInt("id");
    hall.name = in.textForm("name");
    hall.nameEn = in.firstTextForm({"f_name", "name_en"});
    // "status" has priority, and "is_active" is tried when it yields no number. The test is for
    // presence, so a status of 0 stays 0. With neither, the hall counts as active; fromJson has no
    // such default.
    auto active = in.truncatedOrHexInt("status");
    if (!active)
        active = in.truncatedOrHexInt("is_active");
    hall.active = active.value_or(1);
    return hall;
}

Hall Hall::fromJson(const Json &row) {
    const JsonFields in(row, "Hall");
    return {in.truncatedOrHexInt("_id"), in.textForm("name"), in.textForm("nameEn"), in.truncatedOrHexInt("active")};
}

Json Hall::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["active"] = jsonOf(active);
    return map;
}

} // namespace tallyra

/*
 * Reads and writes one modifier choice, with the detail's own map nested under "detail"; a map
 * without that key is refused, while a missing quantity reads as 0.
 */
#include "models/data/bag_sub_group_detail_data.h"

#include "models/json_readers.h"

namespace tallyra {

BagSubGroupDetailData BagSubGroupDetailData::fromJson(const Json &map) {
    const JsonFields in(map, "BagSubGroupDetailData");
    const Json *detail = in.strictMap("detail");
    if (!detail)
        in.fail("detail", "is required");
    return {SubGroupDetail::fromJson(*detail), in.strictNumber("quantity").value_or(0.0)};
}

Json BagSubGroupDetailData::toJson() const {
    Json map = Json::object();
    map["detail"] = detail.toJson();
    map["quantity"] = quantity;
    return map;
}

} // namespace tallyra

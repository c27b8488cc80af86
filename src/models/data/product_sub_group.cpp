/*
 * Reads a modifier-group link from the local or the server form and writes the local form.
 */
#include "models/data/product_sub_group.h"

#include "models/json_readers.h"

namespace tallyra {

ProductSubGroup ProductSubGroup::fromJson(const Json &map) {
    const JsonFields in(map, "ProductSubGroup");
    // Filled by position, so the order must match the struct's: productId comes before subGroupId.
    return {in.strictInt("_id"), in.strictInt("productId"), in.strictInt("subGroupId"), in.strictInt("variaionId"),
            in.strictInt("isDisable")};
}

Json ProductSubGroup::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["productId"] = jsonOf(productId);
    map["subGroupId"] = jsonOf(subGroupId);
    map["variaionId"] = jsonOf(variaionId);
    map["isDisable"] = jsonOf(isDisable);
    return map;
}

ProductSubGroup ProductSubGroup::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "ProductSubGroup");
    // Assigned by name, so the differing order of the two ids below does no harm.
    ProductSubGroup link;
    link.id = in.strictInt("id");
    link.subGroupId = in.strictInt("modifier_group_id");
    link.productId = in.strictInt("product_id");
    link.variaionId = in.strictInt("variation_id");
    // A link built from the server starts as not disabled.
    link.isDisable = 0;
    return link;
}

} // namespace tallyra

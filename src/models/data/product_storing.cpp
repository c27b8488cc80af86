/*
 * Reads a product's stock and cost from a stored row or a server map and writes the row form.
 */
#include "models/data/product_storing.h"

#include "models/json_readers.h"

namespace tallyra {

ProductStoring ProductStoring::fromJson(const Json &row) {
    const JsonFields in(row, "ProductStoring");
    // The product id is required, while a missing cost or quantity becomes 0.0, since these
    // members are not optional.
    return {in.requiredInt("productId"), in.strictNumber("cost").value_or(0.0),
            in.strictNumber("quantity").value_or(0.0)};
}

Json ProductStoring::toJson() const {
    Json map = Json::object();
    map["productId"] = productId;
    map["cost"] = cost;
    map["quantity"] = quantity;
    return map;
}

ProductStoring ProductStoring::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "ProductStoring");
    return {in.requiredIntegerText("id"), in.lenientRealOr("cost", 0.0), in.lenientRealOr("quantity", 0.0)};
}

} // namespace tallyra

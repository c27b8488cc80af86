/*
 * Maps a payment method to and from its four-key row; the reader fills the struct by position, so
 * its values must follow the field order.
 */
#include "models/data/payment_method.h"

#include "models/json_readers.h"

namespace tallyra {

PaymentMethod PaymentMethod::fromJson(const Json &map) {
    const JsonFields in(map, "PaymentMethod");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("en_name"), in.strictInt("active")};
}

Json PaymentMethod::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["en_name"] = jsonOf(en_name);
    map["active"] = jsonOf(active);
    return map;
}

} // namespace tallyra

/*
 * Reads a tax rate from stored or server keys and writes the stored form.
 */
#include "models/data/tax.h"

#include "models/json_readers.h"

namespace tallyra {

Tax Tax::fromJson(const Json &map) {
    const JsonFields in(map, "Tax");
    return {in.strictInt("_id"), in.strictText("name"), in.strictReal("percent")};
}

Json Tax::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["percent"] = jsonOf(percent);
    return map;
}

Tax Tax::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Tax");
    // Filled by position in the order Tax declares its fields, so "amount" becomes percent.
    return {in.strictInt("id"), in.strictText("name"), in.lenientReal("amount")};
}

} // namespace tallyra

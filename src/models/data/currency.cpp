/*
 * Reads a currency from its stored map or the server's map and writes the stored form back.
 */
#include "models/data/currency.h"

#include "models/json_readers.h"

namespace tallyra {

Currency Currency::fromJson(const Json &map) {
    const JsonFields in(map, "Currency");
    // The values are matched to the fields by position, so their order must follow the
    // declaration; swapping two texts would still compile.
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("nameEn"), in.strictText("symbol"),
            in.strictText("currPart")};
}

Json Currency::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["symbol"] = jsonOf(symbol);
    map["currPart"] = jsonOf(currPart);
    return map;
}

Currency Currency::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Currency");
    // The server's "country" and "f_country" fill the two names.
    return {in.strictInt("id"), in.strictText("country"), in.strictText("f_country"), in.strictText("symbol"),
            in.strictText("l_broken")};
}

} // namespace tallyra

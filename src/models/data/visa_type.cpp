/*
 * Maps a card type between its record and the stored and server maps, with strict readers except
 * for the server's English name.
 */
#include "models/data/visa_type.h"

#include "models/json_readers.h"

namespace tallyra {

VisaType VisaType::fromJson(const Json &map) {
    const JsonFields in(map, "VisaType");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("nameEn")};
}

Json VisaType::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    return map;
}

VisaType VisaType::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "VisaType");
    // The first spelling that is not null wins, even when its text is empty.
    return {in.strictInt("id"), in.strictText("name"),
            in.firstTextForm({"nameEn", "name_en", "en_name"}).value_or(QString())};
}

} // namespace tallyra

/*
 * Reads a user from stored or server keys, writes the stored form and makes changed copies. The
 * three counters always hold a number, 0 when none can be read, while the other fields can stay
 * unset.
 */
#include "models/data/user_data.h"

#include "models/json_readers.h"

namespace tallyra {

UserData UserData::fromJson(const Json &map) {
    const JsonFields in(map, "UserData");
    UserData user;
    user.id = in.strictInt("_id");
    user.firstname = in.strictText("firstname");
    user.lastname = in.strictText("lastname");
    user.username = in.strictText("username");
    user.image = in.strictText("image");
    user.language = in.strictText("language");
    user.invoicesCount = in.truncatedInt("invoicesCount").value_or(0);
    user.refundCount = in.truncatedInt("refundCount").value_or(0);
    user.sellPayment = in.truncatedInt("sellPayment").value_or(0);
    user.productLang = in.strictInt("productLang");
    user.useDefaultPrice = in.strictInt("useDefaultPrice");
    return user;
}

Json UserData::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["firstname"] = jsonOf(firstname);
    map["lastname"] = jsonOf(lastname);
    map["username"] = jsonOf(username);
    map["image"] = jsonOf(image);
    map["language"] = jsonOf(language);
    map["invoicesCount"] = invoicesCount;
    map["refundCount"] = refundCount;
    map["sellPayment"] = sellPayment;
    map["productLang"] = jsonOf(productLang);
    map["useDefaultPrice"] = jsonOf(useDefaultPrice);
    return map;
}

// Expects the server's key names. A map made by toJson belongs in fromJson: here its
// "invoicesCount" would not be looked up, and the counter would fall to 0.
UserData UserData::fromApiJson(const Json &map) {
    const JsonFields in(map, "UserData");
    UserData user;
    user.id = in.strictInt("id");
    user.firstname = in.strictText("first_name");
    user.lastname = in.strictText("last_name");
    user.username = in.strictText("username");
    user.image = in.strictText("image");
    user.language = in.strictText("language");
    user.invoicesCount = in.truncatedInt("invoice_count").value_or(0);
    user.refundCount = in.truncatedInt("refund_count").value_or(0);
    user.sellPayment = in.truncatedInt("sell_payment").value_or(0);
    user.productLang = in.strictInt("products_lang");
    user.useDefaultPrice = in.strictInt("access_default_selling_price");
    return user;
}

// Copies the whole user, then overwrites what the changes set; this object is left as it was. An
// unset change keeps the old value, so the id or language cannot be cleared this way.
UserData UserData::copyWith(Changes changes) const {
    UserData copy = *this;
    if (changes.id)
        copy.id = changes.id;
    // Tests whether a value is present, not whether it is nonzero, so a count of 12 can be reset
    // by passing 0. It is dereferenced because the counter itself is not optional.
    if (changes.invoicesCount)
        copy.invoicesCount = *changes.invoicesCount;
    if (changes.language)
        copy.language = std::move(changes.language);
    return copy;
}

} // namespace tallyra

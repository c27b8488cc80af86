/*
 * Converts a sale preset between its struct and two map forms, and picks the name to show. The
 * local pair, fromJson and toJson, use the same keys, so one reads what the other writes, while
 * fromJsonAPI maps the server's keys onto the same fields.
 */
#include "models/data/pos_template.h"

#include "models/json_readers.h"

namespace tallyra {

PosTemplate PosTemplate::fromJson(const Json &map) {
    const JsonFields in(map, "PosTemplate");
    // The braces fill the members by position, so this order must follow the struct's; two swapped
    // ids would still compile.
    return {in.strictInt("_id"),           in.strictText("name"),      in.strictText("nameEn"),
            in.strictInt("priceGroupId"),  in.strictInt("customerId"), in.strictInt("paymentMethodId"),
            in.strictInt("invoiceTypeId"), in.strictInt("status")};
}

Json PosTemplate::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["priceGroupId"] = jsonOf(priceGroupId);
    map["customerId"] = jsonOf(customerId);
    map["paymentMethodId"] = jsonOf(paymentMethodId);
    map["invoiceTypeId"] = jsonOf(invoiceTypeId);
    map["status"] = jsonOf(status);
    return map;
}

PosTemplate PosTemplate::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "PosTemplate");
    return {in.integerText("id"),
            in.strictText("templates_name_ar"),
            in.strictText("templates_name_en"),
            in.integerText("selling_price_group_id"),
            in.integerText("customer"),
            in.integerText("pay_type"),
            in.integerText("invoice_type"),
            1};
}

QString PosTemplate::localizedName(const QString &languageCode) const {
    const bool arabic = languageCode == QLatin1String("ar");
    const std::optional<QString> &preferred = arabic ? name : nameEn;
    const std::optional<QString> &fallback = arabic ? nameEn : name;
    // For "ar", an empty name with nameEn "Counter" gives "Counter"; when neither name is set the
    // result is an empty string.
    if (preferred && !preferred->isEmpty())
        return *preferred;
    return fallback.value_or(QString());
}

} // namespace tallyra

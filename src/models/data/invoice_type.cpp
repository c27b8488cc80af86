/*
 * Converts a service type between local rows and server elements and picks the name to show. Both
 * readers fill the struct by position, so their values must keep its field order.
 */
#include "models/data/invoice_type.h"

#include "models/json_readers.h"

namespace tallyra {

InvoiceType InvoiceType::fromJson(const Json &map) {
    const JsonFields in(map, "InvoiceType");
    return {in.strictInt("_id"), in.strictText("name"), in.strictText("en_name"), in.strictInt("active")};
}

Json InvoiceType::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["en_name"] = jsonOf(en_name);
    map["active"] = jsonOf(active);
    return map;
}

InvoiceType InvoiceType::fromJsonApi(const Json &map) {
    const JsonFields in(map, "InvoiceType");
    // The server's "description" becomes en_name.
    return {in.strictInt("id"), in.strictText("name"), in.strictText("description"),
            in.strictInt("is_active").value_or(1)};
}

QString InvoiceType::localizedName(const QString &languageCode) const {
    const bool arabic = languageCode == QLatin1String("ar");
    const std::optional<QString> &preferred = arabic ? name : en_name;
    const std::optional<QString> &fallback = arabic ? en_name : name;
    // A name of spaces alone trims to empty and gives way to the other language: for "ar", name "
    // " with en_name "Dine in" gives "Dine in".
    const QString first = preferred.value_or(QString()).trimmed();
    if (!first.isEmpty())
        return first;
    return fallback ? fallback->trimmed() : QString();
}

} // namespace tallyra

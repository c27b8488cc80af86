/*
 * Builds customers from stored maps and from the server's looser records, and writes them back
 * with or without their group. The stored reader expects one key per field, while the server
 * reader tries alternative keys and assembles the two address texts through addressOf. Both
 * writers share toJsonInsert, so a new column added there also reaches toJson.
 */
#include "models/data/customer.h"

#include "models/json_readers.h"

#include <QStringList>

namespace tallyra {

namespace {

// The whole-line text when it is not empty, else the non-blank parts joined, else none.
std::optional<QString> addressOf(const JsonFields &in, std::string_view lineKey,
                                 std::initializer_list<std::string_view> partKeys, const QString &separator) {
    // Only an empty line falls through to the parts; a line of spaces is returned as it is.
    const std::optional<QString> line = in.textForm(lineKey);
    if (line && !line->isEmpty())
        return line;
    QStringList parts;
    for (std::string_view key : partKeys) {
        // Parts are tested trimmed but joined untrimmed. With " - ", the parts "King Road", "" and
        // "12" give "King Road - 12", without a doubled separator.
        const QString part = in.textForm(key).value_or(QString());
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(separator);
}

} // namespace

Customer Customer::fromJson(const Json &map) {
    const JsonFields in(map, "Customer");
    Customer customer;
    customer.id = in.strictInt("_id");
    customer.name = in.strictText("name");
    customer.taxNumber = in.strictText("taxNumber");
    customer.CR = in.strictText("CR");
    customer.phone = in.strictText("phone");
    customer.address = in.strictText("address");
    customer.deuLimit = in.strictReal("deuLimit");
    customer.nationalAddress = in.strictText("nationalAddress");
    customer.isDisable = in.strictInt("isDisable");
    customer.groupId = in.strictInt("groupId");
    customer.group = in.recordOf<CustomerGroup>("group");
    return customer;
}

Json Customer::toJson() const {
    // Starts from the row so that the two forms differ by the group alone.
    Json map = toJsonInsert();
    map["group"] = jsonMapOf(group);
    return map;
}

Json Customer::toJsonInsert() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["taxNumber"] = jsonOf(taxNumber);
    map["CR"] = jsonOf(CR);
    map["phone"] = jsonOf(phone);
    map["address"] = jsonOf(address);
    map["deuLimit"] = jsonOf(deuLimit);
    map["nationalAddress"] = jsonOf(nationalAddress);
    map["isDisable"] = jsonOf(isDisable);
    map["groupId"] = jsonOf(groupId);
    return map;
}

Customer Customer::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Customer");
    Customer customer;
    // The order of the keys is their priority: the business name is preferred to the plain name.
    customer.name = in.firstTextForm({"supplier_business_name", "name"});
    customer.address =
        addressOf(in, "address_line_1", {"street_name", "building_number", "additional_number"}, QStringLiteral(" - "));
    customer.nationalAddress =
        addressOf(in, "address_line_2", {"city", "state", "country", "zip_code"}, QStringLiteral(", "));
    customer.id = in.integerText("id");
    customer.taxNumber = in.textForm("tax_number");
    customer.CR = in.firstTextForm({"identity_number", "cr", "contact_id"});
    customer.phone = in.firstTextForm({"mobile", "phone"});
    // One key is picked first and then parsed. If its value is no number the limit becomes 0.0,
    // and the other key is not tried. A server customer therefore has a limit even when none was
    // sent.
    const Json *limit = in.firstPresent({"credit_limit", "deu_limit"});
    customer.deuLimit = limit ? decimalReal(*limit).value_or(0.0) : 0.0;
    customer.isDisable = in.integerTextOr("is_disable", 0);
    customer.groupId = in.integerText("customer_group_id");
    // A group that is not an object is skipped, leaving the customer without one; groupId is read
    // separately and is kept.
    if (const Json *group = in.find("group"); group && group->is_object())
        customer.group = CustomerGroup::fromJsonAPI(*group);
    return customer;
}

} // namespace tallyra

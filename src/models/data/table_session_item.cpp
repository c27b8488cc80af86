/*
 * Reads one line of a shared table session and writes it in two shapes: toJson gives the whole
 * line, toAddPayload the smaller map for adding it to a session. Amounts that cannot be read
 * become 0, while ids and most texts stay unset, so a missing product id is not confused with
 * product 0.
 */
#include "models/data/table_session_item.h"

#include "models/data/table_session_readers.h"

namespace tallyra {

using namespace table_session_readers;

TableSessionItem TableSessionItem::fromJson(const Json &map) {
    const JsonFields in(map, "TableSessionItem");
    TableSessionItem item;
    item.discount = asDouble(in, "discount");
    item.discount_type = asInt(in, eitherKey(in, "discount_type", "discountType")).value_or(0);
    // Read separately from the discount above, which serves only as the fallback. With discount 10
    // and discountValue 15, discount stays 10 and this becomes 15.
    item.discount_value = discountValue(in);
    item.id = asInt(in, "id");
    item.product_id = asInt(in, "product_id");
    item.variation_id = asInt(in, "variation_id");
    item.unit_id = asInt(in, "unit_id");
    item.added_by_user_id = asInt(in, "added_by_user_id");
    item.product_name = in.textForm("product_name");
    item.sku = in.textForm("sku");
    item.note = in.textForm("note");
    item.client_item_uuid = in.textForm("client_item_uuid");
    item.created_at = in.textForm("created_at");
    item.quantity = asDouble(in, "quantity");
    item.unit_price = asDouble(in, "unit_price");
    item.tax = asDouble(in, "tax");
    item.line_total = asDouble(in, "line_total");
    // A line without a status is taken as active, so it still counts.
    item.status = in.textForm("status").value_or(QStringLiteral("active"));
    // The lambda hands each modifier on unchanged, so keys unknown to this code survive a read and
    // a write. "modifiers_json" is tried only when "modifiers" is absent or null.
    item.modifiers =
        in.lenientListOf(eitherKey(in, "modifiers", "modifiers_json"), [](const Json &modifier) { return modifier; });
    return item;
}

Json TableSessionItem::toJson() const {
    Json map = Json::object();
    map["id"] = jsonOf(id);
    map["product_id"] = jsonOf(product_id);
    map["variation_id"] = jsonOf(variation_id);
    map["unit_id"] = jsonOf(unit_id);
    map["product_name"] = jsonOf(product_name);
    map["sku"] = jsonOf(sku);
    map["quantity"] = quantity;
    map["unit_price"] = unit_price;
    map["discount"] = discount;
    map["discount_type"] = discount_type;
    map["discount_value"] = discount_value;
    map["tax"] = tax;
    map["line_total"] = line_total;
    map["note"] = jsonOf(note);
    map["status"] = jsonOf(status);
    map["client_item_uuid"] = jsonOf(client_item_uuid);
    map["added_by_user_id"] = jsonOf(added_by_user_id);
    map["created_at"] = jsonOf(created_at);
    // Unset modifiers are written as null and an empty list as an empty array, which keeps the two
    // apart.
    map["modifiers"] = modifiers ? Json(*modifiers) : Json(nullptr);
    return map;
}

// With the server's id left out, client_item_uuid is the one value here that identifies the line
// itself.
Json TableSessionItem::toAddPayload() const {
    Json map = Json::object();
    map["client_item_uuid"] = jsonOf(client_item_uuid);
    map["product_id"] = jsonOf(product_id);
    map["variation_id"] = jsonOf(variation_id);
    map["unit_id"] = jsonOf(unit_id);
    map["product_name"] = jsonOf(product_name);
    map["sku"] = jsonOf(sku);
    map["quantity"] = quantity;
    map["unit_price"] = unit_price;
    map["discount"] = discount;
    map["discount_type"] = discount_type;
    map["discount_value"] = discount_value;
    map["tax"] = tax;
    map["note"] = jsonOf(note);
    // Unlike in toJson, an unset list leaves the key out. An empty list is still sent, since the
    // test asks only whether a list is set.
    if (modifiers)
        map["modifiers"] = Json(*modifiers);
    return map;
}

} // namespace tallyra

/*
 * Reads the shared order of a table leniently and writes it back with snake-case keys. fromJson
 * builds the lines through TableSessionItem first, then fills the order's own fields with the
 * helpers of table_session_readers. Some fields are accepted under a camel-case key too, but
 * toJson writes only the snake-case one.
 */
#include "models/data/table_session.h"

#include "models/data/table_session_readers.h"

namespace tallyra {

using namespace table_session_readers;

TableSession TableSession::fromJson(const Json &map) {
    const JsonFields in(map, "TableSession");
    TableSession session;
    // Must come before items_count, whose fallback is the length of this list. When no list can be
    // read the result is empty, so callers can loop over it without a check.
    session.items = in.lenientListOf("items", TableSessionItem::fromJson).value_or(std::vector<TableSessionItem>{});
    // An unreadable id becomes 0 and is later written as the number 0, while optional ids such as
    // hall_id stay unset.
    session.id = asInt(in, "id").value_or(0);
    session.table_id = asInt(in, "table_id").value_or(0);
    session.hall_id = asInt(in, "hall_id");
    session.location_id = asInt(in, "location_id");
    session.status = in.textForm("status").value_or(QStringLiteral("open"));
    session.version = asInt(in, "version").value_or(1);
    // The given count wins even when it differs from the lines read. With no count and three
    // lines, this gives 3.
    session.items_count = asInt(in, "items_count").value_or(std::int64_t(session.items.size()));
    session.subtotal = asDouble(in, "subtotal");
    session.discount = asDouble(in, "discount");
    session.tax = asDouble(in, "tax");
    session.total = asDouble(in, "total");
    session.discount_type = asInt(in, eitherKey(in, "discount_type", "discountType")).value_or(0);
    // A discount of 5 with neither discount_value nor discountValue present gives 5. If
    // discount_value is present but null and discountValue is absent, the result is 0: the key's
    // presence alone rules out the plain discount.
    session.discount_value = discountValue(in);
    session.opened_by_user_id = asInt(in, "opened_by_user_id");
    session.sale_id = asInt(in, "sale_id");
    session.customer_id = asInt(in, "customer_id");
    session.selling_price_group_id = asInt(in, "selling_price_group_id");
    session.opened_at = in.textForm("opened_at");
    session.updated_at = in.textForm("updated_at");
    session.closed_at = in.textForm("closed_at");
    session.note = in.textForm("note");
    session.invoice_ref = in.textForm("invoice_ref");
    session.local_invoice_uuid = in.textForm("local_invoice_uuid");
    session.customer_name = in.textForm("customer_name");
    session.check_printed = in.flagOn(eitherKey(in, "check_printed", "checkPrinted"));
    session.check_printed_at = in.firstTextForm({"check_printed_at", "checkPrintedAt"});
    return session;
}

Json TableSession::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    map["table_id"] = table_id;
    map["hall_id"] = jsonOf(hall_id);
    map["location_id"] = jsonOf(location_id);
    map["status"] = jsonOf(status);
    map["version"] = version;
    map["items_count"] = items_count;
    map["subtotal"] = subtotal;
    map["discount"] = discount;
    map["discount_type"] = discount_type;
    map["discount_value"] = discount_value;
    map["tax"] = tax;
    map["total"] = total;
    map["opened_by_user_id"] = jsonOf(opened_by_user_id);
    map["opened_at"] = jsonOf(opened_at);
    map["updated_at"] = jsonOf(updated_at);
    map["closed_at"] = jsonOf(closed_at);
    map["note"] = jsonOf(note);
    map["invoice_ref"] = jsonOf(invoice_ref);
    map["local_invoice_uuid"] = jsonOf(local_invoice_uuid);
    map["sale_id"] = jsonOf(sale_id);
    map["customer_id"] = jsonOf(customer_id);
    map["customer_name"] = jsonOf(customer_name);
    map["selling_price_group_id"] = jsonOf(selling_price_group_id);
    map["check_printed"] = check_printed;
    map["check_printed_at"] = jsonOf(check_printed_at);
    map["items"] = jsonListOf(items);
    return map;
}

} // namespace tallyra

/*
 * Reads a restaurant table from the server's keys or from a stored row, and writes the row form
 * that fromJson reads.
 */
#include "models/data/table.h"

#include "models/json_readers.h"

namespace tallyra {

Table Table::fromJsonApi(const Json &map) {
    const JsonFields in(map, "Table");
    Table table;
    table.id = in.truncatedOrHexInt("id");
    table.name = in.textForm("name");
    // A table sent without a readable seat count gets 4, whereas fromJson takes 1 for such a row.
    table.peopleCount = in.truncatedOrHexInt("people_count").value_or(4);
    // tables_halls_id wins; hall_id is tried only when the first gives no integer, and hall 1 is
    // used when neither does.
    auto hallId = in.truncatedOrHexInt("tables_halls_id");
    if (!hallId)
        hallId = in.truncatedOrHexInt("hall_id");
    table.hallId = hallId.value_or(1);
    // A deleted table stays listed by the server but can no longer be used.
    table.active = in.find("deleted_at") ? 0 : in.truncatedOrHexInt("is_active").value_or(1);
    return table;
}

Table Table::fromJson(const Json &row) {
    const JsonFields in(row, "Table");
    Table table;
    table.id = in.truncatedOrHexInt("_id");
    table.name = in.textForm("name");
    table.peopleCount = in.truncatedOrHexInt("peopleCount").value_or(1);
    table.hallId = in.truncatedOrHexInt("hallId").value_or(1);
    // No default here, unlike in fromJsonApi: an unreadable flag stays unset.
    table.active = in.truncatedOrHexInt("active");
    return table;
}

Json Table::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["peopleCount"] = peopleCount;
    map["hallId"] = hallId;
    map["active"] = jsonOf(active);
    return map;
}

} // namespace tallyra

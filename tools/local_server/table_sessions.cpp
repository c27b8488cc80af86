/*
 * Keeps table sessions and their item lines in one JSON store and answers the calls that open,
 * change, close and poll them. Sessions are found by scanning the store and are edited in place.
 * act settles the session's status and version first, then hands the call to the helper for its
 * action. A successful change made through act ends in touch, which recomputes the totals and
 * raises the version that changing calls other than "meta" must quote. Client ids are stored
 * beside the session they were used for, so that a repeated open or close is recognised.
 */
#include "local_server/table_sessions.h"

#include <cmath>
#include <optional>

namespace tallyra::localserver::table_sessions {

namespace {

// Reads a JSON number, or a string that is a number up to its last character: "12.5" gives 12.5,
// while "12abc" is used up only to 2 of its 5 characters and gives nothing. Null and booleans give
// nothing too, so callers pick their own default with value_or.
std::optional<double> numberOf(const Json &value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        // std::stod throws both for text that is not a number and for one out of range; either way
        // the answer is no value.
        try {
            std::size_t used = 0;
            const std::string text = value.get<std::string>();
            const double parsed = std::stod(text, &used);
            if (used == text.size() && std::isfinite(parsed))
                return parsed;
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

// A fraction is refused, not rounded: 3.0 and "3" both give 3, while 2.5 gives nothing.
std::optional<std::int64_t> integerOf(const Json &value) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (const auto number = numberOf(value); number && std::floor(*number) == *number)
        return std::int64_t(*number);
    return std::nullopt;
}

// The result refers either into the object or to one shared null, so a missing key and a body that
// is no object read alike and can go straight into numberOf or integerOf. It lasts no longer than
// the object it came from.
const Json &field(const Json &object, const char *key) {
    static const Json none = nullptr;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

Outcome failed(int status, std::string message, Json session = nullptr) {
    return Outcome{status, std::move(session), nullptr, std::move(message)};
}

// The pointer leads into the store's own array, so edits through it are edits of the store. It
// holds only until a session is added, as growing the array can move its elements.
Json *sessionById(Json &store, std::int64_t id) {
    for (Json &session : store["table_sessions"])
        if (session.at("id").get<std::int64_t>() == id)
            return &session;
    return nullptr;
}

// table_id can be read as a plain integer because open and transferTable store it after integerOf.
// Closed sessions of the table are passed over.
Json *openSessionOnTable(Json &store, std::int64_t tableId) {
    for (Json &session : store["table_sessions"])
        if (session.at("table_id").get<std::int64_t>() == tableId && session.at("status") == "open")
            return &session;
    return nullptr;
}

// Table ids go through integerOf, so a table listed as "7" is found for 7. The store must hold
// "tables", as at throws without it.
const Json *tableById(const Json &store, std::int64_t id) {
    for (const Json &table : store.at("tables"))
        if (integerOf(table.at("id")) == id)
            return &table;
    return nullptr;
}

// Each kind has its own counter in the store, starting at 1 when absent. Item ids are therefore
// drawn across all sessions, not per session, which transferItems relies on.
std::int64_t nextId(Json &store, const char *kind) {
    Json &next = store["next_ids"][kind];
    const std::int64_t id = next.is_number_integer() ? next.get<std::int64_t>() : 1;
    next = id + 1;
    return id;
}

Json &keys(Json &store, const char *kind) {
    return store["table_session_keys"][kind];
}

// The session a client id (of an open, a batch or a close) was first used for.
std::optional<std::int64_t> sessionOfKey(Json &store, const char *kind, const Json &uuid) {
    if (!uuid.is_string())
        return std::nullopt;
    // keys creates the entry for a kind that is still missing, which is why the store is not const
    // here; a find on the new null entry gives end.
    const Json &known = keys(store, kind);
    const auto it = known.find(uuid.get<std::string>());
    return it == known.end() ? std::nullopt : integerOf(*it);
}

// The discount is for the whole line, not per unit: 3 at 10 with a discount of 5 gives 25. Tax is
// left out.
double lineTotal(const Json &item) {
    return numberOf(item.at("quantity")).value_or(0) * numberOf(item.at("unit_price")).value_or(0) -
           numberOf(item.at("discount")).value_or(0);
}

// Works the totals out anew from the active lines, so callers need not keep sums in step. Removed
// lines keep their last line_total but no longer count.
void recompute(Json &session) {
    double subtotal = 0;
    double tax = 0;
    std::int64_t count = 0;
    for (Json &item : session["items"]) {
        if (item.at("status") != "active")
            continue;
        item["line_total"] = lineTotal(item);
        subtotal += item["line_total"].get<double>();
        // Tax is held per unit and so is multiplied by the quantity, unlike the line's discount.
        tax += numberOf(item.at("tax")).value_or(0) * numberOf(item.at("quantity")).value_or(0);
        ++count;
    }
    // With a subtotal of 200 and a value of 10, type 1 takes off 20 and any other type takes off
    // 10.
    const double value = numberOf(session.at("discount_value")).value_or(0);
    // 1 a percentage of the subtotal, else the amount itself.
    const double discount = session.at("discount_type") == 1 ? subtotal * value / 100 : value;
    // This counts active lines, not units: one line of quantity 5 counts as 1.
    session["items_count"] = count;
    session["subtotal"] = subtotal;
    session["discount"] = discount;
    session["tax"] = tax;
    session["total"] = subtotal - discount;
}

// Belongs at the end of a change, once the lines are final. The raised version makes a call that
// still quotes the old one fail in versionProblem, and poll finds the session by the new
// updated_at.
void touch(Json &session, const std::string &now) {
    recompute(session);
    session["version"] = session.at("version").get<std::int64_t>() + 1;
    session["updated_at"] = now;
}

// A removed line, an unknown id and an id that is no whole number all give null, so one test
// covers them.
Json *activeItem(Json &session, const Json &id) {
    const auto wanted = integerOf(id);
    if (!wanted)
        return nullptr;
    for (Json &item : session["items"])
        if (item.at("id").get<std::int64_t>() == *wanted && item.at("status") == "active")
            return &item;
    return nullptr;
}

// The version check every changing call but "meta" makes.
std::optional<Outcome> versionProblem(const Json &session, const Json &body) {
    const auto expected = integerOf(field(body, "expected_version"));
    if (!expected)
        return failed(422, "The expected version field is required.");
    // The refusal carries the session as it now stands. A register that quotes version 4 after
    // another change made it 5 gets 409 together with version 5.
    if (*expected != session.at("version").get<std::int64_t>())
        return failed(409, "The session was changed by another register.", session);
    return std::nullopt;
}

Outcome addItems(Json &store, Json &session, const Json &body, const std::string &now, std::int64_t userId) {
    const Json &batch = field(body, "client_batch_uuid");
    const Json &items = field(body, "items");
    if (!batch.is_string() || batch.get<std::string>().empty())
        return failed(422, "The client batch uuid field is required.");
    if (!items.is_array() || items.empty())
        return failed(422, "The items field is required.");
    // The same batch again (a repeated delivery) adds nothing.
    if (sessionOfKey(store, "batch", batch))
        return Outcome{200, session, nullptr, ""};
    // All items are checked before the first is added, so a bad third item does not leave the
    // first two in the session.
    for (const Json &item : items)
        if (!item.is_object() || !integerOf(field(item, "product_id")) || !numberOf(field(item, "quantity")) ||
            !numberOf(field(item, "unit_price")))
            return failed(422, "Every item needs a product, a quantity and a unit price.");
    for (const Json &item : items) {
        const Json &uuid = field(item, "client_item_uuid");
        bool known = false;
        // A client item id is skipped when the session already has it, even on a removed line or
        // one added earlier in this loop. Items without a string id are not compared, so two of
        // them become two lines.
        if (uuid.is_string())
            for (const Json &existing : session.at("items"))
                known = known || existing.at("client_item_uuid") == uuid;
        if (known)
            continue;
        // Product and variation ids are kept as they came, perhaps as strings, so later
        // comparisons go through integerOf. line_total stays 0 only until touch works it out.
        Json line = {{"id", nextId(store, "item")},
                     {"product_id", field(item, "product_id")},
                     {"variation_id", field(item, "variation_id")},
                     {"unit_id", field(item, "unit_id")},
                     {"product_name", field(item, "product_name")},
                     {"sku", field(item, "sku")},
                     {"quantity", numberOf(field(item, "quantity")).value_or(0)},
                     {"unit_price", numberOf(field(item, "unit_price")).value_or(0)},
                     {"discount", numberOf(field(item, "discount")).value_or(0)},
                     {"discount_type", integerOf(field(item, "discount_type")).value_or(0)},
                     {"discount_value", numberOf(field(item, "discount_value")).value_or(0)},
                     {"tax", numberOf(field(item, "tax")).value_or(0)},
                     {"line_total", 0.0},
                     {"note", field(item, "note")},
                     {"status", "active"},
                     {"client_item_uuid", uuid},
                     {"added_by_user_id", userId},
                     {"created_at", now},
                     {"modifiers", field(item, "modifiers").is_array() ? field(item, "modifiers") : Json::array()}};
        session["items"].push_back(std::move(line));
    }
    keys(store, "batch")[batch.get<std::string>()] = session.at("id");
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

// Takes the quantity off the newest lines first. Reducing by 4 with an older line of 2 and a newer
// one of 3 uses up the newer and leaves 1 on the older. Used-up lines are marked removed, not
// erased, so their client item ids stay known to addItems.
Outcome reduceQuantity(Json &session, const Json &body, const std::string &now) {
    const auto productId = integerOf(field(body, "product_id"));
    const auto quantity = numberOf(field(body, "quantity"));
    if (!productId || !quantity || *quantity <= 0)
        return failed(422, "A product and a quantity above 0 are required.");
    const Json &variation = field(body, "variation_id");
    double left = *quantity;
    bool found = false;
    Json &items = session["items"];
    for (auto it = items.rbegin(); it != items.rend() && left > 1e-9; ++it) {
        Json &item = *it;
        // Two missing variations both read as no value and so match, which lets a product without
        // variations be reduced.
        if (item.at("status") != "active" || integerOf(item.at("product_id")) != productId ||
            integerOf(item.at("variation_id")) != integerOf(variation))
            continue;
        found = true;
        const double had = numberOf(item.at("quantity")).value_or(0);
        const double taken = std::min(had, left);
        left -= taken;
        // Floating-point subtraction can leave a crumb where the answer should be zero, so up to
        // 1e-9 counts as used up, here and in the loop's condition.
        if (had - taken <= 1e-9) {
            item["quantity"] = 0.0;
            item["status"] = "removed";
        } else {
            // The discount shrinks with the quantity: 6 on 3 units becomes 4 when 1 is taken. In
            // this branch had is above 0, so it can be the divisor.
            item["discount"] = numberOf(item.at("discount")).value_or(0) * (had - taken) / had;
            item["quantity"] = had - taken;
        }
    }
    if (!found)
        return failed(422, "The session has no active item of this product.");
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

Outcome updateItems(Json &session, const std::string &action, const Json &body, const std::string &now) {
    const Json &updates = field(body, "updates");
    if (!updates.is_array() || updates.empty())
        return failed(422, "The updates field is required.");
    // Checking the ids first is what lets the next loop dereference activeItem without a test;
    // that loop changes no item's id or status.
    for (const Json &update : updates)
        if (!activeItem(session, field(update, "item_id")))
            return failed(422, "Item " + field(update, "item_id").dump() + " is not in the session.");
    for (const Json &update : updates) {
        Json &item = *activeItem(session, field(update, "item_id"));
        if (action == "item-prices") {
            const auto price = numberOf(field(update, "unit_price"));
            if (!price)
                return failed(422, "The unit price field is required.");
            item["unit_price"] = *price;
            if (update.contains("modifiers"))
                item["modifiers"] = update.at("modifiers");
        } else if (action == "item-discounts") {
            const std::int64_t type = integerOf(field(update, "discount_type")).value_or(0);
            const double value = numberOf(field(update, "discount_value")).value_or(0);
            const double gross =
                numberOf(item.at("quantity")).value_or(0) * numberOf(item.at("unit_price")).value_or(0);
            item["discount_type"] = type;
            item["discount_value"] = value;
            // Type 1 is a percentage of the line before discount: 2 at 50 with a value of 10 gives
            // 10. For other types a sent "discount" wins over "discount_value".
            item["discount"] = type == 1 ? gross * value / 100 : numberOf(field(update, "discount")).value_or(value);
        } else {
            // A missing note reads as null and so clears the old one.
            item["note"] = field(update, "note");
        }
    }
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

// Only the listed keys are taken over, just as they come: a key sent as null overwrites, an absent
// one leaves its field alone. The version goes up here too.
Outcome updateMeta(Json &session, const Json &body, const std::string &now) {
    for (const char *key :
         {"customer_id", "customer_name", "selling_price_group_id", "discount_type", "discount_value", "discount"})
        if (body.contains(key))
            session[key] = body.at(key);
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

Outcome transferItems(Json &store, Json &session, const Json &body, const std::string &now) {
    const auto targetId = integerOf(field(body, "target_session_id"));
    Json *target = targetId ? sessionById(store, *targetId) : nullptr;
    // The session itself is refused as target, since the loop below would otherwise append to the
    // very array it is walking.
    if (!target || target == &session || target->at("status") != "open")
        return failed(422, "The target session is not an open session of another table.");
    const Json &ids = field(body, "item_ids");
    if (!ids.is_array() || ids.empty())
        return failed(422, "The item ids field is required.");
    for (const Json &id : ids)
        if (!activeItem(session, id))
            return failed(422, "Item " + id.dump() + " is not in the session.");
    Json kept = Json::array();
    for (Json &item : session["items"]) {
        bool moving = false;
        // Asking for the active status keeps removed lines in the source session, and an id listed
        // twice still moves its line once. Moved lines keep their ids.
        for (const Json &id : ids)
            moving = moving || (item.at("status") == "active" && integerOf(id) == integerOf(item.at("id")));
        if (moving)
            (*target)["items"].push_back(item);
        else
            kept.push_back(item);
    }
    session["items"] = std::move(kept);
    touch(session, now);
    // The target has changed as well, so a register still holding its old version gets a conflict
    // on its next versioned call.
    touch(*target, now);
    return Outcome{200, session, *target, ""};
}

Outcome transferTable(Json &store, Json &session, const Json &body, const std::string &now) {
    const auto tableId = integerOf(field(body, "target_table_id"));
    const Json *table = tableId ? tableById(store, *tableId) : nullptr;
    if (!table)
        return failed(422, "The target table does not exist.");
    // A table occupied by this very session passes, so a move to its present table succeeds.
    if (Json *occupied = openSessionOnTable(store, *tableId); occupied && occupied != &session)
        return failed(409, "The target table already has an open session.", session);
    session["table_id"] = *tableId;
    // A table without a hall sets null, so the session does not keep the hall of its former table.
    session["hall_id"] = table->contains("tables_halls_id") ? table->at("tables_halls_id") : Json();
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

Outcome close(Json &store, Json &session, const Json &body, const std::string &now) {
    const Json &uuid = field(body, "client_close_uuid");
    if (!uuid.is_string() || uuid.get<std::string>().empty())
        return failed(422, "The client close uuid field is required.");
    session["status"] = "closed";
    session["closed_at"] = now;
    // This reference is what the uploads code compares with a sale's number to tie the sale to the
    // session.
    if (body.contains("invoice_ref"))
        session["invoice_ref"] = body.at("invoice_ref");
    keys(store, "close")[uuid.get<std::string>()] = session.at("id");
    touch(session, now);
    return Outcome{200, session, nullptr, ""};
}

} // namespace

Outcome open(Json &store, const Json &body, const std::string &now, std::int64_t userId) {
    const auto tableId = integerOf(field(body, "table_id"));
    const Json &uuid = field(body, "client_open_uuid");
    if (!tableId || !uuid.is_string() || uuid.get<std::string>().empty())
        return failed(422, "The table id and client open uuid fields are required.");
    // This has to come before the test for an occupied table, or a repeated open would meet the
    // session it created and get 409. The session is returned as it is now, perhaps changed or
    // closed since, with 200 where a new one gives 201.
    if (const auto opened = sessionOfKey(store, "open", uuid))
        if (Json *session = sessionById(store, *opened))
            return Outcome{200, *session, nullptr, ""};
    const Json *table = tableById(store, *tableId);
    if (!table)
        return failed(404, "Table not found.");
    if (Json *session = openSessionOnTable(store, *tableId))
        return failed(409, "The table already has an open session.", *session);
    // Fields without a value yet are set to null rather than left out, because later code reads
    // several of them with at, which throws on a missing key.
    Json session = {{"id", nextId(store, "session")},
                    {"table_id", *tableId},
                    {"hall_id", table->contains("tables_halls_id") ? table->at("tables_halls_id") : Json()},
                    {"location_id", table->contains("location_id") ? table->at("location_id") : Json()},
                    {"status", "open"},
                    {"version", 1},
                    {"items_count", 0},
                    {"subtotal", 0.0},
                    {"discount", 0.0},
                    {"discount_type", 0},
                    {"discount_value", 0.0},
                    {"tax", 0.0},
                    {"total", 0.0},
                    {"opened_by_user_id", userId},
                    {"opened_at", now},
                    {"updated_at", now},
                    {"closed_at", nullptr},
                    {"note", nullptr},
                    {"invoice_ref", nullptr},
                    {"customer_id", nullptr},
                    {"customer_name", nullptr},
                    {"selling_price_group_id", nullptr},
                    {"check_printed", false},
                    {"check_printed_at", nullptr},
                    {"items", Json::array()}};
    keys(store, "open")[uuid.get<std::string>()] = session.at("id");
    // The store gets a copy, which leaves the local session free to be moved into the answer.
    store["table_sessions"].push_back(session);
    return Outcome{201, std::move(session), nullptr, ""};
}

Outcome act(Json &store, std::int64_t sessionId, const std::string &action, const Json &body, const std::string &now,
            std::int64_t userId) {
    Json *found = sessionById(store, sessionId);
    if (!found)
        return failed(404, "Session not found.");
    Json &session = *found;
    // Reading comes before the status and version tests, so a closed session can still be read.
    if (action.empty())
        return Outcome{200, session, nullptr, ""};
    // A repeated close is answered before the status test, as the first one left the session
    // closed and its version raised. A close id recorded for a different session does not match
    // and goes on to the tests below.
    if (action == "close") {
        if (sessionOfKey(store, "close", field(body, "client_close_uuid")) == sessionId)
            return Outcome{200, session, nullptr, ""};
    }
    if (session.at("status") != "open")
        return failed(409, "The session is closed.", session);
    if (action == "meta")
        return updateMeta(session, body, now);
    // This one test guards every branch below it, the first close included, so an action added
    // further down is covered as well.
    if (auto problem = versionProblem(session, body))
        return *problem;
    if (action == "items")
        return addItems(store, session, body, now, userId);
    if (action == "reduce-quantity")
        return reduceQuantity(session, body, now);
    if (action == "item-prices" || action == "item-discounts" || action == "item-notes")
        return updateItems(session, action, body, now);
    if (action == "transfer-items")
        return transferItems(store, session, body, now);
    if (action == "transfer-table")
        return transferTable(store, session, body, now);
    if (action == "mark-check-printed") {
        session["check_printed"] = true;
        session["check_printed_at"] = now;
        touch(session, now);
        return Outcome{200, session, nullptr, ""};
    }
    if (action == "close")
        return close(store, session, body, now);
    // An unknown action is noticed only here, so on a closed session it gives 409, not 404.
    return failed(404, "Not found.");
}

// Times are compared as text, so `since` and the stored times must share a format whose
// alphabetical order is also time order.
Json poll(const Json &store, const std::string &since, const std::string &now) {
    Json sessions = Json::array();
    Json closed = Json::array();
    for (const Json &session : store.at("table_sessions")) {
        if (session.at("status") == "open") {
            if (since.empty() || session.at("updated_at").get<std::string>() > since)
                sessions.push_back(session);
        } else if (!since.empty() && session.at("closed_at").is_string() &&
                   session.at("closed_at").get<std::string>() > since) {
            // An empty `since` does not get here, so such a poll lists the open sessions and no
            // closed ones.
            closed.push_back({{"table_id", session.at("table_id")},
                              {"session_id", session.at("id")},
                              {"closed_at", session.at("closed_at")}});
        }
    }
    return {{"sessions", std::move(sessions)}, {"closed_since", std::move(closed)}, {"server_time", now}};
}

} // namespace tallyra::localserver::table_sessions

/*
 * Builds the JSON objects that each describe one change to one session item.
 */
#include "repository/table_session_item_update.h"

namespace tallyra {

Json TableSessionItemUpdate::price(std::int64_t itemId, double unitPrice,
                                   const std::optional<std::vector<Json>> &modifiers) {
    Json update{{"item_id", itemId}, {"unit_price", unitPrice}};
    // An absent list leaves the key out; an empty one is still written, as an empty array.
    if (modifiers)
        update["modifiers"] = Json(*modifiers);
    return update;
}

Json TableSessionItemUpdate::amountDiscount(std::int64_t itemId, double amount) {
    // An amount of 5 puts 5 in both value keys.
    return Json{{"item_id", itemId}, {"discount_type", 0}, {"discount_value", amount}, {"discount", amount}};
}

Json TableSessionItemUpdate::percentageDiscount(std::int64_t itemId, double percent) {
    return Json{{"item_id", itemId}, {"discount_type", 1}, {"discount_value", percent}};
}

Json TableSessionItemUpdate::note(std::int64_t itemId, const std::optional<QString> &note) {
    // Without a note the key stays, holding null; an empty text is kept as text.
    return Json{{"item_id", itemId}, {"note", note ? Json(toStdString(*note)) : Json(nullptr)}};
}

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The update objects of a session's item changes (TableSessionRepository::updateItemPrices, updateItemDiscounts,
// updateItemNotes), with their keys in the order the server reads them.
struct TableSessionItemUpdate {
    // {"item_id", "unit_price"[, "modifiers"]}: the modifiers only when the caller knows them.
    static Json price(std::int64_t itemId, double unitPrice,
                      const std::optional<std::vector<Json>> &modifiers = std::nullopt);
    // {"item_id", "discount_type" 0, "discount_value", "discount"}: both values are the amount taken off.
    static Json amountDiscount(std::int64_t itemId, double amount);
    // {"item_id", "discount_type" 1, "discount_value"}: the server works the amount out from the percentage.
    static Json percentageDiscount(std::int64_t itemId, double percent);
    // {"item_id", "note"}: null clears the note.
    static Json note(std::int64_t itemId, const std::optional<QString> &note);
};

} // namespace tallyra

#pragma once

#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/product.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

enum class KitchenChangeType { added, canceled, qtyChanged };

// One line of a table order that the kitchen must hear about.
struct KitchenChangeLine {
    KitchenChangeType type = KitchenChangeType::added;
    std::optional<Product> product; // with its category, the category's parent and the parent's printer
    std::optional<std::int64_t> unitId;
    std::optional<QString> unitName; // the unit of the product's default variation
    double oldQuantity = 0;          // 0 for an added line
    double newQuantity = 0;          // 0 for a canceled line
    std::optional<std::vector<BagSubGroupDetailData>> modifiers;

    bool operator==(const KitchenChangeLine &) const = default;
};

// What changed in a table order (or a stored invoice) since it was last sent to the kitchen.
struct KitchenOrderChanges {
    std::int64_t tableId = 0;
    std::int64_t sessionId = 0;
    QString tableLabel;
    // A stored invoice saved again (an edit): its number names the slips, instead of the table order; without a
    // table its slips name none.
    std::optional<QString> invoiceNumber;
    std::optional<QString> customerName;
    std::vector<KitchenChangeLine> added;
    std::vector<KitchenChangeLine> canceled;
    std::vector<KitchenChangeLine> qtyChanged;

    bool hasAdded() const { return !added.empty(); }
    // Canceled and re-counted lines print on change slips; added lines print as kitchen tickets.
    bool hasChangeSlip() const { return !canceled.empty() || !qtyChanged.empty(); }

    bool operator==(const KitchenOrderChanges &) const = default;
};

} // namespace tallyra

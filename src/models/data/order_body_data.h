#pragma once

#include "core/utils/json.h"
#include "models/data/bag_data.h"

#include <QString>

#include <cstdint>

namespace tallyra {

// What the checkout hands to the sale engine when the cashier pays or parks a call invoice.
struct OrderBodyData {
    QString comment;
    std::int64_t user_id = 0;     // the chosen customer; 0 for none
    std::int64_t currency_id = 1; // 1 when none is chosen
    BagData bag;

    // The order in the server's key style; each line is reduced to what the server takes (no product, no
    // modifiers, no hand-set price mark, discount type 0).
    Json toJson() const;

    bool operator==(const OrderBodyData &) const = default;
};

} // namespace tallyra

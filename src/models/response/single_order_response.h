#pragma once

#include "core/utils/json.h"
#include "models/data/invoice.h"

#include <optional>

namespace tallyra {

// The server's answer for one order by id.
struct SingleOrderResponse {
    std::optional<Invoice> data;

    static SingleOrderResponse fromJson(const Json &map);
    // An empty map when there is no order.
    Json toJson() const;

    bool operator==(const SingleOrderResponse &) const = default;
};

} // namespace tallyra

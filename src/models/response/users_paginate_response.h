#pragma once

#include "core/utils/json.h"
#include "models/data/customer.h"

#include <optional>
#include <vector>

namespace tallyra {

// The customers found by a customer search.
struct UsersPaginateResponse {
    std::optional<std::vector<Customer>> data;

    // {"data": [...]} when there is a list, an empty map otherwise.
    Json toJson() const;

    bool operator==(const UsersPaginateResponse &) const = default;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A way of paying; the seeded ids 1 cash, 2 card and 3 credit are relied on everywhere.
struct PaymentMethod {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> en_name;
    std::optional<std::int64_t> active;

    static PaymentMethod fromJson(const Json &map);
    Json toJson() const;

    bool operator==(const PaymentMethod &) const = default;
};

} // namespace tallyra

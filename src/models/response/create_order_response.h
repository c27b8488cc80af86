#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The order inside a CreateOrderResponse.
struct CreatedOrder {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> user_id;
    std::optional<double> price;
    std::optional<double> currency_price;
    std::optional<double> rate;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;

    static CreatedOrder fromJson(const Json &map);
    Json toJson() const;

    bool operator==(const CreatedOrder &) const = default;
};

// The answer to creating an order; the order repository builds it itself after a local save.
struct CreateOrderResponse {
    std::optional<QString> timestamp;
    std::optional<bool> status;
    std::optional<QString> message;
    std::optional<CreatedOrder> data;

    static CreateOrderResponse fromJson(const Json &map);
    Json toJson() const;

    bool operator==(const CreateOrderResponse &) const = default;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"
#include "models/data/customer_group.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A customer; id 1 is the walk-in cash customer.
struct Customer {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> taxNumber;
    std::optional<QString> CR; // commercial registration or another identity number
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<double> deuLimit; // credit limit
    std::optional<QString> nationalAddress;
    std::optional<std::int64_t> isDisable;
    std::optional<std::int64_t> groupId;
    std::optional<CustomerGroup> group;

    static Customer fromJson(const Json &map);
    // The nested and cached form, with "group".
    Json toJson() const;
    // The `customers` row, without "group".
    Json toJsonInsert() const;
    // Every own key is read leniently; only a nested group map can fail the read.
    static Customer fromJsonAPI(const Json &map);

    bool operator==(const Customer &) const = default;
};

struct CustomerFields {
    static constexpr std::array<std::string_view, 10> values{
        "_id", "name", "taxNumber", "CR", "phone", "address", "deuLimit", "nationalAddress", "isDisable", "groupId"};
};

} // namespace tallyra

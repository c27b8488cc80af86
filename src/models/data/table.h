#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A restaurant table in its hall.
struct Table {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::int64_t peopleCount = 1; // seats
    std::int64_t hallId = 1;
    std::optional<std::int64_t> active; // 1 active, 0 inactive

    static Table fromJsonApi(const Json &map);
    static Table fromJson(const Json &row);
    Json toJson() const;

    bool operator==(const Table &) const = default;
};

} // namespace tallyra

#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A hall of the restaurant floor.
struct Hall {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> active; // 1 active, 0 inactive

    static Hall fromJsonApi(const Json &map);
    static Hall fromJson(const Json &row);
    Json toJson() const;

    bool operator==(const Hall &) const = default;
};

} // namespace tallyra

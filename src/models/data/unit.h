/*
 * Declares a unit of measure with its JSON conversions and the keys of its stored form.
 */
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A unit of measure.
struct Unit {
    // Keep this field order: the readers fill a Unit by position, so swapping the two texts would
    // still compile.
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;

    static Unit fromJson(const Json &map);
    Json toJson() const;
    static Unit fromJsonAPI(const Json &map);

    bool operator==(const Unit &) const = default;
};

struct UnitFields {
    static constexpr std::array<std::string_view, 3> values{"_id", "name", "nameEn"};
};

} // namespace tallyra

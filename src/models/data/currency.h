#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A currency; `Currency()` with nothing set stands for no currency where a reader must return one.
struct Currency {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<QString> symbol;
    std::optional<QString> currPart; // the name of the fractional unit

    static Currency fromJson(const Json &map);
    Json toJson() const;
    static Currency fromJsonAPI(const Json &map);

    bool operator==(const Currency &) const = default;
};

} // namespace tallyra

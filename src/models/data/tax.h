#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A tax rate; `Tax()` with nothing set stands for no tax where a reader must return one.
struct Tax {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<double> percent;

    static Tax fromJson(const Json &map);
    Json toJson() const;
    // "amount" is read leniently: no number gives no percent.
    static Tax fromJsonAPI(const Json &map);

    bool operator==(const Tax &) const = default;
};

} // namespace tallyra

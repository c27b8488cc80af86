#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A card type chosen for a card payment.
struct VisaType {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;

    static VisaType fromJson(const Json &map);
    Json toJson() const;
    // The English name is taken from any of the server's three spellings, and is never none.
    static VisaType fromJsonAPI(const Json &map);

    bool operator==(const VisaType &) const = default;
};

struct VisaTypeFields {
    static constexpr std::array<std::string_view, 3> values{"_id", "name", "nameEn"};
};

} // namespace tallyra

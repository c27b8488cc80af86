#pragma once

#include "core/utils/json.h"
#include "models/data/sub_group_detail.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tallyra {

// A modifier group: a named set of options a cart line can carry.
struct SubGroup {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> isDisable;
    std::optional<std::vector<SubGroupDetail>> details;

    static SubGroup fromJson(const Json &map);
    Json toJson() const;
    static SubGroup fromJsonAPI(const Json &map);

    bool operator==(const SubGroup &) const = default;
};

struct SubGroupFields {
    static constexpr std::array<std::string_view, 4> values{"_id", "name", "nameEn", "isDisable"};
};

} // namespace tallyra

/*
 * Holds a brand whose fields may each be absent, read from a stored or an API map and compared
 * member by member.
 */
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

struct Brand {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;

    static Brand fromJson(const Json &map);
    Json toJson() const;
    static Brand fromJsonAPI(const Json &map);

    bool operator==(const Brand &) const = default;
};

} // namespace tallyra

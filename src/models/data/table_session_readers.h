#pragma once

#include "core/utils/json.h"
#include "models/json_readers.h"

#include <optional>
#include <string_view>

namespace tallyra::table_session_readers {

// The lenient readers of the table-session records: none of them throws on a value of an unexpected kind.

inline std::optional<std::int64_t> asInt(const JsonFields &in, std::string_view key) {
    return in.truncatedOrHexInt(key);
}

inline double asDouble(const JsonFields &in, std::string_view key) {
    return in.lenientRealOr(key, 0.0);
}

// The first key unless its value is absent or null, then the second.
inline std::string_view eitherKey(const JsonFields &in, std::string_view first, std::string_view second) {
    return in.find(first) ? first : second;
}

// The discount as entered: "discount_value" / "discountValue" when either key is there (null included),
// else the plain discount.
inline double discountValue(const JsonFields &in) {
    if (in.contains("discount_value") || in.contains("discountValue"))
        return asDouble(in, eitherKey(in, "discount_value", "discountValue"));
    return asDouble(in, "discount");
}

} // namespace tallyra::table_session_readers

#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tallyra {

using SqlBlob = std::vector<std::uint8_t>;

// One value bound to or read from a statement, in SQLite's own storage classes.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, SqlBlob>;

} // namespace tallyra

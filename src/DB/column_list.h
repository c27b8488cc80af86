#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tallyra {

// "a, b, c" of a record's column names, for the select lists of the stores (names come from code only).
template <std::size_t N>
std::string columnList(const std::array<std::string_view, N> &columns) {
    std::string list;
    for (std::string_view column : columns) {
        if (!list.empty())
            list += ", ";
        list += column;
    }
    return list;
}

} // namespace tallyra

#pragma once

#include <optional>
#include <vector>

namespace tallyra {

// The first element of a list, or none when it is empty.
template <class T>
std::optional<T> firstOrNull(const std::vector<T> &list) {
    if (list.empty())
        return std::nullopt;
    return list.front();
}

} // namespace tallyra

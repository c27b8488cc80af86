#pragma once

#include <QString>

#include <cstdint>

namespace tallyra {

// One entry of a searchable customer drop-down; `position` is its index in the list it was built from.
struct DropDownItemData {
    std::int64_t position = 0;
    QString name; // empty when the customer has none

    bool operator==(const DropDownItemData &) const = default;
};

} // namespace tallyra

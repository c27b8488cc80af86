#pragma once

#include <QString>

namespace tallyra {

// The kind of a searchable drop-down list.
enum class DropDownType { users };

inline QString toString(DropDownType) {
    return QStringLiteral("DropDownType.users");
}

} // namespace tallyra

#pragma once

#include <QString>

namespace tallyra {

// The kind of a searchable drop-down list: whose customer it picks. The first kind binds it to the order detail
// view's customer; every later one to the sale's.
enum class DropDownType { orderDetails, users };

inline QString toString(DropDownType type) {
    return type == DropDownType::orderDetails ? QStringLiteral("DropDownType.orderDetails")
                                              : QStringLiteral("DropDownType.users");
}

} // namespace tallyra

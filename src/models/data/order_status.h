#pragma once

#include <QString>

namespace tallyra {

// Passed along when the invoices list reads a page; the local read does not filter by it.
enum class OrderStatus { newOrder };

inline QString toString(OrderStatus) {
    return QStringLiteral("OrderStatus.newOrder");
}

} // namespace tallyra

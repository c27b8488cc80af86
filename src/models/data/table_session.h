#pragma once

#include "core/utils/json.h"
#include "models/data/table_session_item.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The open order of a restaurant table, shared on the server by every register of a branch. Read leniently.
struct TableSession {
    std::int64_t id = 0;
    std::int64_t table_id = 0;
    std::optional<std::int64_t> hall_id;
    std::optional<std::int64_t> location_id;
    QString status = QStringLiteral("open"); // anything else means closed
    std::int64_t version = 1;                // sent back as the expected version with versioned changes
    std::int64_t items_count = 0;
    double subtotal = 0;
    double discount = 0;
    std::int64_t discount_type = 0; // 0 amount, 1 percentage
    double discount_value = 0;
    double tax = 0;
    double total = 0;
    std::optional<std::int64_t> opened_by_user_id;
    std::optional<QString> opened_at;
    std::optional<QString> updated_at;
    std::optional<QString> closed_at;
    std::optional<QString> note;
    std::optional<QString> invoice_ref;
    std::optional<QString> local_invoice_uuid;
    std::optional<std::int64_t> sale_id;
    std::optional<std::int64_t> customer_id;
    std::optional<QString> customer_name;
    std::optional<std::int64_t> selling_price_group_id;
    bool check_printed = false;
    std::optional<QString> check_printed_at;
    std::vector<TableSessionItem> items;
    // Set by the repository on the session a version-conflict answer carried: the change was refused, and this is
    // the session as the server holds it now. Never read from or written to JSON.
    bool versionConflict = false;

    static TableSession fromJson(const Json &map);
    Json toJson() const;
    bool isOpen() const { return status == QLatin1String("open"); }
    // Cancelled rather than paid: its status says so, or the close named "cancelled" as its invoice.
    bool isCancelled() const {
        return status == QLatin1String("cancelled") || invoice_ref == QLatin1String("cancelled");
    }

    bool operator==(const TableSession &) const = default;
};

} // namespace tallyra

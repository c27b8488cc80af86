#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// One line of a shared table session as the server holds it. Read leniently: a value of an unexpected kind gives
// the field's default.
struct TableSessionItem {
    std::optional<std::int64_t> id; // none until the server stored the line
    std::optional<std::int64_t> product_id;
    std::optional<std::int64_t> variation_id;
    std::optional<std::int64_t> unit_id;
    std::optional<QString> product_name;
    std::optional<QString> sku;
    double quantity = 0;
    double unit_price = 0;
    double discount = 0;
    std::int64_t discount_type = 0; // 0 amount, 1 percentage
    double discount_value = 0;      // as entered: the amount or the percentage
    double tax = 0;
    double line_total = 0;
    std::optional<QString> note;
    QString status = QStringLiteral("active"); // only active lines count
    std::optional<QString> client_item_uuid;
    std::optional<std::int64_t> added_by_user_id;
    std::optional<QString> created_at;
    std::optional<std::vector<Json>> modifiers; // passed through as the server and the mapper give them

    static TableSessionItem fromJson(const Json &map);
    Json toJson() const;
    // The item sent when lines are added; the server's own fields (id, status, totals, who and when) stay out.
    Json toAddPayload() const;

    bool operator==(const TableSessionItem &) const = default;
};

} // namespace tallyra

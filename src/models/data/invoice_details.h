#pragma once

#include "core/utils/json.h"
#include "models/data/product.h"
#include "models/data/unit.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// One line of a sale. A modifier choice is a line of its own after its product line: `parentId` is the row id
// of that line once stored, and -1 before (the nearest product line before it).
struct InvoiceDetails {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> invoiceId; // row id of the invoice, not its number
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> variationId;
    std::optional<std::int64_t> unitId;
    std::optional<double> unitSize;
    std::optional<double> price;
    std::optional<double> quantity; // of a modifier line: the choice's quantity times its parent's
    std::optional<double> costPrice;
    std::optional<double> discount;
    std::optional<std::int64_t> discountType; // 0 amount, 1 percent
    std::optional<double> discountPercent;
    std::optional<std::int64_t> taxId;
    std::optional<QString> note;
    std::optional<Product> product;
    std::optional<Unit> unit;
    std::optional<std::int64_t> parentId;
    std::optional<std::int64_t> subGroupId;

    static InvoiceDetails fromJson(const Json &map);
    // Every field but `invoiceId`.
    Json toJson() const;
    // One element of "products" in an upload item; the row id goes twice, as "row_index" and "line_id".
    Json toJsonApi() const;

    bool operator==(const InvoiceDetails &) const = default;
};

} // namespace tallyra

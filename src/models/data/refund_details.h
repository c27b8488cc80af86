#pragma once

#include "core/utils/json.h"
#include "models/data/invoice_details.h"
#include "models/data/product.h"
#include "models/data/unit.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// One line of a refund: the layout of a sale line, owned by the refund's row id.
struct RefundDetails {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> refundId; // row id of the refund, not its number
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> variationId;
    std::optional<std::int64_t> unitId;
    std::optional<double> unitSize;
    std::optional<double> price;
    std::optional<double> quantity;
    std::optional<double> costPrice;
    std::optional<double> discount;
    std::optional<std::int64_t> discountType; // 0 amount, 1 percent
    std::optional<double> discountPercent;
    std::optional<std::int64_t> taxId;
    std::optional<QString> note;
    std::optional<Product> product;
    std::optional<Unit> unit;
    std::optional<std::int64_t> parentId; // a modifier choice's parent line; -1 before it is stored
    std::optional<std::int64_t> subGroupId;

    static RefundDetails fromJson(const Json &map);
    // Every field in its place; the sale's row id becomes `refundId` until the store sets the refund's own.
    static RefundDetails fromInvoiceDetail(const InvoiceDetails &line);
    InvoiceDetails toInvoiceDetail() const;
    // The row of `refund_details`; the store sets "refundId" and, for a modifier choice, "parentId".
    Json toJsonInsert() const;

    bool operator==(const RefundDetails &) const = default;
};

} // namespace tallyra

#pragma once

#include "models/data/invoice.h"
#include "models/data/product.h"
#include "models/data/refund.h"
#include "models/data/unit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tallyra {

// What the sales report reads of a line. Its product and unit are named by id only (see LineCatalogue).
struct ReportLine {
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> unitId;
    std::optional<double> price;
    std::optional<double> quantity;
    std::optional<double> discount;

    bool operator==(const ReportLine &) const = default;
};

// A sale or a refund as the sales report reads it: a few hundred bytes instead of the full document's
// kilobytes per line, which a report of a busy month, with hundreds of thousands of lines, cannot afford.
struct ReportDocument {
    std::optional<std::int64_t> id;
    std::optional<QString> number;   // invoiceId or refundId
    std::optional<QString> dateTime; // invoiceDateTime or refundDateTime, as stored
    std::optional<std::int64_t> paymentMethodId;
    std::optional<std::int64_t> priceGroupId;
    std::optional<std::int64_t> typeOfServiceId;
    std::optional<std::int64_t> isSynced;
    std::optional<double> total;
    std::optional<double> discount; // of the whole document: invoiceDiscount or refundDiscount
    std::optional<double> cashAmount;
    std::optional<double> spanAmount;
    std::optional<double> remainAmount;
    std::vector<ReportLine> lines;

    static ReportDocument of(const Invoice &invoice);
    static ReportDocument of(const Refund &refund);

    bool operator==(const ReportDocument &) const = default;
};

// The products (with their category and its parent) and units the lines of many documents name, each held once.
struct LineCatalogue {
    std::unordered_map<std::int64_t, Product> products;
    std::unordered_map<std::int64_t, Unit> units;

    const Product *product(std::optional<std::int64_t> id) const;
    const Unit *unit(std::optional<std::int64_t> id) const;
};

// The sales and refunds of a report with the catalogue of their lines.
struct ReportDocuments {
    std::vector<ReportDocument> invoices;
    std::vector<ReportDocument> refunds;
    std::shared_ptr<const LineCatalogue> catalogue = std::make_shared<const LineCatalogue>();

    // From full documents; the catalogue takes the products and units their lines carry, a later line's over an
    // earlier one's and a refund's over a sale's.
    static ReportDocuments of(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds);
};

} // namespace tallyra

#pragma once

#include "models/data/invoice.h"
#include "models/data/price_group.h"
#include "models/data/product.h"
#include "models/data/refund.h"
#include "models/data/report_document.h"
#include "models/data/unit.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// One product in one unit within a main category. Amounts are signed sums: sales add, refunds subtract.
struct CategoryProductSaleRow {
    std::optional<Product> product;
    std::optional<Unit> unit;
    double quantity = 0;
    double total = 0;    // after line discounts and the allotted share of document discounts
    double discount = 0; // line discounts plus that share
    double cash = 0;     // the allotted shares of the documents' payments
    double card = 0;
    double credit = 0;

    bool operator==(const CategoryProductSaleRow &) const = default;
};

// One main category with its products, largest total first.
struct CategorySalesGroup {
    QString name;                             // Arabic
    QString nameEn;                           // may be empty
    std::vector<CategoryProductSaleRow> rows; // never empty
    double discount = 0;                      // sums over the rows
    double cash = 0;
    double card = 0;
    double credit = 0;

    double quantity() const;
    double total() const;

    bool operator==(const CategorySalesGroup &) const = default;
};

// A product's quantity sold minus refunded, in one unit.
struct NetSoldProduct {
    QString key; // "<product id>_<unit id, 0 without one>"
    double quantity = 0;
    std::optional<Product> product; // the last one a line carried
    std::optional<Unit> unit;
    std::optional<std::int64_t> unitId; // as the first line had it

    bool operator==(const NetSoldProduct &) const = default;
};

// Both product results of one walk over the documents.
struct ProductSalesFigures {
    std::vector<NetSoldProduct> netSoldProducts;
    std::vector<CategorySalesGroup> categories;
};

// Money by how it was paid: the cash and the card parts of the documents, and what credit documents left owed.
struct PaymentBreakdown {
    double cash = 0;
    double card = 0;
    double credit = 0;

    double total() const { return cash + card + credit; }
    bool operator==(const PaymentBreakdown &) const = default;
};

// One payment method's line of the report: the documents paid by it and the money taken by it.
struct PaymentMethodLine {
    std::int64_t method = 0; // 1 cash, 2 card, 3 credit
    std::int64_t count = 0;
    double total = 0;

    bool operator==(const PaymentMethodLine &) const = default;
};

// Documents counted by payment method (1 cash, 2 card, 3 credit), with the money of all of them by how it was
// paid (SalesFigures::paymentOf).
struct PaymentMethodSummary {
    std::int64_t cashCount = 0;
    std::int64_t cardCount = 0;
    std::int64_t creditCount = 0;
    double cashTotal = 0;
    double cardTotal = 0;
    double creditTotal = 0;

    std::int64_t count() const { return cashCount + cardCount + creditCount; }
    PaymentBreakdown breakdown() const { return {cashTotal, cardTotal, creditTotal}; }
    // Cash, card and credit, each that has documents or money: the cash part of a card sale is cash taken though
    // no document was paid in cash.
    std::vector<PaymentMethodLine> shownMethods() const;
    bool operator==(const PaymentMethodSummary &) const = default;
};

// The documents of one price list (or of none), by their place in the list given.
struct PriceGroupDocuments {
    std::optional<std::int64_t> priceGroupId; // none for the documents without a price list
    std::vector<std::size_t> documents;       // in list order
    double total = 0;                         // of the documents' totals
    PaymentMethodSummary summary;

    PaymentBreakdown breakdown() const { return summary.breakdown(); }
};

// The figures of the sales report, computed from the documents alone: shared by the printed report and its
// on-screen preview, so both always agree. Nothing here reads the database or keeps state. A missing amount
// counts as 0 everywhere; payment method 1 is cash, 2 card, 3 credit.
class SalesFigures {
public:
    SalesFigures() = delete;

    // Amounts this close to zero count as zero where a rule divides or leaves out.
    static constexpr double epsilon = 0.0001;
    static inline const QString noCategoryName = QStringLiteral("بدون تصنيف");
    static inline const QString noCategoryNameEn = QStringLiteral("No Category");

    // Per product and unit, every line's quantity (modifier lines included) sold minus refunded, in the order
    // the keys first appear; lines without a product are skipped, entries not above zero left out.
    static std::vector<NetSoldProduct> netSoldProductQuantities(const std::vector<Invoice> &invoices,
                                                                const std::vector<Refund> &refunds);
    static QString soldProductKey(std::optional<std::int64_t> productId, std::optional<std::int64_t> unitId);

    // Per main category (a product's category's parent, or the category itself when it is a main one), the net
    // quantity and amount of each product and unit with its share of the document discounts and payments;
    // largest totals first. A document discount is spread over the lines by their amounts after line
    // discounts, the last line taking the rest; a document without lines, or whose lines net to zero, spreads
    // none. Products whose net quantity is not above zero are left out.
    static std::vector<CategorySalesGroup> salesByMainCategory(const std::vector<Invoice> &invoices,
                                                               const std::vector<Refund> &refunds);

    // netSoldProductQuantities and salesByMainCategory together, for the price of one.
    static ProductSalesFigures productFigures(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds);
    // The same for report documents, whose lines take their product and unit from the catalogue.
    static ProductSalesFigures productFigures(const std::vector<ReportDocument> &invoices,
                                              const std::vector<ReportDocument> &refunds,
                                              const LineCatalogue &catalogue);

    // printLang 2 English, 3 both, anything else Arabic. A group falls back to the Arabic name when the
    // English one is empty.
    static QString categoryPrintName(const CategorySalesGroup &group, std::optional<std::int64_t> printLang);
    // The product's name in the print language, then " (<unit>)" when a unit is given.
    static QString soldProductPrintName(std::optional<std::int64_t> printLang, const std::optional<Product> &product,
                                        const std::optional<Unit> &unit);

    // The line discounts and the document discounts.
    static double sumInvoiceDiscounts(const std::vector<Invoice> &invoices);
    static double sumRefundDiscounts(const std::vector<Refund> &refunds);
    static double sumDocumentDiscounts(const std::vector<ReportDocument> &documents);

    // How one document was paid, the one rule of every figure of the report (sales and refunds alike): cash its
    // cash amount, card its card amount, credit what a credit document (method 3) left unpaid, its total less
    // those two. A document that records no payment at all counts as paid in full by its method.
    static PaymentBreakdown paymentOf(const Invoice &invoice);
    static PaymentBreakdown paymentOf(const Refund &refund);
    static PaymentBreakdown paymentOf(const ReportDocument &document);

    // paymentOf over the documents.
    static PaymentBreakdown paymentBreakdown(const std::vector<Invoice> &invoices);
    static PaymentBreakdown paymentBreakdown(const std::vector<Refund> &refunds);
    static PaymentBreakdown paymentBreakdown(const std::vector<ReportDocument> &documents);
    // Sales minus refunds, figure by figure; may be negative.
    static PaymentBreakdown netBreakdown(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds);
    static PaymentBreakdown netBreakdown(const std::vector<ReportDocument> &invoices,
                                         const std::vector<ReportDocument> &refunds);

    static PaymentMethodSummary paymentMethodSummary(const std::vector<Invoice> &invoices);
    static PaymentMethodSummary paymentMethodSummary(const std::vector<Refund> &refunds);
    static PaymentMethodSummary paymentMethodSummary(const std::vector<ReportDocument> &documents);

    // The documents grouped by price list, groups in the order of their first document, then largest total
    // first.
    static std::vector<PriceGroupDocuments> groupByPriceGroup(const std::vector<Invoice> &invoices);
    static std::vector<PriceGroupDocuments> groupByPriceGroup(const std::vector<Refund> &refunds);
    static std::vector<PriceGroupDocuments> groupByPriceGroup(const std::vector<ReportDocument> &documents);
    // `noPriceGroup` without an id; else the name of the first listed price group with that id ("Unknown" when
    // it has none), or "Unknown (ID: <id>)" when none is listed.
    static QString priceGroupName(std::optional<std::int64_t> priceGroupId, const std::vector<PriceGroup> &priceGroups,
                                  const QString &noPriceGroup);
};

} // namespace tallyra

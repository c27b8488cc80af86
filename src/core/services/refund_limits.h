#pragma once

#include "core/services/cart_totals.h"
#include "models/data/bag_product_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_details.h"
#include "models/data/refund.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// What a refund of one sale may still take back: the sale's product lines (each with its modifiers) less what the
// other refunds of the sale returned, what the sale took for one unit of each, and what it took in cash and by card
// (not what it left on credit).
// A line of the refund is a line of the sale when it is the same product, variation, unit and unit size with the
// same modifiers in the same quantity per unit; its price and discounts may differ, which the amount bound meets.
class RefundLimits {
public:
    // One kind of line the sale sold.
    struct Line {
        std::optional<std::int64_t> productId;
        std::optional<std::int64_t> variationId;
        std::optional<std::int64_t> unitId;
        double unitSize = 1;
        // Each modifier as (modifier group, product, variation, quantity per unit), sorted.
        struct Modifier {
            std::optional<std::int64_t> subGroupId;
            std::optional<std::int64_t> productId;
            std::optional<std::int64_t> variationId;
            double perUnit = 0;
        };
        std::vector<Modifier> modifiers;
        std::optional<Product> product; // for naming it
        double left = 0;                // sold, less what the other refunds returned
        double paidPerUnit = 0;         // the sale's total shared by its lines' amounts, over the units sold
    };

    // The first line of a refund beyond the sale: a product it did not sell, or more than it left to refund.
    struct Refusal {
        bool notSold = false;
        std::optional<Product> product;
        double left = 0;  // what is left to refund of that line
        double asked = 0; // what the refund takes of it
    };

    // What an edit of the sale would leave below what its refunds took back.
    struct EditShortfall {
        enum class Kind { line, amount, cash, card };
        Kind kind = Kind::line;
        std::optional<Product> product; // the line short of what was returned of it
        double returned = 0;            // what the refunds took back of the line, or paid back
        QStringList refunds;            // the refunds' numbers
    };

    // `sale` with its lines; `others` the other refunds stored against it.
    static RefundLimits of(const Invoice &sale, const std::vector<Refund> &others);

    // The cart's lines (a refund being made or edited) against what is left; none when they fit.
    std::optional<Refusal> refusalOf(const std::vector<BagProductData> &cart) const;
    // The same for a document's lines (main lines and the modifier lines under them).
    std::optional<Refusal> refusalOf(const std::vector<InvoiceDetails> &document) const;
    // The most a refund of the document's lines may pay back: what the sale took for those units, and never more
    // than it took in all less what the other refunds paid back.
    double payableFor(const std::vector<InvoiceDetails> &document) const;

    // `edited` (the sale as an edit would store it, with its lines and payment) against the refunds stored of it:
    // every line they took back still sold as often, what it takes for those units, in cash and by card no less
    // than they paid back; none when it keeps all of that.
    static std::optional<EditShortfall> editShortfall(const Invoice &edited, const std::vector<Refund> &refunds);
    // The tax a document is worked out in (`cart`) and stored with. A refund takes back what its sale took and an edit
    // changes a sale as it was made: in the mode and rate `source` (that sale, that invoice) stored, where it stored
    // them; otherwise, and for a new sale (no source), in the store's of now (`settings`).
    struct DocumentTax {
        CartTax cart;
        std::optional<std::int64_t> taxIncluded;
        std::optional<double> taxPercent;
        std::optional<std::int64_t> taxId;
    };
    static DocumentTax taxOf(const Invoice *source, const Setting *settings);

    QString saleNumber; // the sale's document number
    double total = 0;   // the sale's total less the other refunds' totals, never below 0
    // Each way alone: what the sale took in cash (by card) less what the other refunds paid back in cash (by
    // card), never below 0 nor above what is left of both ways together.
    double cash = 0;
    double card = 0;
    std::vector<Line> lines;
    // The sale's tax: a refund is worked out as its sale was, whatever the settings say now.
    std::optional<std::int64_t> taxIncluded;
    std::optional<double> taxPercent;
    std::optional<std::int64_t> taxId;
    DocumentTax taxOf(const Setting *settings) const;

private:
    // The position in `lines` of the line `key` is, or -1.
    int find(const Line &key) const;
    std::optional<Refusal> refusalOf(const std::vector<std::pair<Line, double>> &wanted) const;
};

} // namespace tallyra

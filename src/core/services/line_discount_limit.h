#pragma once

#include "core/services/cart_totals.h"
#include "models/data/bag_product_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_details.h"
#include "models/data/product.h"

#include <optional>
#include <vector>

namespace tallyra {

// The user's discount limit on the discounts of a sale being saved. A new sale (or a waiting call paid) is held for
// all it gives. An edit of a stored sale is held only for the money it gives beyond what the stored sale gave: a
// stored line's discount stays with the line of the same product, variation, unit and modifiers, and the stored
// invoice discount with the invoice discount. What an edit gives beyond that, measured on the line (or the invoice
// discount's base) as edited, may take no more than the limit of it.
class LineDiscountLimit {
public:
    // A discount past the limit.
    struct Taken {
        std::optional<Product> product; // none: the invoice discount
        // The share of its line (of the invoice discount's base) as it stands that it gives beyond the stored sale
        // (all it gives on a new sale), in percent.
        double percent = 0;
        // The money it gives beyond the stored sale.
        double beyond = 0;
    };

    // An invoice discount as the cart holds it: `value` percent of `base` (type 1) or `value` off it.
    struct InvoiceDiscount {
        double value = 0;
        int type = 0;
        double base = 0; // CartTotals::invoiceDiscountBase
    };

    LineDiscountLimit() = delete;

    // What of a stored discount of `soldGiven` off `soldAmount` an edit keeps on `amount` (the same line, or the
    // invoice discount's base, as edited): all of it at most, and no larger a share of `amount` than it took of
    // `soldAmount`, so a discount given for units the edit takes out does not stay with those left. Nothing when
    // nothing was sold. What an edit gives beyond the stored sale is what it gives less this.
    static double soldKept(double amount, double soldGiven, double soldAmount);

    // The first of `lines` (their modifiers priced by `entries`) whose discount gives more than `limit` percent of
    // its line beyond what `sold` gave (the stored lines of the sale an edit changes; none for a new sale or a
    // waiting call): the discount the stored lines of the same product, variation, unit and modifiers gave, kept by
    // soldKept of those lines as edited, goes to the edited lines that need it to fit. A percentage is measured as
    // given. None when every line fits; a `limit` of 0 finds any line giving more than the stored sale did.
    static std::optional<Taken> firstOver(const std::vector<BagProductData> &lines,
                                          const CartTotals::ModifierEntries &entries,
                                          const std::vector<InvoiceDetails> *sold, double limit);
    // The same measure of the line at `index` alone (what the stored lines kept going to the lines before it first, as
    // at the save): its discount when it gives more than `limit` percent beyond the sale, none when it fits.
    static std::optional<Taken> lineOver(const std::vector<BagProductData> &lines,
                                         const CartTotals::ModifierEntries &entries,
                                         const std::vector<InvoiceDetails> *sold, double limit, std::size_t index);

    // The invoice discount `given` when it gives more than `limit` percent of its base beyond what the stored sale
    // `sold` an edit changes gave as its own invoice discount (none for a new sale or a waiting call; a coupon's is
    // not the cashier's). A percentage is measured as given.
    static std::optional<Taken> invoiceOver(const InvoiceDiscount &given, const Invoice *sold, double limit);
};

} // namespace tallyra

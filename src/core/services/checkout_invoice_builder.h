#pragma once

#include "core/services/cart_totals.h"
#include "models/data/bag_product_data.h"
#include "models/data/invoice_details.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The lines and amounts of a document made from a cart: the stored lines (each cart line, then one line per
// chosen modifier) and the subtotal, discounts, tax and total stored with them.
struct CheckoutAmounts {
    double subtotal = 0;      // net of tax, modifiers included; not rounded
    double lineDiscounts = 0; // the sum of the rounded line discounts
    double invoiceDiscount = 0;
    std::optional<double> invoiceDiscountPercent;
    double taxAmount = 0; // not rounded
    double total = 0;
    std::vector<InvoiceDetails> lines;
};

// Turns a cart into the lines and amounts of the document that a checkout or a call invoice stores. The
// arithmetic is the cart summary's (CartTotals), except that each line discount is rounded on its own and
// their sum is not rounded again, and that modifiers are priced by the given price list alone.
class CheckoutInvoiceBuilder {
public:
    struct Options {
        CartTax tax;
        CartInvoiceDiscount invoiceDiscount;
        std::optional<std::int64_t> priceGroupId;
        // An amount invoice discount is cut to its base (a paid checkout); a parked call invoice keeps it whole.
        bool capAmountDiscount = true;
        // Unit sizes, cost prices and tax flags are read from the catalogue rows, and each product carries its
        // category with the kitchen printers (a call invoice, printed in the kitchen); otherwise they come from
        // the cart line.
        bool fromCatalogue = false;
    };

    CheckoutInvoiceBuilder() = delete;

    // Lookups that fail leave their field empty, with a console line; a modifier whose unit size cannot be
    // found counts one unit. The modifier price-list read is one read for the whole cart.
    static QCoro::Task<CheckoutAmounts> build(std::vector<BagProductData> lines, Options options);
};

} // namespace tallyra

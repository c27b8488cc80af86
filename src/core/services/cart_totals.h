#pragma once

#include "models/data/bag_product_data.h"
#include "models/data/price_date.h"
#include "models/data/price_group_detail.h"
#include "models/data/setting.h"
#include "models/data/sub_group_detail.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tallyra {

// The tax rule of the cached settings: the default tax's rate in percent (0 without one) and whether the cart's
// prices include it (only when the settings say so; without settings tax is added).
struct CartTax {
    double percent = 0;
    bool included = false;

    static CartTax of(const std::optional<Setting> &settings);
    static CartTax of(const Setting *settings);
};

// The invoice discount of the cart: `type` 1 is a percentage of the base, any other type an amount.
struct CartInvoiceDiscount {
    CartInvoiceDiscount(double value = 0, int type = 0, std::optional<double> soldAmount = std::nullopt)
        : value(value)
        , type(type)
        , soldAmount(soldAmount) {}

    double value = 0;
    int type = 0;
    // A refund's amount as it was sold, with what the sold lines came to before it: the amount then follows the
    // share of that the cart's lines hold, so refunding some of a sale returns what was paid for them.
    std::optional<double> soldAmount;

    // The value in effect for lines that come to `linesAmount` before the invoice discount: the share of an amount
    // with a sold amount (the whole of it when the lines hold all that was sold, rounded to 9 decimals), else
    // `value` as it is.
    double valueFor(double linesAmount) const;
};

// The price summary of a cart. Line prices are as the lines carry them (tax included when the settings say
// so); only modifier prices are looked up, under the price list in use.
class CartTotals {
public:
    // The price-list entries of the modifiers' variations, by variation id.
    using ModifierEntries = std::unordered_map<std::int64_t, PriceGroupDetail>;

    CartTotals() = delete;

    // The unit price of a chosen modifier: its variation's price-list entry when that has a price, else the
    // option's own price, else 0.
    static double modifierUnitPrice(const SubGroupDetail &detail, const std::optional<PriceGroupDetail> &entry);
    static double modifierUnitPrice(const SubGroupDetail &detail, const ModifierEntries &entries);

    // The price-list entries of every modifier variation of the lines, in one database read; none without a
    // list. A failing read is written to the console and leaves every modifier at its own price.
    static QCoro::Task<ModifierEntries> modifierEntries(std::optional<std::int64_t> priceGroupId,
                                                        std::vector<BagProductData> lines);

    // What a part of a line (the product, or one of its modifiers) comes to as its row prints it: the unit price
    // as the cart carries it times the quantity, rounded to the currency's decimals. A document is worked out
    // from these figures, so its rows add up to what its lines print.
    static double partAmount(double unitPrice, double quantity);

    // The line with its modifiers as it prints: the sum of its parts' partAmount, with tax when prices include it.
    static double lineAmount(const BagProductData &line, const ModifierEntries &entries);

    // What a line discount takes off its line: `discount` percent of `amount` for type 1, rounded to the
    // currency's decimals as the line prints it, else `discount` itself for the whole line (rounded to 9
    // decimals); nothing unless above 0, and never more than the line: a line's total is never below 0, so an
    // amount given for more units than the line holds now takes the line and no more. `amount` is the line with its
    // modifiers (lineAmount): a percentage takes the modifiers too, on the cart and on every bill of the same lines.
    static double lineDiscount(double amount, double discount, std::int64_t discountType);
    // The same for a cart line of `amount`; a refund's line that keeps its sale's fixed discount (`soldDiscount`)
    // takes its share as the sale took it, also from a sale stored with more off the line than the line.
    static double lineDiscount(const BagProductData &line, double amount);

    // What lines of net `subtotal` with `lineDiscounts` off come to before the invoice discount, with tax: the
    // amount to pay without one.
    static double beforeInvoiceDiscount(double subtotal, double lineDiscounts, const CartTax &tax);

    // What the invoice discount is taken of: the sale after its line discounts, in the cart's prices (with tax
    // when prices include it, else net, as the discount is taken before the tax is added). A percentage of it
    // is the same share of the amount to pay.
    static double invoiceDiscountBase(double subtotal, double lineDiscounts, const CartTax &tax);

    // What the invoice discount takes off `base` (invoiceDiscountBase): a percentage of it, rounded to the
    // currency's decimals and never capped; or the amount (a refund's share of it, CartInvoiceDiscount::valueFor
    // of `beforeInvoiceDiscount`), cut to the base when `capAmount`. Nothing unless above 0.
    static double invoiceDiscountAmount(const CartInvoiceDiscount &discount, double base, double beforeInvoiceDiscount,
                                        bool capAmount);

    // Subtotal, line discounts, invoice discount, tax and the amount to pay of the lines:
    // - a line's amount is the sum of its parts as they print (partAmount of the price and of each modifier's
    //   price times the modifier's quantity times the line's quantity), with tax when prices include it; the
    //   subtotal is the net of the lines' amounts;
    // - a line discount counts when above 0 (lineDiscount), never multiplied, never more than its line;
    // - the invoice discount counts when above 0 (invoiceDiscountAmount, cut to its base);
    // - the amount to pay is never negative; discounts and the amount to pay are rounded to 9 decimals, the tax
    //   and the subtotal are not.
    static PriceDate compute(const std::vector<BagProductData> &lines, const CartTax &tax,
                             const CartInvoiceDiscount &invoiceDiscount, const ModifierEntries &entries);
};

} // namespace tallyra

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

    // What a line discount takes off its line: `discount` percent of `amount` for type 1, else `discount` itself
    // for the whole line; nothing unless above 0; rounded to 9 decimals. `amount` is the line with its modifiers
    // (price and each modifier's price times its quantity, times the line's quantity), with tax when prices
    // include it: a percentage takes the modifiers too, on the cart and on every bill of the same lines.
    static double lineDiscount(double amount, double discount, std::int64_t discountType);

    // What lines of net `subtotal` with `lineDiscounts` off come to before the invoice discount, with tax: the
    // amount to pay without one.
    static double beforeInvoiceDiscount(double subtotal, double lineDiscounts, const CartTax &tax);

    // Subtotal, line discounts, invoice discount, tax and the amount to pay of the lines:
    // - a line's net amount is its unit price (without tax) times its quantity, plus each modifier's unit price
    //   (without tax) times the modifier's quantity times the line's quantity;
    // - a line discount counts when above 0: a percentage of the line amount with tax (tax included) or of the
    //   net amount (tax added), or a fixed amount for the whole line, never multiplied or capped;
    // - the invoice discount counts when above 0, against the subtotal with tax (tax included) or the subtotal
    //   plus the tax on it after line discounts (tax added); an amount is cut to that base, a percentage is not; a
    //   refund's amount takes its share first (CartInvoiceDiscount::valueFor);
    // - the amount to pay is never negative; discounts and the amount to pay are rounded to 9 decimals, the tax
    //   and the subtotal are not.
    static PriceDate compute(const std::vector<BagProductData> &lines, const CartTax &tax,
                             const CartInvoiceDiscount &invoiceDiscount, const ModifierEntries &entries);
};

} // namespace tallyra

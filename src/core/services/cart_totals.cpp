/*
 * Turns cart lines, a tax rate and discounts into the subtotal, tax, discount and total of a sale.
 * Callers first await modifierEntries() for the price-list prices, then pass them to compute(),
 * which does no database work. Each line is summed from rounded parts, line discounts come off
 * next, then the invoice discount, and the tax is taken from what remains. Rounding to the shown
 * digits follows the cached settings through AppHelpers, while roundTo9() only removes binary
 * noise.
 */
#include "core/services/cart_totals.h"

#include "DB/price_groups_database.h"
#include "core/services/app_helpers.h"
#include "core/utils/number_text.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace tallyra {

CartTax CartTax::of(const std::optional<Setting> &settings) {
    return of(settings ? &*settings : nullptr);
}

CartTax CartTax::of(const Setting *settings) {
    CartTax tax;
    if (!settings)
        return tax;
    // Only the value 1 means prices include tax; a missing or different value means tax is added
    // on top.
    tax.included = settings->taxIncluded == 1;
    if (settings->tax && settings->tax->percent)
        tax.percent = *settings->tax->percent;
    return tax;
}

double CartInvoiceDiscount::valueFor(double linesAmount) const {
    if (type == 1 || !soldAmount || !(*soldAmount > 0) || !(value > 0))
        return value;
    // What the sold lines came to is worked out by the same rule as the lines now: all of them come to the same.
    if (linesAmount >= *soldAmount - 1e-6)
        return value;
    // A fixed discount shrinks with the lines left: 10 given on lines worth 100 becomes 4 when
    // they now come to 40. Lines below zero count as 0.
    const double share = value * std::max(0.0, linesAmount) / *soldAmount;
    return std::isfinite(share) ? roundTo9(share) : value;
}

double CartTotals::modifierUnitPrice(const SubGroupDetail &detail, const std::optional<PriceGroupDetail> &entry) {
    if (entry && entry->price)
        return *entry->price;
    return detail.price.value_or(0.0);
}

double CartTotals::modifierUnitPrice(const SubGroupDetail &detail, const ModifierEntries &entries) {
    // A variation that is not listed, or is listed without a price, ends at the modifier's own
    // price.
    if (detail.variationId) {
        const auto entry = entries.find(*detail.variationId);
        if (entry != entries.end())
            return modifierUnitPrice(detail, entry->second);
    }
    return modifierUnitPrice(detail, std::nullopt);
}

QCoro::Task<CartTotals::ModifierEntries> CartTotals::modifierEntries(std::optional<std::int64_t> priceGroupId,
                                                                     std::vector<BagProductData> lines) {
    if (!priceGroupId)
        co_return ModifierEntries{};
    std::vector<std::int64_t> variationIds;
    for (const BagProductData &line : lines)
        if (line.subGroupDetails)
            for (const BagSubGroupDetailData &choice : *line.subGroupDetails)
                if (choice.detail.variationId)
                    variationIds.push_back(*choice.detail.variationId);
    if (variationIds.empty())
        co_return ModifierEntries{};
    try {
        auto reading =
            PriceGroupsDatabase::instance().getPriceGroupDetailsByVariationIds(*priceGroupId, std::move(variationIds));
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        // A failed read does not stop the sale: the whole cart is priced with the modifiers' own
        // prices.
        qDebug().noquote() << QStringLiteral("Error getting priceGroupDetail: ") + QString::fromUtf8(e.what());
        co_return ModifierEntries{};
    }
}

// Rounds each part before it is added, so a line equals the sum of its printed parts. At two
// digits, two parts of 0.666 make 0.67 + 0.67 = 1.34, not 1.33.
double CartTotals::partAmount(double unitPrice, double quantity) {
    return AppHelpers::shownAmount(unitPrice * quantity);
}

double CartTotals::lineAmount(const BagProductData &line, const ModifierEntries &entries) {
    const double quantity = line.quantity.value_or(0.0);
    double amount = partAmount(line.price.value_or(0.0), quantity);
    // A choice's quantity is per unit of the line: 3 of a modifier on a line of 2 are priced as 6.
    if (line.subGroupDetails)
        for (const BagSubGroupDetailData &choice : *line.subGroupDetails)
            amount += partAmount(modifierUnitPrice(choice.detail, entries), choice.quantity * quantity);
    return amount;
}

double CartTotals::lineDiscount(double amount, double discount, std::int64_t discountType) {
    if (!(discount > 0))
        return 0;
    const double taken = discountType == 1 ? AppHelpers::shownAmount(amount * discount / 100.0) : roundTo9(discount);
    // The discount cannot exceed the line: 15 off a line of 12 takes 12, and a negative line takes
    // nothing.
    return std::min(taken, std::max(0.0, roundTo9(amount)));
}

double CartTotals::lineDiscount(const BagProductData &line, double amount) {
    const double discount = line.discount.value_or(0.0);
    // A fixed discount marked as sold is kept as it was, without the cap to the line's present
    // amount.
    if (line.soldDiscount && line.discountType != 1 && discount > 0)
        return roundTo9(discount);
    return lineDiscount(amount, discount, line.discountType);
}

// The subtotal is net, so tax goes back on before or after the discounts. At 15 percent, a
// subtotal of 100 and line discounts of 5 give 110 with tax included and 109.25 without.
double CartTotals::beforeInvoiceDiscount(double subtotal, double lineDiscounts, const CartTax &tax) {
    const double t = tax.percent;
    return tax.included ? subtotal * (100.0 + t) / 100.0 - lineDiscounts
                        : (subtotal - lineDiscounts) * (100.0 + t) / 100.0;
}

double CartTotals::invoiceDiscountBase(double subtotal, double lineDiscounts, const CartTax &tax) {
    // The lines' amounts with tax come back from the net subtotal with binary noise only: the figures are cents.
    const double amounts = tax.included ? roundTo9(subtotal * (100.0 + tax.percent) / 100.0) : subtotal;
    // With the same figures the base is 110 when tax is included, but 95 when it is not, as tax
    // then comes later.
    return roundTo9(amounts - lineDiscounts);
}

double CartTotals::invoiceDiscountAmount(const CartInvoiceDiscount &discount, double base, double beforeInvoiceDiscount,
                                         bool capAmount) {
    if (!(discount.value > 0))
        return 0;
    // The scaling compares amounts with tax, whereas the percentage and the cap below use the
    // base.
    const double value = discount.valueFor(beforeInvoiceDiscount);
    // A percentage above 100 is not capped; an amount cannot take more than the whole sale.
    if (discount.type == 1)
        return std::max(0.0, AppHelpers::shownAmount(AppHelpers::calculateDiscount(1, value, base)));
    const double amount = capAmount ? std::min(value, std::max(0.0, base)) : value;
    return roundTo9(amount);
}

PriceDate CartTotals::compute(const std::vector<BagProductData> &lines, const CartTax &tax,
                              const CartInvoiceDiscount &invoiceDiscount, const ModifierEntries &entries) {
    const double t = tax.percent;
    // The lines' amounts as they print: with tax when prices include it.
    double amounts = 0;
    std::vector<Product> stocks;
    stocks.reserve(lines.size());
    double lineDiscounts = 0;
    for (const BagProductData &line : lines) {
        // A line without a product still adds an empty one, so the stocks match the lines by
        // position.
        stocks.push_back(line.product.value_or(Product()));
        const double amount = lineAmount(line, entries);
        amounts += amount;
        lineDiscounts += lineDiscount(line, amount);
    }
    amounts = roundTo9(amounts);
    lineDiscounts = roundTo9(lineDiscounts);
    const double subtotal = tax.included ? amounts * 100.0 / (100.0 + t) : amounts;

    const double invoiceAmount =
        invoiceDiscountAmount(invoiceDiscount, invoiceDiscountBase(subtotal, lineDiscounts, tax),
                              beforeInvoiceDiscount(subtotal, lineDiscounts, tax), true);

    // Both discounts come off the lines' amounts: with tax when prices include it, else before the tax is added.
    const double remaining = std::max(0.0, roundTo9(amounts - lineDiscounts - invoiceAmount));
    double toPay = 0;
    double taxAmount = 0;
    // At 15 percent, 115 remaining with tax included holds 15 of tax and stays 115 to pay; 100
    // remaining without it gains 15 and also comes to 115.
    if (tax.included) {
        taxAmount = remaining * 100.0 / (100.0 + t) * t / 100.0;
        toPay = remaining;
    } else {
        taxAmount = remaining * t / 100.0;
        toPay = remaining + taxAmount;
    }
    const double total = std::max(0.0, roundTo9(toPay));
    // The subtotal is the one before discounts, while the tax and total are after them, so
    // subtotal plus tax exceeds the total when a discount applies.
    return PriceDate(std::move(stocks), subtotal, lineDiscounts + invoiceAmount, total, taxAmount);
}

} // namespace tallyra

#include "core/services/line_discount_limit.h"

#include "core/services/invoice_ticket.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace tallyra {

namespace {

// Stored discounts and percentages are read back as they were written; this only absorbs binary noise.
constexpr double sameFigure = 1e-6;

// The share of its line (with its modifiers, as stored) that the stored main line `sold[at]` was sold with.
std::optional<double> soldPercent(const std::vector<InvoiceDetails> &sold, const std::vector<std::size_t> &order,
                                  std::size_t at) {
    const InvoiceDetails &line = sold[at];
    if (line.discountType.value_or(0) == 1)
        return line.discountPercent;
    const double discount = line.discount.value_or(0);
    double amount = CartTotals::partAmount(line.price.value_or(0), line.quantity.value_or(0));
    for (const std::size_t modifier : InvoiceTicket::modifiersUnder(sold, order, at))
        amount += CartTotals::partAmount(sold[modifier].price.value_or(0), sold[modifier].quantity.value_or(0));
    if (amount > 0)
        return discount / amount * 100.0;
    // A sale's line of nothing took all of it.
    return discount > 0 ? std::optional<double>(std::numeric_limits<double>::infinity()) : std::nullopt;
}

bool keptAsSold(const BagProductData &line, double percent, const std::vector<InvoiceDetails> &sold) {
    const double discount = line.discount.value_or(0);
    std::vector<std::size_t> order(sold.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t at = 0; at < sold.size(); ++at) {
        const InvoiceDetails &stored = sold[at];
        if (stored.parentId || stored.productId != line.productId || stored.variationId != line.variantId ||
            stored.unitId != line.unitId || (stored.discountType.value_or(0) == 1) != (line.discountType == 1))
            continue;
        // The cart takes a stored percentage as given and an amount as the amount (an edit opens them so).
        const std::optional<double> given = line.discountType == 1 ? stored.discountPercent : stored.discount;
        const std::optional<double> took = soldPercent(sold, order, at);
        if (given && took && std::abs(*given - discount) <= sameFigure && percent <= *took + sameFigure)
            return true;
    }
    return false;
}

} // namespace

double LineDiscountLimit::percentOf(const BagProductData &line, double amount) {
    const double discount = line.discount.value_or(0);
    if (!(discount > 0))
        return 0;
    // A percentage is measured as given: its amount, rounded to the cent, may pass it by a fraction on a small line.
    if (line.discountType == 1)
        return discount;
    return amount > 0 ? CartTotals::lineDiscount(line, amount) / amount * 100.0 : 0.0;
}

std::vector<LineDiscountLimit::Taken> LineDiscountLimit::held(const std::vector<BagProductData> &lines,
                                                              const CartTotals::ModifierEntries &entries,
                                                              const std::vector<InvoiceDetails> &sold) {
    std::vector<Taken> taken;
    for (const BagProductData &line : lines) {
        if (!(line.discount.value_or(0) > 0))
            continue;
        const double percent = percentOf(line, CartTotals::lineAmount(line, entries));
        if (percent > 0 && !keptAsSold(line, percent, sold))
            taken.push_back({line.product, percent});
    }
    return taken;
}

std::optional<LineDiscountLimit::Taken> LineDiscountLimit::firstOver(const std::vector<Taken> &held, double limit) {
    for (const Taken &line : held)
        if (line.percent > limit + 1e-9)
            return line;
    return std::nullopt;
}

} // namespace tallyra

#include "core/services/line_discount_limit.h"

#include "core/services/invoice_ticket.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace tallyra {

namespace {

// Shares are compared as given; this only absorbs binary noise.
constexpr double sameShare = 1e-9;

// One modifier of a line as an edit matches it: its product, variation and unit, and how many go with each unit of
// the line (to a millionth: a stored quantity is the per-unit one times the line's).
using ModifierKey =
    std::tuple<std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::int64_t>, long long>;

struct LineKey {
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> variationId;
    std::optional<std::int64_t> unitId;
    std::vector<ModifierKey> modifiers; // sorted

    bool operator==(const LineKey &) const = default;
};

long long perUnitKey(double quantity) {
    return std::llround(quantity * 1e6);
}

LineKey cartLineKey(const BagProductData &line) {
    LineKey key{line.productId, line.variantId, line.unitId, {}};
    if (line.subGroupDetails)
        for (const BagSubGroupDetailData &choice : *line.subGroupDetails)
            key.modifiers.emplace_back(choice.detail.productId, choice.detail.variationId, choice.detail.unitId,
                                       perUnitKey(choice.quantity));
    std::sort(key.modifiers.begin(), key.modifiers.end());
    return key;
}

// The discount money a line gives as given: a percentage of its amount unrounded, an amount no more than the line.
double givenOf(const BagProductData &line, double amount) {
    const double discount = line.discount.value_or(0);
    if (!(discount > 0))
        return 0;
    return line.discountType == 1 ? amount * discount / 100.0 : CartTotals::lineDiscount(line, amount);
}

// The stored lines of one product, variation, unit and modifiers: what they were sold for and with, and what of
// that the edited lines of the same kind keep.
struct SoldPool {
    LineKey key;
    double soldGiven = 0;
    double soldAmount = 0;
    double amount = 0; // the edited lines of the same kind
    double kept = 0;
};

std::vector<SoldPool> soldPools(const std::vector<InvoiceDetails> &sold) {
    std::vector<SoldPool> pools;
    std::vector<std::size_t> order(sold.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t at = 0; at < sold.size(); ++at) {
        const InvoiceDetails &line = sold[at];
        if (line.parentId)
            continue;
        const double quantity = line.quantity.value_or(0);
        LineKey key{line.productId, line.variationId, line.unitId, {}};
        double amount = CartTotals::partAmount(line.price.value_or(0), quantity);
        for (const std::size_t index : InvoiceTicket::modifiersUnder(sold, order, at)) {
            const InvoiceDetails &modifier = sold[index];
            const double total = modifier.quantity.value_or(0);
            amount += CartTotals::partAmount(modifier.price.value_or(0), total);
            key.modifiers.emplace_back(modifier.productId, modifier.variationId, modifier.unitId,
                                       perUnitKey(quantity > 0 ? total / quantity : total));
        }
        std::sort(key.modifiers.begin(), key.modifiers.end());
        // A stored percentage is taken as given, as the cart takes it; an amount as stored.
        const double given = line.discountType.value_or(0) == 1 && line.discountPercent
                                 ? amount * *line.discountPercent / 100.0
                                 : line.discount.value_or(0);
        const auto same =
            std::find_if(pools.begin(), pools.end(), [&](const SoldPool &pool) { return pool.key == key; });
        SoldPool &pool = same != pools.end() ? *same : pools.emplace_back(SoldPool{std::move(key)});
        pool.soldGiven += std::clamp(given, 0.0, std::max(0.0, amount));
        pool.soldAmount += amount;
    }
    return pools;
}

// What the lines of a stored sale came to after their discounts: the base its invoice discount was taken of.
double soldInvoiceBase(const std::vector<InvoiceDetails> &sold) {
    double base = 0;
    for (const InvoiceDetails &line : sold) {
        base += CartTotals::partAmount(line.price.value_or(0), line.quantity.value_or(0));
        if (!line.parentId)
            base -= line.discount.value_or(0);
    }
    return std::max(0.0, base);
}

} // namespace

double LineDiscountLimit::soldKept(double amount, double soldGiven, double soldAmount) {
    if (!(soldAmount > 0) || !(soldGiven > 0) || !(amount > 0))
        return 0;
    return std::min(soldGiven, soldAmount) * std::min(1.0, amount / soldAmount);
}

namespace {

// Each line's discount measured in the order of the lines, what the stored lines kept going only as far as each line
// needs to fit, so it is left for the next: `visit` gets the line's position and its discount past `limit` (none when
// it fits) and answers true to stop there.
template <class Visit>
void measureLines(const std::vector<BagProductData> &lines, const CartTotals::ModifierEntries &entries,
                  const std::vector<InvoiceDetails> *sold, double limit, Visit visit) {
    std::vector<SoldPool> pools = sold ? soldPools(*sold) : std::vector<SoldPool>{};
    std::vector<double> amounts;
    std::vector<SoldPool *> poolOf;
    for (const BagProductData &line : lines) {
        amounts.push_back(CartTotals::lineAmount(line, entries));
        const LineKey key = cartLineKey(line);
        const auto same =
            std::find_if(pools.begin(), pools.end(), [&](const SoldPool &pool) { return pool.key == key; });
        poolOf.push_back(same != pools.end() ? &*same : nullptr);
        if (poolOf.back())
            poolOf.back()->amount += amounts.back();
    }
    for (SoldPool &pool : pools)
        pool.kept = LineDiscountLimit::soldKept(pool.amount, pool.soldGiven, pool.soldAmount);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double amount = amounts[i];
        const double given = givenOf(lines[i], amount);
        if (!(given > 0) || !(amount > 0)) {
            if (visit(i, std::optional<LineDiscountLimit::Taken>()))
                return;
            continue;
        }
        // What the stored lines kept goes only as far as this line needs to fit, so it is left for the next.
        const double needed = std::max(0.0, given - limit * amount / 100.0);
        const double taken = poolOf[i] ? std::min(needed, poolOf[i]->kept) : 0.0;
        if (poolOf[i])
            poolOf[i]->kept -= taken;
        const double beyond = given - taken;
        const double percent =
            taken > 0 || lines[i].discountType != 1 ? beyond / amount * 100.0 : lines[i].discount.value_or(0);
        std::optional<LineDiscountLimit::Taken> over;
        if (percent > limit + sameShare)
            over = LineDiscountLimit::Taken{lines[i].product, percent, beyond};
        if (visit(i, over))
            return;
    }
}

} // namespace

std::optional<LineDiscountLimit::Taken> LineDiscountLimit::firstOver(const std::vector<BagProductData> &lines,
                                                                     const CartTotals::ModifierEntries &entries,
                                                                     const std::vector<InvoiceDetails> *sold,
                                                                     double limit) {
    std::optional<Taken> first;
    measureLines(lines, entries, sold, limit, [&first](std::size_t, const std::optional<Taken> &over) {
        first = over;
        return over.has_value();
    });
    return first;
}

std::optional<LineDiscountLimit::Taken> LineDiscountLimit::lineOver(const std::vector<BagProductData> &lines,
                                                                    const CartTotals::ModifierEntries &entries,
                                                                    const std::vector<InvoiceDetails> *sold,
                                                                    double limit, std::size_t index) {
    std::optional<Taken> found;
    measureLines(lines, entries, sold, limit, [&found, index](std::size_t at, const std::optional<Taken> &over) {
        if (at != index)
            return false;
        found = over;
        return true;
    });
    return found;
}

std::optional<LineDiscountLimit::Taken> LineDiscountLimit::invoiceOver(const InvoiceDiscount &given,
                                                                       const Invoice *sold, double limit) {
    if (!(given.value > 0))
        return std::nullopt;
    const double base = given.base;
    // A percentage is measured as given: its amount, rounded to the cent, may pass it by a fraction on a small sale.
    const double share = given.type == 1 ? given.value : (base > 0 ? std::min(given.value, base) / base * 100 : 0.0);
    double kept = 0;
    if (sold && !sold->couponCode) {
        const double soldBase = soldInvoiceBase(sold->invoiceDetails.value_or(std::vector<InvoiceDetails>{}));
        const double soldGiven = sold->invoiceDiscountType.value_or(0) == 1 && sold->invoiceDiscountPercent
                                     ? soldBase * *sold->invoiceDiscountPercent / 100.0
                                     : sold->invoiceDiscount.value_or(0);
        kept = soldKept(base, soldGiven, soldBase);
    }
    const double percent = base > 0 ? share - kept / base * 100.0 : share;
    if (!(percent > limit + sameShare))
        return std::nullopt;
    return Taken{std::nullopt, percent, std::max(0.0, percent * base / 100.0)};
}

} // namespace tallyra

/*
 * Works out how much of a sale can still be paid back, in units per line and in money per payment
 * way, and checks refunds against it. Cart lines, stored document lines and sold lines are first
 * brought to one form, Line, with modifiers per unit and in a fixed order, so that they can be
 * compared. RefundLimits::of builds the limits from the sale and its other refunds, and refusalOf
 * and payableFor then read them. editShortfall turns the question round and asks whether an edited
 * sale still covers the refunds already made.
 */
#include "core/services/refund_limits.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace tallyra {

namespace {

// Quantities and unit sizes are read back from the store as they were written; this only absorbs binary noise.
constexpr double refundSameQuantity = 1e-6;

using LimitLine = RefundLimits::Line;

// sameRefundLine compares modifiers position by position, so both sides must be in one order.
// Missing ids sort as -1, and the quantity per unit settles ties between otherwise equal
// modifiers.
void sortRefundModifiers(LimitLine &line) {
    std::sort(
        line.modifiers.begin(), line.modifiers.end(), [](const LimitLine::Modifier &a, const LimitLine::Modifier &b) {
            return std::make_tuple(a.subGroupId.value_or(-1), a.productId.value_or(-1), a.variationId.value_or(-1),
                                   a.perUnit) < std::make_tuple(b.subGroupId.value_or(-1), b.productId.value_or(-1),
                                                                b.variationId.value_or(-1), b.perUnit);
        });
}

// Ids must match exactly, while sizes and quantities may differ by up to 1e-6, so 0.3 equals 0.1 +
// 0.2. Both lines must have been through sortRefundModifiers, or equal lines could be taken for
// different ones.
bool sameRefundLine(const LimitLine &a, const LimitLine &b) {
    if (a.productId != b.productId || a.variationId != b.variationId || a.unitId != b.unitId ||
        std::abs(a.unitSize - b.unitSize) > refundSameQuantity || a.modifiers.size() != b.modifiers.size())
        return false;
    for (std::size_t i = 0; i < a.modifiers.size(); ++i) {
        const LimitLine::Modifier &x = a.modifiers[i];
        const LimitLine::Modifier &y = b.modifiers[i];
        if (x.subGroupId != y.subGroupId || x.productId != y.productId || x.variationId != y.variationId ||
            std::abs(x.perUnit - y.perUnit) > refundSameQuantity)
            return false;
    }
    return true;
}

// A cart modifier's quantity is used as it stands, while refundDocumentLines divides a stored one
// by the main quantity. A missing package counts as a unit size of 1, the same default as for a
// stored line.
LimitLine refundLineOfCart(const BagProductData &cart) {
    LimitLine line;
    line.productId = cart.productId;
    line.variationId = cart.variantId;
    line.unitId = cart.unitId;
    line.unitSize = cart.package.value_or(1.0);
    line.product = cart.product;
    for (const BagSubGroupDetailData &modifier : cart.subGroupDetails.value_or(std::vector<BagSubGroupDetailData>{}))
        line.modifiers.push_back(
            {modifier.detail.subGroupId, modifier.detail.productId, modifier.detail.variationId, modifier.quantity});
    sortRefundModifiers(line);
    return line;
}

// A main line of a document with its modifiers: what it is, how many, and its amount after its own discounts.
struct RefundDocumentLine {
    LimitLine line;
    double quantity = 0;
    double amount = 0;
};

// The discount belongs to the whole line, not to one unit: 3 at 10 with a discount of 5 gives 25.
double refundLineAmount(const InvoiceDetails &line) {
    return line.price.value_or(0) * line.quantity.value_or(0) - line.discount.value_or(0);
}

std::vector<RefundDocumentLine> refundDocumentLines(const std::vector<InvoiceDetails> &details) {
    // The identity order 0, 1, 2 and so on tells modifiersUnder to take the lines in the order the
    // document stores them.
    std::vector<std::size_t> order(details.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<RefundDocumentLine> lines;
    for (std::size_t i = 0; i < details.size(); ++i) {
        const InvoiceDetails &main = details[i];
        // A line with a parent is a modifier; it is picked up under its main line below and must
        // not count as a sold line of its own.
        if (main.parentId)
            continue;
        RefundDocumentLine entry;
        entry.quantity = main.quantity.value_or(0);
        entry.amount = refundLineAmount(main);
        entry.line.productId = main.productId;
        entry.line.variationId = main.variationId;
        entry.line.unitId = main.unitId;
        entry.line.unitSize = main.unitSize.value_or(1.0);
        entry.line.product = main.product;
        for (const std::size_t m : InvoiceTicket::modifiersUnder(details, order, i)) {
            const InvoiceDetails &modifier = details[m];
            // A stored modifier line holds the quantity of the whole main line; a line is compared per unit.
            const double quantity = modifier.quantity.value_or(0);
            // A main line of 2 with a modifier of 4 gives 2 per unit. With a main quantity of 0
            // the modifier's own quantity is kept, which avoids a division by zero.
            entry.line.modifiers.push_back({modifier.subGroupId, modifier.productId, modifier.variationId,
                                            entry.quantity > 0 ? quantity / entry.quantity : quantity});
            // The modifiers' amounts join the main line's, so returning the main line pays back
            // its extras as well.
            entry.amount += refundLineAmount(modifier);
        }
        sortRefundModifiers(entry.line);
        lines.push_back(std::move(entry));
    }
    return lines;
}

// What the sale took in cash and by card, each way up to its total. A sale stored without either amount took its
// payment in the one way its payment method says, nothing on credit.
std::pair<double, double> takenBySale(const Invoice &sale) {
    const double total = std::max(sale.total.value_or(0), 0.0);
    if (!sale.cashAmount && !sale.spanAmount) {
        // A missing paid amount counts as paid in full. A total of 100 with 60 paid by method 2
        // gives 0 in cash and 60 by card; a method other than 1 or 2 gives 0 for both.
        const double paid = std::clamp(sale.paidAmount.value_or(total), 0.0, total);
        return {sale.paymentMethodId == 1 ? paid : 0.0, sale.paymentMethodId == 2 ? paid : 0.0};
    }
    const double cash = std::clamp(sale.cashAmount.value_or(0), 0.0, total);
    // The card gets at most what cash leaves of the total: with a total of 100, cash 70 and card
    // 50 become 70 and 30.
    return {cash, std::clamp(sale.spanAmount.value_or(0), 0.0, total - cash)};
}

} // namespace

// First spreads the sale's total over its lines to get a price paid per unit, then takes off what
// the other refunds returned, and last bounds the results at zero.
RefundLimits RefundLimits::of(const Invoice &sale, const std::vector<Refund> &others) {
    RefundLimits limits;
    limits.saleNumber = sale.invoiceId.value_or(QString());
    limits.taxIncluded = sale.taxIncluded;
    limits.taxPercent = sale.taxPercent;
    limits.taxId = sale.taxId;
    const std::vector<RefundDocumentLine> sold =
        refundDocumentLines(sale.invoiceDetails.value_or(std::vector<InvoiceDetails>{}));
    // Every discount of the sale (its lines', its own, a coupon) and the tax are shared by the lines' amounts.
    double amounts = 0;
    for (const RefundDocumentLine &entry : sold)
        amounts += entry.amount;
    const double saleTotal = std::max(sale.total.value_or(0), 0.0);
    // Lines worth 200 on a sale that came to 207 after discount and tax give a share of 1.035. A
    // line of 4 units worth 100 was then paid with 103.5, or 25.875 per unit.
    const double share = amounts > 0 ? saleTotal / amounts : 0;
    std::vector<double> paid;
    std::vector<double> units;
    for (const RefundDocumentLine &entry : sold) {
        // Equal lines are merged, so a product sold on two lines has one limit, and its price per
        // unit is the average over both.
        int at = limits.find(entry.line);
        if (at < 0) {
            limits.lines.push_back(entry.line);
            paid.push_back(0);
            units.push_back(0);
            at = int(limits.lines.size()) - 1;
        }
        limits.lines[size_t(at)].left += entry.quantity;
        paid[size_t(at)] += std::max(entry.amount, 0.0) * share;
        units[size_t(at)] += entry.quantity;
    }
    for (std::size_t i = 0; i < limits.lines.size(); ++i)
        limits.lines[i].paidPerUnit = units[i] > 0 ? paid[i] / units[i] : 0;

    auto [cashLeft, cardLeft] = takenBySale(sale);
    double paidLeft = cashLeft + cardLeft;
    double total = saleTotal;
    for (const Refund &other : others) {
        // A refund's line that matches nothing on the sale lowers no quantity, but the refund's
        // money is still taken off below.
        const Invoice shown = other.toInvoiceForDisplay();
        for (const RefundDocumentLine &entry :
             refundDocumentLines(shown.invoiceDetails.value_or(std::vector<InvoiceDetails>{})))
            if (const int at = limits.find(entry.line); at >= 0)
                limits.lines[size_t(at)].left -= entry.quantity;
        total -= other.total.value_or(0);
        paidLeft -= other.cashAmount.value_or(0) + other.spanAmount.value_or(0);
        cashLeft -= other.cashAmount.value_or(0);
        cardLeft -= other.spanAmount.value_or(0);
    }
    // Bounded only after the last refund has been taken off, so the result does not depend on the
    // order of the refunds.
    for (Line &line : limits.lines)
        line.left = std::max(line.left, 0.0);
    limits.total = std::max(total, 0.0);
    // Refunds stored before each way was bounded may have paid back one way what the other took.
    paidLeft = std::max(paidLeft, 0.0);
    // Say the sale took 60 in cash and 40 by card, and an earlier refund paid 80 in cash. Cash
    // stands at -20, card at 40 and 20 is left in all, so the limits become 0 in cash and 20 by
    // card. paidLeft must not be negative here, since std::clamp needs its upper bound at or above
    // the lower one.
    limits.cash = std::clamp(cashLeft, 0.0, paidLeft);
    limits.card = std::clamp(cardLeft, 0.0, paidLeft);
    return limits;
}

// Returns the index of the matching line, or -1. The key's modifiers must already be sorted, as
// refundLineOfCart and refundDocumentLines leave them.
int RefundLimits::find(const Line &key) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (sameRefundLine(lines[i], key))
            return int(i);
    return -1;
}

// Adds up the requests per sold line before judging them: with 3 left, two requests of 2 make 4
// and are refused, though each alone would pass. An empty result means the request fits.
std::optional<RefundLimits::Refusal> RefundLimits::refusalOf(const std::vector<std::pair<Line, double>> &wanted) const {
    std::vector<double> asked(lines.size(), 0.0);
    std::vector<int> order;
    for (const auto &[line, quantity] : wanted) {
        const int at = find(line);
        // A line the sale does not have is refused at once, ahead of any line that asks for too
        // much. Its quantity is summed over equal requests, so the refusal names the whole amount
        // asked.
        if (at < 0) {
            double notSold = 0;
            for (const auto &[same, more] : wanted)
                if (sameRefundLine(same, line))
                    notSold += more;
            return Refusal{true, line.product, 0, notSold};
        }
        // Keeps the lines in the order they were first asked for, so the refusal names the first
        // offending line of the request and not of the sale.
        if (std::find(order.begin(), order.end(), at) == order.end())
            order.push_back(at);
        asked[size_t(at)] += quantity;
    }
    for (const int at : order) {
        const Line &line = lines[size_t(at)];
        if (asked[size_t(at)] > line.left + refundSameQuantity)
            return Refusal{false, line.product, line.left, asked[size_t(at)]};
    }
    return std::nullopt;
}

std::optional<RefundLimits::Refusal> RefundLimits::refusalOf(const std::vector<BagProductData> &cart) const {
    std::vector<std::pair<Line, double>> wanted;
    // Lines with a missing, zero or negative quantity are skipped. The test also guarantees that
    // the quantity holds a value when it is read.
    for (const BagProductData &line : cart)
        if (line.quantity.value_or(0) > 0)
            wanted.emplace_back(refundLineOfCart(line), *line.quantity);
    return refusalOf(wanted);
}

std::optional<RefundLimits::Refusal> RefundLimits::refusalOf(const std::vector<InvoiceDetails> &document) const {
    std::vector<std::pair<Line, double>> wanted;
    for (RefundDocumentLine &entry : refundDocumentLines(document))
        if (entry.quantity > 0)
            wanted.emplace_back(std::move(entry.line), entry.quantity);
    return refusalOf(wanted);
}

// Two units at 25.875 pay 51.75. Lines the sale does not have add nothing, and the sum is capped
// at what is left of the sale's total.
double RefundLimits::payableFor(const std::vector<InvoiceDetails> &document) const {
    double payable = 0;
    for (const RefundDocumentLine &entry : refundDocumentLines(document))
        if (const int at = find(entry.line); at >= 0 && entry.quantity > 0)
            payable += entry.quantity * lines[size_t(at)].paidPerUnit;
    return std::min(payable, total);
}

// Answers with the first thing the edited sale no longer covers, or with nothing when the refunds
// still fit or there are none. It gathers the lines and money of the refunds together, because
// they must fit as a whole.
std::optional<RefundLimits::EditShortfall> RefundLimits::editShortfall(const Invoice &edited,
                                                                       const std::vector<Refund> &refunds) {
    if (refunds.empty())
        return std::nullopt;
    EditShortfall shortfall;
    std::vector<InvoiceDetails> returned;
    double total = 0;
    double cash = 0;
    double card = 0;
    for (const Refund &refund : refunds) {
        shortfall.refunds << refund.refundId.value_or(QString());
        const Invoice shown = refund.toInvoiceForDisplay();
        for (const InvoiceDetails &line : shown.invoiceDetails.value_or(std::vector<InvoiceDetails>{}))
            returned.push_back(line);
        total += refund.total.value_or(0);
        cash += refund.cashAmount.value_or(0);
        card += refund.spanAmount.value_or(0);
    }
    // No other refunds are passed, so the limits show the edited sale in full. Passing the refunds
    // here would count them twice, as they are also what is checked against it.
    const RefundLimits sold = of(edited, {});
    if (const std::optional<Refusal> refusal = sold.refusalOf(returned)) {
        shortfall.kind = EditShortfall::Kind::line;
        shortfall.product = refusal->product;
        shortfall.returned = refusal->asked;
        return shortfall;
    }
    // The arguments swap places: what was paid back takes the role of the payment and what the
    // sale took the role of the total.
    const auto below = [](double taken, double paidBack) { return AppHelpers::paidExceedsTotal(paidBack, taken); };
    const std::pair<EditShortfall::Kind, std::pair<double, double>> amounts[] = {
        {EditShortfall::Kind::amount, {sold.payableFor(returned), total}},
        {EditShortfall::Kind::cash, {sold.cash, cash}},
        {EditShortfall::Kind::card, {sold.card, card}},
    };
    // Checked in the order total, cash, card, and the first shortfall wins; the fitting of the
    // lines has already been settled above.
    for (const auto &[kind, figures] : amounts)
        if (below(figures.first, figures.second)) {
            shortfall.kind = kind;
            shortfall.returned = figures.second;
            return shortfall;
        }
    return std::nullopt;
}

// Starts from the settings and lets the source invoice override them, so a document keeps the tax
// it was made with even if the shop's tax has changed since. The cart's tax is updated along with
// the fields to keep the two in step.
RefundLimits::DocumentTax RefundLimits::taxOf(const Invoice *source, const Setting *settings) {
    DocumentTax tax{CartTax::of(settings), std::nullopt, std::nullopt, std::nullopt};
    if (settings) {
        tax.taxIncluded = settings->taxIncluded;
        if (settings->tax) {
            tax.taxPercent = settings->tax->percent;
            tax.taxId = settings->tax->id;
        }
    }
    if (!source)
        return tax;
    if (source->taxIncluded) {
        tax.taxIncluded = source->taxIncluded;
        tax.cart.included = *source->taxIncluded == 1;
    }
    // The percentage and the id are replaced as a pair. A source without an id clears the
    // settings' id, so that it does not stand beside a percentage it does not belong to.
    if (source->taxPercent) {
        tax.taxPercent = source->taxPercent;
        tax.taxId = source->taxId;
        tax.cart.percent = *source->taxPercent;
    }
    return tax;
}

// Wraps the tax fields kept from the sale in a temporary invoice, so the rule for overriding the
// settings stays in one place.
RefundLimits::DocumentTax RefundLimits::taxOf(const Setting *settings) const {
    Invoice sale;
    sale.taxIncluded = taxIncluded;
    sale.taxPercent = taxPercent;
    sale.taxId = taxId;
    return taxOf(&sale, settings);
}

} // namespace tallyra

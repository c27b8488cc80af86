/*
 * Checks how RefundLimits bounds the refunds of a sale, in units and in money. of() takes the sale
 * and its other refunds and yields what is left in total, in cash and by card; refusalOf() then
 * tests a cart or a refund's lines against the units left, and payableFor() gives the most that
 * may be paid back for given lines. editShortfall() looks the other way: it tells whether an
 * edited sale still covers what its refunds already took back. Small builders make the sale,
 * modifier and cart lines, and most tests run a table of cases on them.
 */
#include "core/services/refund_limits.h"

#include "support/sample_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The discount applies to the whole line, not to each unit: 3 * 2.50 less 1.50 makes 6.00. It is
// set only when above zero, so other lines keep what productLine() gave them.
InvoiceDetails soldLine(std::int64_t id, std::int64_t productId, double price, double quantity, double discount = 0) {
    InvoiceDetails line = productLine(productId, price);
    line.id = id;
    line.quantity = quantity;
    if (discount > 0)
        line.discount = discount;
    return line;
}

// A modifier line as stored: the quantity of the whole main line, under the main line's row id (-1 when built).
InvoiceDetails soldModifier(std::int64_t parentId, double quantity, double price = 1) {
    InvoiceDetails line = modifierLine(parentId);
    // Must equal the variationId of the cheese in cartLine(), otherwise the cart's modifier would
    // no longer match the sold one.
    line.variationId = 1000;
    line.quantity = quantity;
    line.price = price;
    return line;
}

// The cheese is counted per unit here, while soldModifier() holds the quantity for the whole line.
// The price of 5 differs from the sold prices on purpose of matching: carts that fit are accepted
// all the same, so price plays no part in refusalOf().
BagProductData cartLine(std::int64_t productId, double quantity, std::optional<double> cheesePerUnit = {}) {
    BagProductData line;
    line.productId = productId;
    line.variantId = productId * 10;
    line.unitId = 1;
    line.price = 5;
    line.quantity = quantity;
    if (cheesePerUnit) {
        BagSubGroupDetailData cheese;
        cheese.detail.subGroupId = 7;
        cheese.detail.productId = 100;
        cheese.detail.variationId = 1000;
        cheese.quantity = *cheesePerUnit;
        line.subGroupDetails = std::vector<BagSubGroupDetailData>{cheese};
    }
    return line;
}

// 3 + 1 of product 1 (two lines), and one of product 2 with two of the cheese modifier on it.
Invoice burgersAndCoffee() {
    // The order matters to the edit cases further down: they reach the line of three through index
    // 0 and remove the cheese with pop_back(). The modifier belongs to row 2, the line of product
    // 2.
    Invoice invoice = sale(QStringLiteral("INV-9"), {soldLine(1, 1, 2.50, 3, 1.50), soldLine(2, 2, 4, 1),
                                                     soldLine(3, 1, 2.50, 1), soldModifier(2, 2)});
    invoice.id = 9;
    invoice.total = 14.00; // 6.00 + (4 + 2) + 2.50, less 0.50 off the sale
    invoice.cashAmount = 14.00;
    return invoice;
}

TEST(RefundLimits, aRefundHoldsTheSalesLinesWithTheirModifiersAndNoMoreOfEachThanWasSold) {
    const RefundLimits limits = RefundLimits::of(burgersAndCoffee(), {});
    struct Case {
        const char *name;
        std::vector<BagProductData> cart;
        std::optional<bool> notSold; // none: the cart fits
        // Compared only when the product was sold but too few units remain.
        double left = 0;
    };
    BagProductData otherUnit = cartLine(1, 1);
    otherUnit.unitId = 2;
    // Product 1 was sold as 3 + 1, so 4 units may come back whichever line they were on. A cart of
    // 5 is refused with 4 left, and so is 2 + 3 over two cart lines, because the cart is added up
    // first. A burger with no cheese or one cheese differs from the one sold with two, so it
    // counts as not sold, and so does another unit of the same product.
    const std::vector<Case> cases = {
        {"every unit, in one line", {cartLine(1, 4), cartLine(2, 1, 2)}, std::nullopt},
        {"some of them", {cartLine(2, 1, 2), cartLine(1, 1)}, std::nullopt},
        {"one more than both lines sold", {cartLine(1, 5)}, false, 4},
        {"split over two cart lines", {cartLine(1, 2), cartLine(1, 3)}, false, 4},
        {"a product the sale never had", {cartLine(1, 1), cartLine(3, 1)}, true},
        {"the burger without its cheese", {cartLine(2, 1)}, true},
        {"the burger with one cheese a unit", {cartLine(2, 1, 1)}, true},
        {"the coffee in another unit", {otherUnit}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RefundLimits::Refusal> refusal = limits.refusalOf(c.cart);
        // Must stop the case on a mismatch, since the refusal is dereferenced below.
        ASSERT_EQ(refusal.has_value(), c.notSold.has_value());
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->notSold, *c.notSold);
        if (!refusal->notSold) {
            EXPECT_DOUBLE_EQ(refusal->left, c.left);
        }
    }

    // A refund's document: its modifier lines follow their main line, marked -1.
    std::vector<InvoiceDetails> built = {soldLine(0, 2, 4, 1), soldModifier(-1, 2), soldLine(0, 1, 2.50, 4)};
    // Lines of a refund being built have no row ids yet, so a modifier is tied to its main line
    // only by the -1 and by following it.
    for (InvoiceDetails &line : built)
        line.id.reset();
    EXPECT_FALSE(limits.refusalOf(built));
    // Index 1 is the cheese: one on a single burger no longer matches the two that were sold with
    // it.
    built[1].quantity = 1;
    EXPECT_TRUE(limits.refusalOf(built)) << "one cheese where two were sold on the burger";
}

TEST(RefundLimits, theOtherRefundsOfTheSaleTakeOffWhatTheyReturnedAndPaidBack) {
    Invoice sold = burgersAndCoffee();
    sold.cashAmount = 10;
    sold.spanAmount = 4;
    Refund earlier = saleRefund(QStringLiteral("REF-1"), 9);
    // Row id 50 does not occur in the sale, so the returned units have to be matched by product
    // and not by row.
    RefundDetails coffee = RefundDetails::fromInvoiceDetail(soldLine(50, 1, 2.50, 2));
    earlier.refundDetails = std::vector<RefundDetails>{coffee};
    earlier.total = 4.00;
    earlier.cashAmount = 4.00;
    earlier.spanAmount = 0;
    const RefundLimits limits = RefundLimits::of(sold, {earlier});
    // 14.00 less the 4.00 paid back leaves 10.00: cash 10 - 4 = 6 and card 4 - 0 = 4. Of the 4
    // units of product 1, 2 are left, so a cart of 2 fits and one of 3 is refused.
    EXPECT_DOUBLE_EQ(limits.total, 10.00);
    EXPECT_DOUBLE_EQ(limits.cash + limits.card, 10.00);
    EXPECT_DOUBLE_EQ(limits.cash, 6.00) << "the earlier refund paid back 4 of the 10 in cash";
    EXPECT_DOUBLE_EQ(limits.card, 4.00);
    EXPECT_FALSE(limits.refusalOf({cartLine(1, 2)}));
    const auto refusal = limits.refusalOf({cartLine(1, 3)});
    ASSERT_TRUE(refusal);
    EXPECT_DOUBLE_EQ(refusal->left, 2);

    // Refunds that together returned more than was sold or paid leave nothing, never less than nothing.
    earlier.total = 20;
    earlier.cashAmount = 20;
    // Three refunds of 20 make 60 against the 14 taken, and 6 returned units against 4 sold; both
    // stop at zero. Nothing was refunded by card, so card alone would still show 4, but it is
    // capped by the total that is left.
    const RefundLimits spent = RefundLimits::of(sold, {earlier, earlier, earlier});
    EXPECT_DOUBLE_EQ(spent.total, 0);
    EXPECT_DOUBLE_EQ(spent.cash + spent.card, 0);
    EXPECT_DOUBLE_EQ(spent.card, 0) << "each way no more than is left in all";
    EXPECT_TRUE(spent.refusalOf({cartLine(1, 1)}));
}

// What the sale took is shared by its lines' amounts after their own discounts: the sale's discount, a coupon and
// the tax added on top fall on each line by its amount, so a refund of some units pays back what they were paid.
TEST(RefundLimits, aRefundPaysBackAtMostWhatTheSaleTookForTheUnitsReturned) {
    struct Case {
        const char *name;
        std::vector<InvoiceDetails> sold;
        double total;
        std::vector<InvoiceDetails> refunded;
        double payable;
    };
    // The share is the sale's total divided by the sum of its line amounts. With 7.50 + 5.00 =
    // 12.50 and a total of 10.00 it is 0.8, so one coffee (2.50) and the other item (5.00) pay
    // back 2.00 + 4.00 = 6.00. With tax it is 11.50 / 10.00 = 1.15, and two units give 5.00 * 1.15
    // = 5.75. Prices come from the sale, so 9.99 on the refund's line still pays 2.00. Modifiers
    // count with their main line: 8.00 + 2.00 for two burgers, hence 5.00 for one.
    const std::vector<Case> cases = {
        {"one of three coffees with 1.50 off the line",
         {soldLine(1, 1, 2.50, 3, 1.50)},
         6.00,
         {soldLine(0, 1, 2.50, 1)},
         2.00},
        {"all three", {soldLine(1, 1, 2.50, 3, 1.50)}, 6.00, {soldLine(0, 1, 2.50, 3)}, 6.00},
        {"the discount taken off the refund's line changes nothing",
         {soldLine(1, 1, 2.50, 3, 1.50)},
         6.00,
         {soldLine(0, 1, 9.99, 1)},
         2.00},
        {"2.50 off a sale of 12.50",
         {soldLine(1, 1, 2.50, 3), soldLine(2, 2, 5, 1)},
         10.00,
         {soldLine(0, 1, 2.50, 1), soldLine(0, 2, 5, 1)},
         6.00},
        {"15 % tax added on 10.00", {soldLine(1, 1, 2.50, 4)}, 11.50, {soldLine(0, 1, 2.50, 2)}, 5.75},
        {"the burger with its cheese",
         {soldLine(1, 2, 4, 2), soldModifier(1, 4, 0.50)},
         10.00,
         {soldLine(0, 2, 4, 1), soldModifier(-1, 2, 0.50)},
         5.00},
        {"a product the sale never had pays nothing back",
         {soldLine(1, 1, 2.50, 3)},
         7.50,
         {soldLine(0, 3, 2.50, 1)},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice = sale(QStringLiteral("INV-1"), c.sold);
        invoice.total = c.total;
        std::vector<InvoiceDetails> refunded = c.refunded;
        for (InvoiceDetails &line : refunded)
            line.id.reset();
        // The share is a floating-point quotient, so a tiny tolerance is allowed.
        EXPECT_NEAR(RefundLimits::of(invoice, {}).payableFor(refunded), c.payable, 1e-9);
    }

    // Never more than the sale took less what its other refunds paid back.
    Invoice invoice = sale(QStringLiteral("INV-1"), {soldLine(1, 1, 2.50, 3, 1.50)});
    invoice.total = 6.00;
    Refund earlier = saleRefund(QStringLiteral("REF-1"), 1);
    // This refund returned no units, so all three can still come back. Their 6.00 is then held
    // down by the money alone: 6.00 - 5.00 = 1.00.
    earlier.refundDetails = std::vector<RefundDetails>{};
    earlier.total = 5.00;
    EXPECT_DOUBLE_EQ(RefundLimits::of(invoice, {earlier}).payableFor({soldLine(0, 1, 2.50, 3)}), 1.00);
}

// What a sale took in cash and by card; what it left on credit is not paid back.
TEST(RefundLimits, whatTheSaleTookInCashAndByCardIsWhatARefundMayPayBack) {
    struct Case {
        const char *name;
        std::int64_t method;
        std::optional<double> cash;
        std::optional<double> card;
        double paid;
        double inCash;
        double byCard;
    };
    // Stored amounts are used as they are, even when zero. When both are absent, the payment
    // method decides: method 1 puts the invoice's whole 10 in cash, method 2 puts it on the card,
    // and method 3, credit, counts as nothing paid.
    const Case cases[] = {
        {"cash", 1, 10, std::nullopt, 10, 10, 0},
        {"cash and card", 2, 4, 6, 10, 4, 6},
        {"credit with 5 paid", 3, 5, 0, 5, 5, 0},
        {"credit with nothing paid", 3, 0, 0, 0, 0, 0},
        {"cash, stored without its amounts", 1, std::nullopt, std::nullopt, 10, 10, 0},
        {"card, stored without its amounts", 2, std::nullopt, std::nullopt, 10, 0, 10},
        {"credit, stored without its amounts", 3, std::nullopt, std::nullopt, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice = sale(QStringLiteral("INV-1"));
        invoice.paymentMethodId = c.method;
        invoice.cashAmount = c.cash;
        invoice.spanAmount = c.card;
        const RefundLimits limits = RefundLimits::of(invoice, {});
        EXPECT_DOUBLE_EQ(limits.cash + limits.card, c.paid);
        EXPECT_DOUBLE_EQ(limits.cash, c.inCash);
        EXPECT_DOUBLE_EQ(limits.card, c.byCard);
    }
}

// An edit of a refunded sale keeps every line its refunds took back (modifiers and all, the refunds added up), what it
// takes for those units and what it takes in cash and by card no less than they paid back.
TEST(RefundLimits, anEditOfTheSaleKeepsWhatItsRefundsTookBack) {
    // Two coffees back in cash, the burger with its two cheeses back by card.
    Refund coffees = saleRefund(QStringLiteral("REF-1"), 9);
    coffees.refundDetails = std::vector<RefundDetails>{RefundDetails::fromInvoiceDetail(soldLine(50, 1, 2.50, 2))};
    coffees.total = 4.00;
    coffees.cashAmount = 4.00;
    coffees.spanAmount = 0;
    Refund burger = saleRefund(QStringLiteral("REF-2"), 9);
    // The cheese names row 60 as its parent, which is the burger's id within this refund and not a
    // row of the sale.
    burger.refundDetails = std::vector<RefundDetails>{RefundDetails::fromInvoiceDetail(soldLine(60, 2, 4, 1)),
                                                      RefundDetails::fromInvoiceDetail(soldModifier(60, 2))};
    burger.total = 5.00;
    burger.cashAmount = 0;
    burger.spanAmount = 5.00;

    using Kind = RefundLimits::EditShortfall::Kind;
    struct Case {
        const char *name;
        std::function<void(Invoice &)> edit;
        std::optional<Kind> kind; // none: the edit keeps it all
        double returned = 0;
    };
    // An empty id never equals a number, so lines without a row id stay. Modifiers of the removed
    // line are not taken along, which is fine for row 3 because it has none.
    const auto withoutLine = [](Invoice &invoice, std::int64_t id) {
        std::erase_if(*invoice.invoiceDetails, [id](const InvoiceDetails &line) { return line.id == id; });
    };
    // The refunds took back 2 coffees for 4.00 in cash and 1 burger for 5.00 by card, 9.00 in all.
    // Without row 3 the line of three still covers the 2 coffees, but one coffee does not. Cutting
    // the total to 8 also leaves 4 by card against 5, yet the amount is what gets reported, so it
    // is checked before the card. The last two cases keep the total at 14 and only move money
    // between cash and card.
    const Case cases[] = {
        {"as it was", [](Invoice &) {}, std::nullopt},
        {"the coffee sold alone taken out",
         [&](Invoice &invoice) {
             withoutLine(invoice, 3);
             invoice.total = 11.50;
             invoice.cashAmount = 6.50;
         },
         std::nullopt},
        {"one coffee left",
         [&](Invoice &invoice) {
             withoutLine(invoice, 3);
             (*invoice.invoiceDetails)[0].quantity = 1;
         },
         Kind::line, 2},
        {"the burger without its cheese", [](Invoice &invoice) { invoice.invoiceDetails->pop_back(); }, Kind::line, 1},
        {"its total cut to 8",
         [](Invoice &invoice) {
             invoice.total = 8;
             invoice.cashAmount = 4;
             invoice.spanAmount = 4;
         },
         Kind::amount, 9},
        {"less in cash",
         [](Invoice &invoice) {
             invoice.cashAmount = 3;
             invoice.spanAmount = 11;
         },
         Kind::cash, 4},
        {"nothing by card",
         [](Invoice &invoice) {
             invoice.cashAmount = 14;
             invoice.spanAmount = 0;
         },
         Kind::card, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh sale, paid 9 in cash and 5 by card, so no edit carries over to
        // the next.
        Invoice edited = burgersAndCoffee();
        edited.cashAmount = 9;
        edited.spanAmount = 5;
        c.edit(edited);
        const auto shortfall = RefundLimits::editShortfall(edited, {coffees, burger});
        ASSERT_EQ(shortfall.has_value(), c.kind.has_value());
        if (!shortfall)
            continue;
        EXPECT_EQ(shortfall->kind, *c.kind);
        EXPECT_DOUBLE_EQ(shortfall->returned, c.returned);
        // Both refunds are named whatever the kind, even when only one of them, such as the cash
        // refund, causes the shortfall.
        EXPECT_EQ(shortfall->refunds, QStringList({QStringLiteral("REF-1"), QStringLiteral("REF-2")}));
    }
    EXPECT_FALSE(RefundLimits::editShortfall(sale(QStringLiteral("INV-1"), {}), {})) << "no refund, no bound";
}

} // namespace

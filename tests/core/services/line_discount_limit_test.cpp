#include "core/services/line_discount_limit.h"

#include "support/sale_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

BagProductData breadWith(double quantity, double discount, std::int64_t type) {
    BagProductData bread = line(1, 10, quantity, 7.50);
    bread.unitId = 1;
    bread.discount = discount;
    bread.discountType = type;
    return bread;
}

// The stored line of a sale of `quantity` breads at 7.50 with `discount` off (an amount, or a percentage with type 1).
InvoiceDetails soldBread(double quantity, double discount, std::int64_t type) {
    InvoiceDetails stored;
    stored.productId = 1;
    stored.variationId = 10;
    stored.unitId = 1;
    stored.price = 7.50;
    stored.quantity = quantity;
    const double amount = 7.50 * quantity;
    stored.discount = type == 1 ? amount * discount / 100 : discount;
    stored.discountType = type;
    stored.discountPercent = type == 1 ? discount : discount / amount * 100;
    return stored;
}

// What an edit keeps of a stored discount: the money it gave at most, and no larger a share than it took.
TEST(LineDiscountLimit, anEditKeepsWhatItsSaleGaveAndNoLargerAShare) {
    struct Case {
        const char *name;
        double amount, soldGiven, soldAmount;
        double kept;
    };
    const Case cases[] = {
        {"nothing sold", 75, 0, 0, 0},
        {"the line as sold", 30, 15, 30, 15},
        // 2 -> 10 breads at half price: 37.50 given, 30.00 of it beyond the sale, 40 % of the 75.00 line.
        {"more of the line keeps the money sold", 75, 7.50, 15, 7.50},
        {"less of the line keeps its share", 22.50, 15, 30, 11.25},
        {"a line sold with more off than the line", 7.50, 11.25, 7.50, 7.50},
        {"an invoice discount of 20 % on its base as sold", 15, 3, 15, 3},
        {"nothing left of the line", 0, 15, 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(LineDiscountLimit::soldKept(c.amount, c.soldGiven, c.soldAmount), c.kept, 1e-9);
    }
}

// How much of its line a discount takes on a new sale, on the line as it stands: an amount given for more units
// takes a larger share once the quantity is cut, and never more than all of it; a percentage is what it says.
TEST(LineDiscountLimit, aNewSalesDiscountIsMeasuredOnItsLineAsItStands) {
    struct Case {
        const char *name;
        BagProductData line;
        double percent;
    };
    BagProductData cheese = breadWith(1, 3, 0);
    cheese.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(5, 50, 2.5, 1)};
    const Case cases[] = {
        {"4.50 off six breads", breadWith(6, 4.50, 0), 10},
        {"4.50 off one bread", breadWith(1, 4.50, 0), 60},
        {"11.25 off one bread takes all of it", breadWith(1, 11.25, 0), 100},
        {"a percentage as given", breadWith(1, 15, 1), 15},
        {"an amount off the bread and its cheese", cheese, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LineDiscountLimit::firstOver({c.line}, {}, nullptr, c.percent)) << "the limit itself fits";
        const std::optional<LineDiscountLimit::Taken> over =
            LineDiscountLimit::firstOver({c.line}, {}, nullptr, c.percent - 0.01);
        ASSERT_TRUE(over);
        EXPECT_NEAR(over->percent, c.percent, 1e-9);
    }
    EXPECT_FALSE(LineDiscountLimit::firstOver({line(1, 10, 2, 7.50)}, {}, nullptr, 0)) << "no discount";
}

// An editor limited to 15 % changes a stored sale: held only for the money the edit gives beyond what the stored
// lines of the same kind gave, measured on the line as edited.
TEST(LineDiscountLimit, anEditIsHeldForTheMoneyItGivesBeyondItsSale) {
    const std::vector<InvoiceDetails> fourAtFifteenOff{soldBread(4, 15, 0)};
    const std::vector<InvoiceDetails> fourAtHalfPrice{soldBread(4, 50, 1)};
    const std::vector<InvoiceDetails> twoAtHalfPrice{soldBread(2, 50, 1)};
    BagProductData otherUnit = breadWith(4, 15, 0);
    otherUnit.unitId = 2;
    BagProductData withCheese = breadWith(4, 15, 0);
    withCheese.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(5, 50, 0, 1)};
    struct Case {
        const char *name;
        std::vector<BagProductData> lines;
        const std::vector<InvoiceDetails> *sold;
        std::optional<double> beyond; // none: it fits
        double percent = 0;
    };
    const std::vector<Case> cases{
        {"the amount kept", {breadWith(4, 15, 0)}, &fourAtFifteenOff, {}},
        {"more breads under the same amount", {breadWith(5, 15, 0)}, &fourAtFifteenOff, {}},
        {"fewer breads under the same amount", {breadWith(3, 15, 0)}, &fourAtFifteenOff, 3.75, 3.75 / 22.5 * 100},
        {"the amount raised within the limit", {breadWith(4, 19.50, 0)}, &fourAtFifteenOff, {}},
        {"the amount raised past it", {breadWith(4, 20, 0)}, &fourAtFifteenOff, 5, 5 / 30.0 * 100},
        {"the same money as a percentage", {breadWith(4, 50, 1)}, &fourAtFifteenOff, {}},
        {"the percentage kept on fewer breads", {breadWith(2, 50, 1)}, &fourAtHalfPrice, {}},
        {"the percentage kept on 2 -> 10 breads", {breadWith(10, 50, 1)}, &twoAtHalfPrice, 30, 40},
        {"the percentage kept on 2 -> 3 breads", {breadWith(3, 50, 1)}, &twoAtHalfPrice, 3.75, 3.75 / 22.5 * 100},
        {"another unit was not sold so", {otherUnit}, &fourAtFifteenOff, 15, 50},
        {"other modifiers were not sold so", {withCheese}, &fourAtFifteenOff, 15, 50},
        {"a second line of the same kind without a discount",
         {breadWith(2, 50, 1), breadWith(1, 0, 0)},
         &twoAtHalfPrice,
         {}},
        // 15.00 given on 30.00 of bread, 7.50 of it as sold: the second line gets what the first left, 2.25.
        {"a second line of the same kind at the same percentage",
         {breadWith(2, 50, 1), breadWith(2, 50, 1)},
         &twoAtHalfPrice,
         5.25,
         35},
        {"a new sale", {breadWith(4, 15, 0)}, nullptr, 15, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LineDiscountLimit::Taken> over = LineDiscountLimit::firstOver(c.lines, {}, c.sold, 15);
        ASSERT_EQ(over.has_value(), c.beyond.has_value());
        if (!over)
            continue;
        EXPECT_NEAR(over->beyond, *c.beyond, 1e-9);
        EXPECT_NEAR(over->percent, c.percent, 1e-9);
    }
    EXPECT_FALSE(LineDiscountLimit::firstOver({breadWith(4, 15, 0)}, {}, &fourAtFifteenOff, 0))
        << "kept as sold by an editor who may give nothing";
    EXPECT_TRUE(LineDiscountLimit::firstOver({breadWith(4, 15.01, 0)}, {}, &fourAtFifteenOff, 0))
        << "a cent more than sold";
}

// The invoice discount of an edit, by an editor limited to 15 %, of two breads (15.00) sold with 20 % off the invoice.
TEST(LineDiscountLimit, anEditsInvoiceDiscountIsHeldForWhatItGivesBeyondItsSale) {
    Invoice sold;
    sold.invoiceDetails = std::vector<InvoiceDetails>{soldBread(2, 0, 0)};
    sold.invoiceDiscount = 3;
    sold.invoiceDiscountType = 1;
    sold.invoiceDiscountPercent = 20;
    Invoice couponSale = sold;
    couponSale.couponCode = QStringLiteral("SPRING");
    Invoice halfPriceBread = sold;
    halfPriceBread.invoiceDetails = std::vector<InvoiceDetails>{soldBread(2, 50, 1)};
    halfPriceBread.invoiceDiscount = 1.50;
    struct Case {
        const char *name;
        LineDiscountLimit::InvoiceDiscount given;
        const Invoice *sold;
        std::optional<double> beyond; // none: it fits
        double percent = 0;
    };
    const std::vector<Case> cases{
        {"a new sale at 20 %", {20, 1, 15}, nullptr, 3, 20},
        {"a new sale at the limit", {15, 1, 15}, nullptr, {}},
        {"left as sold", {20, 1, 15}, &sold, {}},
        {"left as sold, as an amount", {3, 0, 15}, &sold, {}},
        {"on fewer lines", {20, 1, 7.50}, &sold, {}},
        // 15.00 given on 75.00, 3.00 of it as sold.
        {"on ten breads", {20, 1, 75}, &sold, 12, 16},
        {"raised within the limit", {30, 1, 15}, &sold, {}},
        {"raised past it", {40, 1, 15}, &sold, 3, 20},
        {"a coupon's was not the cashier's", {20, 1, 15}, &couponSale, 3, 20},
        {"left as sold on lines sold at half price", {20, 1, 7.50}, &halfPriceBread, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LineDiscountLimit::Taken> over = LineDiscountLimit::invoiceOver(c.given, c.sold, 15);
        ASSERT_EQ(over.has_value(), c.beyond.has_value());
        if (!over)
            continue;
        EXPECT_FALSE(over->product);
        EXPECT_NEAR(over->beyond, *c.beyond, 1e-9);
        EXPECT_NEAR(over->percent, c.percent, 1e-9);
    }
    EXPECT_FALSE(LineDiscountLimit::invoiceOver({20, 1, 15}, &sold, 0)) << "kept by an editor who may give nothing";
}

} // namespace

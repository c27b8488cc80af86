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

// The stored line of a sale of four breads at 7.50 with `discount` off, which took `percent` of the line.
InvoiceDetails soldBread(double discount, std::int64_t type, double percent) {
    InvoiceDetails stored;
    stored.productId = 1;
    stored.variationId = 10;
    stored.unitId = 1;
    stored.price = 7.50;
    stored.quantity = 4;
    stored.discount = type == 1 ? 30 * percent / 100 : discount;
    stored.discountType = type;
    stored.discountPercent = percent;
    return stored;
}

// How much of its line a discount takes, on the line as it stands: an amount given for more units takes a larger
// share once the quantity is cut, and never more than all of it; a percentage is what it says.
TEST(LineDiscountLimit, aDiscountIsMeasuredOnItsLineAsItStands) {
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
        const std::vector<LineDiscountLimit::Taken> held = LineDiscountLimit::held({c.line}, {});
        ASSERT_EQ(held.size(), 1u);
        EXPECT_NEAR(held[0].percent, c.percent, 1e-9);
        EXPECT_EQ(LineDiscountLimit::firstOver(held, c.percent).has_value(), false) << "the limit itself fits";
        EXPECT_EQ(LineDiscountLimit::firstOver(held, c.percent - 0.01).has_value(), true);
    }
    EXPECT_TRUE(LineDiscountLimit::held({line(1, 10, 2, 7.50)}, {}).empty()) << "no discount";
}

// An edit is held only to what it gives or raises: the seller gave what the sale was sold with.
TEST(LineDiscountLimit, anEditKeepsTheDiscountsItsSaleWasSoldWith) {
    // 15 off four breads (50 %), and 50 % off them.
    const std::vector<InvoiceDetails> soldAmount{soldBread(15, 0, 50)};
    const std::vector<InvoiceDetails> soldPercent{soldBread(50, 1, 50)};
    std::vector<InvoiceDetails> soldBare = soldAmount;
    soldBare.front().discountPercent.reset();
    BagProductData otherUnit = breadWith(4, 15, 0);
    otherUnit.unitId = 2;
    struct Case {
        const char *name;
        BagProductData line;
        const std::vector<InvoiceDetails> &sold;
        bool held;
    };
    const Case cases[] = {
        {"the amount kept", breadWith(4, 15, 0), soldAmount, false},
        {"more breads under the same amount", breadWith(5, 15, 0), soldAmount, false},
        {"fewer breads under the same amount", breadWith(3, 15, 0), soldAmount, true},
        {"the amount raised", breadWith(4, 16, 0), soldAmount, true},
        {"the amount as a percentage", breadWith(4, 15, 1), soldAmount, true},
        {"the amount on another unit", otherUnit, soldAmount, true},
        {"the amount kept on a line stored without its percentage", breadWith(4, 15, 0), soldBare, false},
        {"the percentage kept, fewer breads", breadWith(2, 50, 1), soldPercent, false},
        {"the percentage raised", breadWith(4, 60, 1), soldPercent, true},
        {"a new sale", breadWith(4, 15, 0), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineDiscountLimit::held({c.line}, {}, c.sold).size(), c.held ? 1u : 0u);
    }
}

} // namespace

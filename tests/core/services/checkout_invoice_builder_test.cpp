#include "core/services/checkout_invoice_builder.h"

#include "support/sale_test.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class CheckoutInvoiceBuilderTest : public SaleTest {
protected:
    static CheckoutAmounts build(std::vector<BagProductData> lines, CheckoutInvoiceBuilder::Options options) {
        auto outcome = runTask(CheckoutInvoiceBuilder::build(std::move(lines), std::move(options)));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("");
        return outcome.value.value_or(CheckoutAmounts{});
    }
};

BagProductData discounted(BagProductData line, double discount, std::int64_t type) {
    line.discount = discount;
    line.discountType = type;
    return line;
}

// One line at 115 x 2 with 10 percent off and 20 off the invoice, with tax 15 included or added; then the
// amount discounts that pass their base, which only a paid checkout cuts.
TEST_F(CheckoutInvoiceBuilderTest, totalsOfTheWorkedCartsInEachTaxModeAndDiscountCap) {
    struct Case {
        const char *name;
        std::vector<BagProductData> lines;
        CartTax tax;
        CartInvoiceDiscount discount;
        bool cap;
        double subtotal, lineDiscounts, invoiceDiscount;
        std::optional<double> percent;
        double taxAmount, total;
    };
    const BagProductData worked = discounted(line(1, 11, 2, 115), 10, 1);
    const std::vector<Case> cases{
        // The percent kept beside an amount is its share of the sale after the line discounts: 20 of 207.
        {"included", {worked}, {15, true}, {20, 0}, true, 200, 23, 20, 9.661835749, 24.391304347826, 187},
        {"added", {worked}, {15, false}, {20, 0}, true, 230, 23, 20, 9.661835749, 28.05, 215.05},
        {"a percentage, included", {worked}, {15, true}, {10, 1}, true, 200, 23, 20.7, 10, 24.3, 186.3},
        {"a percentage, added", {worked}, {15, false}, {10, 1}, true, 230, 23, 20.7, 10, 27.945, 214.245},
        {"a weighed line and its percentage as they print",
         {discounted(line(1, 11, 1.235, 7.99), 5, 1)},
         {0, false},
         {0, 0},
         true,
         9.87,
         0.49,
         0,
         std::nullopt,
         0,
         9.38},
        {"amount over the base, paid", {line(1, 11, 1, 100)}, {0, false}, {150, 0}, true, 100, 0, 100, 100, 0, 0},
        {"amount over the base, call", {line(1, 11, 1, 100)}, {0, false}, {150, 0}, false, 100, 0, 150, 150, 0, 0},
        {"percent over 100 is not cut", {line(1, 11, 1, 100)}, {0, false}, {150, 1}, true, 100, 0, 150, 150, 0, 0},
        {"fixed line discount over its line takes the line and no more",
         {discounted(line(1, 11, 1, 10), 25, 0), line(2, 21, 1, 10)},
         {0, false},
         {0, 0},
         true,
         20,
         10,
         0,
         std::nullopt,
         0,
         10},
        {"no tax", {line(1, 11, 3, 5)}, {0, true}, {0, 0}, true, 15, 0, 0, std::nullopt, 0, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CheckoutAmounts amounts = build(c.lines, {c.tax, c.discount, std::nullopt, c.cap, false});
        EXPECT_NEAR(amounts.subtotal, c.subtotal, 1e-9);
        EXPECT_NEAR(amounts.lineDiscounts, c.lineDiscounts, 1e-9);
        EXPECT_NEAR(amounts.invoiceDiscount, c.invoiceDiscount, 1e-9);
        ASSERT_EQ(amounts.invoiceDiscountPercent.has_value(), c.percent.has_value());
        if (c.percent) {
            EXPECT_NEAR(*amounts.invoiceDiscountPercent, *c.percent, 1e-9);
        }
        EXPECT_NEAR(amounts.taxAmount, c.taxAmount, 1e-9);
        EXPECT_NEAR(amounts.total, c.total, 1e-9);
        ASSERT_EQ(amounts.lines.size(), c.lines.size());
    }
    const CheckoutAmounts included = build({worked}, {{15, true}, {20, 0}, std::nullopt, true, false});
    const InvoiceDetails &stored = included.lines.front();
    EXPECT_EQ(stored.price, 115);
    EXPECT_EQ(stored.discount, 23);
    EXPECT_EQ(stored.discountPercent, 10);
    EXPECT_FALSE(stored.parentId);
    // The line as it is stored says what it took: all of it.
    const InvoiceDetails over = build({discounted(line(1, 11, 1, 10), 25, 0)}, {}).lines.front();
    EXPECT_EQ(over.discount, 10);
    EXPECT_EQ(over.discountPercent, 100);
}

// A modifier chosen twice per unit on a line of 3: a line of 6 right after its parent, at the price list's gross
// price, attached by parent -1, with its unit size from its variation and its product's cost and tax flag.
TEST_F(CheckoutInvoiceBuilderTest, modifierLinesFollowTheirParentWithTheListPrice) {
    storeProduct(1, 50);
    storeProduct(7, 50);
    sql("UPDATE products SET costPrice = 1.5, isTax = 1 WHERE _id = 7");
    storeVariation(71, 7, 4.0, 2.0);
    storePriceList(3, {{71, 4.6}});
    sql("INSERT INTO units (_id, name, nameEn) VALUES (1, 'حبة', 'Piece')");
    BagProductData parent = line(1, 11, 3, 115);
    BagSubGroupDetailData choice = modifier(501, 71, 4.0, 2);
    choice.detail.productId = 7;
    choice.detail.unitId = 1;
    choice.detail.subGroupId = 9;
    BagSubGroupDetailData unknown = modifier(502, 99, 1.0, 1);
    parent.subGroupDetails = std::vector<BagSubGroupDetailData>{choice, unknown};

    for (const bool fromCatalogue : {false, true}) {
        SCOPED_TRACE(fromCatalogue ? "call invoice" : "checkout");
        const CheckoutAmounts amounts = build({parent}, {{15, true}, {0, 0}, 3, true, fromCatalogue});
        ASSERT_EQ(amounts.lines.size(), 3u);
        const InvoiceDetails &m = amounts.lines[1];
        EXPECT_EQ(m.parentId, -1);
        EXPECT_EQ(m.subGroupId, 9);
        EXPECT_EQ(m.quantity, 6);
        EXPECT_EQ(m.price, 4.6);
        EXPECT_EQ(m.unitSize, 2.0);
        EXPECT_EQ(m.costPrice, 1.5);
        EXPECT_EQ(m.taxId, 1);
        ASSERT_TRUE(m.unit);
        EXPECT_EQ(m.unit->nameEn, QStringLiteral("Piece"));
        // No row says how big the unknown modifier is: it counts one unit and the sale goes on.
        EXPECT_EQ(amounts.lines[2].unitSize, 1.0);
        EXPECT_FALSE(amounts.lines[2].product);
        // (115 x 3 + 4.6 x 6 + 1 x 3) net of 15 percent.
        EXPECT_NEAR(amounts.subtotal, (345 + 27.6 + 3) * 100 / 115, 1e-9);
        EXPECT_EQ(m.discountType, fromCatalogue ? std::optional<std::int64_t>(0) : std::nullopt);
    }
}

} // namespace

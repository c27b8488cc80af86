/*
 * Checks how cart lines, the tax mode and the invoice discount add up to price, discount, tax and
 * total. CartTotals::compute works on plain values, with the price list entries handed in, so its
 * cases need no stored data. The last test covers the step before it: modifierEntries reads the
 * entries of a stored list, and modifierUnitPrice then picks a price from them for each modifier.
 * Expected amounts are compared within 1e-9, because tax and net price are not rounded.
 */
#include "core/services/cart_totals.h"

#include "core/services/app_helpers.h"
#include "support/sale_test.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A discount of type 1 is a percentage and one of type 0 an amount for the whole line. The
// defaults give a line without discount or modifiers.
BagProductData priced(double price, double quantity, double discount = 0, std::int64_t discountType = 1,
                      std::optional<std::vector<BagSubGroupDetailData>> modifiers = std::nullopt) {
    BagProductData l = line(1, 10, quantity, price);
    l.discount = discount;
    l.discountType = discountType;
    l.subGroupDetails = std::move(modifiers);
    return l;
}

// The price is before discounts, and net when tax is included; the discount joins line and invoice
// discounts. With tax included, price - discount + tax is not the total, because the discount
// comes off amounts that still contain tax.
struct Expected {
    double price;
    double discount;
    double tax;
    double total;
};

void expectTotals(const PriceDate &summary, const Expected &expected) {
    EXPECT_NEAR(summary.price, expected.price, 1e-9);
    EXPECT_NEAR(summary.total_discount, expected.discount, 1e-9);
    EXPECT_NEAR(summary.total_tax, expected.tax, 1e-9);
    EXPECT_NEAR(summary.total_price, expected.total, 1e-9);
}

TEST(CartTotalsTest, workedExamplesWithTaxIncludedAndAdded) {
    // 115 x 2 with 10 % off the line and 20 off the invoice, tax 15 %.
    const std::vector<BagProductData> lines{priced(115, 2, 10, 1)};
    // 115 x 2 is 230; 10 percent off leaves 207 and 20 more leaves 187, the total. The tax in it
    // is 187 x 15 / 115 = 24.39, and the price is 230 x 100 / 115 = 200.
    const PriceDate included = CartTotals::compute(lines, {15, true}, {20, 0}, {});
    expectTotals(included, {200, 43, 24.391304347826086, 187});
    // This comparison is exact, so it also fixes the order of the operations: the same formula
    // computed in another order may differ in the last bits.
    EXPECT_EQ(included.total_tax, 187.0 * 100 / 115 * 15 / 100) << "the tax is not rounded";
    ASSERT_EQ(included.stocks.size(), 1u);
    EXPECT_EQ(included.stocks[0].id, 1);

    // With tax added the 187 is the base instead: 15 percent of it is 28.05, which makes 215.05,
    // and the price stays at 230.
    expectTotals(CartTotals::compute(lines, {15, false}, {20, 0}, {}), {230, 43, 28.05, 215.05});
}

TEST(CartTotalsTest, discountsModifiersAndTaxRules) {
    const auto cheese = [](double quantity) {
        return std::vector<BagSubGroupDetailData>{modifier(5, 50, 2.0, quantity)};
    };
    // Entries are keyed by variation id. The listed 3.0 differs from the modifier's own 2.0, so
    // the result tells which was used: 10 x 3 plus 6 modifiers is 48 with the list and 42 without.
    CartTotals::ModifierEntries listed;
    PriceGroupDetail entry;
    entry.variationId = 50;
    entry.price = 3.0;
    listed.emplace(50, entry);
    struct Case {
        const char *name;
        std::vector<BagProductData> lines;
        CartTax tax;
        // The optional third value is what the lines of the original sale came to. It scales an
        // amount discount by the share refunded: 100 of 300 takes 10 of the 30 off. With tax added
        // the line counts as 115 of 345, again a third.
        CartInvoiceDiscount invoice;
        CartTotals::ModifierEntries entries;
        Expected expected;
    };
    // The total stops at 0 even where the reported discount is larger than the sale: 150 percent
    // of 100 is shown as 150 and leaves nothing to pay, not -50.
    const std::vector<Case> cases{
        {"a fixed line discount counts once, not per unit", {priced(10, 3, 5, 0)}, {0, false}, {}, {}, {30, 5, 0, 25}},
        {"a fixed line discount above its line takes the line and no more",
         {priced(10, 1, 25, 0), priced(10, 1)},
         {0, false},
         {},
         {},
         {20, 10, 0, 10}},
        {"a refund's line keeps the discount its sale took, even above the line",
         {[] {
              BagProductData refunded = priced(10, 1, 25, 0);
              // These two fields make it a line that was sold before, so its discount of 25 is not
              // cut to the line's 10. The two lines come to 20, and 20 less 25 ends at 0.
              refunded.soldDiscount = 25;
              refunded.soldQuantity = 1;
              return refunded;
          }(),
          priced(10, 1)},
         {0, false},
         {},
         {},
         {20, 25, 0, 0}},
        {"a modifier of 2 per unit on 3 units is charged 6 times",
         {priced(10, 3, 0, 1, cheese(2))},
         {0, false},
         {},
         {},
         {42, 0, 0, 42}},
        {"under a price list the modifier takes its variation's entry",
         {priced(10, 3, 0, 1, cheese(2))},
         {0, false},
         {},
         listed,
         {48, 0, 0, 48}},
        {"a modifier's price includes tax like the line's",
         {priced(11.5, 1, 0, 1, cheese(1))},
         {15, true},
         {},
         listed,
         {12.6086956521739, 0, 1.891304347826087, 14.5}},
        {"a percent invoice discount above 100 is not capped",
         {priced(100, 1)},
         {15, false},
         {150, 1},
         {},
         {100, 150, 0, 0}},
        // 10 % of the 207 the line comes to after its own 10 %: 20.70, with tax included or added alike.
        {"a percentage takes its share of the sale after the line discounts",
         {priced(115, 2, 10, 1)},
         {15, true},
         {10, 1},
         {},
         {200, 43.7, 24.3, 186.3}},
        {"with tax added it is the same share of the amount to pay",
         {priced(115, 2, 10, 1)},
         {15, false},
         {10, 1},
         {},
         {230, 43.7, 27.945, 214.245}},
        {"a percentage is taken as it prints: 0.325 off is 0.33",
         {priced(3.25, 1, 10, 1)},
         {0, false},
         {},
         {},
         {3.25, 0.33, 0, 2.92}},
        {"a percent invoice discount too", {priced(3.25, 1)}, {0, false}, {10, 1}, {}, {3.25, 0.33, 0, 2.92}},
        // 1.235 kg at 7.99 is 9.86765; the line prints 9.87.
        {"a weighed line counts as it prints",
         {priced(7.99, 1.235)},
         {15, true},
         {},
         {},
         {8.582608695652174, 0, 1.2873913043478262, 9.87}},
        {"an amount invoice discount is cut to the base",
         {priced(100, 1)},
         {15, true},
         {500, 0},
         {},
         {86.9565217391304, 100, 0, 0}},
        {"without tax both modes agree", {priced(40, 2, 10, 1)}, {0, true}, {5, 0}, {}, {80, 13, 0, 67}},
        {"", {priced(40, 2, 10, 1)}, {0, false}, {5, 0}, {}, {80, 13, 0, 67}},
        {"an empty cart", {}, {15, true}, {20, 0}, {}, {0, 0, 0, 0}},
        // A refund of lines that came to 300 before 30 off the sale.
        {"a refund of a third of the sale takes a third of its amount off",
         {priced(100, 1)},
         {15, true},
         {30, 0, 300},
         {},
         {86.9565217391304, 10, 11.739130434782609, 90}},
        {"a refund of all that was sold takes the whole amount off",
         {priced(100, 3)},
         {15, true},
         {30, 0, 300},
         {},
         {260.8695652173913, 30, 35.21739130434783, 270}},
        {"with tax added the share is of the amounts with tax",
         {priced(100, 1)},
         {15, false},
         {30, 0, 345},
         {},
         {100, 10, 13.5, 103.5}},
        {"a percentage takes no share",
         {priced(100, 1)},
         {15, true},
         {20, 1, 300},
         {},
         {86.9565217391304, 20, 10.434782608695652, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PriceDate summary = CartTotals::compute(c.lines, c.tax, c.invoice, c.entries);
        EXPECT_NEAR(summary.price, c.expected.price, 1e-9);
        EXPECT_NEAR(summary.total_discount, c.expected.discount, 1e-9);
        EXPECT_NEAR(summary.total_tax, c.expected.tax, 1e-9);
        EXPECT_NEAR(summary.total_price, c.expected.total, 1e-9);
        // There is one stock entry for each cart line, even when two lines carry the same ids;
        // modifiers add none.
        EXPECT_EQ(summary.stocks.size(), c.lines.size());
    }
}

TEST(CartTotalsTest, taxComesFromTheSettings) {
    Setting setting;
    EXPECT_EQ(CartTax::of(std::nullopt).included, false) << "without settings tax is added";
    // Settings without a tax count as 0 percent, the same as a tax whose percent is missing.
    EXPECT_EQ(CartTax::of(setting).percent, 0);
    setting.taxIncluded = 1;
    setting.tax = Tax{1, QStringLiteral("VAT"), std::nullopt};
    EXPECT_EQ(CartTax::of(setting).percent, 0) << "a tax without a percent";
    setting.tax->percent = 15;
    EXPECT_EQ(CartTax::of(setting).percent, 15);
    EXPECT_TRUE(CartTax::of(setting).included);
}

class CartModifierPricesTest : public SaleTest {};

TEST_F(CartModifierPricesTest, modifierPricesComeFromTheFirstEnabledEntryOfTheList) {
    // The third value switches an entry off. Variation 50 is left with 4.0 and 6.0, and the first
    // of them has to win; variation 60 is listed but has no price.
    storePriceList(3, {{50, 9.0, 1}, {50, 4.0}, {50, 6.0}, {60, std::nullopt}});
    // The four modifiers cover each way to a price: a listed one, a listed one without a price, a
    // variation the list lacks, and no variation at all.
    const std::vector<BagProductData> lines{priced(
        10, 1, 0, 1,
        std::vector<BagSubGroupDetailData>{modifier(1, 50, 2.0, 1), modifier(2, 60, 2.5, 1),
                                           modifier(3, 70, std::nullopt, 1), modifier(4, std::nullopt, 1.5, 1)})};
    // The lines' modifiers are looked up in one call; the prices below are then picked from the
    // result without another read.
    const auto entries = valueOf(CartTotals::modifierEntries(3, lines));
    const auto &choices = *lines[0].subGroupDetails;
    EXPECT_EQ(CartTotals::modifierUnitPrice(choices[0].detail, entries), 4.0) << "disabled entries are skipped";
    EXPECT_EQ(CartTotals::modifierUnitPrice(choices[1].detail, entries), 2.5) << "an entry without a price";
    EXPECT_EQ(CartTotals::modifierUnitPrice(choices[2].detail, entries), 0.0) << "no entry and no own price";
    EXPECT_EQ(CartTotals::modifierUnitPrice(choices[3].detail, entries), 1.5) << "no variation";
    EXPECT_TRUE(valueOf(CartTotals::modifierEntries(std::nullopt, lines)).empty()) << "no list, no read";
    // The one-by-one lookup follows the same rule.
    EXPECT_EQ(valueOf(AppHelpers::getSubGroupDetailPrice(3, choices[0])), 4.0);
}

} // namespace

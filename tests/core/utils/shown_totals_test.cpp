#include "core/utils/shown_totals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tallyra;

namespace {

TEST(ShownTotals, theRowsAddUpToTheShownTotalAndTheDiscountTakesTheLeftover) {
    struct Row {
        const char *name;
        ShownTotals::Amounts amounts;
        ShownTotals expected;
    };
    const std::vector<Row> rows = {
        {"tax added, nothing off", {40, 0, 6, 46, false}, {40, 6, 0, 46}},
        // 24.86765 and 3.3551475 both round up: the discount of 2.50 shows 2.51, so 24.87 + 3.36 - 2.51 = 25.72.
        {"tax added, weighed line and 2.50 off",
         {24.86765, 2.5, 3.3551475, 25.7227975, false},
         {24.87, 3.36, 2.51, 25.72}},
        // The same figures with the tax included: 24.87 - 2.50 = 22.37; the tax is not added.
        {"tax included, weighed line and 2.50 off",
         {24.86765, 2.5, 2.91752, 22.36765, true},
         {24.87, 2.92, 2.5, 22.37, true}},
        // 10 % of 3.25 takes 0.325 off: the total carries the half unit, the discount shows what is left.
        {"tax included, half a unit off", {18.25, 0.325, 2.338043, 17.925, true}, {18.25, 2.34, 0.32, 17.93, true}},
        // Without discounts the subtotal is the total less the added tax: 10.0045 alone would show 10.00.
        {"tax added, nothing off, rounding apart", {10.0045, 0, 1.500675, 11.505175, false}, {10.01, 1.5, 0, 11.51}},
    };
    const AmountFormat format{2, {}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ShownTotals shown = ShownTotals::of(row.amounts, format);
        EXPECT_DOUBLE_EQ(shown.subtotal, row.expected.subtotal);
        EXPECT_DOUBLE_EQ(shown.tax, row.expected.tax);
        EXPECT_DOUBLE_EQ(shown.discount, row.expected.discount);
        EXPECT_DOUBLE_EQ(shown.total, row.expected.total);
        EXPECT_EQ(shown.taxIncluded, row.amounts.taxIncluded);
    }
}

} // namespace

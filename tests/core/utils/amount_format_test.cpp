#include "core/utils/amount_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using namespace tallyra;

namespace {

TEST(AmountFormat, currencyTable) {
    struct Row {
        std::optional<double> amount;
        std::optional<int> amountDigit;
        std::optional<int> force;
        const char *expected;
    };
    const std::vector<Row> rows = {
        {1234.5, 2, {}, "SAR 1,234.50"},
        {1234, 2, {}, "SAR 1,234"},
        {1234.00004, 2, {}, "SAR 1,234"}, // within 0.0001 of a whole amount
        {1234.5, 2, 0, "SAR 1,235"},      // forced to none: the half goes away from zero
        {-1234.5, 2, 0, "-SAR 1,235"},
        {1234, 2, 2, "SAR 1,234.00"}, // forcing shows decimals of a whole amount
        {0.5, 3, {}, "SAR 0.500"},
        {0.125, 2, {}, "SAR 0.13"}, // an exact tie
        {-0.125, 2, {}, "-SAR 0.13"},
        {2.675, 2, {}, "SAR 2.68"}, // its decimal value rounds, not the binary 2.67499999...
        {9.99996, 2, {}, "SAR 10"}, // just under a whole amount counts as whole
        {-9.99996, 2, {}, "-SAR 10"},
        {9.9998, 2, {}, "SAR 10.00"},     // not whole, yet it rounds up to the next unit
        {999.999, 2, {}, "SAR 1,000.00"}, // the carry adds a digit group
        {-0.00004, 2, {}, "SAR 0"},       // noise below zero shows no sign
        {-0.001, 2, {}, "SAR 0.00"},
        {-1000000, 2, {}, "-SAR 1,000,000"},
        {1234567.891, 4, {}, "SAR 1,234,567.8910"},
        {0.25, 0, {}, "SAR 0.3"},        // 0 digits configured is raised to 1
        {0.123456, 7, {}, "SAR 0.1235"}, // 7 is limited to 4
        {0.5, {}, {}, "SAR 0.50"},       // no value configured: 2
        {std::nullopt, 2, {}, "SAR 0"},  // a missing amount counts as 0
    };
    for (const Row &row : rows) {
        const AmountFormat format{row.amountDigit, QStringLiteral("SAR")};
        EXPECT_EQ(format.currency(row.amount, row.force), QString::fromUtf8(row.expected))
            << "amount " << row.amount.value_or(-999) << " digits " << row.amountDigit.value_or(-1);
    }
}

TEST(AmountFormat, currencyWithoutSymbolAndNumberTables) {
    const AmountFormat twoDigits{2, QStringLiteral("SAR")};
    EXPECT_EQ(twoDigits.currencyWithoutSymbol(1234.5), QStringLiteral(" 1,234.50"));
    EXPECT_EQ(twoDigits.currencyWithoutSymbol(-3.25), QStringLiteral("- 3.25"));
    EXPECT_EQ(twoDigits.currencyWithoutSymbol(7), QStringLiteral(" 7"));

    struct Row {
        std::optional<double> value;
        std::optional<int> amountDigit;
        std::optional<int> decimals;
        const char *expected;
    };
    const std::vector<Row> rows = {
        {0.5, 3, {}, "0.500"},  {7.0, 3, {}, "7"},     {12345.678, 2, {}, "12345.68"}, {-2.5, 2, {}, "-2.50"},
        {2.5, 2, 0, "3"},       {-2.5, 2, 0, "-3"},    {7.00004, 2, {}, "7"},          {-6.99996, 2, {}, "-7"},
        {-0.00004, 2, {}, "0"}, {1.005, 2, 2, "1.01"}, {1.5, 2, 3, "1.500"},           {std::nullopt, 2, {}, "0"},
    };
    for (const Row &row : rows) {
        const AmountFormat format{row.amountDigit, QStringLiteral("SAR")};
        EXPECT_EQ(format.number(row.value, row.decimals), QString::fromUtf8(row.expected))
            << "value " << row.value.value_or(-999);
    }
}

TEST(AmountFormat, shownIsTheAmountAsItsTextShowsIt) {
    const AmountFormat format{2, QStringLiteral("SAR")};
    const std::vector<std::pair<std::optional<double>, double>> rows = {
        {4.2391304347826075, 4.24}, {27.075, 27.08}, {-1.005, -1.01}, {9.99996, 10}, {-0.001, 0}, {std::nullopt, 0},
    };
    for (const auto &[amount, shown] : rows) {
        EXPECT_EQ(format.shown(amount), shown) << amount.value_or(-999);
        if (shown != 0) { // -0.001 shows "0.00", its shown 0 shows "0"
            EXPECT_EQ(format.currency(format.shown(amount)), format.currency(amount));
        }
    }
    EXPECT_FALSE(std::signbit(format.shown(-0.001))) << "no negative zero";
}

} // namespace

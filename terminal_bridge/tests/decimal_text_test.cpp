#include "decimal_text.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tallyra::bridge;

namespace {

TEST(DecimalText, printsEveryInt32) {
    EXPECT_EQ(DecimalText(0).text(), "0");
    EXPECT_EQ(DecimalText(7).text(), "7");
    EXPECT_EQ(DecimalText(10).text(), "10");
    EXPECT_EQ(DecimalText(-1).text(), "-1");
    EXPECT_EQ(DecimalText(-1026).text(), "-1026");
    EXPECT_EQ(DecimalText(INT32_MAX).text(), "2147483647");
    EXPECT_EQ(DecimalText(INT32_MIN).text(), "-2147483648");
}

TEST(DecimalText, onlyTheTenDigitsAreDigits) {
    EXPECT_TRUE(isDigit('0'));
    EXPECT_TRUE(isDigit('9'));
    EXPECT_FALSE(isDigit('/'));
    EXPECT_FALSE(isDigit(':'));
    EXPECT_FALSE(isDigit('\0'));
    // A high byte is no digit, whether it comes as a char or as a byte.
    EXPECT_FALSE(isDigit(static_cast<char>(0xB0)));
    EXPECT_FALSE(isDigit(static_cast<std::uint8_t>(0xB0)));
}

} // namespace

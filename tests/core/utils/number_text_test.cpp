/*
 * Checks how numbers become text and back: shortest real text, integer text, strict integer
 * parsing, and two ways of rounding to fixed decimals. fixedText rounds the exact binary value,
 * decimalFixedText the shortest decimal text, so the same input can give different results. Both
 * send ties away from zero. Tables of cases drive the parameterised tests, and NaN and infinity
 * must raise NumberTextError.
 */
#include "core/utils/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

using namespace tallyra;

namespace {

// Stable test names: the case's position in its table.
constexpr auto byIndex = [](const auto &info) { return "case" + std::to_string(info.index); };

struct RealTextCase {
    double value;
    const char *text;
};

class RealTextTest : public ::testing::TestWithParam<RealTextCase> {};

TEST_P(RealTextTest, writesShortestRoundTripWithoutExponent) {
    const auto &c = GetParam();
    EXPECT_EQ(realText(c.value), c.text);
    // Exact equality is intended: the text must carry enough digits to restore the very same
    // double.
    EXPECT_EQ(std::stod(realText(c.value)), c.value);
}

// Whole values keep ".0", 0.1 + 0.2 needs 17 significant digits to round-trip, and very large or
// small values are written out instead of using an exponent.
INSTANTIATE_TEST_SUITE_P(Values, RealTextTest,
                         ::testing::Values(RealTextCase{15, "15.0"}, RealTextCase{12.5, "12.5"},
                                           RealTextCase{0.1, "0.1"}, RealTextCase{0.1 + 0.2, "0.30000000000000004"},
                                           RealTextCase{-3, "-3.0"}, RealTextCase{0, "0.0"},
                                           RealTextCase{1e21, "1000000000000000000000.0"},
                                           RealTextCase{1.5e-7, "0.00000015"}, RealTextCase{115, "115.0"}),
                         byIndex);

TEST(NumberText, nanAndInfinityAreReportedClearly) {
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(realText(bad), NumberTextError);
        EXPECT_THROW(roundTo9(bad), NumberTextError);
        EXPECT_THROW(fixedText(bad, 2), NumberTextError);
    }
    try {
        // The loop above already requires the exception, so this part looks at its wording alone.
        realText(std::nan(""));
    } catch (const NumberTextError &e) {
        EXPECT_NE(std::string(e.what()).find("NaN"), std::string::npos);
    }
}

TEST(NumberText, integersAreDigits) {
    EXPECT_EQ(intText(0), "0");
    EXPECT_EQ(intText(-42), "-42");
    // This is 2^53 + 1, which a double cannot hold; passing through one would give ...992.
    EXPECT_EQ(intText(9007199254740993LL), "9007199254740993");
}

TEST(NumberText, exactIntegerTextTakesOnlySignAndDigits) {
    // Taken from numeric_limits because the lowest value cannot be written as a negated literal:
    // its digits alone exceed the 64-bit range.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // One step past either limit gives no value instead of wrapping or stopping at the limit.
    // Leading zeros and one sign are accepted, while spaces, line ends, separators, fractions and
    // exponents are not, even where the number would be whole, as in "1e3".
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"5", 5},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", highest},
        {"-9223372036854775808", lowest},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"5\n", std::nullopt},
        {"\r5", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(exactIntegerText(text), expected);
    }
}

// Shared by the two rounding suites below, which expect different texts for some of the same
// values.
struct FixedCase {
    double value;
    int decimals;
    const char *text;
};

class FixedTextTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedTextTest, roundsTiesAwayFromZero) {
    const auto &c = GetParam();
    EXPECT_EQ(fixedText(c.value, c.decimals), c.text);
}

// 0.125 is exact in binary, so it is a true tie and becomes 0.13. 1.005 is stored slightly below
// its decimal value, so it is no tie and becomes 1.00.
INSTANTIATE_TEST_SUITE_P(Values, FixedTextTest,
                         ::testing::Values(FixedCase{2.5, 0, "3"}, FixedCase{-2.5, 0, "-3"}, FixedCase{0.5, 0, "1"},
                                           FixedCase{1234.5, 0, "1235"}, FixedCase{0.125, 2, "0.13"},
                                           FixedCase{-0.125, 2, "-0.13"}, FixedCase{9.995, 2, "9.99"}, // 9.9949999...
                                           FixedCase{99.5, 0, "100"}, FixedCase{0.0009765625, 9, "0.000976563"},
                                           FixedCase{1.005, 2, "1.00"}, FixedCase{12.345678, 3, "12.346"},
                                           FixedCase{3, 2, "3.00"}),
                         byIndex);

// A class of its own keeps the tables apart: a second test on FixedTextTest would also run with
// that suite's values, where 1.005 is expected to give 1.00.
class DecimalFixedTextTest : public ::testing::TestWithParam<FixedCase> {};

// The shortest decimal text is what rounds: 1.005 is 1.00499999… in binary and still reads 1.01.
TEST_P(DecimalFixedTextTest, roundsTheDecimalValueTiesAwayFromZero) {
    const auto &c = GetParam();
    EXPECT_EQ(decimalFixedText(c.value, c.decimals), c.text);
}

// Rounding happens once: 1.0049 gives 1.00 and does not climb through 1.005 to 1.01. 1.5e-7 is
// 0.00000015 in decimal, a tie at the seventh place, so it becomes 0.0000002. A negative value
// that rounds to zero keeps its sign, as in "-0.00".
INSTANTIATE_TEST_SUITE_P(Values, DecimalFixedTextTest,
                         ::testing::Values(FixedCase{1.005, 2, "1.01"}, FixedCase{-1.005, 2, "-1.01"},
                                           FixedCase{27.075, 2, "27.08"}, FixedCase{32.075, 2, "32.08"},
                                           FixedCase{9.995, 2, "10.00"}, FixedCase{-9.995, 2, "-10.00"},
                                           FixedCase{1.0049, 2, "1.00"}, FixedCase{2.5, 0, "3"},
                                           FixedCase{-2.5, 0, "-3"}, FixedCase{99.5, 0, "100"}, FixedCase{0.4, 0, "0"},
                                           FixedCase{15, 2, "15.00"}, FixedCase{0.1 + 0.2, 2, "0.30"},
                                           FixedCase{1.5e-7, 7, "0.0000002"},
                                           FixedCase{1e21, 1, "1000000000000000000000.0"},
                                           FixedCase{-0.001, 2, "-0.00"}, FixedCase{12.345678, 3, "12.346"}),
                         byIndex);

TEST(NumberText, decimalFixedTextRefusesWhatHasNoText) {
    EXPECT_THROW(decimalFixedText(std::nan(""), 2), NumberTextError);
    EXPECT_THROW(decimalFixedText(std::numeric_limits<double>::infinity(), 2), NumberTextError);
    // The value is fine here; the count of 21 decimals is what gets refused.
    EXPECT_THROW(decimalFixedText(1, 21), NumberTextError);
}

TEST(NumberText, roundTo9CleansFloatingNoise) {
    // Compared exactly: the result must be the same double as the literal 0.3, not merely close to
    // it.
    EXPECT_EQ(roundTo9(0.1 + 0.2), 0.3);
    EXPECT_EQ(roundTo9(1.0000000004), 1.0);
    // A tie at the ninth decimal, again away from zero: 0.0009765625 becomes 0.000976563 with the
    // sign kept.
    EXPECT_EQ(roundTo9(-0.0009765625), -0.000976563);
    EXPECT_EQ(roundTo9(123456.123456789), 123456.123456789);
}

} // namespace

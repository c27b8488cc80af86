/*
 * Checks the exact text of the result line, including its line feed.
 */
#include "result_line.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tallyra::bridge;

namespace {

TEST(ResultLine, printsTheThreeValuesAndALineFeed) {
    EXPECT_EQ(ResultLine(0, 0, 0).text(), "RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(ResultLine(0, 51, 51).text(), "RESULT open=0 echo=51 amount=51\n");
    EXPECT_EQ(ResultLine(-1, 2, -1).text(), "RESULT open=-1 echo=2 amount=-1\n");
    EXPECT_EQ(ResultLine(0, -1026, -1026).text(), "RESULT open=0 echo=-1026 amount=-1026\n");
}

// INT32_MIN has no positive counterpart in 32 bits, so its digits cannot come from plain negation.
// The line here is 59 characters long with its line feed.
TEST(ResultLine, extremeValuesFit) {
    const ResultLine line(INT32_MIN, INT32_MIN, INT32_MAX);
    EXPECT_EQ(line.text(), "RESULT open=-2147483648 echo=-2147483648 amount=2147483647\n");
    EXPECT_LE(line.size(), ResultLine::maxText + 1);
}

} // namespace

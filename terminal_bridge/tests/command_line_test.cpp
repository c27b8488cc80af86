/*
 * Checks how parse_command_line turns program arguments into a mode, a port and the digits of
 * amount and reference. Each row of the table is one command line with its expected reading, run
 * through parse and compared field by field. Mode 1 is a sale, 0 a test and -1 a rejected line.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tallyra::bridge;

namespace {

// The pointers borrow the strings of `arguments`, which the test's parameter keeps alive. The
// pointer array itself is gone on return, so the returned command must not refer to it.
ParsedCommand parse(const std::vector<std::string> &arguments) {
    std::vector<const char *> items;
    for (const std::string &argument : arguments) {
        items.push_back(argument.c_str());
    }
    return parse_command_line({items.data(), static_cast<int>(items.size())});
}

struct CommandCase {
    const char *name;
    std::vector<std::string> arguments;
    int mode;
    int port;
    const char *amount;
    const char *reference;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const CommandCase &c, std::ostream *os) {
    *os << c.name;
}

class CommandLineTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, readsVerbPortAmountAndReference) {
    const CommandCase &c = GetParam();
    const ParsedCommand command = parse(c.arguments);
    EXPECT_EQ(command.mode, c.mode);
    // A rejected line promises nothing about the other fields; the 0 and empty texts in those rows
    // only fill the struct.
    if (c.mode == -1) {
        return;
    }
    EXPECT_EQ(command.port, c.port);
    EXPECT_EQ(command.amountDigits(), c.amount);
    EXPECT_EQ(command.referenceDigits(), c.reference);
}

// A port that is 0, above 255 or has no leading digit reads as 0 and keeps its verb, so refusing
// it is left to the caller; too many digits in amount or reference, or a sale without an amount,
// reject the whole line. Blanks inside an argument separate items just as argument borders do:
// "sale\t3\t\t100\t42" gives port 3, amount 100, reference 42. A quote may border a verb, but in
// test" 2 it stands before the port, which then reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(CommandCase{"saleWithReference", {"sale", "3", "12345", "77"}, 1, 3, "12345", "77"},
                    CommandCase{"saleWithoutReference", {"sale", "3", "100"}, 1, 3, "100", ""},
                    CommandCase{"testIgnoresTheRest", {"test", "7", "5"}, 0, 7, "", ""},
                    CommandCase{"test", {"test", "7"}, 0, 7, "", ""},
                    CommandCase{"portZeroIsParsedAsZero", {"test", "0"}, 0, 0, "", ""},
                    CommandCase{"port256IsZero", {"sale", "256", "100"}, 1, 0, "100", ""},
                    CommandCase{"port255", {"sale", "255", "100"}, 1, 255, "100", ""},
                    CommandCase{"leadingZerosInPort", {"test", "007"}, 0, 7, "", ""},
                    CommandCase{"noPortDigit", {"test", "COM3"}, 0, 0, "", ""},
                    CommandCase{"twelveDigitAmount", {"sale", "1", "123456789012"}, 1, 1, "123456789012", ""},
                    CommandCase{"thirteenDigitAmount", {"sale", "1", "1234567890123"}, -1, 0, "", ""},
                    CommandCase{"noAmount", {"sale", "1"}, -1, 0, "", ""},
                    CommandCase{
                        "sixteenDigitReference", {"sale", "1", "5", "1234567890123456"}, 1, 1, "5", "1234567890123456"},
                    CommandCase{"seventeenDigitReference", {"sale", "1", "5", "12345678901234567"}, -1, 0, "", ""},
                    CommandCase{"amountStopsAtThePoint", {"sale", "3", "12.50"}, 1, 3, "12", ""},
                    CommandCase{"verbIsCaseSensitive", {"Sale", "3", "100"}, -1, 0, "", ""},
                    CommandCase{"verbMustEndAtABoundary", {"sales", "3", "100"}, -1, 0, "", ""},
                    CommandCase{"verbMustStartAWord", {"xsale", "3", "100"}, -1, 0, "", ""},
                    CommandCase{"laterVerbIsFound", {"--x", "test", "4"}, 0, 4, "", ""},
                    CommandCase{"verbAfterAQuote", {"\"sale", "2", "9"}, 1, 2, "9", ""},
                    CommandCase{"verbBeforeAQuote", {"test\"", "2"}, 0, 0, "", ""},
                    CommandCase{"tabsBetweenItems", {"sale\t3\t\t100\t42"}, 1, 3, "100", "42"},
                    CommandCase{"firstVerbWins", {"test", "2", "sale", "3", "100"}, 0, 2, "", ""},
                    CommandCase{"nothing", {}, -1, 0, "", ""},
                    CommandCase{"emptyArguments", {"", "", "test", "", "5"}, 0, 5, "", ""}),
    [](const testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

} // namespace

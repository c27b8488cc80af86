/*
 * Pins down the bytes exchanged with a terminal in both directions. On the way out, an amount and
 * a reference become padded digits inside a request of fixed size. On the way back,
 * check_reply_frame judges whether received bytes are a frame, are not one, or need more bytes,
 * and find_result_code searches a body for a numeric code. Each function is called directly on
 * bytes written as hex, so the tests share no state and need no order.
 */
#include "terminal_frames.h"

#include "fake_serial_port.h"

#include <gtest/gtest.h>

using namespace tallyra::bridge;
using namespace tallyra::bridge::test;

namespace {

// The expected strings below fix requestSize at 36 bytes: three leading bytes, a body of 32 and
// one check byte.
std::string requestHex(std::string_view amount, std::string_view reference) {
    std::uint8_t request[requestSize];
    build_terminal_request(amount, reference, request);
    return toHex(request, requestSize);
}

// Byte 20 is the body length, 32. The last byte is the XOR of everything between the leading 01
// and itself, so a changed digit changes it too: amount 1 ends in 5C, amount 12345 with reference
// 77 in 3B.
TEST(TerminalRequest, framesAreExactByteForByte) {
    EXPECT_EQ(requestHex("1", "0123456789"), "01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 01 DF 81 10 30 30 30 30 30 30 "
                                             "30 31 32 33 34 35 36 37 38 39 11 5C");
    EXPECT_EQ(requestHex("12345", "77"), "01 00 20 FF 01 00 DF 04 06 00 00 00 01 23 45 DF 81 10 30 30 30 30 30 30 30 "
                                         "30 30 30 30 30 30 30 37 37 11 3B");
    EXPECT_EQ(requestHex("100", ""), "01 00 20 FF 01 00 DF 04 06 00 00 00 00 01 00 DF 81 10 30 30 30 30 30 30 30 30 "
                                     "30 30 30 30 30 30 30 31 11 5C");
}

TEST(TerminalRequest, amountAndReferenceKeepTheirLastDigits) {
    std::uint8_t packed[6];
    pack_amount_bcd("123456789012", packed);
    EXPECT_EQ(toHex(packed, 6), "12 34 56 78 90 12");
    // Two digits share a byte, so six bytes hold twelve digits. Fourteen digits lose the leading
    // 99, and shorter input is filled with zeros on the left.
    pack_amount_bcd("99123456789012", packed);
    EXPECT_EQ(toHex(packed, 6), "12 34 56 78 90 12");
    pack_amount_bcd("", packed);
    EXPECT_EQ(toHex(packed, 6), "00 00 00 00 00 00");

    char reference[16];
    format_reference("981234567890123456", reference);
    // The 16 characters fill the array with no room for a terminator, so the length has to be
    // given. Of 18 digits the leading 98 is dropped.
    EXPECT_EQ(std::string_view(reference, 16), "1234567890123456");
    // An empty reference turns into 1, not into all zeros.
    format_reference("", reference);
    EXPECT_EQ(std::string_view(reference, 16), "0000000000000001");
}

struct FrameCase {
    const char *name;
    const char *hex;
    FrameCheck kind;
    // Counts the whole frame from start byte to check byte, without bytes that follow it; 0 unless
    // kind is frame.
    std::size_t length;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const FrameCase &c, std::ostream *os) {
    *os << c.name;
}

class ReplyFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(ReplyFrameTest, isJudgedAsFrameIncompleteOrNot) {
    const Bytes bytes = fromHex(GetParam().hex);
    const FrameCheckResult result = check_reply_frame(bytes.data(), bytes.size());
    EXPECT_EQ(result.kind, GetParam().kind);
    EXPECT_EQ(result.length, GetParam().length);
}

// In resultCode the check is 00^04^27^02^30^30 = 21, leaving out the start byte. The second byte
// may hold anything but still counts in the check: 7F^01^00 = 7E. The noStart and lengthZero cases
// carry a matching check, so only the start byte or the length can rule them out.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyFrameTest,
                         testing::Values(FrameCase{"resultCode", "01 00 04 27 02 30 30 21", FrameCheck::frame, 8},
                                         FrameCase{"trailingBytesIgnored", "01 00 02 45 42 05 FF", FrameCheck::frame,
                                                   6},
                                         FrameCase{"secondByteIsNotExamined", "01 7F 01 00 7E", FrameCheck::frame, 5},
                                         FrameCase{"badCheck", "01 00 04 27 02 30 30 22", FrameCheck::notFrame, 0},
                                         FrameCase{"noStart", "02 00 01 00 01", FrameCheck::notFrame, 0},
                                         FrameCase{"lengthZero", "01 00 00 00", FrameCheck::notFrame, 0},
                                         FrameCase{"length201", "01 00 C9 00", FrameCheck::notFrame, 0},
                                         FrameCase{"oneByte", "01", FrameCheck::incomplete, 0},
                                         FrameCase{"twoBytes", "01 00", FrameCheck::incomplete, 0},
                                         FrameCase{"threeBytes", "01 00 04", FrameCheck::incomplete, 0},
                                         // The length byte alone rules these out; no fourth byte is awaited.
                                         FrameCase{"threeBytesLengthZero", "01 15 00", FrameCheck::notFrame, 0},
                                         FrameCase{"threeBytesLength201", "01 00 C9", FrameCheck::notFrame, 0},
                                         FrameCase{"threeBytesNoStart", "15 00 02", FrameCheck::notFrame, 0},
                                         FrameCase{"shortBody", "01 00 04 27 02 30 30", FrameCheck::incomplete, 0}),
                         [](const testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

TEST(ReplyFrame, bodyOf200BytesIsAFrame) {
    // 200 is the longest body accepted, and four bytes around it make 204. Parentheses matter
    // here: braces would make a body of two bytes.
    Bytes body(200, 0x20);
    const Bytes bytes = frame(body);
    const FrameCheckResult result = check_reply_frame(bytes.data(), bytes.size());
    EXPECT_EQ(result.kind, FrameCheck::frame);
    EXPECT_EQ(result.length, 204u);
}

struct CodeCase {
    const char *name;
    const char *body;
    int code; // -1: none
};

void PrintTo(const CodeCase &c, std::ostream *os) {
    *os << c.name;
}

class ResultCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodeTest, isFoundInTheBody) {
    const Bytes body = fromHex(GetParam().body);
    const auto code = find_result_code(body.data(), body.size());
    // A code is read from plain digits and cannot be negative, which leaves -1 free to mean none.
    EXPECT_EQ(code.value_or(-1), GetParam().code);
}

// A field is 27, a count from 2 to 4, then that many ASCII digits. A candidate that fails does not
// end the search: in AA 27 27 02 35 31 the first 27 has an impossible count, and the next one
// gives 51.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCodeTest,
    testing::Values(CodeCase{"twoDigits", "27 02 30 35", 5}, CodeCase{"threeDigits", "27 03 31 30 30", 100},
                    CodeCase{"fourDigits", "27 04 39 39 39 39", 9999},
                    CodeCase{"afterOtherBytes", "AA 27 27 02 35 31", 51}, CodeCase{"countOne", "27 01 35 00", -1},
                    CodeCase{"countFive", "27 05 31 31 31 31 31", -1}, CodeCase{"runsPastBody", "27 03 31 31", -1},
                    CodeCase{"nonDigit", "27 02 31 41", -1},
                    CodeCase{"laterFieldAfterBadOne", "27 02 31 41 27 02 38 37", 87},
                    CodeCase{"tagAtEnd", "00 27 02", -1}),
    [](const testing::TestParamInfo<CodeCase> &info) { return std::string(info.param.name); });

} // namespace

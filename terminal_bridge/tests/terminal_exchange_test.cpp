/*
 * Checks how the exchange with the terminal sends its request, judges the reply bytes and decides
 * when to stop. The tables run whole exchanges on FakeSerialPort, whose chunks are timed from the
 * write; SteppedPort instead sets the exact end of each read, for the tests of the limit itself. A
 * deciding frame ends the reading early. Otherwise the reader keeps a pending status or the
 * undecided bytes and turns them into a result once the limit is reached or the buffer is full.
 */
#include "terminal_exchange.h"

#include "fake_serial_port.h"

#include <gtest/gtest.h>

using namespace tallyra::bridge;
using namespace tallyra::bridge::test;

namespace {

// Whether a deciding reply ended the run before the limit, or the limit had to pass first.
enum class Ends { atOnce, atLimit };

struct ExchangeCase {
    const char *name;
    bool sale;
    std::vector<FakeSerialPort::Chunk> replies;
    std::int32_t result;
    Ends ends;
};

void PrintTo(const ExchangeCase &c, std::ostream *os) {
    *os << c.name;
}

struct ExchangeRun {
    std::int32_t result;
    std::uint64_t elapsedMs;
};

// Port, clock and buffer are new for each row, so no bytes or time carry over. The last argument
// picks the rules for a sale or a test; the request digits play no part in how a reply is judged
// here.
ExchangeRun runExchange(const ExchangeCase &c) {
    FakeClock clock;
    FakeSerialPort port(clock);
    for (const auto &chunk : c.replies) {
        port.arrive(chunk.atMs, chunk.bytes);
    }
    ReceiveBuffer buffer;
    // The fake clock does not move before or during the write, so this is also the moment from
    // which the chunk times count.
    const std::uint64_t start = clock.now;
    const std::int32_t result =
        c.sale
            ? run_terminal_exchange(port, clock, buffer, "12345", "77", saleTimeLimitMs, true)
            : run_terminal_exchange(port, clock, buffer, testAmountDigits, testReferenceDigits, testTimeLimitMs, false);
    return {result, clock.now - start};
}

class TerminalExchangeTest : public testing::TestWithParam<ExchangeCase> {};

TEST_P(TerminalExchangeTest, judgesTheReplies) {
    const ExchangeCase &c = GetParam();
    const ExchangeRun run = runExchange(c);
    EXPECT_EQ(run.result, c.result);
    const std::uint64_t limit = c.sale ? saleTimeLimitMs : testTimeLimitMs;
    // A read that delivers a chunk ends 1 ms after it and a silent one takes 200 ms. A lone chunk
    // at 0 in a test of 8000 ms therefore ends at 1 + 40 * 200 = 8001 ms, a little past the limit.
    if (c.ends == Ends::atLimit) {
        EXPECT_GE(run.elapsedMs, limit);
        // The limit is noticed within one read of 200 ms.
        EXPECT_LT(run.elapsedMs, limit + 400);
    } else {
        EXPECT_LT(run.elapsedMs, limit);
    }
}

// Raw bytes without a frame around them.
Bytes bytes(std::initializer_list<std::uint8_t> list) {
    return Bytes(list);
}

// The third byte is the length, here 201, which is not accepted. The reader must step past this
// header byte by byte and find the approval behind it; if it took the length as valid it would
// wait for a body that never comes, and the run would last to the limit.
Bytes frameOfLength201() {
    Bytes all{0x01, 0x00, 0xC9};
    const Bytes approved = resultCodeFrame("00");
    all.insert(all.end(), approved.begin(), approved.end());
    return all;
}

const Bytes approvedFrame = resultCodeFrame("00");

// In a sale the codes 0, 1, 3, 7, 87 and 89 give 0 and other codes their own number. At the limit
// the latest pending status comes first: 0 gives noReply, another gives noDecision. Without one, a
// 15 that lies outside a valid frame gives 21, zeros alone give zeroReply and other leftovers
// noDecision. The check byte is the XOR of length and body: 04, 27, 02, 30, 30 give 21, so the
// frame ending in 22 does not count. In 01 15 00 the length is zero, so the 01 is skipped and the
// 15 is seen.
INSTANTIATE_TEST_SUITE_P(
    Sale, TerminalExchangeTest,
    testing::Values(
        ExchangeCase{"approved00", true, {{300, approvedFrame}}, 0, Ends::atOnce},
        ExchangeCase{"approvedExactFrame", true, {{0, fromHex("01 00 04 27 02 30 30 21")}}, 0, Ends::atOnce},
        ExchangeCase{"approved01", true, {{0, resultCodeFrame("01")}}, 0, Ends::atOnce},
        ExchangeCase{"approved03", true, {{0, resultCodeFrame("03")}}, 0, Ends::atOnce},
        ExchangeCase{"approved07", true, {{0, resultCodeFrame("07")}}, 0, Ends::atOnce},
        ExchangeCase{"approved87", true, {{0, resultCodeFrame("87")}}, 0, Ends::atOnce},
        ExchangeCase{"approved89", true, {{0, resultCodeFrame("089")}}, 0, Ends::atOnce},
        ExchangeCase{"declined05", true, {{0, resultCodeFrame("05")}}, 5, Ends::atOnce},
        ExchangeCase{"declined51", true, {{5000, resultCodeFrame("51")}}, 51, Ends::atOnce},
        ExchangeCase{"declined100", true, {{0, resultCodeFrame("100")}}, 100, Ends::atOnce},
        ExchangeCase{"codeInsideALongerBody", true, {{0, frame(fromHex("DF 01 02 27 02 35 31 00"))}}, 51, Ends::atOnce},
        ExchangeCase{"statusBEndsAtOnce", true, {{0, statusFrame('B')}}, 66, Ends::atOnce},
        ExchangeCase{"status99EndsAtOnce", true, {{0, statusFrame(0x99)}}, 153, Ends::atOnce},
        ExchangeCase{"statusQEndsAtOnce", true, {{0, statusFrame('q')}}, 'q', Ends::atOnce},
        ExchangeCase{"unknownStatusWaitsForTheLimit", true, {{0, statusFrame('x')}}, noDecision, Ends::atLimit},
        ExchangeCase{"busyAndWaitingStatusesAreIgnored",
                     true,
                     {{0, statusFrame('A')}, {100, statusFrame('9')}},
                     noDecision,
                     Ends::atLimit},
        ExchangeCase{"laterPendingStatusReplacesEarlier",
                     true,
                     {{0, statusFrame('x')}, {900, statusFrame(0)}},
                     noReply,
                     Ends::atLimit},
        ExchangeCase{"statusZeroAndSilenceIsNoReply", true, {{0, statusFrame(0)}}, noReply, Ends::atLimit},
        ExchangeCase{"statusZeroReplacedByLaterStatus",
                     true,
                     {{0, statusFrame(0)}, {10, statusFrame('x')}},
                     noDecision,
                     Ends::atLimit},
        ExchangeCase{"statusZeroThenApproved", true, {{0, statusFrame(0)}, {20000, approvedFrame}}, 0, Ends::atOnce},
        ExchangeCase{"pendingThenDecidingFrame", true, {{0, statusFrame('x')}, {3000, approvedFrame}}, 0, Ends::atOnce},
        ExchangeCase{"negativeAcknowledgementOnly", true, {{0, bytes({0x15})}}, 21, Ends::atLimit},
        ExchangeCase{"pendingStatusWinsOverNegativeAcknowledgement",
                     true,
                     {{0, bytes({0x15})}, {50, statusFrame('x')}},
                     noDecision,
                     Ends::atLimit},
        ExchangeCase{"silence", true, {}, noReply, Ends::atLimit},
        ExchangeCase{"zeroBytes", true, {{0, bytes({0x00, 0x00})}}, zeroReply, Ends::atLimit},
        ExchangeCase{"oneZeroByte", true, {{0, bytes({0x00})}}, zeroReply, Ends::atLimit},
        // Bytes that read as a number would pass for a refusal code; a sale they leave undecided is no refusal.
        ExchangeCase{"unreadableBytesDecideNothing", true, {{0, bytes({0x34, 0x12})}}, noDecision, Ends::atLimit},
        ExchangeCase{"unreadableSingleByteDecidesNothing", true, {{0, bytes({0x05})}}, noDecision, Ends::atLimit},
        ExchangeCase{"frameSplitAcrossReads",
                     true,
                     {{0, fromHex("01 00")}, {400, fromHex("04 27 02")}, {900, fromHex("30 30 21")}},
                     0,
                     Ends::atOnce},
        ExchangeCase{
            "garbageBeforeAFrame", true, {{0, fromHex("FF 30 02 00 7A 33 15")}, {10, approvedFrame}}, 0, Ends::atOnce},
        ExchangeCase{"truncatedFrameAndSilence", true, {{0, fromHex("01 00 04 27 02 30")}}, noDecision, Ends::atLimit},
        ExchangeCase{
            "badCheckByteIsSkipped", true, {{0, fromHex("01 00 04 27 02 30 30 22")}}, noDecision, Ends::atLimit},
        ExchangeCase{"lengthZeroIsSkippedByteByByte", true, {{0, fromHex("01 00 00 15")}}, 21, Ends::atLimit},
        ExchangeCase{"length201IsSkippedByteByByte", true, {{0, frameOfLength201()}}, 0, Ends::atOnce},
        ExchangeCase{"otherFramesHaveNoEffect", true, {{0, frame(fromHex("4B 30"))}}, noDecision, Ends::atLimit},
        ExchangeCase{"lengthZeroWithThreeBytesLeftIsSkipped", true, {{0, fromHex("01 15 00")}}, 21, Ends::atLimit},
        ExchangeCase{"statusZeroThenNegativeAcknowledgement",
                     true,
                     {{0, statusFrame(0)}, {50, bytes({0x15})}},
                     noReply,
                     Ends::atLimit},
        ExchangeCase{"negativeAcknowledgementThenStatusZero",
                     true,
                     {{0, bytes({0x15})}, {50, statusFrame(0)}},
                     noReply,
                     Ends::atLimit}),
    [](const testing::TestParamInfo<ExchangeCase> &info) { return std::string(info.param.name); });

// A test asks only whether the terminal answers, so even a refusal code such as 51 gives 0. A body
// of one or two bytes starting with something other than 'E' is pending with its first byte, 4B
// giving 75, unless that byte is zero, which answers. Undecided raw bytes are reported as a number
// with the low byte first: 34 12 is 0x1234, or 4660. Statuses that end a sale, such as 'B', merely
// stay pending here.
INSTANTIATE_TEST_SUITE_P(
    Test, TerminalExchangeTest,
    testing::Values(
        ExchangeCase{"busyStatusAnswers", false, {{0, statusFrame('A')}}, 0, Ends::atOnce},
        ExchangeCase{"statusZeroAnswers", false, {{0, statusFrame(0)}}, 0, Ends::atOnce},
        ExchangeCase{"statusDIsPending", false, {{0, statusFrame('D')}}, 68, Ends::atLimit},
        ExchangeCase{"saleEndingStatusIsPending", false, {{0, statusFrame('B')}}, 66, Ends::atLimit},
        ExchangeCase{"longerBodyAnswers", false, {{0, frame(fromHex("01 02 03"))}}, 0, Ends::atOnce},
        ExchangeCase{"resultCodeFrameAnswers", false, {{0, resultCodeFrame("51")}}, 0, Ends::atOnce},
        ExchangeCase{"oneByteBodyZeroAnswers", false, {{0, frame(fromHex("00"))}}, 0, Ends::atOnce},
        ExchangeCase{"oneByteBodyIsPending", false, {{0, frame(fromHex("4B"))}}, 'K', Ends::atLimit},
        ExchangeCase{"twoByteBodyNotStatusIsPending", false, {{0, frame(fromHex("4B 45"))}}, 'K', Ends::atLimit},
        ExchangeCase{"twoByteBodyZeroFirstAnswers", false, {{0, frame(fromHex("00 45"))}}, 0, Ends::atOnce},
        ExchangeCase{"negativeAcknowledgementOnly", false, {{0, bytes({0x15})}}, 21, Ends::atLimit},
        ExchangeCase{"silence", false, {}, noReply, Ends::atLimit},
        ExchangeCase{"rawBytes", false, {{7000, bytes({0x34, 0x12})}}, 4660, Ends::atLimit},
        ExchangeCase{"lengthZeroWithThreeBytesLeftIsSkipped", false, {{0, fromHex("01 15 00")}}, 21, Ends::atLimit},
        ExchangeCase{
            "lengthAbove200WithThreeBytesLeftIsSkipped", false, {{0, fromHex("01 15 C9")}}, 21, Ends::atLimit}),
    [](const testing::TestParamInfo<ExchangeCase> &info) { return std::string(info.param.name); });

TEST(TerminalExchange, writesTheRequestOnceAfterClearingAndPurging) {
    FakeClock clock;
    FakeSerialPort port(clock);
    port.arrive(0, resultCodeFrame("00"));
    ReceiveBuffer buffer;
    EXPECT_EQ(run_terminal_exchange(port, clock, buffer, testAmountDigits, testReferenceDigits, testTimeLimitMs, false),
              0);
    EXPECT_EQ(toHex(port.written), "01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 01 DF 81 10 30 30 30 30 30 30 30 31 32 "
                                   "33 34 35 36 37 38 39 11 5C");
    // Purging must come before the write: it drops a late answer to an earlier request, whereas
    // afterwards it could drop the reply to this one. The port is neither opened nor closed here;
    // that is the caller's part.
    EXPECT_EQ(port.calls, "clear;purge;write;clear;");
}

TEST(TerminalExchange, failedOrShortWriteReadsNothing) {
    for (const auto mode : {FakeSerialPort::WriteMode::fails, FakeSerialPort::WriteMode::short_}) {
        FakeClock clock;
        FakeSerialPort port(clock);
        port.writeMode = mode;
        // An approval lies ready, so a read in spite of the failed write would show in the result
        // as well as in the count.
        port.arrive(0, resultCodeFrame("00"));
        ReceiveBuffer buffer;
        EXPECT_EQ(run_terminal_exchange(port, clock, buffer, "100", "", saleTimeLimitMs, true), writeFailed);
        EXPECT_EQ(port.reads, 0);
    }
}

// A full buffer ends the exchange at once, and a negative acknowledgement no longer counts.
TEST(TerminalExchange, floodFillingTheBufferEndsWithoutWaiting) {
    struct Flood {
        Bytes first;
        std::int32_t result;
    };
    // A status 0 is no approval in a sale, also when the buffer fills behind it.
    for (const Flood &flood : {Flood{{}, noDecision}, Flood{statusFrame('x'), noDecision},
                               Flood{bytes({0x00, 0x00}), zeroReply}, Flood{statusFrame(0), noReply}}) {
        FakeClock clock;
        FakeSerialPort port(clock);
        port.arrive(0, flood.first);
        // Parentheses make this 1500 bytes of value 0x15; braces would mean a list of two. The two
        // floods have to fill the buffer before the approval at 300 ms is read, or that approval
        // would decide the sale with 0. If the capacity is raised beyond what they bring, they
        // must grow too.
        port.arrive(100, Bytes(1500, 0x15));
        port.arrive(200, Bytes(1500, 0x15));
        port.arrive(300, approvedFrame);
        ReceiveBuffer buffer;
        const std::uint64_t start = clock.now;
        EXPECT_EQ(run_terminal_exchange(port, clock, buffer, "100", "", saleTimeLimitMs, true), flood.result);
        EXPECT_EQ(buffer.count, ReceiveBuffer::capacity);
        EXPECT_LT(clock.now - start, 1000u);
    }
}

// Every read ends at an exact time after the start of the reading, so the limit's comparison can be pinned.
class SteppedPort final : public SerialPort {
public:
    // The time counts from the construction of the port, and the read ends exactly then, without
    // the extra millisecond of FakeSerialPort.
    struct Step {
        std::uint64_t endsAtMs;
        Bytes bytes;
    };

    // The start is taken from the clock here, so the clock must not move between building the port
    // and starting to read. It is held by reference and must outlive the port.
    SteppedPort(FakeClock &clock, std::vector<Step> steps)
        : m_clock(clock)
        , m_start(clock.now)
        , m_steps(std::move(steps)) {}

    int open(int) override { return 0; }
    void configure() override {}
    void clearErrors() override {}
    void purgeReceive() override {}
    int write(const std::uint8_t *, std::size_t size) override { return static_cast<int>(size); }
    std::size_t read(std::uint8_t *data, std::size_t capacity) override {
        ++reads;
        // Once the steps are used up each read is 200 ms of silence, so a reader that goes on
        // still reaches its limit.
        if (m_next == m_steps.size()) {
            m_clock.now += 200;
            return 0;
        }
        const Step &step = m_steps[m_next++];
        m_clock.now = m_start + step.endsAtMs;
        // One read uses up its step even if the capacity is smaller, and the rest is lost, so the
        // bytes of a step must fit the space left in the buffer.
        const std::size_t count = std::min(capacity, step.bytes.size());
        std::copy_n(step.bytes.begin(), count, data);
        return count;
    }
    void close() override {}

    int reads = 0;

private:
    FakeClock &m_clock;
    std::uint64_t m_start;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

// A pass whose time is at or beyond start + limit ends the reading without another read; a pass one millisecond
// earlier reads once more, and a deciding frame in that read still decides even though it ends past the limit.
TEST(TerminalExchange, limitIsReachedAtExactlyItsMilliseconds) {
    struct Verb {
        const char *name;
        bool sale;
        std::uint32_t limit;
        Bytes pending;
        std::int32_t pendingResult;
        Bytes deciding;
        std::int32_t decidedResult;
    };
    const Verb verbs[] = {{"sale", true, 70000, statusFrame('x'), noDecision, resultCodeFrame("51"), 51},
                          {"test", false, 8000, statusFrame('D'), 68, statusFrame('A'), 0}};
    for (const Verb &verb : verbs) {
        // Calls the reader directly, without a request, so that its time starts at the port's own
        // start. Each call gets an empty buffer.
        const auto read = [&](FakeClock &clock, SerialPort &port) {
            ReceiveBuffer buffer;
            return verb.sale ? read_sale_reply(port, clock, buffer, verb.limit)
                             : read_test_reply(port, clock, buffer, verb.limit);
        };
        for (const std::int64_t offset : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(verb.name) + " empty read ending at limit " + std::to_string(offset) + " ms");
            FakeClock clock;
            const std::uint64_t emptyReadEnds = static_cast<std::uint64_t>(verb.limit + offset);
            // For a sale at offset -1 the reads end at 10, 69999 and 70150 ms: 69999 is still
            // below 70000, so the third read takes place and its 51 decides. At offset 0 the
            // second read ends at 70000 and the pending status becomes the result after two reads.
            SteppedPort port(clock, {{10, verb.pending}, {emptyReadEnds, {}}, {verb.limit + 150, verb.deciding}});
            const std::int32_t result = read(clock, port);
            if (offset < 0) {
                EXPECT_EQ(result, verb.decidedResult);
                EXPECT_EQ(port.reads, 3);
            } else {
                EXPECT_EQ(result, verb.pendingResult);
                EXPECT_EQ(port.reads, 2);
            }
        }
        {
            SCOPED_TRACE(std::string(verb.name) + " deciding frame completed by the read that ends at the limit");
            FakeClock clock;
            const Bytes &frameBytes = verb.deciding;
            const Bytes head(frameBytes.begin(), frameBytes.begin() + 2);
            const Bytes tail(frameBytes.begin() + 2, frameBytes.end());
            // The bytes of a read are judged before the time is compared, so a frame completed
            // exactly at the limit still decides.
            SteppedPort port(clock, {{10, verb.pending}, {verb.limit - 1, head}, {verb.limit, tail}});
            EXPECT_EQ(read(clock, port), verb.decidedResult);
            EXPECT_EQ(port.reads, 3);
        }
        {
            SCOPED_TRACE(std::string(verb.name) + " frame half in by the limit");
            FakeClock clock;
            const Bytes head(verb.deciding.begin(), verb.deciding.begin() + 4);
            // Four bytes are no complete frame, and the limit forbids the read that would bring
            // the rest. The pending status gives the result, not the raw bytes of the half frame.
            SteppedPort port(clock, {{10, verb.pending},
                                     {verb.limit, head},
                                     {verb.limit + 1, Bytes(verb.deciding.begin() + 4, verb.deciding.end())}});
            EXPECT_EQ(read(clock, port), verb.pendingResult);
            EXPECT_EQ(port.reads, 2);
        }
    }
}

// Every status byte against the tables: a sale ends at once with the byte or is left undecided by it (ignored or
// pending, its outcome at the limit is not known); a test is answered by it or keeps it pending.
TEST(TerminalExchange, everyStatusByteFollowsItsTable) {
    // The literal is split because \x takes every hex digit that follows; joined, the b and c
    // would become part of the escape.
    const std::string_view endsSale("RBUHpefuw\x99"
                                    "bcVaq");
    const std::string_view busy("ACFMPXz");
    // The cast turns 0x99 into the same char as in the literal, whether char is signed or not. The
    // views leave out the terminating zero, so status 0 is in neither set and needs branches of
    // its own.
    const auto in = [](std::string_view set, int s) {
        return set.find(static_cast<char>(s)) != std::string_view::npos;
    };
    for (int s = 0; s < 256; ++s) {
        SCOPED_TRACE("status byte " + std::to_string(s));
        const Bytes reply = frame({'E', static_cast<std::uint8_t>(s)}, 0x05);
        for (const bool sale : {true, false}) {
            FakeClock clock;
            FakeSerialPort port(clock);
            port.arrive(0, reply);
            ReceiveBuffer buffer;
            const std::uint64_t start = clock.now;
            const std::uint32_t limit = sale ? saleTimeLimitMs : testTimeLimitMs;
            const std::int32_t result = run_terminal_exchange(port, clock, buffer, "100", "", limit, sale);
            const std::uint64_t elapsed = clock.now - start;

            std::int32_t expected = s; // pending: the outcome at the limit
            bool atOnce = false;
            // The status byte itself is the result: 'R' gives 82.
            if (sale && in(endsSale, s)) {
                atOnce = true;
            } else if (sale && s == 0) {
                expected = noReply; // a pending 0 is no approval
            } else if (sale) {
                expected = noDecision; // pending, or ignored and the frame's bytes read raw: undecided either way
            } else if (!sale && (in(busy, s) || s == 0)) {
                expected = 0;
                atOnce = true;
            }
            EXPECT_EQ(result, expected) << (sale ? "sale" : "test");
            if (atOnce) {
                EXPECT_LT(elapsed, 1000u) << (sale ? "sale" : "test");
            } else {
                EXPECT_GE(elapsed, limit) << (sale ? "sale" : "test");
            }
        }
    }
}

} // namespace

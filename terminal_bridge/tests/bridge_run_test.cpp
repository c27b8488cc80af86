/*
 * Drives run_bridge from an argument list to its outcome on a scripted port and a clock that moves
 * only as the port is read, so waiting for a limit costs no real time. runBridge sets up one run
 * and hands back what the port recorded; the tests compare the outcome, the calls and the bytes
 * written. After an exchange echo and amount hold the same result, while a failed open puts its
 * error in echo and -1 in the other two.
 */
#include "bridge_run.h"

#include "fake_serial_port.h"

#include <gtest/gtest.h>

using namespace tallyra::bridge;
using namespace tallyra::bridge::test;

namespace {

struct BridgeRunResult {
    BridgeOutcome outcome;
    std::string calls;
    int port;
    Bytes written;
};

// An empty chunk, as in {0, {}}, gives one read of 0 bytes and then silence up to the limit. A
// nonzero openError is what the port's open() returns.
BridgeRunResult runBridge(std::vector<const char *> arguments, FakeSerialPort::Chunk reply, int openError = 0) {
    FakeClock clock;
    FakeSerialPort port(clock);
    port.openError = openError;
    port.arrive(reply.atMs, reply.bytes);
    ReceiveBuffer buffer;
    const BridgeOutcome outcome =
        run_bridge({arguments.data(), static_cast<int>(arguments.size())}, port, clock, buffer);
    // The port dies with this call, so its records are returned as copies.
    return {outcome, port.calls, port.openedPort, port.written};
}

void expectOutcome(const BridgeOutcome &outcome, std::int32_t open, std::int32_t echo, std::int32_t amount,
                   int exitCode) {
    EXPECT_EQ(outcome.open, open);
    EXPECT_EQ(outcome.echo, echo);
    EXPECT_EQ(outcome.amount, amount);
    EXPECT_EQ(outcome.exitCode, exitCode);
}

TEST(BridgeRun, approvedSaleOpensConfiguresAndExchanges) {
    const BridgeRunResult run = runBridge({"sale", "3", "12345", "77"}, {0, resultCodeFrame("00")});
    expectOutcome(run.outcome, 0, 0, 0, 0);
    EXPECT_TRUE(run.outcome.portOpened);
    EXPECT_EQ(run.port, 3);
    // The first 15 characters are "open;" (5) and "configure;" (10); the exchange's own calls come
    // after them.
    EXPECT_EQ(run.calls.substr(0, 15), "open;configure;");
    EXPECT_EQ(toHex(run.written), "01 00 20 FF 01 00 DF 04 06 00 00 00 01 23 45 DF 81 10 30 30 30 30 30 30 30 30 30 "
                                  "30 30 30 30 30 37 37 11 3B");
}

TEST(BridgeRun, outcomesAndExitCodes) {
    expectOutcome(runBridge({"sale", "3", "100"}, {0, resultCodeFrame("51")}).outcome, 0, 51, 51, 1);
    expectOutcome(runBridge({"sale", "3", "100"}, {0, {}}).outcome, 0, -1026, -1026, 1);
    expectOutcome(runBridge({"test", "7", "5"}, {0, statusFrame('A')}).outcome, 0, 0, 0, 0);
    expectOutcome(runBridge({"sale", "3", "100"}, {0, {}}, 5).outcome, -1, 5, -1, 1);
}

TEST(BridgeRun, testRunsOnTheGivenPortWithTheFixedRequest) {
    const BridgeRunResult run = runBridge({"test", "7", "5"}, {0, statusFrame(0)});
    EXPECT_EQ(run.port, 7);
    EXPECT_EQ(toHex(run.written), "01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 01 DF 81 10 30 30 30 30 30 30 30 31 32 "
                                  "33 34 35 36 37 38 39 11 5C");
}

// The amount ends at the point, so 12.50 goes out as 12 in the last of six two-digit bytes. The
// .50 is not taken as a reference: without one the field holds fifteen '0' and a '1'.
TEST(BridgeRun, amountWithAPointSendsTwelveHundredthsAndReferenceOne) {
    const BridgeRunResult run = runBridge({"sale", "3", "12.50"}, {0, resultCodeFrame("00")});
    EXPECT_EQ(toHex(run.written), "01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 12 DF 81 10 30 30 30 30 30 30 30 30 30 "
                                  "30 30 30 30 30 30 31 11 4F");
}

TEST(BridgeRun, rejectedCommandLineNeverOpensThePort) {
    for (const std::vector<const char *> &arguments : {std::vector<const char *>{"sale", "0", "100"},
                                                       {"sale", "256", "100"},
                                                       {"Sale", "3", "100"},
                                                       {"sale", "3", "1234567890123"},
                                                       {"sale", "3", "1", "12345678901234567"},
                                                       {"test"}}) {
        // An approval lies ready, so a command that slipped through would end with 0 instead of
        // -1.
        const BridgeRunResult run = runBridge(arguments, {0, resultCodeFrame("00")});
        expectOutcome(run.outcome, -1, -1, -1, 1);
        EXPECT_FALSE(run.outcome.portOpened);
        EXPECT_EQ(run.calls, "");
    }
    // The largest values still accepted: port 255, 12 amount digits and 16 reference digits.
    expectOutcome(runBridge({"sale", "255", "123456789012", "1234567890123456"}, {0, resultCodeFrame("00")}).outcome, 0,
                  0, 0, 0);
}

} // namespace

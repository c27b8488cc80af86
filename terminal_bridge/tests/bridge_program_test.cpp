#include "bridge_process.h"
#include "pty_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tallyra::bridge::test;

namespace {

const Bytes saleRequest = fromHex("01 00 20 FF 01 00 DF 04 06 00 00 00 01 23 45 DF 81 10 30 30 30 30 30 30 30 30 30 "
                                  "30 30 30 30 30 37 37 11 3B");
const Bytes testRequest = fromHex("01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 01 DF 81 10 30 30 30 30 30 30 30 31 32 "
                                  "33 34 35 36 37 38 39 11 5C");

// The program runs in its own folder of COM port links, with a terminal on COM3.
class BridgeProgramTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvane_terminal_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_terminal.linkAs(m_folder + "/COM3");
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    BridgeProcess::Options options(std::vector<std::string> arguments) const {
        return {CORVANE_TERMINAL_PROGRAM, std::move(arguments), m_folder, {}, {}};
    }

    // Sends bytes and waits until the program has read them and waits for more: whatever is sent next reaches
    // the exchange apart from them.
    void sendAndWaitUntilRead(const BridgeProcess &program, const Bytes &bytes) {
        const std::uint64_t before = program.bytesRead();
        m_terminal.send(bytes);
        ASSERT_TRUE(program.waitUntilRead(before, bytes.size(), 10s)) << toHex(bytes);
        // Past the gap the port's read waits for each next byte (10 ms).
        ASSERT_TRUE(program.waitUntilPolling(10, 10s)) << toHex(bytes);
    }

    std::string m_folder;
    PtyTerminal m_terminal;
};

TEST_F(BridgeProgramTest, approvedSaleAnswersAfterSplitReply) {
    BridgeProcess program(options({"sale", "3", "12345", "77"}));
    EXPECT_EQ(toHex(m_terminal.receive(36, 10s)), toHex(saleRequest));
    // Garbage first, then the approval in pieces, each read before the next is sent, as a slow terminal sends it.
    sendAndWaitUntilRead(program, fromHex("FF 30 15"));
    sendAndWaitUntilRead(program, fromHex("01 00 04 27"));
    m_terminal.send(fromHex("02 30 30 21"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
}

// The device starts cooked, slow and with flow control; the program must make it a raw 38400 8N1 line. The request
// ends in 0A and holds 11 13 03, and the reply holds bytes a cooked line would translate, drop or act on.
TEST_F(BridgeProgramTest, portIsConfiguredRawWithoutFlowControl) {
    termios cooked = m_terminal.deviceSettings();
    cfmakeraw(&cooked);
    cooked.c_iflag |= ICRNL | IGNCR | INLCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK;
    cooked.c_oflag |= OPOST | ONLCR | OCRNL;
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN;
    cooked.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    cooked.c_cflag |= CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    m_terminal.setDeviceSettings(cooked);
    const termios before = m_terminal.deviceSettings();
    ASSERT_EQ(cfgetospeed(&before), static_cast<speed_t>(B9600));
    // A pseudo-terminal forces 8 bits without parity; the stop bits and the hardware flow control stay as set.
    ASSERT_EQ(before.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    BridgeProcess program(options({"sale", "3", "11130354", "12"}));
    EXPECT_EQ(toHex(m_terminal.receive(36, 10s)),
              "01 00 20 FF 01 00 DF 04 06 00 00 11 13 03 54 DF 81 10 30 30 30 30 30 30 30 30 30 30 30 30 30 30 31 32 "
              "11 0A");

    // The program holds the port now and has configured it before writing.
    const termios held = m_terminal.deviceSettings();
    EXPECT_EQ(cfgetispeed(&held), static_cast<speed_t>(B38400));
    EXPECT_EQ(cfgetospeed(&held), static_cast<speed_t>(B38400));
    EXPECT_EQ(held.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(held.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(held.c_cflag & CREAD, 0u);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(held.c_iflag & (ICRNL | IGNCR | INLCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK), 0u);
    EXPECT_EQ(held.c_oflag & OPOST, 0u);

    // Body: 0D 11 13 03 7F FF 0A 00, then the result code 51.
    m_terminal.send(fromHex("01 00 0C 0D 11 13 03 7F FF 0A 00 27 02 35 31 AB"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=51 amount=51\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(BridgeProgramTest, declinedSaleReportsTheCode) {
    BridgeProcess program(options({"sale", "3", "12345", "77"}));
    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    sendAndWaitUntilRead(program, fromHex("01 00 02 45 41 06")); // busy: ignored in a sale
    m_terminal.send(fromHex("01 00 04 27 02 35 31 25"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=51 amount=51\n");
    EXPECT_EQ(run.exitCode, 1);
}

// An answer that came while no request was out (the terminal's late answer to a request the register gave up on)
// waits on the port; a result names no request, so it is not read as the reply to the next one.
TEST_F(BridgeProgramTest, anAnswerWaitingOnThePortBeforeTheRequestIsNotTakenAsTheReply) {
    // The line as the program's last run left it: raw, so the early bytes wait in its queue as they came.
    termios raw = m_terminal.deviceSettings();
    cfmakeraw(&raw);
    m_terminal.setDeviceSettings(raw);
    m_terminal.send(fromHex("01 00 04 27 02 30 30 21"));
    BridgeProcess program(options({"sale", "3", "12345", "77"}));
    EXPECT_EQ(toHex(m_terminal.receive(36, 10s)), toHex(saleRequest));
    m_terminal.send(fromHex("01 00 04 27 02 35 31 25"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=51 amount=51\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(BridgeProgramTest, terminalTestSendsTheFixedRequest) {
    BridgeProcess program(options({"test", "3", "5"}));
    EXPECT_EQ(toHex(m_terminal.receive(36, 10s)), toHex(testRequest));
    m_terminal.send(fromHex("01 00 02 45 41 06"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(BridgeProgramTest, silentTerminalEndsTheTestAfterEightSeconds) {
    BridgeProcess program(options({"test", "3"}));
    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=-1026 amount=-1026\n");
    EXPECT_EQ(run.exitCode, 1);
    // The exact limit is proven on a fake clock; here only that the silence is waited out, and without spinning.
    EXPECT_GE(run.duration, 8s);
    EXPECT_LT(run.cpuTime, 3s);
}

// After a hang-up every read fails at once; the program must neither spin nor stop early, and keeps what came.
TEST_F(BridgeProgramTest, hangUpDuringTheTestEndsAtTheLimit) {
    BridgeProcess program(options({"test", "3"}));
    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    sendAndWaitUntilRead(program, fromHex("34 12"));
    m_terminal.hangUp();
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=4660 amount=4660\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_GE(run.duration, 8s);
    // A loop that retried failed reads at once would burn the whole 8 s.
    EXPECT_LT(run.cpuTime, 3s);
}

// A caller that stopped reading must not kill the program with SIGPIPE as it writes its result: it still hands
// the port back (leaving exclusive mode) and exits with the result's code.
TEST_F(BridgeProgramTest, aResultLineNobodyReadsStillEndsTheRunProperly) {
    BridgeProcess::Options runOptions = options({"sale", "3", "12345", "77"});
    runOptions.outputReaderGone = true;
    BridgeProcess program(runOptions);
    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    EXPECT_TRUE(m_terminal.exclusive());
    m_terminal.send(fromHex("01 00 04 27 02 30 30 21"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(m_terminal.exclusive());
}

TEST_F(BridgeProgramTest, missingDeviceReportsTheSystemError) {
    BridgeProcess program(options({"sale", "4", "100"}));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=-1 echo=" + std::to_string(ENOENT) + " amount=-1\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(BridgeProgramTest, portHeldByAnotherProgramIsBusy) {
    const int holder = ::open((m_folder + "/COM3").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    BridgeProcess program(options({"sale", "3", "100"}));
    const ProgramRun run = program.finish();
    ::close(holder);
    EXPECT_EQ(run.output, "RESULT open=-1 echo=" + std::to_string(EBUSY) + " amount=-1\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(BridgeProgramTest, rejectedCommandLineOpensNothing) {
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"Sale", "3", "100"}, {"sale", "0", "100"}, {"sale", "256", "100"}, {}}) {
        BridgeProcess program(options(arguments));
        const ProgramRun run = program.finish();
        EXPECT_EQ(run.output, "RESULT open=-1 echo=-1 amount=-1\n");
        EXPECT_EQ(run.exitCode, 1);
    }
}

// A program folder whose name holds a verb must not turn this sale on COM4 (absent) into a test on COM3.
TEST_F(BridgeProgramTest, programFolderNameCannotChangeTheCommand) {
    const std::string folder = m_folder + "/shop test 3";
    std::filesystem::create_directory(folder);
    BridgeProcess::Options runOptions = options({"sale", "4", "100"});
    runOptions.programPath = folder + "/corvane_terminal";
    BridgeProcess program(runOptions);
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=-1 echo=" + std::to_string(ENOENT) + " amount=-1\n");
}

// The program's own code allocates nothing: a build with malloc wrapped counts every allocation after main starts.
TEST_F(BridgeProgramTest, fullExchangeAllocatesNothing) {
    BridgeProcess::Options runOptions = options({"sale", "3", "12345", "77"});
    runOptions.program = CORVANE_TERMINAL_ALLOCATION_PROBE;
    BridgeProcess program(runOptions);
    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    m_terminal.send(fromHex("01 00 04 27 02 30 30 21"));
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(run.errors, "allocations=0\n");
}

TEST_F(BridgeProgramTest, limitAndFailedOpenAllocateNothing) {
    BridgeProcess::Options silentTest = options({"test", "3"});
    silentTest.program = CORVANE_TERMINAL_ALLOCATION_PROBE;
    BridgeProcess::Options missingPort = options({"sale", "4", "100"});
    missingPort.program = CORVANE_TERMINAL_ALLOCATION_PROBE;

    BridgeProcess silent(silentTest);
    BridgeProcess missing(missingPort);
    const ProgramRun missingRun = missing.finish();
    EXPECT_EQ(missingRun.output, "RESULT open=-1 echo=" + std::to_string(ENOENT) + " amount=-1\n");
    EXPECT_EQ(missingRun.errors, "allocations=0\n");

    EXPECT_EQ(m_terminal.receive(36, 10s).size(), 36u);
    const ProgramRun silentRun = silent.finish();
    EXPECT_EQ(silentRun.output, "RESULT open=0 echo=-1026 amount=-1026\n");
    EXPECT_EQ(silentRun.errors, "allocations=0\n");
}

TEST_F(BridgeProgramTest, allocationProbeCountsAllocations) {
    BridgeProcess::Options runOptions = options({});
    runOptions.program = CORVANE_TERMINAL_ALLOCATION_PROBE;
    runOptions.environment = {"CORVANE_ALLOCATION_PROBE_SELF_CHECK=1"};
    BridgeProcess program(runOptions);
    const ProgramRun run = program.finish();
    EXPECT_EQ(run.output, "RESULT open=-1 echo=-1 amount=-1\n");
    EXPECT_EQ(run.errors, "allocations=3\n");
}

} // namespace

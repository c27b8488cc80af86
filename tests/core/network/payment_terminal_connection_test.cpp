/*
 * Exercises PaymentTerminalConnection from its pure rules up to real exchanges. USB charges and
 * tests run a bridge program as a child process and read its RESULT line; the network test talks
 * to a TCP socket directly. The file climbs in that order: parsing rules, early refusals, a fake
 * bridge with chosen output, the real bridge against a pseudo-terminal, and a small TCP server as
 * card terminal. Throughout, a charge that may have reached the terminal must come back as
 * unknown, not as refused. Limits and the program folder come from a shared setup, which the tests
 * replace through PaymentTerminalSetupScope.
 */
#include "core/network/payment_terminal_connection.h"

#include "support/environment_scope.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using namespace tallyra;
using Messages = PaymentTerminalMessages;
using Result = PaymentTerminalTestResult;

namespace tallyra {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// result type. Without it a failed comparison would not show the key and detail in readable form.
// ok is tested before outcomeUnknown, so "failed" is left for a definite refusal.
void PrintTo(const PaymentTerminalTestResult &result, std::ostream *out) {
    *out << (result.ok               ? "ok "
             : result.outcomeUnknown ? "unknown "
                                     : "failed ")
         << result.messageKey.toStdString() << " \"" << result.detail.toStdString() << '"';
}
} // namespace tallyra

namespace {

// The helpers build whole results, so a comparison covers the detail as well as the key.
Result approved(const QString &key, const QString &detail = {}) {
    return {true, key, detail};
}
// Leaves the fourth field at its default, which is what separates a refusal from unknown.
Result refused(const QString &key, const QString &detail = {}) {
    return {false, key, detail};
}
// A charge that may have gone through.
Result unknown(const QString &detail = {}) {
    // ok is false here too, so code that looks only at ok cannot tell this from a refusal; the
    // last field makes the difference. The key is the same for every cause, and the detail says
    // what was seen.
    return {false, Messages::saleUnknown, detail, true};
}

// Drives a task to its end on the event loop, for 30 seconds at most, which is more than the 20
// seconds the fake bridge is given. A timeout or an exception is recorded as a failure and gives
// an empty Result, so the test goes on without reading a missing value.
Result awaited(QCoro::Task<Result> task) {
    auto outcome = test::runTask(std::move(task), 30s);
    EXPECT_TRUE(outcome.ok()) << (outcome.error ? *outcome.error : "timed out");
    return outcome.value.value_or(Result{});
}

using test::EnvironmentScope;

// Signal 0 delivers nothing and only asks whether the process exists. ESRCH is the one error that
// means it does not; a permission error would mean it is there. A killed child still counts as
// existing until its parent has collected it, so this also waits for that.
bool processIsGone(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

// --- The rules, each on its own ---

TEST(PaymentTerminalRulesTest, amountsBecomeHundredthsWithinTheTerminalsRange) {
    // Rounding follows the printed decimal value, not a multiplication: 1.005 * 100 is a little
    // under 100.5 in binary and would round to 100, while the row demands 101. Results that round
    // to 0 or go above 999999999999 give no amount, and neither do negative, infinite or NaN
    // inputs.
    const struct {
        double amount;
        std::optional<std::int64_t> hundredths;
    } cases[] = {
        {12.5, 1250},
        {0.01, 1},
        {1.005, 101}, // stored just below 1.005, printed 1.01
        {123.456, 12346},
        {9999999999.99, 999999999999},
        {0.001, std::nullopt}, // 0 hundredths
        {1e10, std::nullopt},  // 10^12 hundredths, one above the largest
        {1e300, std::nullopt}, // a whole part too long to read
        {0, std::nullopt},
        {-5, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(PaymentTerminalConnection::halalas(row.amount), row.hundredths) << row.amount;
}

// The number must follow COM, in either letter case, so USB1 has none. Digits are read up to the
// first other character, as in "COM7 (USB Serial)". A run of digits too long for an integer must
// give no number, not a wrapped or cut one that might land in range.
TEST(PaymentTerminalRulesTest, comNumbersAreOneTo255AnywhereInThePortName) {
    const struct {
        const char *name;
        std::optional<int> number;
    } cases[] = {
        {"com7", 7},
        {"COM7 (USB Serial)", 7},
        {"Port COM255", 255},
        {"COM0", std::nullopt},
        {"COM256", std::nullopt},
        {"USB1", std::nullopt},
        {"", std::nullopt},
        {"COM99999999999999999999", std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(PaymentTerminalConnection::windowsComNumber(QString::fromUtf8(row.name)), row.number) << row.name;
}

// Non-digits are dropped and leading zeros stay, so the result is a text and not a number. Of
// twenty digits the first four go. A reference without digits becomes "1", so the bridge still
// gets an argument there.
TEST(PaymentTerminalRulesTest, referencesKeepTheirLastSixteenDigits) {
    EXPECT_EQ(PaymentTerminalConnection::referenceDigits(QStringLiteral("INV-00012")), QStringLiteral("00012"));
    EXPECT_EQ(PaymentTerminalConnection::referenceDigits(QStringLiteral("no digits")), QStringLiteral("1"));
    EXPECT_EQ(PaymentTerminalConnection::referenceDigits(QStringLiteral("12345678901234567890")),
              QStringLiteral("5678901234567890"));
}

TEST(PaymentTerminalRulesTest, saleResultLines) {
    // open is judged first: a value below zero says the request was not sent and gives a definite
    // refusal with a key for the cause. With open=0, amount decides between approval, decline and
    // unknown. The detail is the matched line without its RESULT prefix, or the trimmed output
    // when no line matches. The prefix is case-sensitive, so lower-case "result" is no match.
    const struct {
        const char *output;
        Result result;
    } cases[] = {
        {"RESULT open=0 echo=0 amount=0\n", approved(Messages::saleOk, "open=0 echo=0 amount=0")},
        {"RESULT open=0 echo=5 amount=5\n", refused(Messages::saleDeclined, "open=0 echo=5 amount=5")},
        // The bridge's own outcomes once the request may have gone out: nothing in time, nothing readable, a write
        // that broke off.
        {"RESULT open=0 echo=-1026 amount=-1026\n", unknown("open=0 echo=-1026 amount=-1026")},
        {"RESULT open=0 echo=-1027 amount=-1027\n", unknown("open=0 echo=-1027 amount=-1027")},
        {"RESULT open=0 echo=-1030 amount=-1030\n", unknown("open=0 echo=-1030 amount=-1030")},
        {"RESULT open=0 echo=-1025 amount=-1025\n", unknown("open=0 echo=-1025 amount=-1025")},
        // The port was never opened: nothing reached the terminal.
        {"RESULT open=-1 echo=2 amount=-1\n", refused(Messages::usbFailed, "open=-1 echo=2 amount=-1")},
        {"RESULT open=-2 echo=0 amount=-1\n", refused(Messages::bridgeRuntime, "open=-2 echo=0 amount=-1")},
        {"RESULT open=-3 echo=0 amount=-1\n", refused(Messages::bridgeMissing, "open=-3 echo=0 amount=-1")},
        {"noise before RESULT open=0 echo=0 amount=0 and after", approved(Messages::saleOk, "open=0 echo=0 amount=0")},
        // No result line from a bridge that ran.
        {"", unknown()},
        {"result open=0 echo=0 amount=0", unknown("result open=0 echo=0 amount=0")},
        // A number too long to read must not count as a zero result, that is an approval.
        {"RESULT open=0 echo=0 amount=99999999999999999999",
         unknown("RESULT open=0 echo=0 amount=99999999999999999999")},
    };
    for (const auto &row : cases)
        EXPECT_EQ(PaymentTerminalConnection::saleResult(QString::fromUtf8(row.output)), row.result) << row.output;
}

// The same line reads differently for a test. With open=0, a failed echo means no reply and only a
// failed amount after a good echo means declined. Output without a result line is a plain USB
// failure, where a charge would be unknown.
TEST(PaymentTerminalRulesTest, testResultLines) {
    const struct {
        const char *output;
        Result result;
    } cases[] = {
        {"RESULT open=0 echo=0 amount=0", approved(Messages::testOk, "open=0 echo=0 amount=0")},
        {"RESULT open=0 echo=0 amount=7", refused(Messages::testDeclined, "open=0 echo=0 amount=7")},
        {"RESULT open=0 echo=7 amount=7", refused(Messages::testNoReply, "open=0 echo=7 amount=7")},
        {"RESULT open=-1 echo=-1 amount=-1", refused(Messages::usbFailed, "open=-1 echo=-1 amount=-1")},
        {"RESULT open=-2 echo=5 amount=-1", refused(Messages::bridgeRuntime, "open=-2 echo=5 amount=-1")},
        {"nothing", refused(Messages::usbFailed)},
    };
    for (const auto &row : cases)
        EXPECT_EQ(PaymentTerminalConnection::interpretWindowsResult(QString::fromUtf8(row.output)), row.result)
            << row.output;
}

// The frame is 19 bytes long, the count NetworkTerminal waits for further down. A change in its
// length has to be made there as well.
TEST(PaymentTerminalRulesTest, networkTestFrameIsFixed) {
    EXPECT_EQ(PaymentTerminalConnection::purchaseFrame().toHex(' '),
              QByteArray("02 00 0f 01 52 00 00 00 00 00 01 00 00 00 00 00 00 5d 03"));
}

TEST(PaymentTerminalRulesTest, networkReplies) {
    // Longer than a detail may be. It is cut to 157 characters plus three dots, 160 in all.
    const QString longText(200, QLatin1Char('x'));
    // A response code outranks the wording, so code 05 beside the text "approved" is declined. In
    // plain text an error word outranks an approval word. Runs of white space shrink to one blank
    // in the detail, and a reply of white space alone counts as no reply. Binary replies are shown
    // as a status followed by their bytes in hex.
    const struct {
        QByteArray reply;
        bool ok;
        QString key;
        QString detail;
    } cases[] = {
        {R"({"responseCode": "00"})", true, Messages::testOk, R"({"responseCode": "00"})"},
        {R"({"responseCode":"05","text":"approved"})", false, Messages::testDeclined,
         R"({"responseCode":"05","text":"approved"})"},
        {"Transaction APPROVED\r\n", true, Messages::testOk, "Transaction APPROVED"},
        {"approved\n\n  with error", false, Messages::testDeclined, "approved with error"},
        {"\xd9\x85\xd9\x88\xd8\xa7\xd9\x81\xd9\x82", true, Messages::testOk, QStringLiteral("موافق")},
        {"hello terminal", false, Messages::unexpected, "hello terminal"},
        {longText.toUtf8(), false, Messages::unexpected, longText.left(157) + QStringLiteral("...")},
        {"", false, Messages::testNoReply, ""},
        {" \n ", false, Messages::testNoReply, ""},
        {QByteArray::fromHex("02000a000000000000000003"), true, Messages::testOk,
         "status=0 02 00 0a 00 00 00 00 00 00 00 00 03"},
    };
    for (const auto &row : cases) {
        const Result result = PaymentTerminalConnection::interpretReplyBytes(row.reply);
        // Result{...} is wrapped in parentheses because the macro would otherwise split it at its
        // commas.
        EXPECT_EQ(result, (Result{row.ok, row.key, row.detail})) << row.reply.toStdString();
    }
    const Result declined = PaymentTerminalConnection::interpretReplyBytes(QByteArray::fromHex("020009000005000000"));
    EXPECT_EQ(declined.messageKey, Messages::testDeclined);
    // Only the start is compared; the hex bytes follow it.
    EXPECT_TRUE(declined.detail.startsWith(QStringLiteral("status=5 "))) << declined.detail.toStdString();
}

// Names are put in upper case before duplicates go, so com3 and COM3 are one port. The order is by
// number: as texts, COM10 would come before COM3. SERIALCOMM holds the letters COM without a
// number after them and adds no port of its own.
TEST(PaymentTerminalRulesTest, portNamesAreUniqueAndInNumberOrder) {
    EXPECT_EQ(PaymentTerminalConnection::parsePortNames(QStringLiteral("COM10\r\ncom3\nCOM3\nSERIALCOMM : COM1")),
              (QStringList{QStringLiteral("COM1"), QStringLiteral("COM3"), QStringLiteral("COM10")}));
    EXPECT_EQ(PaymentTerminalConnection::parsePortNames(QString()), QStringList());
}

// Every other test sets its own limits; these are the ones a shop's register runs with.
TEST(PaymentTerminalRulesTest, theRegisterWaitsForTheTerminalAsLongAsAPaymentTakes) {
    using std::chrono::milliseconds;
    // A default-constructed setup holds the shipped limits, so a changed default shows up here.
    const PaymentTerminalSetup shipped;
    EXPECT_EQ(shipped.bridgeLimit, milliseconds(75000));
    EXPECT_EQ(shipped.connectLimit, milliseconds(5000));
    EXPECT_EQ(shipped.replyLimit, milliseconds(75000));
    EXPECT_EQ(shipped.replyPause, milliseconds(800));
    // Also checks that the setup in use is the shipped one, which holds only while no test scope
    // is active.
    EXPECT_EQ(PaymentTerminalConnection::setup().bridgeLimit, shipped.bridgeLimit) << "in effect without a test's own";
}

// --- Refusals before anything is started ---

TEST(PaymentTerminalRefusalTest, chargesAndTestsRefusedEarly) {
    // With a program folder that does not exist there is no bridge to start there, so
    // bridgeMissing marks the point where the earlier checks have passed. The other refusals come
    // before it.
    test::PaymentTerminalSetupScope scope({.programFolder = QStringLiteral("/nonexistent/folder")});
    const auto usb = PaymentTerminalConnection::usbConnection;
    // 0.001 rounds to 0 hundredths, and the charge is declined before a bridge is looked for.
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase(usb, "1", "COM3", 0.001)), refused(Messages::saleDeclined));
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase("network", "1", "COM3", 5)),
              refused(Messages::saleUnsupported));
    // The kind is checked before the port.
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase("", "1", "", 5)), refused(Messages::saleUnsupported));
    // COM0 is outside 1 to 255, so it counts as no port at all.
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase(usb, "1", "COM0", 5)), refused(Messages::missingUsb));
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase(usb, "1", "COM3", 5)), refused(Messages::bridgeMissing));

    // A blank port and one without a COM number end alike; only COM3 gets as far as the bridge.
    EXPECT_EQ(awaited(PaymentTerminalConnection::test(usb, "", 0, "  ")), refused(Messages::missingUsb));
    EXPECT_EQ(awaited(PaymentTerminalConnection::test(usb, "", 0, "USB1")), refused(Messages::missingUsb));
    EXPECT_EQ(awaited(PaymentTerminalConnection::test(usb, "", 0, "COM3")), refused(Messages::bridgeMissing));
    EXPECT_EQ(awaited(PaymentTerminalConnection::test("network", " ", 9000, "")), refused(Messages::missingHost));
    // 0 and 65536 lie just outside the valid port numbers. The empty kind in the second call is
    // handled as a network test, although purchase refuses the same kind as unsupported.
    EXPECT_EQ(awaited(PaymentTerminalConnection::test("network", "127.0.0.1", 0, "")), refused(Messages::invalidPort));
    EXPECT_EQ(awaited(PaymentTerminalConnection::test("", "127.0.0.1", 65536, "")), refused(Messages::invalidPort));
}

// --- The bridge as a child process: a stand-in that prints what the test chooses ---

class PaymentTerminalBridgeTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The helper is linked under the name the connection looks for, in the folder that m_scope
        // then makes the program folder. ASSERT stops the test here if the link fails, since each
        // test below needs a bridge to start with.
        ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_BRIDGE_HELPER), tempPath(QStringLiteral("corvane_terminal"))));
        m_scope.set({.programFolder = tempPath(), .bridgeLimit = 20s});
    }

    // Sets what the fake bridge will print, so it has to come before the charge. Opening for
    // writing empties the file, so a second call replaces the output. The QFile closes at the end
    // of the function, and the data is on disk before the child starts.
    void prints(const QByteArray &output) const {
        QFile file(tempPath(QStringLiteral("output.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(output);
    }
    // Sets how long the fake bridge stays alive, as decimal milliseconds.
    void staysFor(std::chrono::milliseconds duration) const {
        QFile file(tempPath(QStringLiteral("stay_ms.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(static_cast<qint64>(duration.count())));
    }
    // What the stand-in recorded of its start: its arguments, "cwd=…" and "pid=…".
    QStringList started() const {
        // An unreadable record gives an empty list, so callers check it before they index.
        // Dropping empty parts removes the one after the last line break.
        QFile file(tempPath(QStringLiteral("started.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Port and reference carry extra characters on purpose: the child must receive 3 and 0077, and
    // 123.45 must arrive as 12345.
    static Result charge(double amount = 123.45) {
        return awaited(PaymentTerminalConnection::purchase("usb", "INV-0077", "COM3 (USB Serial)", amount));
    }

    // Belongs to the fixture, so the setup lasts for one test. SetUp and some tests replace it
    // through set instead of opening a second scope.
    test::PaymentTerminalSetupScope m_scope{{}};
};

TEST_F(PaymentTerminalBridgeTest, chargeStartsTheBridgeInItsFolderWithTheSaleArguments) {
    prints("RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(charge(), approved(Messages::saleOk, "open=0 echo=0 amount=0"));
    const QStringList record = started();
    // Four arguments plus the cwd and pid lines. The size is asserted first because record[4] is
    // read below.
    ASSERT_EQ(record.size(), 6) << record.join('|').toStdString();
    EXPECT_EQ(record.mid(0, 4), (QStringList{"sale", "3", "12345", "0077"}));
    // mid(4) cuts off "cwd=". Both paths are made canonical, since the temp folder may itself be
    // reached through a link.
    EXPECT_EQ(QDir(record[4].mid(4)).canonicalPath(), QDir(tempPath()).canonicalPath());

    prints("RESULT open=0 echo=0 amount=0\n");
    EXPECT_EQ(awaited(PaymentTerminalConnection::test("usb", "", 0, " com12 ")),
              approved(Messages::testOk, "open=0 echo=0 amount=0"));
    // " com12 " is trimmed and reduced to 12, and a test passes neither an amount nor a reference
    // in these first two arguments.
    EXPECT_EQ(started().mid(0, 2), (QStringList{"test", "12"}));
}

TEST_F(PaymentTerminalBridgeTest, chargeReadsTheResultLineNotTheExitCode) {
    // Runs the rules of saleResult through a real child process, where raw bytes also have to be
    // decoded. Each byte that is not UTF-8 becomes one replacement character, so FF FE shows as
    // two of them.
    const struct {
        QByteArray output;
        Result result;
    } cases[] = {
        {"RESULT open=0 echo=5 amount=5\n", refused(Messages::saleDeclined, "open=0 echo=5 amount=5")},
        {"RESULT open=0 echo=-1026 amount=-1026\n", unknown("open=0 echo=-1026 amount=-1026")},
        {"RESULT open=-1 echo=2 amount=-1\n", refused(Messages::usbFailed, "open=-1 echo=2 amount=-1")},
        {"", unknown()},
        {"garbage \x01\x02\n", unknown("garbage \x01\x02")},
        // Bytes that are not UTF-8 never hide the result line: an approval stays an approval.
        {"\xff\xfe noise\nRESULT open=0 echo=0 amount=0\n", approved(Messages::saleOk, "open=0 echo=0 amount=0")},
        {"\xff\xfe\n", unknown("\xef\xbf\xbd\xef\xbf\xbd")},
    };
    for (const auto &row : cases) {
        // Written again for each row, as every charge starts a new child.
        prints(row.output);
        EXPECT_EQ(charge(), row.result) << row.output.toStdString();
    }
}

// The terminal may approve right after the limit: a charge cut off there is one whose outcome is not known.
TEST_F(PaymentTerminalBridgeTest, aBridgePastTheLimitIsKilledAndItsChargeHasNoKnownOutcome) {
    // Half a second against a stay of 60 seconds: the child cannot end by itself before the limit.
    m_scope.set({.programFolder = tempPath(), .bridgeLimit = 500ms});
    prints("RESULT open=0 echo=0 amount=0\n"); // printed before the limit, and still dropped
    staysFor(60s);
    EXPECT_EQ(charge(), unknown("the bridge was stopped at the time limit"));
    const QStringList record = started();
    ASSERT_FALSE(record.isEmpty());
    // The pid line is the last one recorded, and mid(4) cuts off "pid=".
    const qint64 pid = record.last().mid(4).toLongLong();
    // An unreadable number becomes 0, and kill with pid 0 addresses the caller's own process
    // group, so the check below would say nothing about the bridge.
    ASSERT_GT(pid, 0);
    // The result may come back before the killed child has been collected, so this keeps the event
    // loop running and asks again for up to 10 seconds.
    EXPECT_TRUE(test::processEventsUntil([pid] { return processIsGone(pid); }, 10s)) << "the bridge still runs";

    // The same overrun in a test is simply no reply: unlike a charge, it is not reported as
    // unknown.
    EXPECT_EQ(awaited(PaymentTerminalConnection::test("usb", "", 0, "COM3")), refused(Messages::testNoReply));
    const qint64 testPid = started().last().mid(4).toLongLong();
    EXPECT_TRUE(test::processEventsUntil([testPid] { return processIsGone(testPid); }, 10s));
}

TEST_F(PaymentTerminalBridgeTest, aBridgeThatCannotStartIsAFailedCharge) {
    // Removes the link, not the helper it points to. Otherwise the write below would go through
    // the link and overwrite the helper itself.
    QFile::remove(tempPath(QStringLiteral("corvane_terminal")));
    QFile notAProgram(tempPath(QStringLiteral("corvane_terminal")));
    ASSERT_TRUE(notAProgram.open(QIODevice::WriteOnly));
    notAProgram.write("not a program");
    notAProgram.close();
    // Without the execute permission the file is present but cannot be started.
    notAProgram.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const Result result = charge();
    EXPECT_FALSE(result.ok);
    // Nothing ran, so the charge has definitely failed and is not unknown. The key is that of a
    // missing bridge; only the detail tells that a file was found and could not start.
    EXPECT_EQ(result.messageKey, Messages::bridgeMissing);
    EXPECT_TRUE(result.detail.startsWith(QStringLiteral("start failed: "))) << result.detail.toStdString();
}

TEST_F(PaymentTerminalBridgeTest, bridgeIsLookedForInThreePlacesInOrder) {
    // SetUp has put a bridge directly in the program folder, and at this point it is the only one.
    const QString besideTheProgram = tempPath(QStringLiteral("corvane_terminal"));
    EXPECT_EQ(PaymentTerminalConnection::bridgeProgram(), besideTheProgram);

    // With both present, the one in the corvane subfolder wins, so that place is searched first.
    QDir(tempPath()).mkpath(QStringLiteral("corvane"));
    const QString inItsFolder = tempPath(QStringLiteral("corvane/corvane_terminal"));
    ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_BRIDGE_HELPER), inItsFolder));
    EXPECT_EQ(PaymentTerminalConnection::bridgeProgram(), inItsFolder);

    // Neither beside the program: the working folder's windows/corvane.
    m_scope.set({.programFolder = tempPath(QStringLiteral("corvane/empty"))});
    const QString previous = QDir::currentPath();
    // The folder corvane/empty was not created, and nothing is found from the current working
    // folder either. This makes sure the later hit comes from the new working folder.
    EXPECT_EQ(PaymentTerminalConnection::bridgeProgram(), QString());
    QDir(tempPath()).mkpath(QStringLiteral("work/windows/corvane"));
    ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_BRIDGE_HELPER), tempPath("work/windows/corvane/corvane_terminal")));
    ASSERT_TRUE(QDir::setCurrent(tempPath(QStringLiteral("work"))));
    const QString found = PaymentTerminalConnection::bridgeProgram();
    // The working folder belongs to the whole process, so it is put back before the checks; later
    // tests would otherwise run from inside this test's temp folder.
    QDir::setCurrent(previous);
    EXPECT_EQ(QFileInfo(found).canonicalFilePath(),
              QFileInfo(tempPath("work/windows/corvane/corvane_terminal")).canonicalFilePath());
}

// --- The real bridge, found beside the host program, with a pseudo-terminal playing the card terminal ---

namespace {

using bridge::test::Bytes;
using bridge::test::fromHex;
using bridge::test::PtyTerminal;
using bridge::test::toHex;

// The requests the bridge writes for a sale of 123.45 with reference 77, and for a test.
const Bytes saleRequest = fromHex("01 00 20 FF 01 00 DF 04 06 00 00 00 01 23 45 DF 81 10 30 30 30 30 30 30 30 30 30 "
                                  "30 30 30 30 30 37 37 11 3B");
// Both requests are 36 bytes long, the count that exchange waits for before it replies.
const Bytes testRequest = fromHex("01 00 20 FF 01 00 DF 04 06 00 00 00 00 00 01 DF 81 10 30 30 30 30 30 30 30 31 32 "
                                  "33 34 35 36 37 38 39 11 5C");

} // namespace

// Joins three parts: the environment variable makes the real bridge look for its ports in the temp
// folder, COM3 there is a link to the pseudo-terminal, and the program folder is the one the
// register was built into. Apart from the test that sets a shorter limit, the shipped limits
// apply.
class PaymentTerminalRealBridgeTest : public test::TempDirTest {
protected:
    void SetUp() override { m_terminal.linkAs(tempPath(QStringLiteral("COM3")).toStdString()); }

    // Runs `task` while the terminal, on its own thread, waits for a 36-byte request and sends `reply`.
    Result exchange(QCoro::Task<Result> task, const Bytes &reply, Bytes &request) {
        // The terminal needs its own thread because awaited keeps this one busy until the bridge
        // has finished, and the bridge waits for the terminal's reply.
        std::thread terminal([this, &reply, &request] {
            request = m_terminal.receive(36, 20s);
            // A request cut short by the 20 second limit gets no answer, and the caller sees the
            // partial bytes when it compares them.
            if (request.size() == 36)
                m_terminal.send(reply);
        });
        const Result result = awaited(std::move(task));
        // The thread writes to request and reads reply by reference. It must have ended before the
        // caller looks at request or either of them goes out of scope.
        terminal.join();
        return result;
    }

    // As members, the variable and the setup are in place before SetUp and before any bridge
    // starts, and the child inherits the variable.
    EnvironmentScope m_ports{bridge::portFolderVariable, tempPath()};
    test::PaymentTerminalSetupScope m_scope{{.programFolder = QStringLiteral(TALLYRA_POS_FOLDER)}};
    PtyTerminal m_terminal;
};

// The other tests of this fixture depend on the build having put the bridge here.
TEST_F(PaymentTerminalRealBridgeTest, theBuildPutsTheBridgeBesideTheRegister) {
    EXPECT_EQ(PaymentTerminalConnection::bridgeProgram(), QStringLiteral(TALLYRA_POS_FOLDER "/corvane_terminal"));
}

TEST_F(PaymentTerminalRealBridgeTest, approvedSale) {
    Bytes request;
    const Result result = exchange(PaymentTerminalConnection::purchase("usb", "INV-77", "COM3", 123.45),
                                   fromHex("01 00 04 27 02 30 30 21"), request);
    // Compared as hex text, so a mismatch is readable byte by byte.
    EXPECT_EQ(toHex(request), toHex(saleRequest));
    EXPECT_EQ(result, approved(Messages::saleOk, "open=0 echo=0 amount=0"));
}

TEST_F(PaymentTerminalRealBridgeTest, declinedSaleCarriesTheTerminalsCode) {
    Bytes request;
    const Result result = exchange(PaymentTerminalConnection::purchase("usb", "INV-77", "COM3", 123.45),
                                   fromHex("01 00 04 27 02 35 31 25"), request);
    EXPECT_EQ(toHex(request), toHex(saleRequest));
    // The terminal's code 51 reaches the detail as both echo and amount, and a positive code is a
    // definite refusal.
    EXPECT_EQ(result, refused(Messages::saleDeclined, "open=0 echo=51 amount=51"));
}

// Answers the register cannot read: a terminal that stays silent past the register's limit (the approval may come
// right after it), and bytes that fill the bridge's buffer without forming a reply. Neither is a refusal.
TEST_F(PaymentTerminalRealBridgeTest, anAnswerThatDoesNotComeOrCannotBeReadLeavesTheChargeUnknown) {
    Bytes request;
    // 2048 bytes that form no reply. The bridge reports them itself as -1027, one of the codes
    // that saleResult takes as unknown.
    const Result garbled =
        exchange(PaymentTerminalConnection::purchase("usb", "INV-77", "COM3", 123.45), Bytes(2048, 0x7F), request);
    EXPECT_EQ(toHex(request), toHex(saleRequest));
    EXPECT_EQ(garbled, unknown("open=0 echo=-1027 amount=-1027"));

    // Set only now, since the first exchange should not be cut short. The limit still has to leave
    // the bridge time to start and write its request, which the next comparison checks. The empty
    // reply keeps the terminal silent until the bridge is stopped.
    m_scope.set({.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = 1500ms});
    const Result silent = exchange(PaymentTerminalConnection::purchase("usb", "INV-77", "COM3", 123.45), {}, request);
    EXPECT_EQ(toHex(request), toHex(saleRequest));
    EXPECT_EQ(silent, unknown("the bridge was stopped at the time limit"));
}

TEST_F(PaymentTerminalRealBridgeTest, serialTestAndAMissingPort) {
    Bytes request;
    const Result tested =
        exchange(PaymentTerminalConnection::test("usb", "", 0, "COM3"), fromHex("01 00 02 45 41 06"), request);
    EXPECT_EQ(toHex(request), toHex(testRequest));
    EXPECT_EQ(tested, approved(Messages::testOk, "open=0 echo=0 amount=0"));

    // No COM4 exists in the port folder, so opening it fails and the system's error number comes
    // back in the echo place. Nothing is sent, which makes this a definite refusal and needs no
    // terminal thread.
    EXPECT_EQ(awaited(PaymentTerminalConnection::purchase("usb", "1", "COM4", 5)),
              refused(Messages::usbFailed, QStringLiteral("open=-1 echo=%1 amount=-1").arg(ENOENT)));
}

TEST_F(PaymentTerminalRealBridgeTest, portListNamesTheLinkedSerialDevices) {
    // A second name for the same device, with a number that sorts before COM3 as text but after it
    // as a number.
    m_terminal.linkAs(tempPath(QStringLiteral("COM12")).toStdString());
    // A plain file with a port's name must not be listed, and neither must COM7 below, a link
    // whose target does not exist.
    QFile notADevice(tempPath(QStringLiteral("COM5")));
    ASSERT_TRUE(notADevice.open(QIODevice::WriteOnly));
    notADevice.close();
    ASSERT_TRUE(QFile::link(tempPath(QStringLiteral("gone")), tempPath(QStringLiteral("COM7"))));

    auto outcome = test::runTask(PaymentTerminalConnection::listUsbPorts());
    // The value is dereferenced next, so the test stops here if the task gave none.
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, (QStringList{QStringLiteral("COM3"), QStringLiteral("COM12")}));
}

// --- The network test against a terminal listening on 127.0.0.1 ---

namespace {

// A network card terminal: takes one connection, reads the 19-byte request, then sends its reply in chunks, each
// after its pause, and closes the connection after the last one when told to.
class NetworkTerminal {
public:
    // The pause counts from the chunk before, not from the start of the reply.
    struct Chunk {
        std::chrono::milliseconds after;
        QByteArray bytes;
    };

    // Listening without a port number lets the system pick a free one, which port() then reports.
    // The server works on the test's own event loop, so it answers only while awaited is running.
    NetworkTerminal(std::vector<Chunk> reply, bool closes)
        : m_reply(std::move(reply))
        , m_closes(closes) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request may arrive in pieces, so bytes are collected until 19 are there.
                // m_answering keeps later data from starting the reply a second time.
                m_request += socket->readAll();
                if (m_request.size() >= 19 && !m_answering)
                    answer(socket);
            });
        });
    }

    int port() const { return m_server.serverPort(); }
    QByteArray request() const { return m_request; }

private:
    void answer(QTcpSocket *socket) {
        m_answering = true;
        std::chrono::milliseconds at{0};
        for (const Chunk &chunk : m_reply) {
            // A running sum turns the pauses into times from now: pauses of 50 and 100 ms give
            // timers at 50 and 150.
            at += chunk.after;
            // The socket is the timer's context, so a timer that is still waiting is dropped with
            // it. The bytes are copied into the lambda because it runs after this loop has ended.
            QTimer::singleShot(at, socket, [socket, bytes = chunk.bytes] { socket->write(bytes); });
        }
        // Due at the same time as the last chunk and queued after it. disconnectFromHost lets
        // written data go out before it closes. With an empty reply the connection closes without
        // sending anything.
        if (m_closes)
            QTimer::singleShot(at, socket, [socket] { socket->disconnectFromHost(); });
    }

    QTcpServer m_server;
    std::vector<Chunk> m_reply;
    bool m_closes;
    QByteArray m_request;
    bool m_answering = false;
};

} // namespace

class PaymentTerminalNetworkTest : public ::testing::Test {
protected:
    // Changes only the two reply times; the other fields keep their shipped values.
    static PaymentTerminalSetup replyTimes(std::chrono::milliseconds limit, std::chrono::milliseconds pause) {
        PaymentTerminalSetup setup;
        setup.replyLimit = limit;
        setup.replyPause = pause;
        return setup;
    }

    static Result testAt(int port) {
        // The blanks around the host must be trimmed for the connection to work. The last argument
        // is the USB port, which a network test does not need.
        return awaited(PaymentTerminalConnection::test("network", " 127.0.0.1 ", port, ""));
    }

    // Far below the shipped 75 seconds and 800 ms, so tests that wait for silence stay short.
    test::PaymentTerminalSetupScope m_scope{replyTimes(3s, 300ms)};
};

TEST_F(PaymentTerminalNetworkTest, binaryApprovalIsReadAndBothExchangesAreLogged) {
    const QByteArray reply = QByteArray::fromHex("02000a000000000000000003");
    NetworkTerminal terminal({{0ms, reply}}, false);
    // Created before the exchange so that its lines are captured.
    test::LogCapture log;
    EXPECT_EQ(testAt(terminal.port()), approved(Messages::testOk, "status=0 02 00 0a 00 00 00 00 00 00 00 00 03"));
    EXPECT_EQ(terminal.request(), PaymentTerminalConnection::purchaseFrame());
    // The logged address has no blanks although testAt passes some, so it is the trimmed host that
    // appears.
    EXPECT_TRUE(
        log.contains(QStringLiteral("terminal test network 127.0.0.1:%1 sent 02 00 0f 01 52").arg(terminal.port())))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("terminal reply 12 bytes 02 00 0a")));
}

TEST_F(PaymentTerminalNetworkTest, aReplyInChunksIsJoinedUntilItLooksComplete) {
    // The 100 ms gap is shorter than the 300 ms pause that ends a reply, so the second half still
    // belongs to it. A gap longer than the pause could leave only the first, incomplete half to
    // judge.
    NetworkTerminal terminal({{0ms, R"({"responseCode":)"}, {100ms, R"( "05", "message": "Declined"})"}}, false);
    EXPECT_EQ(testAt(terminal.port()),
              refused(Messages::testDeclined, R"({"responseCode": "05", "message": "Declined"})"));
}

TEST_F(PaymentTerminalNetworkTest, replyEndsWhenTheTerminalFallsSilentOrCloses) {
    // The connection stays open, so it is the 300 ms of silence after "hello" that ends the reply.
    NetworkTerminal silent({{0ms, "hello"}}, false);
    EXPECT_EQ(testAt(silent.port()), refused(Messages::unexpected, "hello"));

    // Here the terminal closes right after its text, and what came before the close still counts.
    NetworkTerminal closes({{50ms, "Transaction approved"}}, true);
    EXPECT_EQ(testAt(closes.port()), approved(Messages::testOk, "Transaction approved"));

    // Closes without a byte, which is no reply and not an unreachable terminal, because the
    // connection was made.
    NetworkTerminal mute({}, true);
    EXPECT_EQ(testAt(mute.port()), refused(Messages::testNoReply));
}

TEST_F(PaymentTerminalNetworkTest, aTerminalThatNeverAnswersEndsAtTheLimit) {
    // The terminal neither answers nor closes, so the overall limit has to end the wait. It is cut
    // to half a second to keep the test short.
    m_scope.set(replyTimes(500ms, 300ms));
    NetworkTerminal terminal({}, false);
    EXPECT_EQ(testAt(terminal.port()), refused(Messages::testNoReply));
}

TEST_F(PaymentTerminalNetworkTest, aClosedPortIsUnreachable) {
    // Takes a port from the system and gives it up when the block ends. That leaves a number on
    // which nothing listens, so the connection is refused at once instead of running into the
    // connect limit.
    int port = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    test::LogCapture log;
    // The result carries no detail; the socket error is found only in the log.
    EXPECT_EQ(testAt(port), refused(Messages::unreachable));
    EXPECT_TRUE(log.contains(QStringLiteral("terminal socket error ")));
}

/*
 * Charges a card terminal and tests one, and lists the serial ports it may sit on. A charge or
 * serial test checks its input, finds the bridge program, runs it as a child process and reads the
 * result line from its output; a network test instead sends a framed request over TCP and judges
 * the bytes that come back. The public operations wrap these coroutines in `guarded`, so an
 * exception becomes a result. The one state they share is the setup, which holds limits and the
 * program folder. Throughout, a charge that surely took nothing is kept apart from one whose
 * outcome cannot be told.
 */
#include "core/network/payment_terminal_connection.h"

#include "core/network/child_process_run.h"
#include "core/network/payment_terminal_platform.h"
#include "core/utils/number_text.h"
#include "core/utils/signal_wait.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace tallyra {

namespace {

using Messages = PaymentTerminalMessages;
using SteadyClock = std::chrono::steady_clock;

// Built on first use and handed out by reference, so `setSetup` writes to the same object that
// `setup` reads.
PaymentTerminalSetup &currentSetup() {
    static PaymentTerminalSetup setup;
    return setup;
}

// Leaves `outcomeUnknown` false, which for a charge tells the caller that surely nothing was
// taken. Use it in the sale path only where that holds.
PaymentTerminalTestResult failed(const QString &key, const QString &detail = {}) {
    return {false, key, detail};
}

// The terminal was asked to charge and whether it did cannot be told: only the terminal and its slip know.
PaymentTerminalTestResult outcomeUnknown(const QString &detail = {}) {
    return {false, Messages::saleUnknown, detail, true};
}

// The three numbers of the bridge's result line, from its first match anywhere in the output.
struct ResultLine {
    // 0 when the port was opened; with any other value the remaining numbers are not used to judge
    // the outcome.
    qint64 open = 0;
    // Used by the tests to tell a silent terminal from a refusing one; a sale only reports it.
    qint64 echo = 0;
    // 0 is the approval, so this must never be 0 merely because nothing was read.
    qint64 amount = 0;
    QString echoText; // as printed
};

// A number too long to read is no result at all: reading it as 0 would turn garbage into an approval.
std::optional<ResultLine> findResultLine(const QString &output) {
    static const QRegularExpression pattern(QStringLiteral(R"(RESULT open=(-?\d+) echo=(-?\d+) amount=(-?\d+))"));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    ResultLine line;
    bool openRead = false;
    bool echoRead = false;
    bool amountRead = false;
    line.open = match.captured(1).toLongLong(&openRead);
    line.echo = match.captured(2).toLongLong(&echoRead);
    line.amount = match.captured(3).toLongLong(&amountRead);
    if (!openRead || !echoRead || !amountRead)
        return std::nullopt;
    // The digits are kept beside the number because conversion loses their form: "echo=007" is
    // read as 7, yet the sale's detail still shows 007.
    line.echoText = match.captured(2);
    return line;
}

// Shows at most the first 24 bytes, as in "02 00 0f", and marks a longer input with " ...", so
// that a large reply cannot flood the log.
QString hexText(const QByteArray &bytes) {
    constexpr qsizetype shown = 24;
    QString text = QString::fromLatin1(bytes.left(shown).toHex(' '));
    if (bytes.size() > shown)
        text += QStringLiteral(" ...");
    return text;
}

// Folds each run of white space, line breaks included, into one blank, so the detail fits on a
// single line. Text over 160 characters is cut to 157 plus three dots, which makes exactly 160.
QString clipped(const QString &text) {
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    QString clip = text;
    clip.replace(blanks, QStringLiteral(" "));
    if (clip.size() > 160)
        clip = clip.left(157) + QStringLiteral("...");
    return clip;
}

// `value` as `width` bytes of packed BCD, the least significant pair of digits last.
QByteArray packedBcd(std::uint64_t value, int width) {
    // Filled from the last byte backwards, two decimal digits a byte: 152 in two bytes gives 0x52
    // first, then 0x01, so 01 52. Unused leading bytes stay zero, and digits beyond the width are
    // dropped: 12345 in two bytes becomes 23 45.
    QByteArray bytes(width, '\0');
    for (int index = width - 1; index >= 0 && value > 0; --index) {
        const auto low = static_cast<char>(value % 10);
        value /= 10;
        const auto high = static_cast<char>(value % 10);
        value /= 10;
        bytes[index] = static_cast<char>((high << 4) | low);
    }
    return bytes;
}

// Judged on everything gathered so far and not on the last chunk, since TCP may deliver one reply
// in several pieces.
bool replyLooksComplete(const QByteArray &buffer) {
    if (buffer.isEmpty())
        return false;
    // Nine bytes is also the least that `interpretReplyBytes` needs to read a status from a binary
    // reply.
    if (buffer.size() >= 9 && buffer.front() == '\x02' && buffer.back() == '\x03')
        return true;
    const QString text = QString::fromUtf8(buffer);
    return text.contains(QLatin1Char('\n')) || text.trimmed().endsWith(QLatin1Char('}'));
}

// Reads what the terminal answers until it looks complete, goes quiet after a chunk, closes, fails or runs out of
// time; the buffer (possibly empty) is the reply.
QCoro::Task<QByteArray> readReply(QTcpSocket *socket, PaymentTerminalSetup setup) {
    constexpr qsizetype largestReply = 8000;
    QByteArray buffer;
    // Fixed once for the whole reply, so a terminal that keeps sending small chunks cannot push
    // the end further away.
    const auto deadline = SteadyClock::now() + setup.replyLimit;
    while (true) {
        // Reading comes before waiting: bytes that are already here may not raise `readyRead`
        // again. It also comes before the state check below, so the last bytes of a peer that has
        // closed are still taken.
        const QByteArray chunk = socket->readAll();
        if (!chunk.isEmpty()) {
            buffer += chunk;
            // The size is checked after appending, so the buffer can exceed the limit by part of
            // the last chunk; the limit ends the reading but does not trim the reply.
            if (replyLooksComplete(buffer) || buffer.size() > largestReply)
                break;
        }
        if (socket->state() != QAbstractSocket::ConnectedState)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        // Until the first byte the wait may use all the time left; after it, only the pause. With
        // the default limits, a reply without a recognised ending is returned after 800 ms of
        // silence, or sooner if the deadline is nearer.
        const std::chrono::milliseconds wait = buffer.isEmpty() ? left : std::min(left, setup.replyPause);
        SignalWait event(wait);
        event.on(socket, &QTcpSocket::readyRead);
        event.on(socket, &QTcpSocket::disconnected);
        event.on(socket, &QTcpSocket::errorOccurred);
        // Even when the wait ends without a signal, bytes that are available get another round and
        // are not left behind.
        if (!co_await event && socket->bytesAvailable() == 0)
            break; // quiet after a chunk, or out of time
    }
    co_return buffer;
}

QCoro::Task<PaymentTerminalTestResult> testNetwork(QString host, int port) {
    host = host.trimmed();
    if (host.isEmpty())
        co_return failed(Messages::missingHost);
    if (port < 1 || port > 65535)
        co_return failed(Messages::invalidPort);
    // A copy, so that a `setSetup` during one of the awaits below cannot change the limits halfway
    // through this test.
    const PaymentTerminalSetup setup = PaymentTerminalConnection::setup();
    const QByteArray frame = PaymentTerminalConnection::purchaseFrame();
    qInfo().noquote() << QStringLiteral("terminal test network %1:%2 sent %3").arg(host).arg(port).arg(hexText(frame));

    // Owned by this coroutine, whose frame lives on across the awaits; `readReply` only borrows
    // the pointer.
    const auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, static_cast<quint16>(port));
    if (socket->state() != QAbstractSocket::ConnectedState) {
        SignalWait wait(setup.connectLimit);
        wait.on(socket.get(), &QTcpSocket::connected);
        wait.on(socket.get(), &QTcpSocket::errorOccurred);
        // The outcome of the wait is not used: connected, failed and timed out are told apart by
        // the socket's state afterwards.
        co_await wait;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // A socket reports `UnknownSocketError` as long as no error was set, so here it means that
        // the time ran out; any other value has a text of its own.
        const QString error = socket->error() == QAbstractSocket::UnknownSocketError
                                  ? QStringLiteral("no connection within %1 ms").arg(setup.connectLimit.count())
                                  : socket->errorString();
        qInfo().noquote() << QStringLiteral("terminal socket error ") + error;
        // Drops the attempt at once, where `close` could leave a pending connection to finish
        // first.
        socket->abort();
        co_return failed(Messages::unreachable);
    }
    if (socket->write(frame) != frame.size()) {
        qInfo().noquote() << QStringLiteral("terminal socket error ") + socket->errorString();
        socket->abort();
        co_return failed(Messages::unreachable);
    }
    // Sends what it can right away; anything still buffered goes out from the event loop while
    // `readReply` waits.
    socket->flush();

    auto reading = readReply(socket.get(), setup);
    const QByteArray reply = co_await std::move(reading);
    const PaymentTerminalTestResult result = PaymentTerminalConnection::interpretReplyBytes(reply);
    // The three texts go into one `arg` call, which replaces them in a single pass. Chained calls
    // would take a "%1" inside the terminal's own text for a placeholder.
    qInfo().noquote() << QStringLiteral("terminal reply %1 bytes %2 %3 %4")
                             .arg(reply.size())
                             .arg(hexText(reply), result.messageKey, result.detail);
    socket->close();
    co_return result;
}

using Interpretation = PaymentTerminalTestResult (*)(const QString &);

// Runs the bridge and reads its result line. A bridge that cannot be started or writes what is not UTF-8 is a
// failed charge with its reason, never an error: the checkout must always get an answer. `timedOut` is the answer
// when the bridge outlives its limit.
QCoro::Task<PaymentTerminalTestResult> runBridge(QString program, QStringList arguments,
                                                 PaymentTerminalTestResult timedOut, Interpretation interpret) {
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    // The bridge runs in its own folder, whatever the register's current directory is.
    request.workingDirectory = QFileInfo(program).absolutePath();
    request.limit = PaymentTerminalConnection::setup().bridgeLimit;
    auto running = runChildProcess(std::move(request));
    const ChildProcessRun run = co_await std::move(running);
    // Decided before the output is looked at. What a time-out means is up to the caller: an
    // unknown outcome for a charge, a missing reply for a test.
    if (run.timedOut) {
        qWarning().noquote() << "terminal: the bridge did not end in time and was stopped";
        co_return timedOut;
    }
    // A program that never ran cannot have reached the terminal, so even for a charge this is a
    // plain failure.
    if (!run.started) {
        qWarning().noquote() << "terminal: the bridge" << program << "could not be started:" << run.startError;
        co_return failed(Messages::bridgeMissing, QStringLiteral("start failed: ") + run.startError);
    }
    // A stray byte must not turn an approved charge into a failed one (the card would be charged with no sale):
    // the result line is still read, the bad bytes only logged.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Invalid bytes become replacement characters and the text around them survives. The
    // conversion happens in this assignment, so `hasError` is meaningful only after it.
    const QString output = decoder.decode(run.output);
    if (decoder.hasError())
        qWarning().noquote() << "terminal: the bridge's output is not UTF-8:" << hexText(run.output);
    co_return interpret(output);
}

// Nothing reaches the caller as an error: an unforeseen one is `broken` with the error as its detail.
QCoro::Task<PaymentTerminalTestResult> guarded(QCoro::Task<PaymentTerminalTestResult> task,
                                               PaymentTerminalTestResult broken) {
    // An exception inside the task surfaces where the task is awaited, so the await has to stay
    // within the `try`.
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("terminal error ") + QString::fromUtf8(e.what());
        // Only the detail is replaced; message and `outcomeUnknown` stay as the caller chose them,
        // which keeps a charge that broke off marked as unknown.
        broken.detail = QString::fromUtf8(e.what());
        co_return broken;
    }
}

QCoro::Task<PaymentTerminalTestResult> charge(QString connection, QString reference, QString serialPort,
                                              double amount) {
    // Every check comes before the bridge is started, so each early return is a sure "nothing was
    // taken". For 12.5 on "COM3" with reference "INV-2024-0017" the bridge receives: sale 3 1250
    // 20240017.
    const std::optional<std::int64_t> hundredths = PaymentTerminalConnection::halalas(amount);
    if (!hundredths)
        co_return failed(Messages::saleDeclined);
    if (connection != PaymentTerminalConnection::usbConnection)
        co_return failed(Messages::saleUnsupported);
    const std::optional<int> port = PaymentTerminalConnection::windowsComNumber(serialPort);
    if (!port)
        co_return failed(Messages::missingUsb);
    const QString program = PaymentTerminalConnection::bridgeProgram();
    if (program.isEmpty())
        co_return failed(Messages::bridgeMissing);
    // Stopping the bridge does not take back a request the terminal may already have, hence the
    // unknown outcome at the time limit.
    auto running = runBridge(program,
                             {QStringLiteral("sale"), QString::number(*port), QString::number(*hundredths),
                              PaymentTerminalConnection::referenceDigits(reference)},
                             outcomeUnknown(QStringLiteral("the bridge was stopped at the time limit")),
                             &PaymentTerminalConnection::saleResult);
    co_return co_await std::move(running);
}

// Takes the same way as a charge but passes only the port, and a time-out is a plain `testNoReply`
// without the unknown mark.
QCoro::Task<PaymentTerminalTestResult> testSerial(QString serialPort) {
    serialPort = serialPort.trimmed();
    if (serialPort.isEmpty())
        co_return failed(Messages::missingUsb);
    const std::optional<int> port = PaymentTerminalConnection::windowsComNumber(serialPort);
    if (!port)
        co_return failed(Messages::missingUsb);
    const QString program = PaymentTerminalConnection::bridgeProgram();
    if (program.isEmpty())
        co_return failed(Messages::bridgeMissing);
    auto running = runBridge(program, {QStringLiteral("test"), QString::number(*port)}, failed(Messages::testNoReply),
                             &PaymentTerminalConnection::interpretWindowsResult);
    co_return co_await std::move(running);
}

} // namespace

const PaymentTerminalSetup &PaymentTerminalConnection::setup() {
    return currentSetup();
}

// Applies to whatever reads the setup from now on: a bridge already running keeps the limit it was
// started with, and a network test in progress keeps its copy.
void PaymentTerminalConnection::setSetup(PaymentTerminalSetup setup) {
    currentSetup() = std::move(setup);
}

QCoro::Task<PaymentTerminalTestResult> PaymentTerminalConnection::purchase(QString connection, QString reference,
                                                                           QString serialPort, double amount) {
    // Broken off somewhere between the start of the bridge and its answer: the terminal may have charged.
    auto task =
        guarded(charge(std::move(connection), std::move(reference), std::move(serialPort), amount), outcomeUnknown());
    co_return co_await std::move(task);
}

// Every kind other than "usb" is tested over the network, whereas `charge` refuses those kinds.
QCoro::Task<PaymentTerminalTestResult> PaymentTerminalConnection::test(QString connection, QString host, int port,
                                                                       QString serialPort) {
    if (connection == usbConnection) {
        auto serial = guarded(testSerial(std::move(serialPort)), failed(Messages::usbFailed));
        co_return co_await std::move(serial);
    }
    auto network = guarded(testNetwork(std::move(host), port), failed(Messages::unreachable));
    co_return co_await std::move(network);
}

QCoro::Task<QStringList> PaymentTerminalConnection::listUsbPorts() {
    try {
        auto listing = payment_terminal_platform::serialPortListing(setup().portListLimit);
        const QString text = co_await std::move(listing);
        // The listing may hold any other text around the names, so they are picked out,
        // deduplicated and sorted here.
        co_return parsePortNames(text);
    } catch (const std::exception &e) {
        qWarning().noquote() << "terminal: the serial ports could not be listed:" << e.what();
        co_return QStringList();
    }
}

QString PaymentTerminalConnection::bridgeProgram() {
    const QString folder =
        setup().programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : setup().programFolder;
    const QString name = payment_terminal_platform::bridgeFileName();
    // The first candidate that is an existing file wins. The search is repeated on each call, so a
    // bridge installed or moved while the register runs is found by the next charge.
    for (const QString &candidate : {folder + QStringLiteral("/corvane/") + name, folder + QLatin1Char('/') + name,
                                     QDir::currentPath() + QStringLiteral("/windows/corvane/") + name}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

// Takes the first "COM" with digits anywhere in the text, in any case, so "Serial Port (com12)"
// gives 12. Numbers outside 1 to 255, such as COM0 or COM256, give nothing, as does one too long
// for an int.
std::optional<int> PaymentTerminalConnection::windowsComNumber(const QString &portName) {
    static const QRegularExpression pattern(QStringLiteral(R"(COM(\d+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(portName);
    if (!match.hasMatch())
        return std::nullopt;
    bool read = false;
    const int number = match.captured(1).toInt(&read);
    if (!read || number < 1 || number > 255)
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> PaymentTerminalConnection::halalas(double amount) {
    // Infinity and NaN are turned away along with zero and negative amounts, before anything is
    // formatted.
    if (!std::isfinite(amount) || !(amount > 0))
        return std::nullopt;
    // Rounded as the ticket prints the paid amount, so the card is charged what the customer reads.
    const QString text = QString::fromStdString(decimalFixedText(amount, 2));
    // 12.5 becomes "12.50", then 12 and 50, then 1250. Without a point `indexOf` gives -1, for
    // which `left` returns the whole text, and the fraction counts as 0.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // A whole part too long to read counts as 0, and so does an unreadable fraction: both end below the minimum.
    const qint64 whole = text.left(point).toLongLong();
    const qint64 fraction = point < 0 ? 0 : text.mid(point + 1).toLongLong();
    constexpr std::int64_t largest = 999'999'999'999;
    // Checked before the multiplication, which could otherwise overflow. The largest whole part
    // let through is 9'999'999'999.
    if (whole > largest / 100)
        return std::nullopt;
    const std::int64_t hundredths = whole * 100 + fraction;
    // A positive amount can still round to nothing: 0.004 is printed as "0.00" and ends here as 0.
    if (hundredths < 1 || hundredths > largest)
        return std::nullopt;
    return hundredths;
}

QString PaymentTerminalConnection::referenceDigits(const QString &reference) {
    QString digits;
    for (const QChar character : reference) {
        // Compared with the ASCII digits on purpose: `QChar::isDigit` would also accept the digits
        // of other scripts, such as Arabic-Indic ones.
        if (character >= QLatin1Char('0') && character <= QLatin1Char('9'))
            digits += character;
    }
    // The bridge's argument is thus never empty, even for a reference without digits.
    if (digits.isEmpty())
        return QStringLiteral("1");
    // The last 16 digits are kept, the part where running numbers differ: "12345678901234567890"
    // becomes "5678901234567890".
    return digits.size() <= 16 ? digits : digits.right(16);
}

// The order of the checks decides whether a failure counts as sure. After "open=0", an amount of 0
// is approved, 5 is declined and -1 is unknown; a missing line is unknown too, because it proves
// nothing.
PaymentTerminalTestResult PaymentTerminalConnection::saleResult(const QString &output) {
    const std::optional<ResultLine> line = findResultLine(output);
    // A bridge that started and left no line may have asked the terminal all the same.
    if (!line)
        return outcomeUnknown(clipped(output.trimmed()));
    // The port was not opened or the command refused: nothing reached the terminal.
    if (line->open != 0)
        return interpretWindowsResult(output);
    // `open` can be written as a plain 0, since any other value has already returned. `echo` is
    // shown but has no say in a sale.
    const QString detail = QStringLiteral("open=0 echo=%1 amount=%2").arg(line->echoText).arg(line->amount);
    if (line->amount == 0)
        return {true, Messages::saleOk, detail};
    // The bridge's own outcomes are negative (nothing came in time, nothing it could read, a write that broke off),
    // the terminal's refusals positive.
    if (line->amount < 0)
        return outcomeUnknown(detail);
    return failed(Messages::saleDeclined, detail);
}

// Judges a serial test, and also a sale whose `open` is not 0; in that case one of the three
// `open` branches always answers, so a sale can never get `testOk` from here.
PaymentTerminalTestResult PaymentTerminalConnection::interpretWindowsResult(const QString &output) {
    const std::optional<ResultLine> line = findResultLine(output);
    if (!line)
        return failed(Messages::usbFailed);
    const QString detail =
        QStringLiteral("open=%1 echo=%2 amount=%3").arg(line->open).arg(line->echo).arg(line->amount);
    // -2 and -3 have messages of their own and must be tested before the general check for a port
    // that did not open.
    if (line->open == -2)
        return failed(Messages::bridgeRuntime, detail);
    if (line->open == -3)
        return failed(Messages::bridgeMissing, detail);
    if (line->open != 0)
        return failed(Messages::usbFailed, detail);
    if (line->amount == 0)
        return {true, Messages::testOk, detail};
    // Reached with an open port and an amount other than 0: "echo=-1 amount=-1" is reported as no
    // reply, "echo=0 amount=5" as declined.
    return failed(line->echo != 0 ? Messages::testNoReply : Messages::testDeclined, detail);
}

// Builds 19 bytes: the start byte 02, two length bytes, a body of 2 + 6 + 6 = 14 bytes, a check
// byte and the end byte 03.
QByteArray PaymentTerminalConnection::purchaseFrame() {
    QByteArray body = packedBcd(152, 2);
    body += packedBcd(1, 6); // the test amount: one hundredth
    body += QByteArray(6, '\0');
    // One more than the body, so 15, written high byte first as 00 0F.
    const auto length = static_cast<std::uint16_t>(body.size() + 1);
    QByteArray frame;
    frame += '\x02';
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
    frame += body;
    char check = 0;
    // XOR over everything after the start byte, so it must run once length and body are in place
    // and before the check itself is appended. For this frame: 0F ^ 01 ^ 52 ^ 01 = 5D, the zero
    // bytes changing nothing.
    for (qsizetype index = 1; index < frame.size(); ++index)
        check = static_cast<char>(check ^ frame[index]);
    frame += check;
    frame += '\x03';
    return frame;
}

PaymentTerminalTestResult PaymentTerminalConnection::interpretReplyBytes(const QByteArray &reply) {
    if (reply.isEmpty())
        return failed(Messages::testNoReply);
    const QString text = QString::fromUtf8(reply).trimmed();
    // Text takes precedence: a reply that begins with a brace or mentions `responseCode` is read
    // as text even if its first byte is 02. The size check guarantees that bytes 5 to 8 exist.
    if (!text.startsWith(QLatin1Char('{')) && !text.contains(QStringLiteral("responseCode")) &&
        reply.front() == '\x02' && reply.size() >= 9) {
        // Goes through `quint8` first because `char` may be signed: a byte FF would otherwise
        // widen to FFFFFFFF and swamp the other three in the OR.
        const auto byte = [&reply](int index) { return static_cast<std::uint32_t>(static_cast<quint8>(reply[index])); };
        // Least significant byte first: 01 00 00 00 reads as 1 and FF FF FF FF as -1. Only 0 is a
        // success.
        const auto status = static_cast<std::int32_t>(byte(5) | (byte(6) << 8) | (byte(7) << 16) | (byte(8) << 24));
        const QString detail = QStringLiteral("status=%1 %2").arg(status).arg(hexText(reply));
        if (status == 0)
            return {true, Messages::testOk, detail};
        return failed(Messages::testDeclined, detail);
    }
    return interpretReply(text);
}

// Weighs a response code, if there is one, against approving and refusing words, in English or
// Arabic and in any case.
PaymentTerminalTestResult PaymentTerminalConnection::interpretReply(const QString &reply) {
    const QString text = reply.trimmed();
    if (text.isEmpty())
        return failed(Messages::testNoReply);
    static const QRegularExpression codePattern(QStringLiteral(R"re("responseCode"\s*:\s*"([^"]+)")re"));
    static const QRegularExpression approvalWords(QStringLiteral("approved|success|موافق"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // Word stems, so that "declin" covers both "decline" and "declined".
    static const QRegularExpression refusalWords(QStringLiteral("declin|reject|fail|error|مرفوض"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch code = codePattern.match(text);
    const bool codeGood =
        code.hasMatch() && (code.captured(1) == QStringLiteral("00") || code.captured(1) == QStringLiteral("000"));
    const bool codeBad = code.hasMatch() && !codeGood;
    const bool approving = approvalWords.match(text).hasMatch();
    const bool refusing = refusalWords.match(text).hasMatch();
    // A good code outweighs any wording, so code "00" is approved even beside an empty "error"
    // field. A bad code such as "05" outweighs "success". With no code, approving words count only
    // if no refusing word is present.
    const bool approved = codeGood || (approving && !codeBad && !refusing);
    if (approved || refusing || codeBad)
        return {approved, approved ? Messages::testOk : Messages::testDeclined, clipped(text)};
    // Neither a code nor a known word was found, so the text itself is passed on for someone to
    // read.
    return failed(Messages::unexpected, clipped(text));
}

QStringList PaymentTerminalConnection::parsePortNames(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"(COM\d+)"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
        const QString name = match.next().captured(0).toUpper();
        // Compared after the change to upper case, so "com3" and "COM3" make one entry.
        if (!names.contains(name))
            names.append(name);
    }
    // The number after the three letters is the sort key, which puts COM10 after COM9 where a text
    // sort would put it before. A number too long to read counts as 0 and comes first.
    const auto number = [](const QString &name) {
        bool read = false;
        const qint64 value = name.mid(3).toLongLong(&read);
        return read ? value : 0;
    };
    // Names with equal numbers, such as COM3 and COM03, keep the order in which they were found.
    std::stable_sort(names.begin(), names.end(),
                     [&number](const QString &left, const QString &right) { return number(left) < number(right); });
    return names;
}

} // namespace tallyra

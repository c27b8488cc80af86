#include "core/services/print_service.h"

#include "core/utils/esc_pos_encoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class PrintServiceTest : public PrintingTest {
protected:
    static BluetoothPrinter network(const QString &address) {
        return BluetoothPrinter{std::nullopt, address, std::nullopt, std::nullopt, PrinterKind::network};
    }
    static BluetoothPrinter usb(const QString &path) {
        return BluetoothPrinter{path, std::nullopt, std::nullopt, std::nullopt, PrinterKind::usb};
    }
    // Fills the buffer with a pattern that repeats only every 251 bytes (index 9 gives 279 % 251 =
    // 28), so a lost or shifted block shows up when the received bytes are compared.
    static QByteArray bulk(qsizetype size) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 31 % 251);
        return bytes;
    }
    // Runs one print to its end. A task that throws or exceeds 30 s leaves no value, which is
    // turned into a failed PrintResult so the caller can still check the fields.
    static PrintResult send(const QByteArray &bytes, const BluetoothPrinter &to) {
        auto outcome = runTask(PrintService::printEscPos(bytes, to), 30s);
        EXPECT_TRUE(outcome.ok()) << "printEscPos must never throw or hang";
        return outcome.value.value_or(PrintResult::failure(QStringLiteral("did not finish")));
    }
};

TEST_F(PrintServiceTest, eachSendGetsItsOwnCutAndThePortWrittenInTheAddress) {
    PrinterListener printer;
    // The explicit length 9 counts three command bytes and the six bytes of "hello\n", leaving out
    // the literal's closing NUL.
    const QByteArray ticket("\x1b"
                            "t"
                            "\x25"
                            "hello\n",
                            9);
    ASSERT_TRUE(send(ticket, network(printer.address())).printed);
    // The blanks around the address must be dropped before the port is read from it, so this job
    // has to reach the same listener as the first.
    ASSERT_TRUE(send(ticket, network(QStringLiteral("  ") + printer.address() + QStringLiteral(" "))).printed);
    ASSERT_TRUE(printer.waitForJobs(2));
    for (const QByteArray &job : printer.jobs())
        EXPECT_EQ(job, ticket + EscPosEncoder::cut());
    EXPECT_EQ(PrintService::activePrintJobs(), 0);
}

TEST_F(PrintServiceTest, jobsRunOneAtATimeInTheOrderTheyWereHandedIn) {
    // Declared before the listeners that write to it, so it is destroyed after them.
    ListenerEvents events;
    // A slow printer and a ticket far larger than the socket buffers, then a small ticket for another printer.
    PrinterListener slow({.chunk = 32 * 1024, .pause = 2ms, .receiveBuffer = 64 * 1024, .name = "slow"}, &events);
    PrinterListener fast({.name = "fast"}, &events);
    const QByteArray large = bulk(3 * 1024 * 1024);
    const QByteArray small("next ticket\n");

    // Both tasks are started before either is awaited. The second job is therefore handed in while
    // the first is still being sent, which is the overlap this test needs.
    auto first = PrintService::printEscPos(large, network(slow.address()));
    auto second = PrintService::printEscPos(small, network(fast.address()));
    int mostActive = 0;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // Sampled on each poll while events are processed, so two jobs being active together
            // would raise the maximum above 1.
            mostActive = std::max(mostActive, PrintService::activePrintJobs());
            return fast.jobs().size() == 1;
        },
        30s));
    EXPECT_TRUE(runTask(std::move(first)).value->printed);
    EXPECT_TRUE(runTask(std::move(second)).value->printed);

    const auto order = events.list();
    // The cut adds 8 bytes to each ticket: 3145728 + 8 = 3145736 for the large one and 12 + 8 = 20
    // for the small one. "slow finished" standing before "fast accepted" shows that the second
    // connection waits for the whole first job, even though it goes to another printer.
    const std::vector<std::string> expected = {"slow accepted", "slow finished " + std::to_string(large.size() + 8),
                                               "fast accepted", "fast finished " + std::to_string(small.size() + 8)};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(mostActive, 1);
    EXPECT_EQ(PrintService::activePrintJobs(), 0);
}

// Each way a printer can fail reports failure within its limits, releases the printer and lets the next job print.
TEST_F(PrintServiceTest, aFailedJobReportsFailureAndTheNextJobStillPrints) {
    PrinterListener good({.name = "good"});
    PrinterListener hangsUp({.behaviour = ListenerBehaviour::hangsUp, .hangUpAfter = 64 * 1024, .name = "hangs up"});
    // The small receive buffer fills quickly and is never emptied, so the sender stalls and has to
    // give up by its own time limit.
    PrinterListener neverReads({.behaviour = ListenerBehaviour::neverReads, .receiveBuffer = 16 * 1024});
    // Hangs up with most of an ordinary ticket still unread: the register's own buffers took all of it.
    PrinterListener hangsUpEarly({.behaviour = ListenerBehaviour::hangsUp,
                                  .chunk = 1024,
                                  .hangUpAfter = 1024,
                                  .receiveBuffer = 4 * 1024,
                                  .name = "hangs up early"});
    // The inner scope closes the file, so its text is on disk before a print job is pointed at the
    // path. The end of the test reads it back to show that the refused job changed nothing.
    const QString plainFile = tempPath(QStringLiteral("receipt.txt"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    struct Case {
        const char *name;
        BluetoothPrinter printer;
        QByteArray bytes;
    };
    // 24 MiB is far more than the socket buffers on both sides can hold, so the send cannot
    // complete before the peer's behaviour is noticed.
    const QByteArray large = bulk(24 * 1024 * 1024);
    // The USB rows fail in different ways: lp9 is never created, /dev/full opens but refuses each
    // write with "no space left", and the text file opens like a device but is not one. The
    // address made of blanks counts as no address at all, and a Bluetooth printer is refused even
    // though it has a name and an address.
    const std::vector<Case> cases = {
        {"refused port", network(QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort())), "x"},
        {"peer closes mid-stream", network(hangsUp.address()), large},
        {"printer never reads", network(neverReads.address()), large},
        {"peer closes with an ordinary ticket unread", network(hangsUpEarly.address()), bulk(48 * 1024)},
        {"missing USB device", usb(tempPath(QStringLiteral("lp9"))), "x"},
        {"full USB device", usb(QStringLiteral("/dev/full")), "x"},
        {"ordinary file as USB device", usb(plainFile), "x"},
        {"network printer without address", network(QStringLiteral("   ")), "x"},
        {"bluetooth printer",
         BluetoothPrinter{QStringLiteral("BT-58"), QStringLiteral("00:11:22:33:44:55"), std::nullopt, std::nullopt,
                          PrinterKind::bluetooth},
         "x"},
    };
    // The good listener is shared by all cases and keeps its jobs, so the number to wait for grows
    // by one per case, up to 9 for the last.
    int printed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const PrintResult failed = send(c.bytes, c.printer);
        EXPECT_FALSE(failed.printed);
        EXPECT_FALSE(failed.error.isEmpty());
        // Five seconds is the bound for a failure to be reported. It lies well below the 30 s in
        // send(), so a slow failure is told apart from a task that never finished.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(PrintService::activePrintJobs(), 0);
        EXPECT_TRUE(send("after\n", network(good.address())).printed);
        EXPECT_TRUE(good.waitForJobs(++printed));
    }
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

TEST_F(PrintServiceTest, aUsbPrinterIsWrittenThroughItsDevice) {
    const QByteArray path = QFile::encodeName(tempPath(QStringLiteral("lp0")));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    // A FIFO needs a reader before a writer can get through its open. O_NONBLOCK lets this open
    // return at once although no writer exists yet.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray received;
    std::atomic<bool> done{false};
    // Nothing between here and join() may leave the test early, because destroying a joinable
    // std::thread ends the process. That is why the checks on the result come after the join.
    std::thread drain([&] {
        char buffer[4096];
        // Gives up after about 2.5 s without data (500 rounds of 5 ms). A read of 0 (no writer)
        // and a read of -1 (nothing to read yet) both count as idle, and data restarts the count.
        for (int idle = 0; idle < 500 && !done; ++idle) {
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0) {
                received.append(buffer, got);
                idle = 0;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
    });
    // 300 KiB exceeds the usual 64 KiB capacity of a Linux pipe, so the print can only finish
    // while the other thread keeps reading.
    const QByteArray ticket = bulk(300 * 1024);
    const PrintResult result = send(ticket, usb(QString::fromLocal8Bit(path)));
    // The loop looks at done before each read, so this pause lets it empty the pipe first.
    std::this_thread::sleep_for(50ms);
    done = true;
    // After the join, received can be read here without a lock, since the thread that filled it
    // has ended.
    drain.join();
    ::close(reader);
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    EXPECT_EQ(received, ticket + EscPosEncoder::cut());
}

TEST_F(PrintServiceTest, printerKindsAndTheDefaultPrinter) {
    // Matching is exact and case-sensitive: "USB" is not "usb" and falls back to network, as do a
    // null string and an absent value.
    const std::vector<std::pair<std::optional<QString>, PrinterKind>> kinds = {
        {QStringLiteral("usb"), PrinterKind::usb},
        {QStringLiteral("bluetooth"), PrinterKind::bluetooth},
        {QStringLiteral("network"), PrinterKind::network},
        {QStringLiteral("Network"), PrinterKind::network},
        {QStringLiteral("USB"), PrinterKind::network},
        {QString(), PrinterKind::network},
        {std::nullopt, PrinterKind::network}};
    for (const auto &[text, kind] : kinds)
        EXPECT_EQ(PrintService::printerTypeFromDb(text), kind) << text.value_or(QStringLiteral("(none)")).toStdString();

    // init() is run again after each change to the table, before the default printer is looked at.
    // With no printer stored there is no default.
    ASSERT_TRUE(runTask(PrintService::init()).ok());
    EXPECT_FALSE(PrintService::defaultPrinter());

    storePrinter(printer(QStringLiteral("network"), QStringLiteral("10.0.0.1")));
    storePrinter(printer(QStringLiteral("network"), QStringLiteral("10.0.0.2")));
    ASSERT_TRUE(runTask(PrintService::init()).ok());
    EXPECT_EQ(PrintService::defaultPrinter()->address, QStringLiteral("10.0.0.1")); // none marked: the first

    // Two marked as default (the store allows one, an old file may hold two): the first in table order wins.
    sql("UPDATE printers SET isDefault = 1");
    ASSERT_TRUE(runTask(PrintService::init()).ok());
    EXPECT_EQ(PrintService::defaultPrinter()->address, QStringLiteral("10.0.0.1"));
    // Only the second printer is still marked, so the mark has to win over table order.
    sql("UPDATE printers SET isDefault = 0 WHERE address = '10.0.0.1'");
    ASSERT_TRUE(runTask(PrintService::init()).ok());
    EXPECT_EQ(PrintService::defaultPrinter()->address, QStringLiteral("10.0.0.2"));
}

TEST_F(PrintServiceTest, theTestTicketGoesToTheGivenPrinter) {
    PrinterListener listener;
    const PrintResult result = valueOf(PrintService::printTest(printer(QStringLiteral("network"), listener.address())));
    EXPECT_TRUE(result.printed);
    ASSERT_TRUE(listener.waitForJobs(1));
    // The literal is split because "\x1ba" would be read as one hex escape. The length 6 is given
    // because the last byte is zero and would otherwise end the string after five.
    const QByteArray expected = QByteArray("\x1b"
                                           "a"
                                           "\x01"
                                           "\x1d"
                                           "!"
                                           "\x00",
                                           6) +
                                "THIS IS TEST PRINT\n" + EscPosEncoder::cut();
    EXPECT_EQ(listener.jobs().front(), expected);

    // With nothing listening on the port, the test print has to come back as an ordinary failed
    // result.
    const PrintResult off = valueOf(PrintService::printTest(
        printer(QStringLiteral("network"), QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()))));
    EXPECT_FALSE(off.printed);
}

} // namespace

/*
 * Follows kitchen tickets from the moment they are stored until they are printed, and checks both
 * ends: the rows left in kitchen_print_queue and the bytes the listeners received. A flush takes
 * the tickets printer by printer, probes a network printer before sending, appends the cut to each
 * payload and deletes the row after the send. A failed ticket stays pending with one more attempt,
 * and the printer's later tickets wait for another flush. Live printing shares the print service
 * with the queue and takes precedence over it.
 */
#include "core/services/kitchen_print_queue.h"

#include "DB/kitchen_print_queue_database.h"
#include "core/network/network_printer_probe.h"
#include "core/services/kitchen_catalogue.h"
#include "core/services/print_service.h"
#include "core/utils/esc_pos_encoder.h"
#include "support/esc_pos_decoder.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printer_listener.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class KitchenPrintQueueTest : public KitchenCatalogueTest {
protected:
    static KitchenPrintQueueDatabase &store() { return KitchenPrintQueueDatabase::instance(); }

    // The timer test depends on the 15 seconds: it advances by 14 and then by 1. The short probe
    // limit keeps flushes to switched-off printers quick.
    static KitchenPrintQueueOptions options() { return {.flushInterval = 15s, .probeLimit = 1s}; }

    static void enqueue(const std::optional<QString> &address, const QByteArray &payload,
                        const QString &type = QStringLiteral("network"),
                        const std::optional<QString> &deviceName = std::nullopt) {
        ASSERT_TRUE(valueOf(store().enqueue(address, payload, deviceName, type, std::nullopt, std::nullopt)));
    }

    // A new row already reads "pending", 0 attempts and "send failed". That state therefore means
    // the flush left the ticket alone, while "printer unavailable" with a higher count means a
    // send was tried.
    struct Row {
        std::int64_t id;
        std::string status;
        std::int64_t attempts;
        std::string lastError;
        bool operator==(const Row &) const = default;
    };
    static std::vector<Row> rows() {
        std::vector<Row> list;
        for (const Json &row : sql("SELECT _id, status, attempts, lastError FROM kitchen_print_queue ORDER BY _id"))
            list.push_back({row["_id"].get<std::int64_t>(), row["status"].get<std::string>(),
                            row["attempts"].get<std::int64_t>(), row["lastError"].get<std::string>()});
        return list;
    }

    // Waits for the flush and also checks that the busy flag was cleared, since tests flush the
    // same queue repeatedly. If no value arrives, the failure is recorded and a default result
    // lets the test continue.
    static KitchenQueueFlush flush(KitchenPrintQueue &queue) {
        auto outcome = runTask(queue.flush(), 30s);
        EXPECT_TRUE(outcome.ok()) << "a flush never throws or hangs";
        EXPECT_FALSE(queue.isFlushing());
        return outcome.value.value_or(KitchenQueueFlush());
    }

    // The cut is left out because the queue adds it when sending; expected tickets append it
    // themselves. payload(1) is "ticket 1", a line feed and 64 times 'b'.
    static QByteArray payload(int number, int size = 64) {
        QByteArray bytes = QByteArray("ticket ") + QByteArray::number(number) + '\n';
        bytes += QByteArray(size, char('a' + number % 26));
        return bytes;
    }

    // The register stopped and started again on the same database file.
    void restartRegister() {
        restartDatabase();
        restartPrintService();
    }
};

TEST_F(KitchenPrintQueueTest, aTicketQueuedWhileThePrinterIsOffPrintsOnceItIsBackEvenAfterARestart) {
    // Nothing listens on this port yet, so the live print fails. The number is kept so that a
    // printer can appear later at the very address stored with the ticket.
    const std::uint16_t port = PrinterListener::unusedPort();
    storeCatalogue(QStringLiteral("127.0.0.1:%1").arg(port), QString());
    Invoice sale;
    sale.invoiceId = QStringLiteral("1-1-7-16");
    sale.invoiceDetails = {mainLine(1, burger, 1)};
    const KitchenPrintOutcome outcome = valueOf(PrintService::printSplit(sale));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::queued);
    EXPECT_FALSE(outcome.needsAttention()); // it will print by itself

    // The failed live print is not counted as an attempt of the queue.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, "pending", 0, "send failed"}}));
    const std::vector<KitchenPrintJob> queued = valueOf(store().pending());
    ASSERT_EQ(queued.size(), 1u);
    const QByteArray ticket = queued[0].payload;
    EXPECT_FALSE(ticket.endsWith(EscPosEncoder::cut()));
    EXPECT_TRUE(decodeEscPos(ticket).cutRows.empty());
    EXPECT_EQ(queued[0].address, QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(queued[0].printerType, QStringLiteral("network"));

    // Still off: the probe fails and the ticket keeps its attempts.
    KitchenPrintQueue queue(store(), options());
    KitchenQueueFlush result = flush(queue);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(rows(), (std::vector<Row>{{1, "pending", 0, "send failed"}}));

    restartRegister();
    // Opened only after the restart, on the port kept from the beginning, so the stored address
    // now answers.
    PrinterListener kitchen({.port = port});
    KitchenPrintQueue afterRestart(store(), options());
    result = flush(afterRestart);
    EXPECT_EQ(result.printed, 1);
    EXPECT_TRUE(rows().empty());
    // A second flush finds nothing left, and the listener below must have received the ticket
    // exactly once, with the cut added.
    EXPECT_EQ(flush(afterRestart).printed, 0);
    EXPECT_EQ(kitchen.tickets(), std::vector<QByteArray>{ticket + EscPosEncoder::cut()});
}

// Ticket 4 was queued after B's ticket 2 but prints before it, because printer A's turn covers all
// of A's waiting tickets. Each body has a different length, so the byte count in a listener event
// tells which ticket it was.
TEST_F(KitchenPrintQueueTest, ticketsGoPrinterByPrinterInQueueOrder) {
    ListenerEvents events;
    PrinterListener a({.name = "A"}, &events);
    PrinterListener b({.name = "B"}, &events);
    const QString off = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    enqueue(a.address(), payload(1, 100));
    enqueue(b.address(), payload(2, 200));
    enqueue(off, payload(3, 300));
    // The device name is not part of a printer's identity.
    enqueue(a.address(), payload(4, 400), QStringLiteral("network"), QStringLiteral("Kitchen 2"));

    KitchenPrintQueue queue(store(), options());
    const KitchenQueueFlush result = flush(queue);
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.printed, 3);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_TRUE(result.error.isEmpty());

    std::vector<std::string> printed;
    // A finished connection with 0 bytes is the probe and is left out.
    for (const std::string &event : events.list())
        if (event.find("finished") != std::string::npos && !event.ends_with(" 0"))
            printed.push_back(event);
    // For payload(1, 100) the count is 109 bytes, 9 for the first line with its line feed and 100
    // for the body, plus the length of the cut.
    const auto finished = [](const char *printer, const QByteArray &bytes) {
        return std::string(printer) + " finished " + std::to_string(bytes.size() + EscPosEncoder::cut().size());
    };
    EXPECT_EQ(printed, (std::vector<std::string>{finished("A", payload(1, 100)), finished("A", payload(4, 400)),
                                                 finished("B", payload(2, 200))}));
    // The switched-off printer's ticket keeps its attempts.
    EXPECT_EQ(rows(), (std::vector<Row>{{3, "pending", 0, "send failed"}}));
}

TEST_F(KitchenPrintQueueTest, vendorAndProductIdsTellPrintersOnOneAddressApart) {
    // Bluetooth tickets never send, so each printer's first ticket fails and its later ones wait: the attempts
    // show which tickets formed one printer's turn.
    const QString address = QStringLiteral("00:11:22:33:44:55");
    const auto bluetooth = [&](int number, const char *vendor, const char *product) {
        // The store takes the product id before the vendor id, the reverse of this lambda's
        // parameters. Both are strings, so a swap would compile.
        ASSERT_TRUE(valueOf(store().enqueue(address, payload(number), std::nullopt, QStringLiteral("bluetooth"),
                                            QString::fromLatin1(product), QString::fromLatin1(vendor))));
    };
    bluetooth(1, "0416", "5011");
    bluetooth(2, "04b8", "5011"); // another vendor
    bluetooth(3, "0416", "5011");
    bluetooth(4, "0416", "0e28"); // another product

    KitchenPrintQueue queue(store(), options());
    // Tickets 1 and 3 share address, vendor and product and form one turn, in which 1 fails and 3
    // is not tried. Tickets 2 and 4 each differ in one id and fail in turns of their own, which
    // makes three failures.
    EXPECT_EQ(flush(queue).failed, 3);
    EXPECT_EQ(rows(), (std::vector<Row>{{1, "pending", 1, "printer unavailable"},
                                        {2, "pending", 1, "printer unavailable"},
                                        {3, "pending", 0, "send failed"},
                                        {4, "pending", 1, "printer unavailable"}}));

    KitchenPrintJob job;
    job.printerType = QStringLiteral("usb");
    // Missing fields become empty text but keep their separators, so a value cannot slide into its
    // neighbour's place. The order is type, address, vendor, product.
    EXPECT_EQ(KitchenPrintQueue::groupKey(job), QStringLiteral("usb|||"));
    job.address = QStringLiteral("a");
    job.vendorId = QStringLiteral("v");
    job.productId = QStringLiteral("p");
    job.deviceName = QStringLiteral("not part of the key");
    EXPECT_EQ(KitchenPrintQueue::groupKey(job), QStringLiteral("usb|a|v|p"));
}

TEST_F(KitchenPrintQueueTest, aPrinterThatGoesAwayFailsItsNextTicketAndTheRestWait) {
    // Accepts the probe and the first ticket, then is gone.
    PrinterListener printer({.connectionLimit = 2});
    for (int job = 1; job <= 3; ++job)
        enqueue(printer.address(), payload(job));

    KitchenPrintQueue queue(store(), options());
    const KitchenQueueFlush result = flush(queue);
    EXPECT_EQ(result.printed, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(printer.tickets(), std::vector<QByteArray>{payload(1) + EscPosEncoder::cut()});
    // Ticket 2 met the closed port and gained an attempt. Ticket 3 kept 0, as the turn ended with
    // the failure before it.
    EXPECT_EQ(rows(), (std::vector<Row>{{2, "pending", 1, "printer unavailable"}, {3, "pending", 0, "send failed"}}));
}

TEST_F(KitchenPrintQueueTest, livePrintingGoesFirst) {
    // Slow reading and a small receive buffer keep the sender busy for a while: 200 KB in pieces
    // of 4096 bytes is 50 reads, each with a pause of 5 ms.
    PrinterListener slow({.chunk = 4096, .pause = 5ms, .receiveBuffer = 8192});
    PrinterListener other;
    PrinterListener live({.chunk = 4096, .pause = 5ms, .receiveBuffer = 8192});
    const QByteArray liveTicket = payload(9, 100 * 1024);
    enqueue(slow.address(), payload(1, 200 * 1024));
    enqueue(other.address(), payload(2));
    KitchenPrintQueue queue(store(), options());

    // A flush that finds a ticket printing does not start.
    auto printing =
        PrintService::printEscPos(liveTicket, BluetoothPrinter{{}, live.address(), {}, {}, PrinterKind::network});
    // The job counts as active as soon as printEscPos() returns, before the test handles further
    // events. The flush on the next line relies on that to see it.
    EXPECT_EQ(PrintService::activePrintJobs(), 1);
    EXPECT_FALSE(flush(queue).ran);
    // Neither status nor error changed, so a flush that does not run leaves the rows untouched.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, "pending", 0, "send failed"}, {2, "pending", 0, "send failed"}}));
    ASSERT_TRUE(runTask(std::move(printing)).value->printed);

    // A ticket handed in while the queue resends waits for that resend, then stops the flush before the next
    // printer. The slow printer holds the resend until the ticket is handed in, and the live printer holds that
    // ticket until the flush has ended, however loaded the machine: a live ticket already printed when the flush
    // reaches the next printer has nothing left to go first.
    slow.hold(true);
    live.hold(true);
    auto flushing = queue.flush();
    // The first connection is the probe and the second carries the ticket. Waiting for two
    // guarantees that the resend has begun before the live ticket is handed in.
    ASSERT_TRUE(processEventsUntil([&] { return slow.accepted() >= 2; }));
    auto during =
        PrintService::printEscPos(liveTicket, BluetoothPrinter{{}, live.address(), {}, {}, PrinterKind::network});
    // Only the slow printer is released. The resend can finish while the live ticket stays active,
    // which the flush must notice before it turns to the other printer.
    slow.hold(false);
    const auto result = runTask(std::move(flushing), 30s);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value->yielded);
    // The resend already under way is completed and counted; yielding happens between printers, so
    // ticket 2 stays pending without an attempt.
    EXPECT_EQ(result.value->printed, 1);
    EXPECT_EQ(rows(), (std::vector<Row>{{2, "pending", 0, "send failed"}}));
    EXPECT_TRUE(other.tickets().empty());
    EXPECT_EQ(PrintService::activePrintJobs(), 1) << "the live ticket was still printing when the flush stopped";
    live.hold(false);
    EXPECT_TRUE(runTask(std::move(during)).value->printed);
    EXPECT_EQ(live.tickets().size(), 2u);
    // With live printing over, the next flush picks up the ticket that had to wait.
    EXPECT_EQ(flush(queue).printed, 1);
}

TEST_F(KitchenPrintQueueTest, startingTwiceMakesOneTimerAndEachTickFlushes) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    ScopedClock useClock(clock);
    ScopedTimerSource useTimers(timers);
    PrinterListener printer;
    enqueue(printer.address(), payload(1));

    KitchenPrintQueue queue(store(), options());
    queue.start();
    // The second call must change nothing. Two timers would flush twice per interval.
    queue.start();
    EXPECT_TRUE(queue.isStarted());
    EXPECT_EQ(timers.activeTimers(), 1);
    // The first flush runs at once.
    ASSERT_TRUE(processEventsUntil([&] { return printer.tickets().size() == 1 && !queue.isFlushing(); }));

    enqueue(printer.address(), payload(2));
    timers.advance(14s);
    // Time on the manual clock stands still here; the 100 ms only give a flush that started too
    // early the chance to show itself.
    processEventsFor(100ms);
    EXPECT_EQ(printer.tickets().size(), 1u);
    // 14 + 1 seconds reach the interval of 15.
    timers.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return printer.tickets().size() == 2 && !queue.isFlushing(); }));
    EXPECT_TRUE(processEventsUntil([&] { return rows().empty(); }));
}

TEST_F(KitchenPrintQueueTest, ticketsThatCanNeverPrintNeitherFailTheFlushNorHoldUpOthers) {
    PrinterListener printer;
    enqueue(std::nullopt, payload(1));         // network, no address
    enqueue(QStringLiteral("  "), payload(2)); // network, blank address
    enqueue(QStringLiteral("00:11:22:33:44:55"), payload(3), QStringLiteral("bluetooth"));
    enqueue(printer.address(), payload(4));
    // A row left as "printing" must be taken up again, or a ticket interrupted by a crash would
    // stay in the queue for good.
    sql("UPDATE kitchen_print_queue SET status = 'printing' WHERE _id = 4"); // the register died mid-send

    KitchenPrintQueue queue(store(), options());
    // Two rounds show what repeats: the network tickets without a usable address keep 0 attempts,
    // while the Bluetooth ticket gains one per flush, so its count equals the round.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const KitchenQueueFlush result = flush(queue);
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(rows(), (std::vector<Row>{{1, "pending", 0, "send failed"},
                                            {2, "pending", 0, "send failed"},
                                            {3, "pending", round, "printer unavailable"}}));
    }
    // The only printable ticket stands behind three that cannot print, and still arrives, once
    // over both rounds.
    EXPECT_EQ(printer.tickets(), std::vector<QByteArray>{payload(4) + EscPosEncoder::cut()});
}

TEST_F(KitchenPrintQueueTest, aDatabaseErrorEndsTheFlushAndTheTicketIsSentAgainNextTime) {
    PrinterListener printer;
    enqueue(printer.address(), payload(1));
    enqueue(printer.address(), payload(2));
    // The trigger makes deleting a row fail, which strikes just after the ticket has reached the
    // printer.
    sql("CREATE TRIGGER keep BEFORE DELETE ON kitchen_print_queue BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");

    KitchenPrintQueue queue(store(), options());
    LogCapture log;
    KitchenQueueFlush result = flush(queue);
    EXPECT_NE(result.error.indexOf(QStringLiteral("disk I/O error")), -1) << result.error.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("kitchen print queue flush failed: ")));
    // Ticket 1 was sent but is still marked "printing", and ticket 2 was not started. The error
    // ends the whole flush and not only the current ticket.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, "printing", 0, "send failed"}, {2, "pending", 0, "send failed"}}));

    sql("DROP TRIGGER keep");
    // The row still marked "printing" is sent once more, so this flush counts both tickets.
    result = flush(queue);
    EXPECT_EQ(result.printed, 2);
    EXPECT_TRUE(rows().empty());
    // The ticket caught by the error printed twice; nothing was lost.
    EXPECT_EQ(printer.tickets(),
              (std::vector<QByteArray>{payload(1) + EscPosEncoder::cut(), payload(1) + EscPosEncoder::cut(),
                                       payload(2) + EscPosEncoder::cut()}));
}

TEST_F(KitchenPrintQueueTest, theProbeUsesThePrintersEndpoint) {
    PrinterListener printer;
    // The leading space shows that the address is trimmed before it is used.
    EXPECT_TRUE(valueOf(networkPrinterReachable(QStringLiteral(" ") + printer.address(), 1s)));
    // The probe's connection appears as a job without data, which is why jobs() counts it and
    // tickets() does not.
    EXPECT_TRUE(processEventsUntil([&] { return printer.jobs().size() == 1; }));
    EXPECT_TRUE(printer.tickets().empty()); // nothing is written
    EXPECT_FALSE(
        valueOf(networkPrinterReachable(QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()), 1s)));
    // A blank address answers "not reachable" instead of ending in an error, so a flush can pass
    // over such a printer.
    EXPECT_FALSE(valueOf(networkPrinterReachable(QStringLiteral("  "), 1s)));
}

} // namespace

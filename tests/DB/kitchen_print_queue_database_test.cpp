/*
 * Runs the kitchen print queue against its SQLite table and checks both what the queue returns and
 * what the rows hold. A ticket enters through enqueue as a pending row, pending() lists it,
 * markPrinting takes it off that list, and markPending, resetInterrupted or a delete ends the
 * printing state. The tests share one queue instance and count rows exactly, so each of them
 * relies on starting with an empty table. Failing writes are produced with triggers that abort the
 * statement.
 */
#include "DB/kitchen_print_queue_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "support/manual_clock.h"

#include "DB/store_test_support.h"
#include "support/database_test.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A ticket as the printer gets it, with bytes that text would not survive.
const QByteArray ticket = QByteArray("\x1b\x40Grill\x00\xff\n\x1d\x56\x00", 13);

class KitchenPrintQueueDatabaseTest : public DatabaseTest {
protected:
    KitchenPrintQueueDatabase &queue = KitchenPrintQueueDatabase::instance();

    // Returns the queue's own yes or no. The two empty values are the product and vendor ids,
    // which only the USB job in the first test fills in.
    bool enqueue(const QByteArray &payload, const QString &address = QStringLiteral("10.0.0.7:9100")) {
        return valueOf(queue.enqueue(address, payload, QStringLiteral("Kitchen"), QStringLiteral("network"),
                                     std::nullopt, std::nullopt));
    }

    std::vector<KitchenPrintJob> pending() { return valueOf(queue.pending()); }

    // Reads the table directly, so it also shows rows that pending() leaves out. Ordering by _id
    // makes index 0 the row inserted first.
    static std::vector<Json> rows() {
        return queryRows("SELECT _id, status, attempts, lastError, createdAt FROM kitchen_print_queue ORDER BY _id");
    }
};

TEST_F(KitchenPrintQueueDatabaseTest, aQueuedTicketIsPendingWithItsBytesAndPrinter) {
    const ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10, 123)));
    const ScopedClock scoped(clock);
    auto outcome = runTask(queue.enqueue(QStringLiteral("usb-1"), ticket, QStringLiteral("XP-80"),
                                         QStringLiteral("usb"), QStringLiteral("514"), QStringLiteral("1208")));
    // Stops here on failure, because the next line dereferences the value.
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    EXPECT_TRUE(*outcome.value);

    const auto jobs = pending();
    ASSERT_EQ(jobs.size(), 1u);
    // The ticket has zero bytes at positions 7 and 12, so a payload cut at the first zero would be
    // 7 bytes long and fail here.
    EXPECT_EQ(jobs[0].payload, ticket);
    EXPECT_EQ(jobs[0].printerType, QStringLiteral("usb"));
    EXPECT_EQ(jobs[0].address, QStringLiteral("usb-1"));
    EXPECT_EQ(jobs[0].deviceName, QStringLiteral("XP-80"));
    EXPECT_EQ(jobs[0].productId, QStringLiteral("514"));
    EXPECT_EQ(jobs[0].vendorId, QStringLiteral("1208"));
    EXPECT_EQ(jobs[0].attempts, 0);

    const auto stored = rows();
    EXPECT_EQ(stored[0]["status"], "pending");
    // A new row already carries this text with 0 attempts, so it doesn't show that a send was
    // tried.
    EXPECT_EQ(stored[0]["lastError"], "send failed");
    EXPECT_EQ(stored[0]["createdAt"], "2024-05-01T13:45:10.123");
}

TEST_F(KitchenPrintQueueDatabaseTest, anEmptyTicketIsNotQueued) {
    EXPECT_FALSE(enqueue(QByteArray()));
    EXPECT_TRUE(rows().empty());
}

TEST_F(KitchenPrintQueueDatabaseTest, aFailedWriteIsReportedWithoutThrowing) {
    // The abort undoes the insert, which leaves no row behind; enqueue turns the error into false
    // and a log entry.
    execSql("CREATE TRIGGER refuse BEFORE INSERT ON kitchen_print_queue BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const LogCapture log;
    EXPECT_FALSE(enqueue(ticket));
    EXPECT_TRUE(log.contains(QStringLiteral("disk full")));
    EXPECT_TRUE(rows().empty());
}

TEST_F(KitchenPrintQueueDatabaseTest, pendingGivesWaitingTicketsOldestFirstAndSkipsEmptyOnes) {
    enqueue(ticket, QStringLiteral("first"));
    // Inserted by hand because enqueue refuses an empty payload.
    execSql("INSERT INTO kitchen_print_queue (printerType, payload, status, createdAt) "
            "VALUES ('network', x'', 'pending', '2024-05-01T00:00:00.000')");
    enqueue(ticket, QStringLiteral("second"));
    enqueue(ticket, QStringLiteral("third"));
    const auto first = pending();
    ASSERT_EQ(first.size(), 3u);
    // Index 1 is "second", since the empty row isn't in the list.
    valueOf(queue.markPrinting(first[1].id));

    const auto jobs = pending();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].address, QStringLiteral("first"));
    EXPECT_EQ(jobs[1].address, QStringLiteral("third"));
    // The ticket without bytes stays in the table.
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(KitchenPrintQueueDatabaseTest, aTicketMovesBetweenPendingAndPrintingUntilItIsPrinted) {
    enqueue(ticket);
    enqueue(ticket);
    const auto jobs = pending();
    ASSERT_EQ(jobs.size(), 2u);
    const std::int64_t failing = jobs[0].id;
    const std::int64_t printed = jobs[1].id;

    valueOf(queue.markPrinting(failing));
    // Stores the given count, 3, and replaces the last error; markPrinting changes neither, as the
    // other ticket's row shows below.
    valueOf(queue.markPending(failing, 3));
    valueOf(queue.markPrinting(failing));
    valueOf(queue.markPrinting(printed));
    EXPECT_TRUE(pending().empty());

    // An exit while printing: both come back, attempts and last error as they were.
    valueOf(queue.resetInterrupted());
    auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["status"], "pending");
    EXPECT_EQ(stored[0]["attempts"], 3);
    EXPECT_EQ(stored[0]["lastError"], "printer unavailable");
    EXPECT_EQ(stored[1]["status"], "pending");
    EXPECT_EQ(stored[1]["attempts"], 0);
    EXPECT_EQ(stored[1]["lastError"], "send failed");

    valueOf(queue.markPrinting(printed));
    valueOf(queue.deleteJob(printed));
    const auto left = pending();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, failing);
    EXPECT_EQ(left[0].attempts, 3);

    // The next ticket of a printer starts as the last one is removed, or neither happens.
    enqueue(ticket);
    // The failing ticket is pending too, so the new one is last in the oldest-first list.
    const std::int64_t next = pending().back().id;
    valueOf(queue.markPrinting(failing));
    execSql("CREATE TRIGGER keep BEFORE DELETE ON kitchen_print_queue BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // With the delete refused, the status change must not remain either: the old ticket is still
    // printing and the next still pending.
    EXPECT_NE(errorOf(queue.deleteJobAndMarkPrinting(failing, next)), "");
    EXPECT_EQ(columnValues("SELECT status FROM kitchen_print_queue ORDER BY _id", "status"),
              (std::vector<Json>{"printing", "pending"}));
    execSql("DROP TRIGGER keep");
    valueOf(queue.deleteJobAndMarkPrinting(failing, next));
    // One row is left, the next ticket, now printing.
    EXPECT_EQ(columnValues("SELECT _id, status FROM kitchen_print_queue", "status"), std::vector<Json>{"printing"});
}

} // namespace

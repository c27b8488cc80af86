/*
 * Kills a separate process with SIGKILL while it empties the print queue, then compares what the
 * printer received with what was queued. A helper program fills the queue in a temporary folder,
 * and each later run continues from the database in that folder, the state that survives a kill.
 * After the last kill one undisturbed run drains the rest. Tickets carry their number and a
 * predictable body, so the received jobs can be counted one by one.
 */
#include "DB/sqlite/sqlite_connection.h"
#include "core/utils/esc_pos_encoder.h"
#include "support/printer_listener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <map>
#include <random>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class KitchenQueueKillTest : public TempDirTest {
protected:
    // Runs the helper to its end; its standard output.
    QByteArray runToEnd(const QStringList &arguments) {
        QProcess child;
        child.start(QStringLiteral(KITCHEN_QUEUE_HELPER), arguments);
        EXPECT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        return child.readAllStandardOutput();
    }
};

// The ticket number a complete job carries; 0 for a connection that brought no whole ticket.
int ticketNumber(const QByteArray &job, int size) {
    // Probes and transfers broken off by a kill lack the beginning or the final cut, so they do
    // not count as printed.
    if (!job.startsWith("ticket ") || !job.endsWith(EscPosEncoder::cut()))
        return 0;
    const int number = job.mid(7, job.indexOf('\n') - 7).toInt();
    // The whole ticket is rebuilt from its number and compared byte by byte. For ticket 27 the
    // body is `size` times 'b', because 27 % 26 is 1. Missing or foreign bytes therefore give 0.
    QByteArray expected = QByteArray("ticket ") + QByteArray::number(number) + '\n';
    expected += QByteArray(size, char('a' + number % 26));
    return job == expected + EscPosEncoder::cut() ? number : 0;
}

// The register is killed again and again while it sends queued tickets to a slow printer: every ticket still
// prints, and only the ticket being sent at a kill can print twice.
TEST_F(KitchenQueueKillTest, aKilledFlushLosesNoTicketAndRepeatsAtMostOnePerKill) {
    constexpr int tickets = 50;
    constexpr int size = 6000;
    // At 2048 bytes per read, a ticket of 6000 bytes needs about three reads with pauses, so a
    // kill can land in the middle of one.
    PrinterListener printer({.chunk = 2048, .pause = 2ms});
    const QString folder = tempPath(QStringLiteral("support"));
    ASSERT_TRUE(runToEnd({QStringLiteral("enqueue"), folder, printer.address(), QString::number(tickets),
                          QString::number(size)})
                    .contains("queued 50"));

    std::mt19937 random(20250301);
    std::uniform_int_distribution<int> pause(20, 250);
    int kills = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        child.start(QStringLiteral(KITCHEN_QUEUE_HELPER), {QStringLiteral("flush"), folder});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        // Waits up to about 30 seconds (300 times 100 ms) for the helper to report ready, so the
        // random delay starts from there and not from process start.
        for (int i = 0; i < 300 && !output.contains("ready\n"); ++i) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("ready\n")) << output.toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        // A helper that has already ended was not killed, so it must not raise the number of
        // repeats allowed.
        if (child.state() == QProcess::NotRunning)
            break;
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        ++kills;
        output += child.readAllStandardOutput();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();
        if (output.contains("drained"))
            break;
    }
    ASSERT_TRUE(runToEnd({QStringLiteral("flush"), folder}).contains("drained"));

    std::map<int, int> printed;
    for (const QByteArray &job : printer.tickets())
        if (const int number = ticketNumber(job, size))
            ++printed[number];
    int repeats = 0;
    for (int number = 1; number <= tickets; ++number) {
        EXPECT_GE(printed[number], 1) << "ticket " << number << " never printed";
        // A ticket printed three times adds 2.
        repeats += std::max(0, printed[number] - 1);
    }
    EXPECT_LE(repeats, kills);
    // Without a single kill the limits above would prove nothing.
    EXPECT_GT(kills, 0);

    SqliteConnection db(tempFsPath(QStringLiteral("support/databases/Tallyra.db")));
    EXPECT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok");
    EXPECT_TRUE(db.query("SELECT _id FROM kitchen_print_queue").empty());
    RecordProperty("kills", kills);
    RecordProperty("repeats", repeats);
}

} // namespace

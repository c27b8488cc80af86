// A register stopped dead between the terminal's approval of a card sale and the end of its hand-off: on the next
// start the sale is stored once and the card was charged once.
#include "DB/sqlite/sqlite_connection.h"

#include "support/environment_scope.h"
#include "support/forking_helper.h"
#include "support/temp_dir.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using bridge::test::Bytes;
using bridge::test::fromHex;
using bridge::test::PtyTerminal;

namespace {

// The terminal's end while a round runs: every sale request it reads is counted and approved, or, `answering` false,
// left unanswered.
class ApprovingTerminal {
public:
    explicit ApprovingTerminal(PtyTerminal &terminal, bool answering = true)
        : m_answering(answering)
        , m_thread([this, &terminal] { play(terminal); }) {}
    ~ApprovingTerminal() { stop(); }
    ApprovingTerminal(const ApprovingTerminal &) = delete;
    ApprovingTerminal &operator=(const ApprovingTerminal &) = delete;

    // The requests read, once the terminal has stopped.
    int stop() {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_requests;
    }

private:
    void play(PtyTerminal &terminal) {
        static const Bytes approved = fromHex("01 00 04 27 02 30 30 21");
        constexpr std::size_t requestSize = 36;
        Bytes pending;
        while (!m_stopping) {
            const Bytes arrived = terminal.receive(requestSize, std::chrono::milliseconds(50));
            pending.insert(pending.end(), arrived.begin(), arrived.end());
            while (pending.size() >= requestSize) {
                pending.erase(pending.begin(), pending.begin() + requestSize);
                ++m_requests;
                if (m_answering)
                    terminal.send(approved);
            }
        }
    }

    const bool m_answering;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

class CardCheckoutKillTest : public TempDirTest {
protected:
    void SetUp() override { terminal.linkAs(tempPath(QStringLiteral("COM3")).toStdString()); }

    void plan(const QString &shop, const QString &round) {
        QFile file(tempPath(QStringLiteral("round")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((shop + QLatin1Char('\n') + round + QLatin1Char('\n')).toUtf8());
    }

    PtyTerminal terminal;
    EnvironmentScope ports{bridge::portFolderVariable, tempPath()};
};

// What a round printed after `word`: "<word> invoices <n> approvals <n> lines <n>".
struct Left {
    int invoices = -1, approvals = -1, lines = -1;
};
Left leftAfter(const QByteArray &output, const QByteArray &word) {
    Left left;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 7 && words[0] == word) {
            left.invoices = words[2].toInt();
            left.approvals = words[4].toInt();
            left.lines = words[6].toInt();
        }
    }
    return left;
}

// The sale is 2 x 11.5 of product 1 and 1 x 23 of product 2, 46 in all, paid by card; each product had 10 in stock.
// At every moment from the terminal's approval to the approval's settling, the stop is followed by a start on what
// it left where the cashier, if the bag is still there, saves again: one charge on the terminal in all, one invoice
// of 46 by card, the stock taken once, no approval left on record and no bag left to pay; the cashier is asked about
// the charge only when the stop came before the sale engine heard the terminal's answer.
TEST_F(CardCheckoutKillTest, aCardSaleStoppedDeadAnywhereAfterTheApprovalIsStoredOnceAndChargedOnce) {
    ForkingHelper helper(QStringLiteral(CARD_CHECKOUT_HELPER),
                         {tempPath(QStringLiteral("round")), QStringLiteral(TALLYRA_POS_FOLDER)});
    std::vector<QString> moments{QStringLiteral("approved"), QStringLiteral("before-save"), QStringLiteral("saved"),
                                 QStringLiteral("hand-off"), QStringLiteral("bag-gone")};
    constexpr int randomKillsInSave = 6;
    for (int i = 0; i < randomKillsInSave; ++i)
        moments.push_back(QStringLiteral("saving"));
    std::mt19937 random(20250601);
    int savesCutShort = 0;

    for (std::size_t round = 0; round < moments.size(); ++round) {
        const QString &moment = moments[round];
        SCOPED_TRACE("stopped at " + moment.toStdString() + " (round " + std::to_string(round) + ")");
        const QString shop = tempPath(QStringLiteral("shop%1").arg(round));
        plan(shop, QStringLiteral("sale ") + moment);
        int charges = 0;
        QByteArray stopped;
        {
            ApprovingTerminal playing(terminal);
            const QByteArray marker =
                moment == QLatin1String("saving") ? QByteArray("saving\n") : ("at " + moment.toUtf8() + "\n");
            const bool reached = helper.startRound(marker);
            if (reached && moment == QLatin1String("saving"))
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
            stopped = helper.killRound();
            charges += playing.stop();
            ASSERT_TRUE(reached) << stopped.toStdString();
        }
        ASSERT_FALSE(stopped.contains("failed:")) << stopped.toStdString();

        plan(shop, QStringLiteral("retry"));
        QByteArray restarted;
        {
            ApprovingTerminal playing(terminal);
            const bool done = helper.startRound("done\n");
            restarted = helper.killRound();
            charges += playing.stop();
            ASSERT_TRUE(done) << restarted.toStdString();
        }
        const Left left = leftAfter(restarted, "left");
        if (moment == QLatin1String("saving") && left.invoices == 0)
            ++savesCutShort;
        if (moment == QLatin1String("bag-gone")) {
            // The sale stored and its bag gone, but its approval still on record: the start settles it, and there
            // is no bag to pay.
            EXPECT_EQ(left.invoices, 1);
            EXPECT_EQ(left.approvals, 1);
            EXPECT_EQ(left.lines, 0);
        }
        const Left end = leftAfter(restarted, "end");
        const std::string story = "the stop left " + std::to_string(left.invoices) + " invoices, " +
                                  std::to_string(left.approvals) + " approvals, " + std::to_string(left.lines) +
                                  " lines; the restart printed:\n" + restarted.toStdString();
        EXPECT_EQ(charges, 1) << story;
        // Only a stop before the sale engine heard the terminal leaves a charge whose outcome the cashier must tell:
        // once heard, the approval is on disk before the save starts. Asked again, a cashier without the slip who
        // answers "no" has the card charged twice.
        EXPECT_EQ(restarted.split('\n').contains("asked"), moment == QLatin1String("approved")) << story;
        EXPECT_EQ(end.approvals, 0) << story;
        EXPECT_EQ(end.lines, 0) << story;

        SqliteConnection db(std::filesystem::path((shop + QStringLiteral("/databases/Tallyra.db")).toStdU16String()));
        const auto invoices = db.query("SELECT spanAmount, paymentMethodId FROM invoices");
        ASSERT_EQ(invoices.size(), 1u) << story;
        EXPECT_EQ(invoices[0]["spanAmount"], 46.0);
        EXPECT_EQ(invoices[0]["paymentMethodId"], 2);
        const auto stock = db.query("SELECT productId, quantity FROM product_storing ORDER BY productId");
        ASSERT_EQ(stock.size(), 2u);
        EXPECT_EQ(stock[0]["quantity"], 8.0) << story;
        EXPECT_EQ(stock[1]["quantity"], 9.0) << story;
    }
    std::printf("kills while saving that left no invoice: %d of %d\n", savesCutShort, randomKillsInSave);
}

// A charge whose answer did not come, taken off the record by the cashier ("take another payment"), and the register
// stopped dead the moment the cashier was told: the terminal may still answer that charge for two minutes, and its
// answer would be read as the next charge's. The next start still knows it: the bag, free again, is refused by card
// and the terminal hears nothing; nothing is stored.
TEST_F(CardCheckoutKillTest, theQuietMinutesAfterAChargeTakenOffOutliveAStop) {
    ForkingHelper helper(QStringLiteral(CARD_CHECKOUT_HELPER),
                         {tempPath(QStringLiteral("round")), QStringLiteral(TALLYRA_POS_FOLDER)});
    const QString shop = tempPath(QStringLiteral("quiet"));
    plan(shop, QStringLiteral("take-off"));
    {
        ApprovingTerminal silent(terminal, false);
        const bool reached = helper.startRound("at taken-off\n");
        const QByteArray stopped = helper.killRound();
        EXPECT_EQ(silent.stop(), 1) << stopped.toStdString();
        ASSERT_TRUE(reached) << stopped.toStdString();
    }
    plan(shop, QStringLiteral("retry"));
    ApprovingTerminal playing(terminal);
    const bool done = helper.startRound("done\n");
    const QByteArray restarted = helper.killRound();
    const int requests = playing.stop();
    ASSERT_TRUE(done) << restarted.toStdString();
    EXPECT_EQ(requests, 0) << "nothing reached the terminal:\n" << restarted.toStdString();
    EXPECT_TRUE(restarted.split('\n').contains("refused quiet")) << restarted.toStdString();
    const Left end = leftAfter(restarted, "end");
    EXPECT_EQ(end.invoices, 0) << restarted.toStdString();
    EXPECT_EQ(end.approvals, 0) << restarted.toStdString();
}

} // namespace

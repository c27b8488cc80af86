// A register stopped dead between the terminal's approval of a card sale and the end of its hand-off: on the next
// start the sale is stored once and the card was charged once.
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/key_value_store.h"

#include "support/environment_scope.h"
#include "support/forking_helper.h"
#include "support/temp_dir.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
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

// A charge whose answer did not come, taken off the record by the cashier ("take another payment") on a slow disk, and
// the register stopped dead the moment the cashier was told: the terminal may still answer that charge for two
// minutes, and its answer would be read as the next charge's. The next start still knows it: the bag, free again, is
// refused by card and the terminal hears nothing; nothing is stored.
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
    // The disk was slow: the cashier is told only once the charge taken off is there.
    EXPECT_TRUE(KeyValueStore(shop + QStringLiteral("/preferences")).contains(CardApprovalStore::takenOffKey))
        << "the cashier was told before the charge taken off was on disk";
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

// What a save round printed after `word`: "<word> invoices=<n> refunds=<n> lines=<n> edits=<n> waiting=<n>".
std::map<std::string, int> countsAfter(const QByteArray &output, const QByteArray &word) {
    std::map<std::string, int> counts;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.empty() || words[0] != word)
            continue;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (const QList<QByteArray> pair = words[i].split('='); pair.size() == 2)
                counts[pair[0].toStdString()] = pair[1].toInt();
    }
    return counts;
}

// A cart saved without the terminal (in cash, split with a card amount, on credit, as an edit of a sale, a refund, an
// edit of a refund, a waiting call parked or paid), the register stopped dead right after the save and before the
// cart lets its lines go. The next start does not show the saved lines as a cart to sell: the document is stored once,
// as it was saved, and the cashier who checks out whatever the cart shows sells nothing twice. A stop during a cash
// save that left no sale keeps the cart, which is sold once then.
TEST_F(CardCheckoutKillTest, aCartSavedWithoutACardAndStoppedDeadBeforeItLeavesIsNeverSoldAgain) {
    ForkingHelper helper(QStringLiteral(CARD_CHECKOUT_HELPER),
                         {tempPath(QStringLiteral("round")), QStringLiteral(TALLYRA_POS_FOLDER)});
    struct Expected {
        int invoices, refunds, edits, waiting;
        double stock1, stock2;
    };
    const std::map<std::string, Expected> expected{
        {"cash", {1, 0, 0, 0, 8, 9}},   {"split", {1, 0, 0, 0, 8, 9}},    {"credit", {1, 0, 0, 0, 8, 9}},
        {"edit", {1, 0, 1, 0, 8, 9}},   {"refund", {1, 1, 0, 0, 10, 10}}, {"refund-edit", {1, 1, 1, 0, 10, 10}},
        {"call", {1, 0, 0, 1, 10, 10}}, {"pay-call", {1, 0, 1, 0, 8, 9}},
    };
    std::vector<std::pair<std::string, std::string>> rounds;
    for (const char *kind : {"cash", "split", "credit", "edit", "pay-call"})
        rounds.emplace_back(kind, "saved");
    for (const auto &[kind, counts] : expected)
        rounds.emplace_back(kind, "hand-off");
    constexpr int randomKillsInSave = 4;
    for (int i = 0; i < randomKillsInSave; ++i)
        rounds.emplace_back("cash", "saving");
    std::mt19937 random(20250602);

    for (std::size_t round = 0; round < rounds.size(); ++round) {
        const auto &[kind, moment] = rounds[round];
        SCOPED_TRACE(kind + " stopped at " + moment + " (round " + std::to_string(round) + ")");
        const QString shop = tempPath(QStringLiteral("saved%1").arg(round));
        plan(shop, QStringLiteral("save %1 %2").arg(QString::fromStdString(kind), QString::fromStdString(moment)));
        const QByteArray marker =
            moment == "saving" ? QByteArray("saving\n") : QByteArray(("at " + moment + "\n").c_str());
        const bool reached = helper.startRound(marker);
        if (reached && moment == "saving")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
        const QByteArray stopped = helper.killRound();
        ASSERT_TRUE(reached) << stopped.toStdString();
        ASSERT_FALSE(stopped.contains("failed:")) << stopped.toStdString();

        plan(shop, QStringLiteral("restart %1").arg(QString::fromStdString(kind)));
        const bool done = helper.startRound("done\n");
        const QByteArray restarted = helper.killRound();
        ASSERT_TRUE(done) << restarted.toStdString();
        const std::string story = "the restart printed:\n" + restarted.toStdString();
        const std::map<std::string, int> left = countsAfter(restarted, "left");
        const std::map<std::string, int> settled = countsAfter(restarted, "settled");
        const std::map<std::string, int> end = countsAfter(restarted, "end");
        const Expected &want = expected.at(kind);
        const bool savedBeforeTheStop = left.at("invoices") + left.at("refunds") == want.invoices + want.refunds &&
                                        left.at("edits") == want.edits && left.at("waiting") == want.waiting;
        if (moment != "saving") {
            ASSERT_TRUE(savedBeforeTheStop) << story;
        }
        // Saved, the lines are no cart to sell; not saved, the cart keeps every line.
        EXPECT_EQ(settled.at("lines"), savedBeforeTheStop ? 0 : 2) << story;
        EXPECT_EQ(end.at("invoices"), want.invoices) << story;
        EXPECT_EQ(end.at("refunds"), want.refunds) << story;
        EXPECT_EQ(end.at("edits"), want.edits) << story;
        EXPECT_EQ(end.at("waiting"), want.waiting) << story;
        EXPECT_EQ(end.at("lines"), 0) << story;

        SqliteConnection db(std::filesystem::path((shop + QStringLiteral("/databases/Tallyra.db")).toStdU16String()));
        const auto stock = db.query("SELECT productId, quantity FROM product_storing ORDER BY productId");
        ASSERT_EQ(stock.size(), 2u);
        EXPECT_EQ(stock[0]["quantity"], want.stock1) << story;
        EXPECT_EQ(stock[1]["quantity"], want.stock2) << story;
        if (kind == "split" || kind == "credit") {
            // Stored as it was saved: the payment the cashier gave.
            const auto sold =
                db.query("SELECT spanAmount, cashAmount, remainAmount FROM invoices ORDER BY _id LIMIT 1");
            ASSERT_EQ(sold.size(), 1u);
            EXPECT_EQ(sold[0]["spanAmount"], kind == "split" ? 20.0 : 0.0);
            EXPECT_EQ(sold[0]["cashAmount"], kind == "split" ? 26.0 : 0.0);
            EXPECT_EQ(sold[0]["remainAmount"], kind == "credit" ? 46.0 : 0.0);
        }
    }
}

} // namespace

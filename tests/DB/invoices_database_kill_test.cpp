#include "DB/sqlite/sqlite_connection.h"

#include "support/forking_helper.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class InvoicesKillTest : public TempDirTest {};

struct Lines {
    std::int64_t products = 0;
    std::int64_t modifiers = 0;
    bool operator==(const Lines &) const = default;
};

// What the helper saves under a number (see helpers/invoice_writer_helper.cpp): "K-<start>-<round>", and its
// refund "R-<start>-<round>".
Lines plannedLines(const std::string &number) {
    const int round = std::stoi(number.substr(number.rfind('-') + 1));
    const std::int64_t products = 1 + round % 5;
    return {products, products * (round % 3)};
}

// The stock of every product as the stored documents say it must be: what the stored refunds put back less what
// the stored sales took. None of the products had stock before.
std::map<std::int64_t, double> stockOfStoredDocuments(SqliteConnection &db) {
    std::map<std::int64_t, double> stock;
    for (const Json &row : db.query("SELECT productId, -quantity * unitSize AS moved FROM invoice_details UNION ALL "
                                    "SELECT productId, quantity * unitSize FROM refund_details"))
        stock[row.at("productId").get<std::int64_t>()] += row.at("moved").get<double>();
    std::erase_if(stock, [](const auto &entry) { return entry.second == 0; });
    return stock;
}

std::map<std::int64_t, double> storedStock(SqliteConnection &db) {
    std::map<std::int64_t, double> stock;
    for (const Json &row : db.query("SELECT productId, quantity FROM product_storing WHERE quantity != 0"))
        stock[row.at("productId").get<std::int64_t>()] = row.at("quantity").get<double>();
    return stock;
}

// A process killed at any moment of a save leaves a sound file holding every sale and refund it had reported
// saved, and every document it holds has exactly the lines it was saved with: never a header alone, never the
// product lines without their modifiers; and the stock has moved by exactly the stored documents' lines.
TEST_F(InvoicesKillTest, ASaveKilledAtAnyMomentLeavesWholeInvoicesOnly) {
    const QString folder = tempPath(QStringLiteral("support"));
    const std::filesystem::path file = tempFsPath(QStringLiteral("support/databases/Tallyra.db"));
    std::mt19937 random(20250101);
    // Kill moments are drawn from a window that doubles after a round in which no save completed and halves back
    // after one in which some did: on a slow or busy machine the first save after opening can outlast 60 ms.
    int window = 60; // milliseconds
    std::set<std::string> reported;
    int cutShort = 0;
    // Each round starts the writer afresh, which on a machine under heavy load takes ten times as long: past the
    // first rounds the test stops at its time budget rather than at the round count.
    constexpr int kills = 200;
    constexpr int fewestKills = 50;
    constexpr std::chrono::seconds budget(90);
    const auto started = std::chrono::steady_clock::now();
    int rounds = 0;

    ForkingHelper writer(QStringLiteral(INVOICE_WRITER_HELPER), {folder});
    for (int round = 0; round < kills && (round < fewestKills || std::chrono::steady_clock::now() - started < budget);
         ++round, ++rounds) {
        const bool ready = writer.startRound("ready\n");
        if (ready)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, window)(random)));
        const QByteArray output = writer.killRound();
        window = output.contains("saved ") ? std::max(60, window / 2) : std::min(window * 2, 1000);
        ASSERT_TRUE(ready) << "round " << round << ": " << output.toStdString();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();

        std::istringstream lines(output.toStdString());
        std::string saving;
        for (std::string word; lines >> word;) {
            std::string number;
            if (word == "saving") {
                lines >> saving;
            } else if (word == "saved") {
                std::int64_t count = 0;
                lines >> number >> count;
                ASSERT_EQ(number, saving);
                const Lines planned = plannedLines(number);
                ASSERT_EQ(count, planned.products + planned.modifiers) << number;
                reported.insert(number);
                saving.clear();
            }
        }
        if (!saving.empty())
            ++cutShort;

        SqliteConnection db(file);
        ASSERT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok") << "round " << round;
        std::set<std::string> stored;
        for (const Json &row : db.query(
                 "SELECT invoiceId, "
                 "(SELECT COUNT(*) FROM invoice_details d WHERE d.invoiceId = i._id AND d.parentId IS NULL) AS p, "
                 "(SELECT COUNT(*) FROM invoice_details d WHERE d.invoiceId = i._id AND d.parentId IS NOT NULL) AS m "
                 "FROM invoices i UNION ALL SELECT refundId, "
                 "(SELECT COUNT(*) FROM refund_details d WHERE d.refundId = r._id AND d.parentId IS NULL), "
                 "(SELECT COUNT(*) FROM refund_details d WHERE d.refundId = r._id AND d.parentId IS NOT NULL) "
                 "FROM refunds r")) {
            const std::string number = row.at("invoiceId").get<std::string>();
            const Lines found{row.at("p").get<std::int64_t>(), row.at("m").get<std::int64_t>()};
            const Lines planned = plannedLines(number);
            ASSERT_EQ(found, planned) << number << " holds " << found.products << " product and " << found.modifiers
                                      << " modifier lines after round " << round << ", saved with " << planned.products
                                      << " and " << planned.modifiers;
            stored.insert(number);
        }
        for (const std::string &number : reported)
            ASSERT_TRUE(stored.count(number)) << number << " lost after round " << round;
        ASSERT_EQ(storedStock(db), stockOfStoredDocuments(db)) << "round " << round;
    }
    // Without kills inside saves the test would prove nothing.
    std::printf("kills that landed inside a save: %d of %d; invoices reported saved: %zu; last window %d ms\n",
                cutShort, rounds, reported.size(), window);
    RecordProperty("killsInsideASave", cutShort);
    EXPECT_GT(cutShort, rounds / 4);
    EXPECT_FALSE(reported.empty());
}

} // namespace

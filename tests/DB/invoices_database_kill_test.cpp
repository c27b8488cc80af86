#include "DB/sqlite/sqlite_connection.h"

#include "support/forking_helper.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class InvoicesKillTest : public TempDirTest {};

// A process killed at any moment of a save leaves a sound file holding every invoice it had reported saved, each
// with all its lines, and never an invoice without lines.
TEST_F(InvoicesKillTest, ASaveKilledAtAnyMomentLeavesWholeInvoicesOnly) {
    const QString folder = tempPath(QStringLiteral("support"));
    const std::filesystem::path file = tempFsPath(QStringLiteral("support/databases/Tallyra.db"));
    std::mt19937 random(20250101);
    std::uniform_int_distribution<int> pause(0, 60);
    std::map<std::string, std::int64_t> reported;
    constexpr int kills = 200;

    ForkingHelper writer(QStringLiteral(INVOICE_WRITER_HELPER), {folder});
    for (int round = 0; round < kills; ++round) {
        const bool ready = writer.startRound("ready\n");
        if (ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const QByteArray output = writer.killRound();
        ASSERT_TRUE(ready) << "round " << round << ": " << output.toStdString();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();

        std::istringstream lines(output.toStdString());
        for (std::string word; lines >> word;) {
            if (word != "saved")
                continue;
            std::string number;
            std::int64_t count = 0;
            lines >> number >> count;
            reported[number] = count;
        }

        SqliteConnection db(file);
        ASSERT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok") << "round " << round;
        std::map<std::string, std::int64_t> stored;
        for (const Json &row : db.query("SELECT invoiceId, (SELECT COUNT(*) FROM invoice_details d "
                                        "WHERE d.invoiceId = i._id) AS n FROM invoices i"))
            stored[row.at("invoiceId").get<std::string>()] = row.at("n").get<std::int64_t>();
        for (const auto &[number, count] : stored)
            ASSERT_GT(count, 0) << number << " has no lines after round " << round;
        for (const auto &[number, count] : reported) {
            const auto found = stored.find(number);
            ASSERT_NE(found, stored.end()) << number << " lost after round " << round;
            ASSERT_EQ(found->second, count) << number << " after round " << round;
        }
    }
    RecordProperty("invoicesReportedSaved", int(reported.size()));
    EXPECT_FALSE(reported.empty());
}

} // namespace

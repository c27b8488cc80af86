#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "local_server/local_server.h"

#include "DB/store_test_support.h"
#include "support/forking_helper.h"
#include "support/sample_documents.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class UploadKillTest : public DatabaseTest {
protected:
    localserver::LocalServerOptions serverOptions() {
        localserver::LocalServerOptions options;
        options.dataFolder = tempFsPath(QStringLiteral("server"));
        options.sample.products = 20;
        options.sample.customers = 2;
        options.sample.tables = 2;
        options.sample.pictureEvery = 0;
        options.seed = 20250615;
        return options;
    }

    static void seedDocuments() {
        execSql("INSERT INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 1)");
        sell(QStringLiteral("first"), 200, 50);
    }

    // Documents of each kind waiting for upload, numbered "<kind>-<batch>-<n>".
    static void sell(const QString &batch, int invoices, int others) {
        for (int i = 1; i <= invoices; ++i)
            ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(
                                    sale(QStringLiteral("INV-%1-%2").arg(batch).arg(i))))
                            .ok());
        for (int i = 1; i <= others; ++i) {
            ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(
                                    saleRefund(QStringLiteral("REF-%1-%2").arg(batch).arg(i))))
                            .ok());
            ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(
                                    paymentReceipt(QStringLiteral("RCP-%1-%2").arg(batch).arg(i))))
                            .ok());
        }
    }
};

std::string numberOf(const Json &document) {
    return document.value("ref_no", document.value("api_ref_no", ""));
}

} // namespace

// The register is killed at random moments of its uploads, over a server that drops every third upload connection
// after saving and answers 500 now and then, and started again each time. In the end every document is synced,
// the server holds each once, and none was sent again after the register had marked it synced.
TEST_F(UploadKillTest, aRegisterKilledWhileUploadingDeliversEveryDocumentOnce) {
    localserver::LocalServer server(serverOptions());
    const std::string token = server.issueToken();
    localserver::FailureRule dropAfterSaving;
    dropAfterSaving.path = "/api/sell*";
    dropAfterSaving.every = 3;
    dropAfterSaving.afterHandling = true;
    dropAfterSaving.cutOffBody = true;
    server.failWith(dropAfterSaving);
    localserver::FailureRule randomError = localserver::FailureRule::answering("/api/sell*", 500);
    randomError.chance = 0.2;
    server.failWith(randomError);

    seedDocuments();
    closeDatabase();

    ForkingHelper uploader(
        QStringLiteral(TALLYRA_UPLOAD_HELPER),
        {tempPath(QStringLiteral("support")), QString::fromStdString(server.baseUrl()), QString::fromStdString(token)});
    const auto uploadRequests = [&server] {
        std::size_t count = 0;
        for (const localserver::ReceivedRequest &request : server.requests())
            count += request.path.rfind("/api/sell", 0) == 0 ? 1 : 0;
        return count;
    };
    // Each round is killed a random moment after its next upload request reached the server: while the server
    // saves, while the register applies the answer, or while it prepares the next request. Only a kill before
    // the uploads went quiet counts. Each round first takes a few new sales, so that there is always an upload to
    // kill, and the moments are drawn from a window that halves whenever the uploads finished first: the kills
    // land inside uploads however fast the build and the machine are.
    constexpr int requiredKills = 15;
    std::mt19937 random(20250615);
    int window = 80; // milliseconds
    int kills = 0;
    int rounds = 0;
    for (; kills < requiredKills && rounds < 80; ++rounds) {
        if (rounds > 0) {
            restartDatabase();
            sell(QString::number(rounds), 6, 2);
            closeDatabase();
        }
        const std::size_t before = uploadRequests();
        ASSERT_TRUE(uploader.startRound("ready\n"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (uploadRequests() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, window)(random)));
        const QByteArray output = uploader.killRound();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();
        if (output.contains("quiet"))
            window = std::max(1, window / 2);
        else
            ++kills;
    }
    std::printf("kills inside an upload: %d in %d rounds; last window %d ms\n", kills, rounds, window);
    EXPECT_GE(kills, requiredKills) << "in " << rounds << " rounds";
    // Then it runs until the uploads go quiet.
    bool quiet = false;
    for (int round = 0; round < 5 && !quiet; ++round) {
        uploader.startRound("quiet\n");
        const QByteArray output = uploader.killRound();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();
        quiet = output.contains("quiet");
    }
    ASSERT_TRUE(quiet);

    SqliteConnection db(databasePath());
    ASSERT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok");
    // The time each document was first marked synced: the sync-log row written in the same transaction.
    std::map<std::string, qint64> markedAt;
    for (const Json &row : db.query("SELECT refNo, createdAt FROM sync_logs WHERE status IN ('success', 'duplicate') "
                                    "ORDER BY _id")) {
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(row.at("createdAt").get<std::string>()), Qt::ISODateWithMs);
        markedAt.emplace(row.at("refNo").get<std::string>(), at.toMSecsSinceEpoch());
    }

    const Json uploads = server.store().at("uploads");
    const int laterRounds = rounds - 1;
    for (const auto &[kind, table, column, count] :
         {std::tuple{"sell", "invoices", "invoiceId", 200 + 6 * laterRounds},
          std::tuple{"sell-return", "refunds", "refundId", 50 + 2 * laterRounds},
          std::tuple{"sell-payment", "receipts", "receiptId", 50 + 2 * laterRounds}}) {
        SCOPED_TRACE(kind);
        std::set<std::string> held;
        for (const Json &entry : uploads.at(kind))
            EXPECT_TRUE(held.insert(numberOf(entry.at("document"))).second);
        std::set<std::string> local;
        for (const Json &row : db.query(std::string("SELECT ") + column + " AS n, isSynced FROM " + table)) {
            local.insert(row.at("n").get<std::string>());
            EXPECT_EQ(row.at("isSynced"), 1) << row.at("n");
        }
        EXPECT_EQ(held, local);
        EXPECT_EQ(local.size(), std::size_t(count));
    }

    for (const localserver::ReceivedRequest &request : server.requests()) {
        if (request.path.rfind("/api/sell", 0) != 0)
            continue;
        const qint64 received =
            std::chrono::duration_cast<std::chrono::milliseconds>(request.receivedAt.time_since_epoch()).count();
        const Json envelope = Json::parse(request.body);
        for (const char *list : {"invoices", "payments_list"}) {
            if (!envelope.contains(list))
                continue;
            for (const Json &document : envelope.at(list)) {
                const auto marked = markedAt.find(numberOf(document));
                ASSERT_NE(marked, markedAt.end()) << numberOf(document);
                EXPECT_LE(received, marked->second) << numberOf(document) << " sent again after it was marked synced";
            }
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("rounds", rounds);
    RecordProperty("uploadRequests", int(uploadRequests()));
}

// The register stops while its receipts' upload waits for the server's answer, which the server, having stored
// them, never gives. After the restart those receipts are neither edited nor deleted, since the server may hold
// them; the next upload sends them again as they were, and its answer marks them uploaded as the server holds them.
TEST_F(UploadKillTest, receiptsWhoseUploadWaitedWhenTheRegisterStoppedStayUnchangedUntilAnUploadSettlesThem) {
    localserver::LocalServer server(serverOptions());
    const std::string token = server.issueToken();
    localserver::FailureRule unanswered;
    unanswered.path = "/api/sell-payment";
    unanswered.afterHandling = true;
    unanswered.delay = std::chrono::seconds(60);
    unanswered.dropConnection = true;
    unanswered.times = 1;
    server.failWith(unanswered);
    execSql("INSERT INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 1)");
    for (const auto &[number, amount] : {std::pair{"RCP-1113", 20.0}, std::pair{"RCP-1114", 10.0}}) {
        Receipt receipt = paymentReceipt(QString::fromLatin1(number));
        receipt.amount = amount;
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(receipt)).ok());
    }
    const auto serverReceipts = [&server] {
        std::vector<std::string> held;
        const Json uploads = server.store().at("uploads");
        if (uploads.contains("sell-payment"))
            for (const Json &entry : uploads.at("sell-payment"))
                held.push_back(entry.at("document").at("api_ref_no").get<std::string>() + " " +
                               std::to_string(entry.at("document").at("amount").get<double>()));
        return held;
    };
    const std::vector<std::string> sent{"RCP-1113 20.000000", "RCP-1114 10.000000"};
    closeDatabase();

    ForkingHelper uploader(
        QStringLiteral(TALLYRA_UPLOAD_HELPER),
        {tempPath(QStringLiteral("support")), QString::fromStdString(server.baseUrl()), QString::fromStdString(token)});
    ASSERT_TRUE(uploader.startRound("ready\n"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (serverReceipts().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QByteArray stopped = uploader.killRound();
    ASSERT_EQ(serverReceipts(), sent);
    ASSERT_FALSE(stopped.contains("quiet")) << stopped.toStdString();

    restartDatabase();
    const auto rowOf = [](const char *number) {
        return queryRows("SELECT _id FROM receipts WHERE receiptId = ?", {std::string(number)})
            .at(0)
            .at("_id")
            .get<std::int64_t>();
    };
    std::optional<Receipt> edited = *runTask(ReceiptsDatabase::instance().readReceipt(rowOf("RCP-1113"))).value;
    ASSERT_TRUE(edited);
    edited->amount = 5;
    EXPECT_EQ(runTask(ReceiptsDatabase::instance().updateUnsynced(*edited)).value, 0);
    EXPECT_EQ(runTask(ReceiptsDatabase::instance().deleteUnsyncedReceipt(rowOf("RCP-1114"))).value, 0);
    EXPECT_EQ(columnValues("SELECT amount FROM receipts ORDER BY receiptId", "amount"),
              (std::vector<Json>{20.0, 10.0}));
    closeDatabase();

    ASSERT_TRUE(uploader.startRound("quiet\n"));
    const QByteArray settled = uploader.killRound();
    ASSERT_TRUE(settled.contains("quiet")) << settled.toStdString();
    EXPECT_EQ(serverReceipts(), sent);
    SqliteConnection db(databasePath());
    EXPECT_EQ(db.query("SELECT receiptId, amount, isSynced FROM receipts ORDER BY receiptId"),
              (std::vector<Json>{{{"receiptId", "RCP-1113"}, {"amount", 20.0}, {"isSynced", 1}},
                                 {{"receiptId", "RCP-1114"}, {"amount", 10.0}, {"isSynced", 1}}}));
    EXPECT_TRUE(db.query("SELECT * FROM upload_holds").empty());
}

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

#include <chrono>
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
        for (int i = 1; i <= 200; ++i)
            ASSERT_TRUE(
                runTask(InvoicesDatabase::instance().createAllInvoice(sale(QStringLiteral("INV-%1").arg(i)))).ok());
        for (int i = 1; i <= 50; ++i) {
            ASSERT_TRUE(
                runTask(RefundsDatabase::instance().createAllRefund(saleRefund(QStringLiteral("REF-%1").arg(i)))).ok());
            ASSERT_TRUE(
                runTask(ReceiptsDatabase::instance().create(paymentReceipt(QStringLiteral("RCP-%1").arg(i)))).ok());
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
    // saves, while the register applies the answer, or while it prepares the next request.
    std::mt19937 random(20250615);
    std::uniform_int_distribution<int> pause(0, 80);
    int kills = 0;
    bool quiet = false;
    for (int round = 0; round < 15 && !quiet; ++round) {
        const std::size_t before = uploadRequests();
        ASSERT_TRUE(uploader.startRound("ready\n"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (uploadRequests() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const QByteArray output = uploader.killRound();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();
        quiet = output.contains("quiet");
        kills += quiet ? 0 : 1;
    }
    EXPECT_GE(kills, 10);
    // Then it runs until the uploads go quiet.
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
    for (const auto &[kind, table, column, count] :
         {std::tuple{"sell", "invoices", "invoiceId", 200}, std::tuple{"sell-return", "refunds", "refundId", 50},
          std::tuple{"sell-payment", "receipts", "receiptId", 50}}) {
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
    RecordProperty("uploadRequests", int(uploadRequests()));
}

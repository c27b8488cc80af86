/*
 * Checks how sync outcomes are written to the sync_logs table, read back newest first, cut to size
 * and cleared, and how a message is picked out of a server answer. The fixture runs the store's
 * asynchronous calls to their end with runTask, so a row recorded in one statement can be read in
 * the next. Two tests go around the store with raw SQL through ConfigDB::run, to take the table
 * away or to fill it. The message test needs no fixture, as extractMessage works on a Json value
 * alone.
 */
#include "core/storage/sync_log_store.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "support/manual_clock.h"

#include "support/database_test.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class SyncLogStoreTest : public DatabaseTest {
protected:
    // Without a limit the call goes to the overload that has none, so the store's own default is
    // what gets tested.
    std::vector<SyncLog> readAll(std::optional<std::int64_t> limit = std::nullopt) {
        return valueOf(limit ? SyncLogStore::readAll(*limit) : SyncLogStore::readAll());
    }

    // The ASSERT leaves only this helper, not the test that called it: after a failed record the
    // test goes on with its later checks.
    void record(SyncLogStore::Entry entry) {
        auto outcome = runTask(SyncLogStore::record(std::move(entry)));
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    }
};

TEST_F(SyncLogStoreTest, recordsAnOutcomeWithItsBodiesAndTime) {
    const ManualClock clock(QDateTime(QDate(2025, 2, 3), QTime(8, 9, 10, 5)));
    const ScopedClock scoped(clock);
    record({.endpoint = QStringLiteral("/api/sell"),
            .message = QStringLiteral("Invoice synced successfully"),
            .refNo = QStringLiteral("P1-00042"),
            .request = Json{{"invoice_id", "P1-00042"}, {"total", 10.5}},
            .response = Json("plain answer"),
            .status = QStringLiteral("success"),
            .syncType = QStringLiteral("invoice")});
    record({.endpoint = QStringLiteral("/api/sell-return"),
            .message = std::nullopt,
            .refNo = std::nullopt,
            .request = nullptr,
            .response = nullptr,
            .status = QStringLiteral("failed"),
            .syncType = QStringLiteral("refund")});

    const auto logs = readAll();
    ASSERT_EQ(logs.size(), 2u);
    // The clock is not moved between the two records, so the time alone cannot put the refund
    // first: the row written last must still lead.
    const SyncLog &failed = logs[0];
    EXPECT_EQ(failed.syncType, QStringLiteral("refund"));
    EXPECT_EQ(failed.status, QStringLiteral("failed"));
    // A null JSON body comes back as no value, not as the text "null".
    EXPECT_EQ(failed.requestData, std::nullopt);
    EXPECT_EQ(failed.responseData, std::nullopt);
    EXPECT_EQ(failed.message, std::nullopt);

    const SyncLog &sent = logs[1];
    EXPECT_EQ(sent.refNo, QStringLiteral("P1-00042"));
    EXPECT_EQ(sent.endpoint, QStringLiteral("/api/sell"));
    EXPECT_EQ(sent.message, QStringLiteral("Invoice synced successfully"));
    // A body that is an object is kept as JSON indented by two spaces, while a body that is a JSON
    // string, as below, is kept as its bare text without quotes.
    EXPECT_EQ(sent.requestData, QStringLiteral("{\n  \"invoice_id\": \"P1-00042\",\n  \"total\": 10.5\n}"));
    EXPECT_EQ(sent.responseData, QStringLiteral("plain answer"));
    // The 5 ms of the manual clock are padded to three digits, and no zone is written.
    EXPECT_EQ(sent.createdAt, QStringLiteral("2025-02-03T08:09:10.005"));
}

TEST_F(SyncLogStoreTest, longBodiesAreCutForStorage) {
    const std::string longText(9000, 'x');
    record({.endpoint = QStringLiteral("/api/sell"),
            .message = std::nullopt,
            .refNo = QStringLiteral("P1-1"),
            .request = Json::array({longText}),
            .response = Json(longText),
            .status = QStringLiteral("failed"),
            .syncType = QStringLiteral("invoice")});
    const auto logs = readAll();
    ASSERT_EQ(logs.size(), 1u);
    // Of the 9000 characters 8000 stay, and the marker names the other 1000.
    EXPECT_EQ(logs[0].responseData, QString(8000, QLatin1Char('x')) + QStringLiteral("…[truncated 1000 chars]"));
    ASSERT_TRUE(logs[0].requestData.has_value());
    // The array is laid out as indented JSON before it is cut, so its bracket, line break and
    // quote count too. Only the start and the end of the text are checked here, not the number of
    // characters cut.
    EXPECT_TRUE(logs[0].requestData->startsWith(QStringLiteral("[\n  \"xxx")));
    EXPECT_TRUE(logs[0].requestData->endsWith(QStringLiteral(" chars]")));
}

TEST_F(SyncLogStoreTest, aFailedRecordOnlyGoesToTheConsole) {
    auto dropped = runTask(ConfigDB::run([](SqliteConnection &db) { db.exec("DROP TABLE sync_logs"); }));
    ASSERT_TRUE(dropped.ok()) << dropped.error.value_or("");
    const LogCapture log;
    // The helper still demands a task that ends without error, so the store has to catch the
    // failed insert itself. A caller that logs its outcome must not fail because the log does.
    record({.endpoint = QStringLiteral("/api/sell-payment"),
            .message = std::nullopt,
            .refNo = QStringLiteral("R-1"),
            .request = nullptr,
            .response = nullptr,
            .status = QStringLiteral("success"),
            .syncType = QStringLiteral("receipt")});
    EXPECT_TRUE(log.contains(QStringLiteral("[TRSYNC]")));
    EXPECT_TRUE(log.contains(QStringLiteral("no such table")));
}

// The clear keeps the rows of table orders left unpaid: the only record of an order closed on the server that no sale
// pays.
TEST_F(SyncLogStoreTest, readsTheNewest300UnlessToldOtherwiseAndClearsAllButTheTableOrdersLeftUnpaid) {
    auto filled = runTask(ConfigDB::run([](SqliteConnection &db) {
        // Inserted before the invoices, so this is the oldest row and lies outside the newest 300.
        db.exec("INSERT INTO sync_logs (refNo, syncType, status) VALUES ('0011', 'table', 'warning')");
        auto insert = db.prepare("INSERT INTO sync_logs (refNo, syncType, status) VALUES (?, 'invoice', 'success')");
        for (int i = 1; i <= 500; ++i) {
            insert.bind(1, std::to_string(i));
            insert.execute();
            // SQLite binds no new values to a statement that has run until it is reset.
            insert.reset();
        }
    }));
    ASSERT_TRUE(filled.ok()) << filled.error.value_or("");

    const auto newest = readAll();
    ASSERT_EQ(newest.size(), 300u);
    EXPECT_EQ(newest.front().refNo, QStringLiteral("500"));
    // Rows 500 down to 201 make 300.
    EXPECT_EQ(newest.back().refNo, QStringLiteral("201"));
    EXPECT_EQ(readAll(2000).size(), 501u);

    auto cleared = runTask(SyncLogStore::clearAll());
    ASSERT_TRUE(cleared.ok()) << cleared.error.value_or("");
    // The count is of the rows removed: 501 less the one kept.
    EXPECT_EQ(*cleared.value, 500);
    const std::vector<SyncLog> kept = readAll();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().refNo, QStringLiteral("0011"));
    // The rule for a single row has to agree with what the clear really left in the table.
    EXPECT_TRUE(SyncLogStore::keptOnClear(kept.front()));
}

TEST(SyncLogStoreMessage, findsTheMessageOfAServerAnswer) {
    struct Case {
        const char *name;
        Json value;
        std::optional<QString> message;
    };
    // The keys are tried in the order msg, message, error. A null value passes the search on to
    // the next key, but an empty msg ends it with no message. In the nested case msg is null,
    // message holds a list, and the error of its first item is the answer.
    const Case cases[] = {
        {"null", nullptr, std::nullopt},
        {"text, trimmed", Json("  Saved \n"), QStringLiteral("Saved")},
        {"blank text", Json("   "), std::nullopt},
        {"msg first", Json{{"message", "second"}, {"msg", "first"}}, QStringLiteral("first")},
        {"message when msg is null", Json{{"msg", nullptr}, {"message", "second"}}, QStringLiteral("second")},
        {"error last", Json{{"error", " broken "}}, QStringLiteral("broken")},
        {"nested through a list",
         Json{{"msg", nullptr}, {"message", Json::array({Json{{"error", "Duplicate invoice"}}})}},
         QStringLiteral("Duplicate invoice")},
        {"empty msg is not skipped", Json{{"msg", ""}, {"message", "second"}}, std::nullopt},
        {"map without a message", Json{{"status", false}}, std::nullopt},
        {"first item of a list", Json::array({"one", "two"}), QStringLiteral("one")},
        {"empty list", Json::array(), QStringLiteral("[]")},
        {"number", Json(404), QStringLiteral("404")},
        {"real", Json(5.0), QStringLiteral("5.0")},
        {"flag", Json(false), QStringLiteral("false")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncLogStore::extractMessage(c.value), c.message);
    }
}

} // namespace

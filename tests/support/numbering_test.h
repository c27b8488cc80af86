/*
 * Prepares a database and the shared LocalStorage for each test, then lets the test write rows and
 * settings directly. Rows go through `sql`, which runs a statement by way of ConfigDB and waits
 * for its outcome; the insert helpers and `counter` are built on it. Users and settings go to
 * LocalStorage::instance() instead. The helpers keep nothing in the fixture, so they are static,
 * and they need SetUp to have run first.
 */
#pragma once

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "support/database_test.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::test {

// A fresh database file and the process-wide LocalStorage opened on fresh preferences, with helpers to sign a
// user in, cache settings and put document rows straight into the tables.
class NumberingTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        auto opening = runTask(LocalStorage::instance().open(std::make_shared<KeyValueStore>(tempPath()),
                                                             std::make_shared<MemorySecretStore>()));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // storage that did not open.
        ASSERT_TRUE(opening.ok()) << opening.error.value_or("");
    }

    static void signIn(std::int64_t userId, std::int64_t invoicesCount, std::int64_t refundCount = 0,
                       std::int64_t sellPayment = 0) {
        UserData user;
        user.id = userId;
        user.invoicesCount = invoicesCount;
        user.refundCount = refundCount;
        user.sellPayment = sellPayment;
        // A failed assertion returns from this helper only; the test is marked as failed but its
        // body goes on.
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(user)).ok());
    }

    static void cacheSettings(std::optional<std::int64_t> branchId, std::optional<std::int64_t> deviceId,
                              std::optional<std::int64_t> resetDailyId24h = std::nullopt) {
        // Built from scratch on each call: an argument left out is empty in the Setting handed
        // over, not taken from an earlier call.
        Setting setting;
        setting.branchId = branchId;
        setting.deviceId = deviceId;
        setting.resetDailyId24h = resetDailyId24h;
        LocalStorage::instance().setSettingsList(setting);
    }

    // Runs one statement (or a query) on the shared handle.
    static std::vector<Json> sql(const std::string &statement, const std::vector<SqlValue> &binds = {}) {
        // The lambda holds its own copies of the statement and the binds, so the job does not
        // depend on the caller's references.
        auto outcome =
            runTask(ConfigDB::run([statement, binds](SqliteConnection &db) { return db.query(statement, binds); }));
        // EXPECT lets the test continue, so a failed statement is reported with its text and then
        // looks like a query without rows.
        EXPECT_TRUE(outcome.ok()) << statement << ": " << outcome.error.value_or("");
        return outcome.value.value_or(std::vector<Json>{});
    }

    // An invoice row with only what the table requires; returns its local id.
    static std::int64_t insertInvoice(std::optional<std::int64_t> id, const std::string &number,
                                      const std::string &dateTime = "2025-03-01 10:00:00", std::int64_t daily = 1,
                                      std::int64_t isSynced = 1,
                                      std::optional<std::string> syncError = "ref_no already exists") {
        // Without an id, NULL is bound to `_id`, leaving the choice of key to SQLite. By default
        // the row is marked as synced and still carries a sync error; pass std::nullopt as
        // `syncError` to store NULL.
        sql("INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
            "invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total, isSynced, syncError) "
            "VALUES (?, ?, ?, 1, 1, 7, ?, 0, 0, 1, 0, 0, ?, ?)",
            {id ? SqlValue(*id) : SqlValue(nullptr), number, daily, dateTime, isSynced,
             syncError ? SqlValue(*syncError) : SqlValue(nullptr)});
        // An aggregate without GROUP BY gives exactly one row, so front() has something to read.
        return sql("SELECT MAX(_id) AS m FROM invoices").front()["m"].get<std::int64_t>();
    }

    static std::int64_t insertRefund(const std::string &number, std::int64_t daily, const std::string &dateTime) {
        // `_id` and the sync columns are not named here, so they take whatever the table gives by
        // default.
        sql("INSERT INTO refunds (refundId, dailyRefundId, customerId, paymentMethodId, userId, refundDateTime, "
            "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, InvoiceRefId) "
            "VALUES (?, ?, 1, 1, 7, ?, 0, 0, 1, 0, 0, 1)",
            {number, daily, dateTime});
        return sql("SELECT MAX(_id) AS m FROM refunds").front()["m"].get<std::int64_t>();
    }

    // The table's `sqlite_sequence` value as stored; null without a row.
    static Json counter(const std::string &table) {
        // SQLite keeps a row here for an AUTOINCREMENT table once something has been inserted, so
        // null differs from a stored 0.
        const auto rows = sql("SELECT seq FROM sqlite_sequence WHERE name = ?", {table});
        return rows.empty() ? Json() : rows.front()["seq"];
    }
};

} // namespace tallyra::test

#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/upload_outcomes_database.h"

#include "DB/store_test_support.h"
#include "support/sample_documents.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class UploadOutcomesDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char *number : {"A", "B"})
            valueOf(InvoicesDatabase::instance().createAllInvoice(sale(QString::fromLatin1(number))));
        execSql("UPDATE invoices SET syncError = 'old error'");
    }

    static UploadOutcome logRow(const char *number, std::optional<std::string> request) {
        UploadLogRow row;
        row.endpoint = QStringLiteral("/api/sell");
        row.refNo = QString::fromLatin1(number);
        row.requestData = std::move(request);
        row.responseData = "{\n  \"success\": true\n}";
        row.status = QStringLiteral("success");
        row.syncType = QStringLiteral("invoice");
        return UploadOutcome::logged(row);
    }

    static std::vector<Json> invoices() {
        return queryRows("SELECT invoiceId, isSynced, syncError FROM invoices ORDER BY invoiceId");
    }
};

TEST_F(UploadOutcomesDatabaseTest, writesMarksErrorsAndLogRowsInOrder) {
    const auto outcome = runTask(UploadOutcomesDatabase::instance().apply(
        UploadDocumentTable::invoices,
        {UploadOutcome::markSynced(QStringLiteral("A")), logRow("A", "{\n  \"ref_no\": \"A\"\n}"),
         UploadOutcome::storeSyncError(QStringLiteral("B"), QStringLiteral("rejected")),
         UploadOutcome::markSynced(QStringLiteral("none")), UploadOutcome::storeSyncError(QStringLiteral("A"), "late")},
        QStringLiteral("2025-03-04T10:00:00.000")));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    EXPECT_EQ(outcome.value->rowsChanged, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_TRUE(outcome.value->logErrors.isEmpty());
    // Later outcomes win: "A" was marked, then given an error.
    EXPECT_EQ(invoices(), (std::vector<Json>{{{"invoiceId", "A"}, {"isSynced", 1}, {"syncError", "late"}},
                                             {{"invoiceId", "B"}, {"isSynced", 0}, {"syncError", "rejected"}}}));
    const auto logs = queryRows("SELECT refNo, requestData, responseData, createdAt FROM sync_logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].at("requestData"), "{\n  \"ref_no\": \"A\"\n}");
    EXPECT_EQ(logs[0].at("createdAt"), "2025-03-04T10:00:00.000");
}

// The marks and errors of one answer land together or not at all.
TEST_F(UploadOutcomesDatabaseTest, aFailingWriteLeavesEveryDocumentAsItWas) {
    execSql("CREATE TRIGGER refuse_b BEFORE UPDATE ON invoices WHEN NEW.invoiceId = 'B' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<Json> before = invoices();
    const auto outcome = runTask(UploadOutcomesDatabase::instance().apply(
        UploadDocumentTable::invoices,
        {UploadOutcome::markSynced(QStringLiteral("A")), logRow("A", std::nullopt),
         UploadOutcome::markSynced(QStringLiteral("B"))},
        QString()));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(invoices(), before);
    EXPECT_EQ(countRows("sync_logs"), 0);
}

// As with the single-row log, a sync-log row that cannot be written does not stop the upload's marks.
TEST_F(UploadOutcomesDatabaseTest, aLogRowThatCannotBeWrittenLeavesTheMarks) {
    valueOf(ReceiptsDatabase::instance().create(paymentReceipt(QStringLiteral("R"))));
    execSql("DROP TABLE sync_logs");
    const auto outcome = runTask(UploadOutcomesDatabase::instance().apply(
        UploadDocumentTable::receipts, {logRow("R", std::nullopt), UploadOutcome::markSynced(QStringLiteral("R"))},
        QString()));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    EXPECT_EQ(outcome.value->logErrors.size(), 1);
    EXPECT_EQ(countRows("receipts WHERE isSynced = 1"), 1);
    EXPECT_EQ(countRows("invoices WHERE isSynced = 1"), 0);
}

} // namespace

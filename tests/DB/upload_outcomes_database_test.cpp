#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_holds.h"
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

// A document an upload sent stays as it was sent until an answer tells its fate: the edit and the delete of an
// invoice or a refund are refused while it is held, and once it is uploaded; a rejection frees it again. Only what is
// stored as it was read is held: a document changed since then is not sent.
TEST_F(UploadOutcomesDatabaseTest, aSentDocumentIsNeitherEditedNorDeletedUntilAnAnswerFreesIt) {
    auto &invoices = InvoicesDatabase::instance();
    auto &refunds = RefundsDatabase::instance();
    auto &outcomes = UploadOutcomesDatabase::instance();
    valueOf(refunds.createAllRefund(saleRefund(QStringLiteral("REF-1"))));
    const auto idOf = [](const std::string &sql) { return queryRows(sql).at(0).at("_id").get<std::int64_t>(); };
    const std::int64_t invoiceA = idOf("SELECT _id FROM invoices WHERE invoiceId = 'A'");
    const std::int64_t invoiceB = idOf("SELECT _id FROM invoices WHERE invoiceId = 'B'");
    const std::int64_t refund = idOf("SELECT _id FROM refunds");
    const auto edits = [&](const char *number, std::int64_t id) {
        Invoice edited = sale(QString::fromLatin1(number));
        edited.id = id;
        edited.total = 99;
        return runTask(invoices.updateInvoiceWithDetails(edited));
    };
    const auto editsRefund = [&] {
        Refund edited = saleRefund(QStringLiteral("REF-1"));
        edited.id = refund;
        edited.total = 99;
        return runTask(refunds.updateRefundWithDetails(edited));
    };
    const auto refused = [](const auto &outcome, const char *number) {
        if (!outcome.exception)
            return ::testing::AssertionFailure() << "it was saved";
        try {
            std::rethrow_exception(outcome.exception);
        } catch (const DocumentSentException &e) {
            if (e.number() == QString::fromLatin1(number))
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "it names " << e.number().toStdString();
        } catch (const std::exception &e) {
            return ::testing::AssertionFailure() << "refused otherwise: " << e.what();
        }
    };

    // "B" was edited after the upload read it (edit count 1 then, none now): it is not held, nor sent.
    const UploadHolds held = valueOf(outcomes.holdForUpload(
        UploadDocumentTable::invoices, {{QStringLiteral("A"), std::nullopt}, {QStringLiteral("B"), 1}},
        QStringLiteral("2025-03-04T10:00:00.000")));
    EXPECT_EQ(held.held, QStringList{QStringLiteral("A")});
    EXPECT_EQ(held.fresh, QStringList{QStringLiteral("A")});
    valueOf(outcomes.holdForUpload(UploadDocumentTable::refunds, {{QStringLiteral("REF-1"), std::nullopt}}, {}));

    const std::vector<Json> before = queryRows("SELECT * FROM invoices ORDER BY _id");
    EXPECT_TRUE(refused(edits("A", invoiceA), "A"));
    EXPECT_EQ(valueOf(invoices.deleteUnsyncedInvoice(invoiceA)), 0);
    EXPECT_EQ(queryRows("SELECT * FROM invoices ORDER BY _id"), before);
    EXPECT_EQ(countRows("invoice_details"), 2);
    EXPECT_TRUE(refused(editsRefund(), "REF-1"));
    EXPECT_EQ(valueOf(refunds.deleteUnsyncedRefund(refund)), 0);
    EXPECT_TRUE(edits("B", invoiceB).ok()) << "a document no upload holds is changed as before";

    // Sent again after an answer that never came, the hold is the earlier request's.
    const UploadHolds again = valueOf(outcomes.holdForUpload(
        UploadDocumentTable::invoices, {{QStringLiteral("A"), std::nullopt}}, QStringLiteral("later")));
    EXPECT_EQ(again.held, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(again.fresh.isEmpty());

    // The server refused "A": it is this register's again. "REF-1" is on the server: it stays as it is.
    valueOf(outcomes.apply(UploadDocumentTable::invoices,
                           {UploadOutcome::storeSyncError(QStringLiteral("A"), QStringLiteral("Total is wrong")),
                            UploadOutcome::releaseHold(QStringLiteral("A"))},
                           {}));
    valueOf(outcomes.apply(
        UploadDocumentTable::refunds,
        {UploadOutcome::markSynced(QStringLiteral("REF-1")), UploadOutcome::releaseHold(QStringLiteral("REF-1"))}, {}));
    EXPECT_TRUE(edits("A", invoiceA).ok());
    EXPECT_TRUE(refused(editsRefund(), "REF-1"));
    EXPECT_EQ(valueOf(refunds.deleteUnsyncedRefund(refund)), 0);
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// A receipt has no edit count: it is held only while what the upload would send of it now is what it read, so a
// change of any value it sends between the read and the request keeps it back; held, it is neither edited nor
// deleted until an answer frees it.
TEST_F(UploadOutcomesDatabaseTest, aReceiptIsHeldOnlyWhileItReadsAsItIsSent) {
    auto &receipts = ReceiptsDatabase::instance();
    auto &outcomes = UploadOutcomesDatabase::instance();
    const std::int64_t id = valueOf(receipts.create(paymentReceipt(QStringLiteral("R"))));
    const Receipt read = *valueOf(receipts.readReceipt(id));
    const auto hold = [&] {
        return valueOf(outcomes.holdForUpload(UploadDocumentTable::receipts,
                                              {{QStringLiteral("R"), std::nullopt, read.toJsonAPI()}}, {}))
            .held;
    };
    for (const char *change : {"amount = 5", "customerId = 2", "paymentMethodId = 2", "date = '2025-01-02'",
                               "note = 'later'", "visa_id = 1", "isSynced = 1"}) {
        SCOPED_TRACE(change);
        execSql(std::string("UPDATE receipts SET ") + change);
        EXPECT_TRUE(hold().isEmpty());
        execSql("DELETE FROM receipts; INSERT INTO receipts (_id, receiptId, userId, customerId, amount, "
                "paymentMethodId, date, isSynced) VALUES (" +
                std::to_string(id) + ", 'R', 1, 1, 25, 1, '2025-01-01', 0)");
    }
    EXPECT_EQ(countRows("upload_holds"), 0);

    EXPECT_EQ(hold(), QStringList{QStringLiteral("R")});
    Receipt edited = read;
    edited.amount = 5;
    EXPECT_EQ(valueOf(receipts.updateUnsynced(edited)), 0);
    EXPECT_EQ(valueOf(receipts.deleteUnsyncedReceipt(id)), 0);
    EXPECT_EQ(valueOf(outcomes.isHeld(UploadDocumentTable::receipts, QStringLiteral("R"))), true);
    EXPECT_EQ(valueOf(outcomes.isHeld(UploadDocumentTable::invoices, QStringLiteral("R"))), false);
    valueOf(outcomes.apply(UploadDocumentTable::receipts, {UploadOutcome::releaseHold(QStringLiteral("R"))}, {}));
    EXPECT_EQ(valueOf(receipts.updateUnsynced(edited)), 1);
    EXPECT_EQ(valueOf(receipts.deleteUnsyncedReceipt(id)), 1);
}

} // namespace

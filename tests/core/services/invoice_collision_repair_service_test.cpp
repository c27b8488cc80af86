/*
 * Checks how invoices whose numbers collide on the server are given new ones, using a local
 * database, cached register settings and a signed-in user. A test inserts invoices, may log
 * duplicate reports, then compares the plan from preview and the outcome of repair with the rows
 * left behind. New sequences start one past the server count passed as signIn's second argument,
 * which fixes the expected ranges. A repair must move the row numbers, the stored counter and the
 * user's count together, or none of them, because the next invoice number is built from them.
 */
#include "core/services/invoice_collision_repair_service.h"

#include "DB/refunds_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/sync_log_store.h"
#include "support/numbering_test.h"
#include "support/sample_documents.h"
#include "support/task_values.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <map>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class InvoiceCollisionRepairServiceTest : public NumberingTest {
protected:
    void SetUp() override {
        NumberingTest::SetUp();
        // The service compares entries with a derived hash, so the plain text "s3cret" that the
        // tests type is set here in its derived form.
        password.set(PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations));
        // Branch 3, device 12 and user 7 number invoices "3127" + sequence.
        cacheSettings(3, 12);
    }
    // GoogleTest builds a new fixture for each test, so a password changed or cleared in one test
    // is set afresh by SetUp for the next.
    RepairPasswordScope password;

    // The defaults make a report that puts the invoice into the plan; another sync type or status
    // makes one the repair has to ignore. A failed ASSERT leaves this helper only, so the calling
    // test runs on after it.
    static void reportDuplicate(const char *number, const char *syncType = "invoice",
                                const char *status = "duplicate") {
        SyncLogStore::Entry entry;
        entry.endpoint = QStringLiteral("/api/sell");
        entry.refNo = QString::fromLatin1(number);
        entry.status = QString::fromLatin1(status);
        entry.syncType = QString::fromLatin1(syncType);
        ASSERT_TRUE(runTask(SyncLogStore::record(entry)).ok());
    }

    // The error stays Json so that an SQL NULL can be compared with nullptr, and the defaulted
    // equality lets a whole table be compared in one expectation.
    struct Row {
        std::string number;
        std::int64_t isSynced;
        Json syncError;
        bool operator==(const Row &) const = default;
    };
    // Keyed by the row id, since invoiceId is the very value a repair changes; two of these maps
    // taken before and after show whether anything moved.
    static std::map<std::int64_t, Row> rows() {
        std::map<std::int64_t, Row> result;
        for (const Json &row : sql("SELECT _id, invoiceId, isSynced, syncError FROM invoices"))
            result[row["_id"].get<std::int64_t>()] = {row["invoiceId"].get<std::string>(),
                                                      row["isSynced"].get<std::int64_t>(), row["syncError"]};
        return result;
    }

    static InvoiceCollisionRepairPreview preview(bool forceAllLocal = false) {
        return valueOf(InvoiceCollisionRepairService::preview(forceAllLocal));
    }
    // A refusal such as a wrong password arrives as the message key inside the result, not as a
    // failed task, so valueOf still has a value to return.
    static InvoiceCollisionRepairResult repair(bool forceAllLocal, const char *password) {
        return valueOf(InvoiceCollisionRepairService::repair(forceAllLocal, QString::fromUtf8(password)));
    }
    // Keeps the order of the plan, which is also the order in which new sequences are given out:
    // ids 2 and 3 with a first sequence of 6 become 6 and 7.
    static std::vector<std::int64_t> localIds(const InvoiceCollisionRepairPreview &plan) {
        std::vector<std::int64_t> ids;
        for (const Invoice &invoice : plan.invoices)
            ids.push_back(invoice.id.value_or(0));
        return ids;
    }
};

TEST_F(InvoiceCollisionRepairServiceTest, theRepairPasswordIsTrimmedAndOtherwiseExact) {
    struct Case {
        const char *entered;
        bool accepted;
    };
    for (const Case c : {Case{"s3cret", true}, Case{"  s3cret\t\n", true}, Case{"S3cret", false},
                         Case{"s3 cret", false}, Case{"", false}, Case{"s3cret!", false}})
        EXPECT_EQ(InvoiceCollisionRepairService::verifyRepairPassword(QString::fromUtf8(c.entered)), c.accepted)
            << c.entered;

    // With no password set nothing is accepted, and the empty entry must not pass as a match for
    // the absent one.
    password.set(std::nullopt);
    EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral("s3cret")));
    EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QString()));
}

TEST_F(InvoiceCollisionRepairServiceTest, invoicesReportedAsDuplicatesAreRenumberedInOneGoAndSentAgain) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    insertInvoice(2, "31272");
    insertInvoice(3, "31273");
    // Reported in reverse, yet the plan below lists row 2 before row 3, so the order of the
    // reports does not decide who gets the lower number.
    reportDuplicate("31273");
    reportDuplicate("31272");
    reportDuplicate("31271", "refund"); // another kind's report
    reportDuplicate("31271", "invoice", "failed");
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saleRefund(QStringLiteral("REF-1"), 2))).ok());
    // Catalogue warnings logged since, more than the rows the repair reads, hide no report.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO sync_logs (refNo, syncType, endpoint, status, message) "
        "SELECT 'product ' || i, 'catalogue', '/api/products', 'warning', 'no name' FROM n",
        {std::int64_t(InvoiceCollisionRepairService::syncLogScanLimit)});

    const auto plan = preview();
    EXPECT_EQ(plan.messageKey, std::nullopt);
    EXPECT_TRUE(plan.canRepair());
    EXPECT_EQ(localIds(plan), (std::vector<std::int64_t>{2, 3}));
    // The range follows from the count: 5 on the server and two invoices to move give 5 + 1 = 6 up
    // to 5 + 2 = 7.
    EXPECT_EQ(plan.serverCount, 5);
    EXPECT_EQ(plan.firstSequence, 6);
    EXPECT_EQ(plan.lastSequence, 7);
    EXPECT_EQ(plan.prefix, QStringLiteral("3127"));

    EXPECT_EQ(repair(false, " s3cret "), (InvoiceCollisionRepairResult{2, 6, 7, std::nullopt}));
    // Row 1 keeps the synced flag and error text it was inserted with, while the renumbered rows
    // are set back to unsynced with no error, which makes them pending for upload again.
    const std::map<std::int64_t, Row> expected{
        {1, {"31271", 1, "ref_no already exists"}}, {2, {"31276", 0, nullptr}}, {3, {"31277", 0, nullptr}}};
    EXPECT_EQ(rows(), expected);
    // A refund names its sale by row, so it follows the sale to its new number.
    const std::vector<Refund> refunds = valueOf(RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(2));
    ASSERT_EQ(refunds.size(), 1u);
    EXPECT_EQ(refunds[0].originalSaleRef, QStringLiteral("31276"));

    // The next invoice continues after the repaired range.
    EXPECT_EQ(LocalStorage::instance().getUser()->invoicesCount, 7);
    EXPECT_EQ(counter("invoices"), 7);
    // Both counts now stand at 7, so the next number is the prefix 3127 followed by 8.
    auto number = runTask(AppHelpers::getInvoiceNumber());
    ASSERT_TRUE(number.ok()) << number.error.value_or("");
    EXPECT_EQ(*number.value, QStringLiteral("31278"));
}

TEST_F(InvoiceCollisionRepairServiceTest, withoutReportsFewerLocalInvoicesThanTheServerCountAreRenumbered) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    insertInvoice(2, "31272");
    insertInvoice(3, "31273");
    insertInvoice(4, "9991"); // another register's number is not this register's to repair
    const auto plan = preview();
    EXPECT_EQ(localIds(plan), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(plan.firstSequence, 6);
    EXPECT_EQ(plan.lastSequence, 8);

    // Three invoices carry the prefix 3127, so the range runs from 5 + 1 = 6 to 5 + 3 = 8, and
    // 9991 uses up no sequence.
    EXPECT_EQ(repair(false, "s3cret"), (InvoiceCollisionRepairResult{3, 6, 8, std::nullopt}));
    EXPECT_EQ(rows().at(1).number, "31276");
    EXPECT_EQ(rows().at(3).number, "31278");
    EXPECT_EQ(rows().at(4).number, "9991");
}

TEST_F(InvoiceCollisionRepairServiceTest, forcedRenumberingSwapsNumbersWithoutMeetingTheUniqueIndex) {
    // The new numbers are the old ones in another order: without temporary numbers the first update would
    // collide with the second row.
    signIn(7, 1);
    insertInvoice(1, "31273");
    insertInvoice(2, "31272");
    // Two local invoices against a server count of 1 are not fewer, and no report exists, so
    // neither ground for a repair holds; forcing the plan sets both conditions aside.
    EXPECT_EQ(preview().messageKey, InvoiceCollisionRepairService::noneFound);
    const auto plan = preview(true);
    EXPECT_EQ(localIds(plan), (std::vector<std::int64_t>{1, 2}));

    // A count of 1 gives sequences 2 and 3, so row 1 goes from 31273 to 31272 and row 2 the other
    // way.
    EXPECT_EQ(repair(true, "s3cret"), (InvoiceCollisionRepairResult{2, 2, 3, std::nullopt}));
    EXPECT_EQ(rows().at(1).number, "31272");
    EXPECT_EQ(rows().at(2).number, "31273");
}

// An invoice an upload sent without an answer naming it may be on the server under its number: the repair leaves it
// as it is, in both roads, renumbering only the others; with nothing else to renumber it says so.
TEST_F(InvoiceCollisionRepairServiceTest, anInvoiceAnUploadHoldsIsNeverRenumbered) {
    signIn(7, 5);
    for (const auto &[id, number] : {std::pair{1, "31271"}, std::pair{2, "31272"}, std::pair{3, "31273"}})
        insertInvoice(id, number, "2025-03-01 10:00:00", 1, 0, std::nullopt);
    // A hold names its document by table and number, not by row id, so a new number would separate
    // the invoice from its hold.
    sql("INSERT INTO upload_holds (docTable, refNo, sentAt) VALUES ('invoices', '31272', '2025-03-01 10:05:00')");
    EXPECT_EQ(localIds(preview()), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(localIds(preview(true)), (std::vector<std::int64_t>{1, 3}));

    // The held invoice takes no sequence, so rows 1 and 3 get 6 and 7 with no gap between them.
    EXPECT_EQ(repair(true, "s3cret"), (InvoiceCollisionRepairResult{2, 6, 7, std::nullopt}));
    EXPECT_EQ(rows().at(2).number, "31272") << "held: as the server may hold it";
    EXPECT_EQ(rows().at(1).number, "31276");
    EXPECT_EQ(rows().at(3).number, "31277");

    // With just the held row left the plan is empty for a different reason than having no
    // collisions, and it has a message key of its own.
    sql("DELETE FROM invoices WHERE _id <> 2");
    EXPECT_EQ(preview(true).messageKey, InvoiceCollisionRepairService::heldByUpload);
    EXPECT_EQ(repair(true, "s3cret"),
              (InvoiceCollisionRepairResult{0, 0, 0, InvoiceCollisionRepairService::heldByUpload}));
    EXPECT_EQ(rows().at(2).number, "31272");
}

TEST_F(InvoiceCollisionRepairServiceTest, aFailingRenumberChangesNothing) {
    // The second new number is held by an invoice that is not renumbered: the unique index refuses it and the
    // first row's change is rolled back with it.
    signIn(7, 5);
    insertInvoice(1, "31271");
    insertInvoice(2, "31272");
    insertInvoice(3, "31277");
    reportDuplicate("31271");
    reportDuplicate("31272");
    const auto before = rows();

    // From a count of 5 the two reported rows want 31276 and 31277, and row 3 already has the
    // second. The failure is told through the message key, with the numbers at zero.
    EXPECT_EQ(repair(false, "s3cret"), (InvoiceCollisionRepairResult{0, 0, 0, InvoiceCollisionRepairService::failed}));
    EXPECT_EQ(rows(), before);
    // The counter has to stay as well: moved to 7 without renumbered rows, it would make the next
    // invoice skip numbers nobody received.
    EXPECT_EQ(counter("invoices"), 3);
    EXPECT_EQ(LocalStorage::instance().getUser()->invoicesCount, 5);
}

TEST_F(InvoiceCollisionRepairServiceTest, aUserWhoSignsInDuringTheRepairKeepsTheirOwnCount) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    insertInvoice(2, "31272");
    reportDuplicate("31272");

    // The repair has read user 7 and waits for the invoices when user 9 signs in.
    auto repairing = InvoiceCollisionRepairService::repair(false, QStringLiteral("s3cret"));
    UserData other;
    other.id = 9;
    other.invoicesCount = 40;
    // A QCoro task runs as soon as it is called, up to its first wait. Calling repair first and
    // setUser second, before either is waited for, is what places the sign-in in the middle of the
    // repair; swapping the calls would test an ordinary repair for user 9.
    auto signingIn = LocalStorage::instance().setUser(other);
    const auto repaired = runTask(std::move(repairing));
    ASSERT_TRUE(runTask(std::move(signingIn)).ok());
    ASSERT_TRUE(repaired.ok()) << repaired.error.value_or("");

    // User 7's numbers and counter, and user 9's count untouched.
    EXPECT_EQ(*repaired.value, (InvoiceCollisionRepairResult{1, 6, 6, std::nullopt}));
    EXPECT_EQ(rows().at(2).number, "31276");
    EXPECT_EQ(counter("invoices"), 6);
    const auto signedIn = LocalStorage::instance().getUser();
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->id, 9);
    // Writing the repaired 6 to whoever is signed in at the end would set user 9 back from 40 and
    // lead to numbers already given out.
    EXPECT_EQ(signedIn->invoicesCount, 40);
}

TEST_F(InvoiceCollisionRepairServiceTest, aWrongPasswordChangesNothing) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    reportDuplicate("31271");
    const auto before = rows();

    // The entry differs from the password in case alone, and a valid report is waiting, so the
    // password is the one thing that stops this repair.
    EXPECT_EQ(repair(false, "S3CRET"),
              (InvoiceCollisionRepairResult{0, 0, 0, InvoiceCollisionRepairService::passwordWrong}));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(counter("invoices"), 1);
    EXPECT_EQ(LocalStorage::instance().getUser()->invoicesCount, 5);
}

TEST_F(InvoiceCollisionRepairServiceTest, previewsThatCannotRepairSayWhy) {
    // Nobody is signed in yet, so there is no user id to build a prefix from.
    insertInvoice(1, "31271");
    EXPECT_EQ(preview().messageKey, InvoiceCollisionRepairService::missingUserSettings);

    signIn(7, 0);
    const auto noCount = preview();
    EXPECT_EQ(noCount.messageKey, InvoiceCollisionRepairService::needLoginCount);
    // A negative count is refused like zero, and the plan shows it as 0 with an empty prefix
    // instead of passing the negative value on.
    signIn(7, -3);
    const auto negativeCount = preview();
    EXPECT_EQ(negativeCount.messageKey, InvoiceCollisionRepairService::needLoginCount);
    EXPECT_EQ(negativeCount.serverCount, 0);
    EXPECT_TRUE(negativeCount.prefix.isEmpty());
    signIn(7, 0);
    EXPECT_FALSE(noCount.canRepair());
    EXPECT_EQ(repair(false, "s3cret"),
              (InvoiceCollisionRepairResult{0, 0, 0, InvoiceCollisionRepairService::needLoginCount}));

    // As many local invoices as the server counted, and no reports: nothing to do.
    signIn(7, 1);
    const auto none = preview();
    EXPECT_EQ(none.messageKey, InvoiceCollisionRepairService::noneFound);
    // This plan still carries the prefix, unlike the one refused for its count, so a filled prefix
    // does not mean that there is something to repair.
    EXPECT_EQ(none.prefix, QStringLiteral("3127"));
    EXPECT_EQ(repair(false, "s3cret"),
              (InvoiceCollisionRepairResult{0, 0, 0, InvoiceCollisionRepairService::noneFound}));
    EXPECT_EQ(rows().at(1).number, "31271");
}

} // namespace

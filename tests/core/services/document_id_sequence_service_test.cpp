/*
 * Checks the numbers the sequence service hands out against the counters SQLite keeps in
 * sqlite_sequence. The next number is one above the largest of the local maximum, the server count
 * and the stored counter, and a counter below that maximum is raised to it, never lowered. Each
 * test first puts the counter in a known state, by saving rows or by editing sqlite_sequence
 * directly, then runs the service and reads the counter back.
 */
#include "core/services/document_id_sequence_service.h"

#include "support/numbering_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using DocumentIdSequenceServiceTest = NumberingTest;

// A failed task is reported here and gives -1, which no caller expects, so it cannot pass for a
// sequence number.
std::int64_t next(std::int64_t localMax, std::int64_t serverCount, const char *table) {
    auto outcome = runTask(DocumentIdSequenceService::nextSequence(localMax, serverCount, QString::fromLatin1(table)));
    EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("");
    return outcome.value.value_or(-1);
}

TEST_F(DocumentIdSequenceServiceTest, aLocalMaximumAtTheCounterGivesTheNextIdWithoutWriting) {
    insertInvoice(130, "A130");
    ASSERT_EQ(counter("invoices"), 130);
    // Make any write visible: a raise would have to replace this text.
    sql("UPDATE sqlite_sequence SET seq = '130' WHERE name = 'invoices'");

    // The largest of 130, 120 and 130 equals the counter, so no raise is due and the text stays
    // text.
    EXPECT_EQ(next(130, 120, "invoices"), 131);
    EXPECT_EQ(counter("invoices"), "130");
}

TEST_F(DocumentIdSequenceServiceTest, aServerCountAboveEverythingLocalRaisesTheCounterSoTheNextRowTakesTheNumber) {
    insertInvoice(10, "A10");
    // The saved row left the counter at 10. Moving it to 40 puts it strictly between the local 10
    // and the server's 50, so 51 can only come from the server count.
    sql("UPDATE sqlite_sequence SET seq = 40 WHERE name = 'invoices'");

    EXPECT_EQ(next(10, 50, "invoices"), 51);
    EXPECT_EQ(counter("invoices"), 50);
    // Nothing is reserved: asking again gives the same number, and the next row saved receives it.
    EXPECT_EQ(next(10, 50, "invoices"), 51);
    // Without an explicit id SQLite assigns one above the counter, here 50 + 1.
    EXPECT_EQ(insertInvoice(std::nullopt, "A51"), 51);
}

TEST_F(DocumentIdSequenceServiceTest, aCounterAboveTheLocalMaximumWinsAndIsNeverLowered) {
    insertInvoice(5, "A5");
    sql("UPDATE sqlite_sequence SET seq = 90 WHERE name = 'invoices'");
    EXPECT_EQ(next(5, 20, "invoices"), 91);
    EXPECT_EQ(counter("invoices"), 90);
}

TEST_F(DocumentIdSequenceServiceTest, countersStoredAsTextAreReadAsWholeNumbers) {
    struct Case {
        const char *stored;
        std::int64_t expected;
    };
    // Text that holds no number counts as 0. With both arguments 0 too, the result is then 0 + 1 =
    // 1.
    for (const Case c : {Case{"77", 78}, Case{"not a number", 1}, Case{"", 1}}) {
        // SQLite puts no uniqueness rule on sqlite_sequence names, so the previous case's row has
        // to go first or two counters would exist.
        sql("DELETE FROM sqlite_sequence WHERE name = 'refunds'");
        sql("INSERT INTO sqlite_sequence(name, seq) VALUES('refunds', ?)", {std::string(c.stored)});
        EXPECT_EQ(next(0, 0, "refunds"), c.expected) << c.stored;
    }
    // A table that never had a row has no counter: it is created at the raised value.
    sql("DELETE FROM sqlite_sequence WHERE name = 'receipts'");
    EXPECT_EQ(next(0, 8, "receipts"), 9);
    EXPECT_EQ(counter("receipts"), 8);
}

TEST_F(DocumentIdSequenceServiceTest, onlyTheThreeDocumentTablesAreNumbered) {
    auto outcome = runTask(DocumentIdSequenceService::nextSequence(0, 1, QStringLiteral("users; DROP TABLE users")));
    EXPECT_FALSE(outcome.ok());
    // One remaining users table shows that the name was rejected and not run as SQL.
    EXPECT_EQ(sql("SELECT COUNT(*) AS c FROM sqlite_master WHERE name = 'users'").front()["c"], 1);
}

TEST_F(DocumentIdSequenceServiceTest, baselinesSeedEmptyTablesFromTheUsersServerCounts) {
    insertRefund("REF-1", 1, "2025-03-01 10:00:00"); // refunds already hold a row: left alone
    UserData user;
    user.id = 7;
    user.invoicesCount = 120;
    user.refundCount = 500;
    user.sellPayment = 0;
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureBaselinesFromUser(user)).ok());

    EXPECT_EQ(counter("invoices"), 120);
    EXPECT_EQ(counter("refunds"), 1);
    // A server count of 0 needs no seed, so a missing counter and a counter of 0 are both
    // accepted.
    EXPECT_TRUE(counter("receipts").is_null() || counter("receipts") == 0);

    // The first invoice then gets sequence and local id 121.
    auto sequence = runTask(DocumentIdSequenceService::nextSequence(DocumentKind::invoices, 120));
    ASSERT_TRUE(sequence.ok()) << sequence.error.value_or("");
    EXPECT_EQ(*sequence.value, 121);
    EXPECT_EQ(insertInvoice(std::nullopt, "A121"), 121);
}

TEST_F(DocumentIdSequenceServiceTest, baselinesNeverLowerACounterAndIgnoreAMissingUser) {
    sql("INSERT INTO sqlite_sequence(name, seq) VALUES('receipts', 300)");
    UserData user;
    user.id = 7;
    user.sellPayment = 200;
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureBaselinesFromUser(user)).ok());
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureBaselinesFromUser(std::nullopt)).ok());
    EXPECT_EQ(counter("receipts"), 300);
}

TEST_F(DocumentIdSequenceServiceTest, baselineErrorsStopTheRunAndAreOnlyLogged) {
    // Without its table, the invoices step fails; the refunds after it are skipped.
    sql("DROP TABLE invoices");
    UserData user;
    user.id = 7;
    user.invoicesCount = 10;
    user.refundCount = 20;
    // Success is reported although a step failed, so the empty refunds counter below is what shows
    // where the run stopped.
    EXPECT_TRUE(runTask(DocumentIdSequenceService::ensureBaselinesFromUser(user)).ok());
    EXPECT_TRUE(counter("refunds").is_null());
}

TEST_F(DocumentIdSequenceServiceTest, theInvoiceFloorOnlyRises) {
    // A floor of 0 creates no counter row at all.
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureSequenceFloor(0)).ok());
    EXPECT_TRUE(counter("invoices").is_null());
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureSequenceFloor(8)).ok());
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureSequenceFloor(3)).ok());
    EXPECT_EQ(counter("invoices"), 8);
}

} // namespace

/*
 * Checks that the refunds store keeps a refund's header and its lines consistent through creation,
 * editing, deletion, reading, search and upload bookkeeping. Refunds are built in memory from
 * invoice lines, saved through the store, and then inspected with raw queries or through the
 * store's own reads. Triggers that reject a chosen line force failures halfway through a write,
 * and table dumps show whether anything was left behind. A refund points to its sale by the
 * invoice's row id, not by the invoice number, so tests that need the sale must store it first.
 */
#include "DB/refunds_database.h"

#include "DB/document_store_fixture.h"
#include "DB/invoices_database.h"

#include "support/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using ::testing::StartsWith;

namespace {

// The note serves as a tag: the store may write lines in another order than they were given, and
// the note lets a test find a line again.
RefundDetails refundLine(const InvoiceDetails &line, const char *note) {
    RefundDetails refundLine = RefundDetails::fromInvoiceDetail(line);
    refundLine.note = QString::fromLatin1(note);
    return refundLine;
}

// Status 1 with isSynced 0 makes the refund completed and waiting for upload; tests that need
// another state change these fields afterwards. sourceInvoiceId is an invoice row id and need not
// belong to a stored invoice.
Refund refundOf(const QString &number, std::int64_t sourceInvoiceId, std::vector<RefundDetails> lines) {
    Refund refund;
    refund.refundId = number;
    refund.dailyRefundId = 1;
    refund.customerId = 1;
    refund.paymentMethodId = 1;
    refund.userId = 1;
    refund.refundDateTime = QStringLiteral("2025-01-02 08:30:00");
    refund.total = 15;
    refund.status = 1;
    refund.isSynced = 0;
    refund.InvoiceRefId = sourceInvoiceId;
    refund.refundDetails = std::move(lines);
    return refund;
}

class RefundsDatabaseTest : public DocumentStoreTest {
protected:
    RefundsDatabase &store = RefundsDatabase::instance();

    // The row id is looked up by document number after saving, because the lines and the delete
    // calls work with the row id. A failed save is recorded and normally gives -1.
    std::int64_t create(const Refund &refund) {
        auto outcome = runTask(store.createAllRefund(refund));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("");
        const auto rows = query("SELECT _id FROM refunds WHERE refundId = ?", {toStdString(*refund.refundId)});
        return rows.empty() ? -1 : rows.front().at("_id").get<std::int64_t>();
    }
    std::vector<Json> lines(std::int64_t refundRowId) {
        // In refund_details the refundId column holds the header's row id, while in refunds it
        // holds the document number. Ordering by _id shows the order in which the lines were
        // written.
        return query("SELECT _id, parentId, note FROM refund_details WHERE refundId = ? ORDER BY _id", {refundRowId});
    }
    std::vector<QString> numbers(const std::vector<Refund> &refunds) {
        std::vector<QString> result;
        for (const Refund &refund : refunds)
            result.push_back(refund.refundId.value_or(QString()));
        return result;
    }
};

TEST_F(RefundsDatabaseTest, ModifierLinesFollowTheProductLinesAndPointToTheNearestOneBeforeThem) {
    // Products and modifiers are interleaved on purpose. The lines are expected in the table as A,
    // C and then the modifiers, since a modifier can only store its product's row id once that
    // product has been written. By input order B belongs to A, while D and E belong to C.
    const std::int64_t id = create(refundOf(QStringLiteral("REF-1"), 1,
                                            {refundLine(productLine(100), "A"), refundLine(modifierLine(), "B"),
                                             refundLine(productLine(101), "C"), refundLine(modifierLine(), "D"),
                                             refundLine(modifierLine(), "E"), refundLine(modifierLine(17), "F")}));
    const auto rows = lines(id);
    ASSERT_EQ(rows.size(), 6u);
    // Keyed by note because a row's position no longer matches its position in the input.
    std::map<std::string, Json> byNote;
    for (const Json &row : rows)
        byNote[row["note"].get<std::string>()] = row;
    EXPECT_EQ(rows[0]["note"], "A");
    EXPECT_EQ(rows[1]["note"], "C");
    EXPECT_EQ(byNote["B"]["parentId"], byNote["A"]["_id"]);
    EXPECT_EQ(byNote["D"]["parentId"], byNote["C"]["_id"]);
    EXPECT_EQ(byNote["E"]["parentId"], byNote["C"]["_id"]);
    // F was built with parent 17 already set, so that value is kept instead of being replaced by
    // the id of C.
    EXPECT_EQ(byNote["F"]["parentId"], 17);
}

TEST_F(RefundsDatabaseTest, ADuplicateNumberOrMissingLinesAreRefusedAndChangeNothing) {
    create(refundOf(QStringLiteral("REF-1"), 1, {refundLine(productLine(100), "A")}));
    // Both tables are captured once, and the four refused saves below must leave them exactly like
    // this.
    const auto refundsBefore = dump("refunds");
    const auto linesBefore = dump("refund_details");

    // The source invoice and the lines differ from the stored refund, so the document number is
    // the one thing that can cause the refusal.
    auto duplicate = runTask(store.createAllRefund(
        refundOf(QStringLiteral("REF-1"), 2, {refundLine(productLine(100), "X"), refundLine(modifierLine(), "Y")})));
    EXPECT_EQ(duplicate.error, "Refund with document id REF-1 already exists");
    EXPECT_THROW(std::rethrow_exception(duplicate.exception), DuplicateRefundIdException);

    auto empty = runTask(store.createAllRefund(refundOf(QStringLiteral("REF-2"), 2, {})));
    EXPECT_EQ(empty.error, "Refund has no line items to save");
    EXPECT_THROW(std::rethrow_exception(empty.exception), RefundSaveException);

    // The lines are valid here; it is the header insert that fails on the missing date.
    Refund noDate = refundOf(QStringLiteral("REF-3"), 2, {refundLine(productLine(100), "A")});
    noDate.refundDateTime.reset();
    EXPECT_THAT(runTask(store.createAllRefund(noDate)).error.value_or(""),
                StartsWith("NOT NULL constraint failed: refunds.refundDateTime"));

    // Modifier lines are written after the product lines, in the same transaction.
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON refund_details WHEN NEW.note = 'refuse' "
         "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    // The product line passes the trigger and the modifier does not. By then the header and one
    // line have been written, so both must be rolled back for the dumps to match.
    EXPECT_THAT(runTask(store.createAllRefund(
                            refundOf(QStringLiteral("REF-4"), 2,
                                     {refundLine(productLine(100), "A"), refundLine(modifierLine(), "refuse")})))
                    .error.value_or(""),
                StartsWith("line refused"));

    EXPECT_EQ(dump("refunds"), refundsBefore);
    EXPECT_EQ(dump("refund_details"), linesBefore);
}

TEST_F(RefundsDatabaseTest, AnEditRewritesHeaderAndLinesTogetherAndIsRefusedWithoutLines) {
    const std::int64_t id = create(refundOf(QStringLiteral("REF-1"), 1, {refundLine(productLine(100), "A")}));
    // Built from scratch with the same document number but another product and an added modifier;
    // the id set below ties it to the stored row.
    Refund edited = refundOf(QStringLiteral("REF-1"), 1,
                             {refundLine(productLine(101), "new"), refundLine(modifierLine(), "new-mod")});
    edited.id = id;
    edited.total = 30;
    ASSERT_TRUE(runTask(store.updateRefundWithDetails(edited)).ok());
    auto rows = lines(id);
    // Two rows, not three: the old line A is replaced and not kept beside the new ones.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["parentId"], rows[0]["_id"]);

    // Installed only after the successful edit, whose result becomes the state that the refusals
    // below must preserve.
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON refund_details WHEN NEW.note = 'refuse' "
         "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    const auto refundsBefore = dump("refunds");
    const auto linesBefore = dump("refund_details");
    Refund refused = edited;
    refused.total = 1;
    // The first set fails on its only product line, the second after a product line has gone in.
    // In both cases the changed total and the replaced lines must be undone together.
    for (const auto &refusedLines :
         {std::vector{refundLine(productLine(100), "refuse")},
          std::vector{refundLine(productLine(100), "kept"), refundLine(modifierLine(), "refuse")}}) {
        refused.refundDetails = refusedLines;
        EXPECT_THAT(runTask(store.updateRefundWithDetails(refused)).error.value_or(""), StartsWith("line refused"));
    }

    Refund noLines = edited;
    // The list is present but empty. An edit like this is refused instead of wiping the stored
    // lines.
    noLines.refundDetails = std::vector<RefundDetails>{};
    auto refusedEmpty = runTask(store.updateRefundWithDetails(noLines));
    EXPECT_EQ(refusedEmpty.error, "Refund has no line items to save");
    EXPECT_THROW(std::rethrow_exception(refusedEmpty.exception), RefundSaveException);

    Refund noId = edited;
    // An edit without an id and an edit with an unknown id give different errors, and neither one
    // falls back to inserting a new refund.
    noId.id.reset();
    EXPECT_EQ(runTask(store.updateRefundWithDetails(noId)).error, "Refund id is required for update");
    Refund missing = edited;
    missing.id = 404;
    EXPECT_EQ(runTask(store.updateRefundWithDetails(missing)).error, "Refund id 404 not found for update");

    EXPECT_EQ(dump("refunds"), refundsBefore);
    EXPECT_EQ(dump("refund_details"), linesBefore);
}

TEST_F(RefundsDatabaseTest, ARefundIsReadWithItsLinesLookupsAndTheSourceInvoiceNumber) {
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(sale("INV-9", {productLine(100)}))).ok());
    // The refund needs the row id that SQLite gave the sale, so the sale is stored first and its
    // id read back.
    const std::int64_t source = query("SELECT _id FROM invoices").front()["_id"].get<std::int64_t>();
    // Product 555 has no stored record, so its line must still be returned, just without a
    // product.
    Refund refund = refundOf(QStringLiteral("REF-1"), source,
                             {refundLine(productLine(100), "A"), refundLine(productLine(555), "gone")});
    refund.visa_id = 1;
    create(refund);

    auto page = runTask(store.getAllRefundsPaginated(std::nullopt, 0));
    ASSERT_TRUE(page.ok()) << page.error.value_or("");
    ASSERT_EQ(page.value->size(), 1u);
    // A copy, because page is assigned again further down while the id of this refund is still
    // needed for the delete.
    const Refund read = page.value->front();
    EXPECT_EQ(read.originalSaleRef, "INV-9");
    ASSERT_EQ(read.refundDetails->size(), 2u);
    // The size was asserted first because at() would throw on a missing line. The product is
    // expected with its category, and the category with its parent.
    ASSERT_TRUE(read.refundDetails->at(0).product && read.refundDetails->at(0).product->category);
    EXPECT_TRUE(read.refundDetails->at(0).product->category->parent);
    EXPECT_FALSE(read.refundDetails->at(1).product);
    EXPECT_TRUE(read.visaType && read.customer && read.user && read.paymentMethod);

    // The refund-once check follows the refund; a deleted source leaves the refund readable without its number.
    EXPECT_EQ(runTask(store.hasRefundForSourceInvoiceDbId(source)).value, true);
    // The next row id stands for a sale without refunds: the check answers false and the list
    // comes back empty, with no error.
    EXPECT_EQ(runTask(store.hasRefundForSourceInvoiceDbId(source + 1)).value, false);
    // A refund's limits read the sale by its row, with its lines, and the refunds of it.
    EXPECT_EQ(numbers(runTask(store.getRefundsForSourceInvoiceDbId(source)).value.value()),
              std::vector<QString>{QStringLiteral("REF-1")});
    EXPECT_TRUE(runTask(store.getRefundsForSourceInvoiceDbId(source + 1)).value.value().empty());
    const std::optional<Invoice> sold = runTask(InvoicesDatabase::instance().readHydratedInvoice(source)).value.value();
    ASSERT_TRUE(sold && sold->invoiceDetails);
    EXPECT_EQ(sold->invoiceId, QStringLiteral("INV-9"));
    EXPECT_EQ(sold->invoiceDetails->size(), 1u);
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().deleteInvoice(source)).ok());
    // A sale that is gone is reported as an empty optional inside a successful outcome.
    EXPECT_FALSE(runTask(InvoicesDatabase::instance().readHydratedInvoice(source)).value.value());
    page = runTask(store.getAllRefundsPaginated(std::nullopt, 0));
    // The refunds table has no column for the sale's number, so the number disappears with the
    // invoice row.
    EXPECT_FALSE(page.value->front().originalSaleRef);
    ASSERT_TRUE(runTask(store.deleteRefund(*read.id)).ok());
    EXPECT_EQ(runTask(store.hasRefundForSourceInvoiceDbId(source)).value, false);
    // Deleting the refund takes its two lines with it.
    EXPECT_EQ(count("refund_details"), 0);
}

TEST_F(RefundsDatabaseTest, TheUnsyncedDeleteLeavesAnUploadedRefundWhole) {
    const std::int64_t uploaded = create(refundOf(QStringLiteral("REF-1"), 1, {refundLine(productLine(100), "A")}));
    const std::int64_t pending = create(refundOf(QStringLiteral("REF-2"), 2, {refundLine(productLine(100), "B")}));
    // Asserted, since the checks on the uploaded refund mean nothing if the mark did not take.
    ASSERT_EQ(runTask(store.editSynced(QStringLiteral("REF-1"))).value, 1);
    // Zero rows for the header is not enough: the lines have to be spared under the same
    // condition, or an uploaded refund would be left without them.
    EXPECT_EQ(runTask(store.deleteUnsyncedRefund(uploaded)).value, 0);
    EXPECT_EQ(lines(uploaded).size(), 1u) << "the lines of an uploaded refund stay with it";
    EXPECT_EQ(runTask(store.deleteUnsyncedRefund(pending)).value, 1);
    EXPECT_EQ(lines(pending).size(), 0u);
    EXPECT_EQ(runTask(store.deleteUnsyncedRefund(pending)).value, 0);
}

TEST_F(RefundsDatabaseTest, TheReportsBulkReadGivesTheRecordsOfTheOneByOneRead) {
    // The sale is the first invoice stored and so has row id 1, the source that REF-1 and REF-3
    // refer to.
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(sale("INV-9"))).ok());
    create(refundOf(QStringLiteral("REF-1"), 1, {refundLine(productLine(100), "A"), refundLine(modifierLine(), "B")}));
    create(refundOf(QStringLiteral("REF-2"), 77, {refundLine(productLine(555), "C")})); // a source no longer stored
    Refund waiting = refundOf(QStringLiteral("REF-3"), 1, {refundLine(productLine(100), "D")});
    // Not completed, so the bulk read has to skip it while the paged read still returns it.
    waiting.status = 0;
    create(waiting);

    const auto bulk = runTask(store.getAllRefundsConfirm());
    const auto oneByOne = runTask(store.getAllRefundsPaginated(std::nullopt, 0));
    ASSERT_TRUE(bulk.ok() && oneByOne.ok()) << bulk.error.value_or("") << oneByOne.error.value_or("");
    // Narrows the paged result to the condition of the bulk read and keeps its order, so the
    // vector comparison covers sequence as well as content.
    std::vector<Refund> completed;
    for (const Refund &refund : *oneByOne.value)
        if (refund.status == 1)
            completed.push_back(refund);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(*bulk.value, completed);
    // Newest comes first, so the last record is REF-1, the one whose sale is stored.
    EXPECT_EQ(bulk.value->back().originalSaleRef, QStringLiteral("INV-9"));
}

TEST_F(RefundsDatabaseTest, SearchFindsSourceInvoicesByRowIdAndNumberCustomersAndTotalsLiterally) {
    // Row ids 12 and 112 both contain 12, whereas the numbers INV-A and INV-B contain no digits. A
    // hit on 12 for those refunds therefore has to come from the row id.
    exec("INSERT INTO customers (_id, name) VALUES (5, 'Layla Noor');"
         "INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, invoiceDateTime, "
         "taxAmount, taxPercent, taxIncluded, PriceNoTax, total) VALUES "
         "(12, 'INV-A', 1, 1, 1, 1, '2025-01-01 10:00:00', 0, 0, 0, 0, 1),"
         "(112, 'INV-B', 2, 1, 1, 1, '2025-01-01 10:00:00', 0, 0, 0, 0, 1),"
         "(300, 'INV-XYZ', 3, 1, 1, 1, '2025-01-01 10:00:00', 0, 0, 0, 0, 1);");
    // Yields a fresh vector for each refund, as refundOf takes its lines by value and moves them
    // in.
    const auto line = [] { return std::vector<RefundDetails>{refundLine(productLine(100), "A")}; };
    Refund first = refundOf(QStringLiteral("REF-1"), 12, line());
    Refund second = refundOf(QStringLiteral("REF-2"), 112, line());
    second.isSynced = 1;
    Refund third = refundOf(QStringLiteral("REF-3"), 300, line());
    third.customerId = 5;
    third.total = 12.5;
    // No invoice with row id 7 is stored, and the refund has to be found all the same, by its
    // total or by empty text.
    Refund fourth = refundOf(QStringLiteral("REF-4"), 7, line());
    fourth.total = 20;
    // The braces copy the refunds, so their fields must be final here. They are saved in this
    // order, which makes REF-4 the newest.
    for (const Refund &refund : {first, second, third, fourth})
        create(refund);

    struct Case {
        QString text;
        std::optional<std::int64_t> isSynced;
        std::vector<QString> found;
    };
    // The filter value 1 narrows the three hits for 12 to the uploaded REF-2. Names and invoice
    // numbers match regardless of case, a total of 20 is found as 20.0, and a lone percent sign
    // finds nothing because it is not a wildcard.
    for (const Case &c :
         {Case{QStringLiteral("12"), std::nullopt, {"REF-3", "REF-2", "REF-1"}}, // 12.5, source 112, source 12
          Case{QStringLiteral("12"), 1, {"REF-2"}}, Case{QStringLiteral("xyz"), std::nullopt, {"REF-3"}},
          Case{QStringLiteral("NOOR"), std::nullopt, {"REF-3"}}, Case{QStringLiteral("20.0"), std::nullopt, {"REF-4"}},
          Case{QStringLiteral("' % _ --"), std::nullopt, {}}, Case{QStringLiteral("%"), std::nullopt, {}},
          Case{QString(), std::nullopt, {"REF-4", "REF-3", "REF-2", "REF-1"}}}) {
        auto found = runTask(store.searchRefunds(c.text, c.isSynced));
        ASSERT_TRUE(found.ok()) << found.error.value_or("");
        EXPECT_EQ(numbers(*found.value), c.found) << c.text.toStdString();
    }
}

TEST_F(RefundsDatabaseTest, OnlyCompletedUnsentRefundsWaitForUploadOldestFirst) {
    const auto line = [] { return std::vector<RefundDetails>{refundLine(productLine(100), "A")}; };
    Refund waiting = refundOf(QStringLiteral("REF-1"), 1, line());
    Refund notDone = refundOf(QStringLiteral("REF-2"), 2, line());
    notDone.status = 0;
    // Something has been paid, but the status is 0, and the status decides whether the refund is
    // complete.
    notDone.paidAmount = 5;
    Refund noSyncState = refundOf(QStringLiteral("REF-3"), 3, line());
    // A refund without a sync state counts as not yet sent.
    noSyncState.isSynced.reset();
    Refund uploaded = refundOf(QStringLiteral("REF-4"), 4, line());
    uploaded.isSynced = 1;
    for (const Refund &refund : {waiting, notDone, noSyncState, uploaded})
        create(refund);

    // The upload queue runs oldest first, while the list of completed refunds runs newest first
    // and includes the uploaded REF-4. REF-2 appears in neither.
    EXPECT_EQ(numbers(*runTask(store.getAllSyncRefunds()).value), (std::vector<QString>{"REF-1", "REF-3"}));
    EXPECT_EQ(numbers(*runTask(store.getAllRefundsConfirm()).value), (std::vector<QString>{"REF-4", "REF-3", "REF-1"}));
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, true);

    EXPECT_EQ(runTask(store.editSyncError(QStringLiteral("REF-1"), QStringLiteral("bad"))).value, 1);
    // Recording an error leaves the refund unsent, so it remains in the queue for another attempt.
    EXPECT_EQ(query("SELECT isSynced FROM refunds WHERE refundId = 'REF-1'").front()["isSynced"], 0);
    EXPECT_EQ(runTask(store.editSynced(QStringLiteral("REF-1"))).value, 1);
    EXPECT_EQ(runTask(store.editSynced(QStringLiteral("REF-3"))).value, 1);
    EXPECT_EQ(runTask(store.editSynced(QStringLiteral("REF-404"))).value, 0);
    EXPECT_TRUE(query("SELECT syncError FROM refunds WHERE refundId = 'REF-1'").front()["syncError"].is_null());
    // REF-2 is still unsent at this point, but it is not completed and so does not count as
    // pending.
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, false);
}

TEST_F(RefundsDatabaseTest, MaximumIdsAndDailyNumbersCoverEveryRefundEverStored) {
    // An empty table gives 0 for both maxima, not a missing value.
    EXPECT_EQ(runTask(store.getMaxId()).value, 0);
    EXPECT_EQ(runTask(store.getMaxDailyId()).value, 0);
    for (int daily = 1; daily <= 7; ++daily) {
        Refund refund = refundOf(QStringLiteral("REF-%1").arg(daily), daily, {refundLine(productLine(100), "A")});
        refund.dailyRefundId = daily;
        // The refunds carry a date years back, yet the highest daily number is still 7: the
        // maximum is not limited to the current day.
        refund.refundDateTime = QStringLiteral("2020-05-05 10:00:00");
        create(refund);
    }
    EXPECT_EQ(runTask(store.getMaxId()).value, 7);
    EXPECT_EQ(runTask(store.getMaxDailyId()).value, 7);
}

} // namespace

/*
 * Runs the receipts store against the fixture's database and checks creation, reading, editing,
 * deletion, paging, search and upload bookkeeping. Store calls return tasks that runTask turns
 * into an outcome holding a value or an error with its exception. The tests judge that outcome,
 * then look at the table itself through raw queries, counts and whole-table dumps taken before and
 * after a refused write. Row ids grow with insertion, so the order in which a test creates its
 * receipts decides what it later expects as oldest or newest.
 */
#include "DB/receipts_database.h"

#include "DB/document_store_fixture.h"

#include "support/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using ::testing::StartsWith;

namespace {

// Fills each column that the receipts table declares NOT NULL, so a test can clear a single field
// and know which constraint will fail. isSynced stays unset here and is expected to read back as
// 0.
Receipt voucher(const QString &number, double amount = 50) {
    Receipt receipt;
    receipt.receiptId = number;
    receipt.userId = 1;
    receipt.customerId = 1;
    receipt.amount = amount;
    receipt.paymentMethodId = 1;
    receipt.date = QStringLiteral("2025-04-01");
    return receipt;
}

class ReceiptsDatabaseTest : public DocumentStoreTest {
protected:
    ReceiptsDatabase &store = ReceiptsDatabase::instance();

    // A failed create is recorded without stopping the test, and -1 is returned, an id that no
    // autoincrement row gets.
    std::int64_t create(const Receipt &receipt) {
        auto outcome = runTask(store.create(receipt));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("");
        return outcome.value.value_or(-1);
    }
    std::vector<QString> numbers(const std::vector<Receipt> &receipts) {
        std::vector<QString> result;
        for (const Receipt &receipt : receipts)
            result.push_back(receipt.receiptId.value_or(QString()));
        return result;
    }
};

TEST_F(ReceiptsDatabaseTest, ANewReceiptIsReadBackWithItsLookupsAndADuplicateIsRefused) {
    Receipt card = voucher(QStringLiteral("RCP-1"));
    card.paymentMethodId = 2;
    card.visa_id = 1;
    card.customerId = 77; // no such customer
    const std::int64_t id = create(card);
    auto read = runTask(store.readReceipt(id));
    // The outcome's value is itself an optional: the outer one says the read worked, the inner one
    // that a row was found. Both must hold before the double dereference below.
    ASSERT_TRUE(read.ok() && read.value->has_value()) << read.error.value_or("");
    const Receipt &stored = **read.value;
    EXPECT_EQ(stored.receiptId, "RCP-1");
    EXPECT_EQ(stored.isSynced, 0);
    ASSERT_TRUE(stored.visaType && stored.user && stored.paymentMethod);
    EXPECT_EQ(stored.paymentMethod->id, 2);
    // Customer 77 does not exist, yet the receipt was stored and can be read; only the lookup
    // stays empty.
    EXPECT_FALSE(stored.customer);

    // Taken before the duplicate and the dateless receipt, so one comparison afterwards covers
    // both refusals.
    const auto before = dump("receipts");
    auto duplicate = runTask(store.create(voucher(QStringLiteral("RCP-1"), 99)));
    EXPECT_EQ(duplicate.error, "Receipt with document id RCP-1 already exists");
    EXPECT_THROW(std::rethrow_exception(duplicate.exception), DuplicateReceiptIdException);
    Receipt noDate = voucher(QStringLiteral("RCP-2"));
    noDate.date.reset();
    EXPECT_THAT(runTask(store.create(noDate)).error.value_or(""),
                StartsWith("NOT NULL constraint failed: receipts.date"));
    EXPECT_EQ(dump("receipts"), before);

    EXPECT_EQ(runTask(store.deleteReceipt(id)).value, 1);
    EXPECT_FALSE(runTask(store.readReceipt(id)).value->has_value());
    // Deleting a row that is already gone reports 0 rows and is not an error.
    EXPECT_EQ(runTask(store.deleteReceipt(id)).value, 0);
}

TEST_F(ReceiptsDatabaseTest, TheUnsyncedEditAndDeleteLeaveAnUploadedReceiptAsItWas) {
    const std::int64_t uploaded = create(voucher(QStringLiteral("RCP-1")));
    const std::int64_t pending = create(voucher(QStringLiteral("RCP-2")));
    // Must come before the dump, because the changed sync flag is part of the state that the
    // refused edit and delete have to leave alone.
    runTask(store.editSynced(QStringLiteral("RCP-1")));
    const auto before = dump("receipts");
    Receipt edit = **runTask(store.readReceipt(uploaded)).value;
    edit.amount = 999;
    EXPECT_EQ(runTask(store.updateUnsynced(edit)).value, 0);
    EXPECT_EQ(runTask(store.deleteUnsyncedReceipt(uploaded)).value, 0);
    EXPECT_EQ(dump("receipts"), before);

    // The object still carries the number RCP-1 from the uploaded row; the row to change is picked
    // by id, so the pending receipt gets the new amount.
    edit.id = pending;
    EXPECT_EQ(runTask(store.updateUnsynced(edit)).value, 1);
    EXPECT_EQ(runTask(store.readReceipt(pending)).value->value().amount, 999);
    EXPECT_EQ(runTask(store.deleteUnsyncedReceipt(pending)).value, 1);
    EXPECT_EQ(count("receipts"), 1);
}

TEST_F(ReceiptsDatabaseTest, AnEditChangesTheVoucherButKeepsNumberCashierAndSyncState) {
    const std::int64_t id = create(voucher(QStringLiteral("RCP-1")));
    // Gives the row a sync error first, so that the edit would have something to lose.
    runTask(store.editSyncError(QStringLiteral("RCP-1"), QStringLiteral("offline")));
    Receipt stored = **runTask(store.readReceipt(id)).value;
    Receipt edited = stored.copyWith({.customerId = 1,
                                      .amount = 75.0,
                                      .paymentMethodId = 1,
                                      .date = QStringLiteral("2025-04-02"),
                                      .note = QStringLiteral("late fee")});
    // These three are altered on top of the permitted edit. The update still reports one row, but
    // the stored number, cashier and sync flag must stay RCP-1, 1 and 0.
    edited.receiptId = QStringLiteral("RCP-HACK");
    edited.userId = 9;
    edited.isSynced = 1;
    EXPECT_EQ(runTask(store.update(edited)).value, 1);
    const Json row = query("SELECT * FROM receipts").front();
    EXPECT_EQ(row["amount"], 75.0);
    EXPECT_EQ(row["date"], "2025-04-02");
    EXPECT_EQ(row["note"], "late fee");
    EXPECT_EQ(row["receiptId"], "RCP-1");
    EXPECT_EQ(row["userId"], 1);
    EXPECT_EQ(row["isSynced"], 0);
    EXPECT_EQ(row["syncError"], "offline");
}

TEST_F(ReceiptsDatabaseTest, UnsentReceiptsWaitForUploadOldestFirstUntilMarkedSynced) {
    for (int i = 1; i <= 3; ++i)
        create(voucher(QStringLiteral("RCP-%1").arg(i)));
    EXPECT_EQ(numbers(*runTask(store.getAllSyncReceipts()).value), (std::vector<QString>{"RCP-1", "RCP-2", "RCP-3"}));
    EXPECT_EQ(runTask(store.editSyncError(QStringLiteral("RCP-2"), QStringLiteral("refused"))).value, 1);
    EXPECT_TRUE(runTask(store.editSynced(QStringLiteral("RCP-2"))).ok());
    EXPECT_EQ(numbers(*runTask(store.getAllSyncReceipts()).value), (std::vector<QString>{"RCP-1", "RCP-3"}));
    // Marking a receipt as synced also clears the error recorded for it just before.
    EXPECT_TRUE(query("SELECT syncError FROM receipts WHERE receiptId = 'RCP-2'").front()["syncError"].is_null());
    EXPECT_EQ(runTask(store.editSyncError(QStringLiteral("RCP-404"), QStringLiteral("x"))).value, 0);
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, true);
    runTask(store.editSynced(QStringLiteral("RCP-1")));
    runTask(store.editSynced(QStringLiteral("RCP-3")));
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, false);
    EXPECT_EQ(runTask(store.getMaxId()).value, 3);
}

TEST_F(ReceiptsDatabaseTest, PagesAndSearchKeepNewestFirstAndTakeTheTextLiterally) {
    exec("INSERT INTO customers (_id, name) VALUES (5, 'Huda Salem');");
    for (int i = 1; i <= 45; ++i) {
        // Amounts run from 1001 to 1045, so the text 1042.0 can match RCP-42 alone.
        Receipt receipt = voucher(QStringLiteral("RCP-%1").arg(i), 1000 + i);
        // Receipts 1 to 40 are unsent and 41 to 45 uploaded.
        receipt.isSynced = i > 40 ? 1 : 0;
        if (i == 3)
            receipt.note = QStringLiteral("deposit for 100% of the order_total");
        if (i == 7 || i == 9)
            receipt.customerId = 5;
        create(receipt);
    }
    // The second argument is an offset in rows. Of the 40 unsent receipts, newest first, skipping
    // 20 leaves RCP-20 down to RCP-1.
    auto unsent = runTask(store.getAllReceiptsPaginated(0, 20));
    ASSERT_EQ(unsent.value->size(), 20u);
    EXPECT_EQ(unsent.value->front().receiptId, "RCP-20");
    EXPECT_EQ(unsent.value->back().receiptId, "RCP-1");
    // Without a sync filter there are 45 rows, so an offset of 40 leaves 5.
    EXPECT_EQ(runTask(store.getAllReceiptsPaginated(std::nullopt, 40)).value->size(), 5u);

    struct Case {
        QString text;
        std::optional<std::int64_t> isSynced;
        std::vector<QString> found;
    };
    // The percent sign has to be matched as a plain character: as a wildcard, 100% would also hit
    // amounts 1001.0 to 1009.0. The second 1042.0 case finds nothing because RCP-42 is uploaded
    // and the filter asks for unsent receipts.
    for (const Case &c :
         {Case{QStringLiteral("DEPOSIT"), std::nullopt, {"RCP-3"}},
          Case{QStringLiteral("100%"), std::nullopt, {"RCP-3"}}, Case{QStringLiteral("r_t"), std::nullopt, {"RCP-3"}},
          Case{QStringLiteral("salem"), std::nullopt, {"RCP-9", "RCP-7"}},
          Case{QStringLiteral("1042.0"), std::nullopt, {"RCP-42"}}, Case{QStringLiteral("1042.0"), 0, {}},
          Case{QStringLiteral("' % _ --"), std::nullopt, {}}}) {
        auto found = runTask(store.searchReceipts(c.text, c.isSynced));
        ASSERT_TRUE(found.ok()) << found.error.value_or("");
        EXPECT_EQ(numbers(*found.value), c.found) << c.text.toStdString();
    }
    // Empty text filters nothing out, and the result is not cut to a page.
    EXPECT_EQ(runTask(store.searchReceipts(QString(), std::nullopt)).value->size(), 45u);
    EXPECT_EQ(count("receipts"), 45);
}

} // namespace

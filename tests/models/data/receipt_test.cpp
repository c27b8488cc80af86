/*
 * Checks the life of a receipt record: read from a stored row with its joined customer and card
 * type, edited through copyWith, and written either as an upload item or as an insert map. One
 * helper supplies the same card receipt to the tests. The written forms are compared as text, so
 * key order, nulls and number format such as 50.0 all count.
 */
#include "models/data/receipt.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;

namespace {

// Parses a new receipt on each call. The row mixes the receipt's own columns with syncError and
// two joined records, so tests can check which of them reach each output.
Receipt storedCardReceipt() {
    return Receipt::fromJson(json(R"({
        "_id": 4, "receiptId": "RCP-1-3-00004", "userId": 3, "customerId": 8, "amount": 50,
        "paymentMethodId": 2, "date": "2026-03-02", "note": "first instalment", "visa_id": 5, "isSynced": 0,
        "syncError": "HTTP 422", "visaType": {"_id": 5, "name": "مدى", "nameEn": "Mada"},
        "customer": {"_id": 8, "name": "Sara"}
    })"));
}

TEST(Receipt, readsTheStoredRowWithItsJoinedRecords) {
    const Receipt receipt = storedCardReceipt();
    // The row holds the integer 50, which is widened to 50.0. The text "50" and a boolean isSynced
    // are refused further down.
    EXPECT_EQ(receipt.amount, 50.0);
    EXPECT_EQ(receipt.syncError, QStringLiteral("HTTP 422"));
    EXPECT_EQ(receipt.visaType->nameEn, QStringLiteral("Mada"));
    EXPECT_EQ(receipt.customer->name, QStringLiteral("Sara"));
    EXPECT_THROW(Receipt::fromJson(json(R"({"amount": "50"})")), RecordReadError);
    EXPECT_THROW(Receipt::fromJson(json(R"({"isSynced": true})")), RecordReadError);
}

TEST(Receipt, uploadItemAndInsertMap) {
    // The upload renames fields, for example receiptId to api_ref_no and paymentMethodId to
    // pay_type. The user, the sync state and the joined records stay local.
    EXPECT_EQ(dumpJson(storedCardReceipt().toJsonAPI()),
              R"({"api_ref_no":"RCP-1-3-00004","contact_id":8,"pay_type":2,"amount":50.0,)"
              R"("payment_date":"2026-03-02","note":"first instalment","visa_id":5})");
    Receipt cash;
    cash.receiptId = QStringLiteral("RCP-1-3-00005");
    cash.customerId = 8;
    cash.paymentMethodId = 1;
    cash.amount = 20.0;
    cash.date = QStringLiteral("2026-03-03");
    // A cash receipt still sends note and visa_id as null. The keys are not dropped, unlike
    // visa_id in a refund's upload.
    EXPECT_EQ(dumpJson(cash.toJsonAPI()), R"({"api_ref_no":"RCP-1-3-00005","contact_id":8,"pay_type":1,"amount":20.0,)"
                                          R"("payment_date":"2026-03-03","note":null,"visa_id":null})");
    // An empty receipt gets 0 for amount and isSynced, and null elsewhere. The map carries no _id.
    EXPECT_EQ(dumpJson(Receipt{}.toJsonInsert()),
              R"({"receiptId":null,"userId":null,"customerId":null,"amount":0,"paymentMethodId":null,"date":null,)"
              R"("note":null,"visa_id":null,"isSynced":0})");
}

TEST(Receipt, anEditKeepsNoteAndCardTypeUnlessGivenOrCleared) {
    const Receipt stored = storedCardReceipt();
    // The date is taken as given, so an empty one clears the stored date, while the omitted note
    // and visa_id keep theirs. Moving to payment method 1 does not drop card type 5 by itself; the
    // caller has to ask for that with clearVisa.
    const Receipt kept = stored.copyWith({.customerId = 9, .amount = 60.0, .paymentMethodId = 1, .date = {}});
    EXPECT_EQ(kept.customerId, 9);
    EXPECT_EQ(kept.amount, 60.0);
    EXPECT_EQ(kept.date, std::nullopt);
    EXPECT_EQ(kept.note, QStringLiteral("first instalment"));
    EXPECT_EQ(kept.visa_id, 5);
    EXPECT_EQ(kept.isSynced, 0);
    EXPECT_EQ(kept.syncError, QStringLiteral("HTTP 422"));
    EXPECT_EQ(kept.receiptId, stored.receiptId);
    EXPECT_EQ(kept.customer, stored.customer); // joined records stay as read

    const Receipt changed = stored.copyWith({.customerId = 8,
                                             .amount = 50.0,
                                             .paymentMethodId = 2,
                                             .date = QStringLiteral("2026-03-04"),
                                             .note = QStringLiteral("second"),
                                             .visa_id = 6});
    EXPECT_EQ(changed.note, QStringLiteral("second"));
    EXPECT_EQ(changed.visa_id, 6);

    // A clear flag wins over a value given in the same edit: visa_id is 6 here, yet the result has
    // none. The flags are needed because leaving a field out already means "keep".
    const Receipt toCash = stored.copyWith({.customerId = 8,
                                            .amount = 50.0,
                                            .paymentMethodId = 1,
                                            .date = QStringLiteral("2026-03-02"),
                                            .visa_id = 6,
                                            .clearNote = true,
                                            .clearVisa = true});
    EXPECT_EQ(toCash.note, std::nullopt);
    EXPECT_EQ(toCash.visa_id, std::nullopt);
    EXPECT_EQ(toCash.toJsonAPI().at("visa_id"), Json(nullptr));
}

} // namespace

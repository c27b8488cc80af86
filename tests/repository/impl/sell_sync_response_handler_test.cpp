/*
 * Checks how answers to uploaded invoices, refunds and receipts are interpreted, using tables of
 * JSON texts and no server or database. The tests go from the whole answer down to single
 * documents: whether the batch succeeded, whether a text reports a number already in use, which
 * document a result refers to, and which documents were accepted, duplicated or refused. Positions
 * in an answer are turned into numbers through the list of references that was sent, so that list
 * must keep the order of the upload.
 */
#include "repository/impl/sell_sync_response_handler.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// Parses one table entry. Text that is not valid JSON throws, so a typing mistake in a table fails
// the test instead of passing as an empty answer.
Json json(const char *text) {
    return Json::parse(text);
}

// The references as sent, in order: position 0 is A, 1 is B and 2 is C. The expected values in the
// tables below rest on this order.
const QStringList batch{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
// A batch of one, for answers that report a duplicate without saying which document; only here is
// the meaning unambiguous.
const QStringList single{QStringLiteral("A")};

// A true success or status counts for every kind, but a text message counts only for the kind it
// mentions. The "sent" phrase needs a word for the kind beside it: neither half is enough alone.
TEST(SellSyncResponseHandler, recognisesTheBatchMessagesOfEachKind) {
    struct Case {
        const char *answer;
        bool invoices, refunds, receipts;
    };
    const Case cases[] = {
        {R"({"success": true})", true, true, true},
        {R"({"status": true})", true, true, true},
        {R"({"success": 1, "status": "true"})", false, false, false}, // only the JSON true counts
        {R"({"msg": "تم ارسال الفواتير بنجاح"})", true, false, false},
        {R"({"msg": "تم ارسال المرتجعات بنجاح"})", false, true, false},
        {R"({"msg": "تم ارسال سندات القبض"})", false, false, true},
        {R"({"msg": "تم ارسال الدفعات"})", false, false, true},
        {R"({"msg": "تم ارسال payment list"})", false, false, true},
        {R"({"msg": "تم ارسال"})", false, false, false},
        {R"({"msg": "payment sent"})", false, false, false},
        {R"({"message": "تم ارسال الفواتير"})", false, false, false}, // the batch message is "msg" only
        {R"([])", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const Json answer = json(c.answer);
        // The two flags select the kind: both left out means invoices, the second alone means
        // refunds and the first alone means receipts.
        EXPECT_EQ(SellSyncResponseHandler::isBatchSuccess(answer), c.invoices);
        EXPECT_EQ(SellSyncResponseHandler::isBatchSuccess(answer, false, true), c.refunds);
        EXPECT_EQ(SellSyncResponseHandler::isBatchSuccess(answer, true, false), c.receipts);
    }
}

// Case and surrounding spaces do not matter. Some phrases are enough alone, such as "already been
// taken", while "duplicate", "already exists" and "must be unique" need a mention of the reference
// beside them.
TEST(SellSyncResponseHandler, recognisesEveryWayTheServerSaysANumberIsTaken) {
    struct Case {
        const char *value;
        bool duplicate;
    };
    const Case cases[] = {
        {R"("The ref no has already been taken.")", true},
        {R"("  ALREADY BEEN TAKEN ")", true},
        {R"("رقم المرجع موجود من قبل")", true},
        {R"("الفاتورة موجود من قبل")", true},
        {R"("رقم المرجع موجود")", true},
        {R"("رقم المرجع غير صالح")", false},
        {R"("Duplicate entry for ref")", true},
        {R"("duplicate reference")", true},
        {R"("duplicate entry")", false},
        {R"("reference already exists")", true},
        {R"("ref_no must be unique")", true},
        {R"("ref must be unique")", false},
        {R"("already exists")", false},
        // Keys count as text too: the field name supplies the "ref_no" half.
        {R"({"ref_no": ["must be unique"]})", true},
        {R"({"errors": {"invoices.0.ref_no": ["The value has already been taken."]}})", true},
        {R"([null, "", {"msg": "already been taken"}])", true},
        {R"({"success": false, "msg": "Total is wrong"})", false},
        {R"("")", false},
        {R"(null)", false},
        {R"(42)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SellSyncResponseHandler::isDuplicateRefError(json(c.value)), c.duplicate);
    }
    // Plain text is accepted too, for answers that are not JSON, and the phrase is found inside
    // markup.
    EXPECT_TRUE(SellSyncResponseHandler::isDuplicateRefError(QStringLiteral("<p>already been taken</p>")));
}

// A non-empty ref_no wins, even one the batch does not contain; then comes an index, and last the
// position of the result in the answer.
TEST(SellSyncResponseHandler, aResultNamesItsDocumentByNumberThenIndexThenPosition) {
    struct Case {
        const char *item;
        std::size_t position;
        std::optional<QString> ref;
    };
    // With index 1 at position 2 the result is B, since the index beats the position. With
    // invoice_index 3 the index 0 beside it is not tried, so position 1 gives B and not A.
    // Position 3 is past the end of the batch and gives nothing.
    const Case cases[] = {
        {R"({"ref_no": "Z"})", 0, QStringLiteral("Z")},
        {R"({"ref_no": 7})", 0, QStringLiteral("7")},
        {R"({"ref_no": "", "invoice_index": 1})", 0, QStringLiteral("B")},
        {R"({"invoice_index": "2"})", 0, QStringLiteral("C")},
        {R"({"return_index": 1})", 0, QStringLiteral("B")},
        {R"({"payment_index": 2})", 0, QStringLiteral("C")},
        {R"({"index": 1})", 2, QStringLiteral("B")},
        {R"({"invoice_index": null, "index": 2})", 0, QStringLiteral("C")},
        // The first index present decides; one outside the batch or not a whole number falls back to position.
        {R"({"invoice_index": 3, "index": 0})", 1, QStringLiteral("B")},
        {R"({"invoice_index": -1})", 2, QStringLiteral("C")},
        {R"({"invoice_index": "one"})", 0, QStringLiteral("A")},
        {R"({"invoice_index": 1.5})", 0, QStringLiteral("A")},
        {R"({})", 1, QStringLiteral("B")},
        {R"({})", 3, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(SellSyncResponseHandler::resolveResultRefNo(json(c.item), c.position, batch), c.ref);
    }
}

TEST(SellSyncResponseHandler, collectsAcceptedAndDuplicateNumbers) {
    struct Case {
        const char *answer;
        // A reference to one of the two lists above, which live as long as the program, so the
        // rows need no copies.
        const QStringList &refs;
        QStringList duplicates;
        QStringList synced;
    };
    // In the first row A succeeded, B is found through invoice_index 1 and was already taken, and
    // C failed for another reason. B counts as synced as well as duplicate because the server
    // already has it; C is in neither list.
    const Case cases[] = {
        {R"({"results": [{"success": true, "ref_no": "A"}, {"success": false, "invoice_index": 1,
            "msg": "has already been taken"}, {"success": false, "ref_no": "C", "msg": "Total is wrong"}]})",
         batch,
         {"B"},
         {"A", "B"}},
        // Without results, "saved_ids" names the accepted ones (any text, also one the batch lacks).
        {R"({"success": true, "saved_ids": ["C", "", null, 12]})", batch, {}, {"C", "12"}},
        {R"({"results": [], "saved_ids": ["A"]})", batch, {}, {"A"}},
        {R"({"results": [{"success": true, "ref_no": "B"}], "saved_ids": ["A"]})", batch, {}, {"B"}},
        {R"({"errors": {"invoices.2.ref_no": ["The invoices.2.ref_no has already been taken."]}})",
         batch,
         {"C"},
         {"C"}},
        {R"({"errors": {"invoices.9.ref_no": ["already been taken"], "invoices.1.total": ["is wrong"]}})",
         batch,
         {},
         {}},
        // A receipt batch names positions under another list: only the single-document rule applies.
        {R"({"errors": {"payments_list.1.api_ref_no": ["already been taken"]}})", batch, {}, {}},
        {R"({"errors": {"payments_list.0.api_ref_no": ["already been taken"]}})", single, {"A"}, {"A"}},
        {R"({"errors": {"ref_no": ["must be unique"]}})", single, {"A"}, {"A"}},
        {R"({"errors": {"ref_no": ["must be unique"]}})", batch, {}, {}},
        {R"({"message": "The reference already exists"})", single, {"A"}, {"A"}},
        {R"({"message": "The reference already exists"})", batch, {}, {}},
        {R"({"success": false, "msg": "Total is wrong", "results": "nope"})", batch, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const Json answer = json(c.answer);
        // Lists are compared, so the order of the numbers is checked along with their presence.
        EXPECT_EQ(SellSyncResponseHandler::collectDuplicateRefNos(answer, c.refs).list(), c.duplicates);
        EXPECT_EQ(SellSyncResponseHandler::collectSyncedRefNos(answer, c.refs).list(), c.synced);
    }
}

// An "errors" entry refuses the document at its place in the batch's own list; one that says "already taken", a place
// outside the batch or a field of the whole request refuses none.
// Each with the server's words for it: the texts of its own entries, not the answer's message.
TEST(SellSyncResponseHandler, collectsTheNumbersRefusedByTheirPlace) {
    struct Case {
        const char *errors;
        const char *listKey;
        QStringList refused;
        QStringList words;
    };
    // In the second row A has two entries with B's between them; their texts are joined in the
    // order of the answer, giving "is wrong is unknown". The key must match the whole list name,
    // so "invoicesX.0" refuses nothing.
    const Case cases[] = {
        {R"({"invoices.1.total": ["is wrong"], "invoices.2": ["The customer is blocked."]})",
         "invoices",
         {"B", "C"},
         {"B: is wrong", "C: The customer is blocked."}},
        {R"({"invoices.0.total": ["is wrong"], "invoices.1": ["is late"], "invoices.0.customer_id": ["is unknown"]})",
         "invoices",
         {"A", "B"},
         {"A: is wrong is unknown", "B: is late"}},
        {R"({"invoices.0.ref_no": ["The invoices.0.ref_no has already been taken."]})", "invoices", {}, {}},
        {R"({"invoices.9.total": ["is wrong"], "invoices.x": ["is wrong"], "db_name": ["is invalid"]})",
         "invoices",
         {},
         {}},
        {R"({"payments_list.0.amount": ["must be positive"]})", "payments_list", {"A"}, {"A: must be positive"}},
        {R"({"payments_list.0.amount": ["must be positive"]})", "invoices", {}, {}},
        {R"({"invoicesX.0": ["is wrong"]})", "invoices", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.errors);
        // The general message is there to be ignored: if it were used as a reason, the expected
        // words would not match.
        const Json answer = Json{{"message", "The given data was invalid."}, {"errors", json(c.errors)}};
        const RefSet refused = SellSyncResponseHandler::collectRefusedByPlace(answer, batch, c.listKey);
        EXPECT_EQ(refused.list(), c.refused);
        const QHash<QString, QString> reasons = SellSyncResponseHandler::refusalsByPlace(answer, batch, c.listKey);
        QStringList words;
        // A QHash has no fixed order, so the words are gathered in the order of the refused list.
        for (const QString &ref : refused.list())
            words << ref + QStringLiteral(": ") + reasons.value(ref);
        EXPECT_EQ(words, c.words);
        // Finds reasons kept for documents that were not refused, which the loop above would not
        // come across.
        EXPECT_EQ(reasons.size(), c.refused.size());
    }
}

} // namespace

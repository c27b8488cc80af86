// A refund or an edit opened from the invoices or the refunds list takes every cart's place: while a cart holds lines
// the cashier is asked first, through the lists' real row menus on the real main screen, and the refusals of the
// road still come before the question.
#include "presentation/pages/main/widgets/checkout/stored_document_register_test.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class DocumentOpeningQuestionTest : public StoredDocumentRegisterTest {
protected:
    enum class Road { refund, edit, waitingCall, refundEdit };
    static const char *nameOf(Road road) {
        switch (road) {
        case Road::refund:
            return "the refund of a sale";
        case Road::edit:
            return "the edit of a sale";
        case Road::waitingCall:
            return "the edit of a waiting call";
        case Road::refundEdit:
            return "the edit of a refund";
        }
        return "";
    }
    // The list the road starts from and its row menu's entry.
    static int tabOf(Road road) { return road == Road::refundEdit ? 2 : 1; }
    static const char *entryOf(Road road) {
        return road == Road::refund ? "refund_invoice" : road == Road::refundEdit ? "edit_refund" : "edit_invoice";
    }
    // The question as the road asks it: the document named.
    static QString questionOf(Road road) {
        const char *key = road == Road::refund        ? "refund_discard_open_bags"
                          : road == Road::edit        ? "invoice_edit_discard_open_bags"
                          : road == Road::waitingCall ? "call_payment_discard_open_bags"
                                                      : "refund_edit_discard_open_bags";
        const QString number = road == Road::refundEdit ? QStringLiteral("R-1") : QStringLiteral("1111");
        return localized("confirm_generic").arg(localized(key).arg(AppHelpers::isolateLeftToRight(number))).trimmed();
    }
    bool documentOpen() {
        const RightSideState &state = sale().state();
        return state.refundSourceInvoice || state.isEditing || state.editingRefund;
    }
    bool opened(Road road) {
        const RightSideState &state = sale().state();
        switch (road) {
        case Road::refund:
            return state.refundSourceInvoice.has_value();
        case Road::edit:
        case Road::waitingCall:
            return state.isEditing;
        case Road::refundEdit:
            return state.editingRefund.has_value();
        }
        return false;
    }

    // Sale 1111 (a waiting call for that road) and, for a refund's edit, its refund R-1 of one coffee; the sale's row.
    std::int64_t storeDocuments(Road road) {
        forgetDocuments();
        const std::int64_t sold = storeSale(road == Road::waitingCall);
        if (road == Road::refundEdit)
            storeRefund(sold, 1, 0.5, 2.00, QStringLiteral("R-1"));
        return sold;
    }
    // The lists read again, as the documents now stand.
    void readListsAgain() {
        ASSERT_TRUE(runTask(container().read(newOrdersProvider).fetchNewOrders({.isRefresh = true})).ok());
        ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
    }
    // A line of `price` (typed, so no list reprices it) of the catalogue's product at `which`.
    BagProductData lineAt(std::size_t which, double price) {
        const Product product = main().state().products[which];
        BagProductData line;
        line.product = product;
        line.productId = product.id;
        line.variantId = product.defaultVariation->id;
        line.unitId = product.defaultVariation->unitId;
        line.package = 1;
        line.quantity = 1;
        line.price = price;
        line.priceOverridden = true;
        line.discount = 0.0;
        return line;
    }
    // The carts a cashier left: 11.25 of lines in the first (none when `firstEmpty`), 12.50 in the second.
    std::vector<BagData> twoCarts(bool firstEmpty) {
        BagData first = LocalStorage::emptyBag();
        first.index = 0;
        if (!firstEmpty)
            first.bag_products = std::vector<BagProductData>{lineAt(0, 11.25)};
        BagData second = LocalStorage::emptyBag();
        second.index = 1;
        second.bag_products = std::vector<BagProductData>{lineAt(1, 12.50)};
        return {first, second};
    }
    // Every cart's lines, as the register keeps them.
    std::vector<std::vector<BagProductData>> keptLines() {
        std::vector<std::vector<BagProductData>> lines;
        for (const BagData &bag : *storage.bagList())
            lines.push_back(bag.bag_products.value_or(std::vector<BagProductData>{}));
        return lines;
    }

    // The main screen's language button, the screen built again in `locale`.
    void switchLanguageTo(const char *locale) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        ASSERT_TRUE(
            processEventsUntil([&] { return Localization::instance().locale() == QLatin1String(locale) && page(); }));
        processEventsFor(200ms);
    }
    // The road's entry on the first row of its list, the list read as the documents stand.
    void choose(Road road) {
        main().changeIndex(tabOf(road));
        ASSERT_NO_FATAL_FAILURE(readListsAgain());
        chooseRowMenuEntry(tabOf(road), 0, entryOf(road));
    }
    // The road's list entry pressed: `refusal` told, no question asked, no document opened and no line lost.
    void refusedBeforeAnyQuestion(Road road, const QString &refusal) {
        const auto before = keptLines();
        ASSERT_NO_FATAL_FAILURE(choose(road));
        EXPECT_TRUE(toastShows(refusal)) << "shown: " << toastText(*root).toStdString();
        processEventsFor(200ms);
        EXPECT_EQ(question(), nullptr) << "asked before the refusal";
        EXPECT_FALSE(documentOpen());
        EXPECT_EQ(keptLines(), before);
        EXPECT_EQ(main().state().selectIndex, tabOf(road));
    }
};

// Two carts hold lines (on the keyboard page only the first is shown, and it is empty): each road asks first, naming
// its document; "Cancel" leaves every cart as it was and opens nothing, "Confirm" opens the document over them.
TEST_F(DocumentOpeningQuestionTest, aDocumentOpenedFromAListAsksFirstWhileACartHoldsLines) {
    struct Case {
        Road road;
        bool touch;
    };
    const std::vector<Case> cases{
        {Road::refund, true},  {Road::edit, true},         {Road::refundEdit, true},
        {Road::refund, false}, {Road::waitingCall, false}, {Road::refundEdit, false},
    };
    openRegister();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.road)) + (c.touch ? ", touch page" : ", keyboard page"));
        useSalePage(c.touch, true);
        storeDocuments(c.road);
        const std::vector<BagData> carts = twoCarts(!c.touch);
        restartRegister([&] { storage.setBags(carts); });
        const auto before = keptLines();
        ASSERT_EQ(before.size(), 2u);

        ASSERT_NO_FATAL_FAILURE(choose(c.road));
        ChangeDialog *asked = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s))
            << "no question asked; shown: " << toastText(*root).toStdString();
        EXPECT_EQ(asked->question().toStdString(), questionOf(c.road).toStdString());
        EXPECT_FALSE(documentOpen()) << "opened before the answer";
        if (c.touch && (c.road == Road::refund || c.road == Road::refundEdit)) {
            // Asked again in Arabic, the page built anew by the language button.
            const QString name = QStringLiteral("list_%1_question_").arg(c.road == Road::refund ? "refund" : "edit");
            saveScreenshot(*root, name + QStringLiteral("en"));
            QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
            ASSERT_NO_FATAL_FAILURE(switchLanguageTo("ar"));
            ASSERT_NO_FATAL_FAILURE(choose(c.road));
            ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
            EXPECT_EQ(asked->question().toStdString(), questionOf(c.road).toStdString());
            saveScreenshot(*root, name + QStringLiteral("ar"));
            QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
            ASSERT_NO_FATAL_FAILURE(switchLanguageTo("en"));
            ASSERT_NO_FATAL_FAILURE(choose(c.road));
            ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
        }
        QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
        processEventsFor(300ms);
        EXPECT_FALSE(documentOpen());
        EXPECT_EQ(keptLines(), before) << "a cart lost its lines";
        EXPECT_EQ(main().state().selectIndex, tabOf(c.road)) << "the list is left";

        ASSERT_NO_FATAL_FAILURE(choose(c.road));
        ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
        QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return opened(c.road) && main().state().selectIndex == 0; }, 30s))
            << "shown: " << toastText(*root).toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
        EXPECT_EQ(storage.bagList()->size(), 1u) << "the document takes every cart's place";

        if (c.road == Road::refund && c.touch) {
            // The refund given up leaves an empty cart: the lines went with the answer.
            QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }));
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return !documentOpen(); }));
            EXPECT_EQ(keptLines(), std::vector<std::vector<BagProductData>>{{}});
        }
    }
}

// Empty carts are not asked about; a road's refusal comes before any question, the carts' lines kept.
TEST_F(DocumentOpeningQuestionTest, emptyCartsAreNotAskedAboutAndARefusalComesBeforeTheQuestion) {
    openRegister();
    const std::int64_t sold = storeDocuments(Road::refund);
    restartRegister([&] {
        BagData second = LocalStorage::emptyBag();
        second.index = 1;
        storage.setBags({LocalStorage::emptyBag(), second});
    });
    ASSERT_NO_FATAL_FAILURE(choose(Road::refund));
    ASSERT_TRUE(processEventsUntil([&] { return opened(Road::refund) && cartLines().size() == 1; }, 30s));
    EXPECT_EQ(question(), nullptr);
    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    ChangeDialog *asked = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }));
    QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !documentOpen(); }));

    // Carts with lines, and each road refused as it stands.
    storeRefund(sold, 1, 0.5, 2.00, QStringLiteral("R-1"));
    const std::vector<BagData> carts = twoCarts(false);
    restartRegister([&] { storage.setBags(carts); });
    ASSERT_NO_FATAL_FAILURE(refusedBeforeAnyQuestion(Road::refund, localized("invoice_already_refunded")));

    sql("UPDATE invoices SET isSynced = 1");
    ASSERT_NO_FATAL_FAILURE(refusedBeforeAnyQuestion(Road::edit, localized("cannot_edit_synced_invoice")));
    sql("UPDATE invoices SET isSynced = 0");
    sql("UPDATE refunds SET isSynced = 1");
    ASSERT_NO_FATAL_FAILURE(refusedBeforeAnyQuestion(Road::refundEdit, localized("cannot_edit_synced_refund")));
    sql("UPDATE refunds SET isSynced = 0");

    ASSERT_TRUE(runTask(UploadOutcomesDatabase::instance().holdForUpload(UploadDocumentTable::invoices,
                                                                         {{QStringLiteral("1111"), std::nullopt}},
                                                                         QStringLiteral("2025-03-01T20:00:00.000")))
                    .ok());
    ASSERT_NO_FATAL_FAILURE(
        refusedBeforeAnyQuestion(Road::edit, heldByUploadText(UploadDocumentTable::invoices, QStringLiteral("1111"))));
    ASSERT_TRUE(runTask(UploadOutcomesDatabase::instance().releaseHolds(UploadDocumentTable::invoices,
                                                                        {QStringLiteral("1111")}))
                    .ok());

    rights = Permission{};
    ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
    const char *noRight = documentRightRefusal(container(), DocumentRight::edit);
    ASSERT_NE(noRight, nullptr);
    ASSERT_NO_FATAL_FAILURE(refusedBeforeAnyQuestion(Road::edit, localized(noRight)));

    forgetDocuments();
    storeSale(true);
    ASSERT_NO_FATAL_FAILURE(refusedBeforeAnyQuestion(Road::refund, localized("invoice_not_refundable")));
}

} // namespace

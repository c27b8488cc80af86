/*
 * Drives the refunds list with real clicks and row-menu actions over stored documents, and checks
 * the cells, the notifier's state, the toasts and what the main page has selected. A test stores
 * sales with their refunds, then calls openView, which builds the widget and runs the first fetch
 * itself; the menu and confirmation helpers act on the view opened last. The list shows the refund
 * stored last in row 0, and the row numbers in the tests depend on that. Several tests change the
 * database or the rights behind an open list to see how stale rows behave.
 */
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"

#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"

#include "support/sample_documents.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class RefundsListTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        seedLookups();
    }
    RefundsListNotifier &list() { return container.read(refundsListProvider); }
    const RefundsListState &state() { return list().state(); }
    // ASSERT_TRUE leaves just this helper, so a failed task marks the test as failed while the
    // caller still goes on to its next line.
    void run(QCoro::Task<void> task) { ASSERT_TRUE(runTask(std::move(task)).ok()); }

    // A refund of a stored sale; the sale's local id.
    std::int64_t refundOf(const QString &invoiceNumber, const QString &refundNumber,
                          std::optional<std::int64_t> priceGroupId = std::nullopt, const char *when = nullptr) {
        // The sale goes in first because the refund has to carry the local id that storing it
        // gives back.
        const std::int64_t source = storeInvoice(sale(invoiceNumber));
        Refund refund = saleRefund(refundNumber, source);
        refund.priceGroupId = priceGroupId;
        // Without `when` the refund keeps the date saleRefund gave it, which the first test reads
        // back as 01/01/2025 12:00.
        if (when)
            refund.refundDateTime = QString::fromLatin1(when);
        storeRefund(refund);
        return source;
    }

    // The view as the rail shows it: the first page is read by the rail's item, not by the view.
    RefundsListView &openView() {
        // Replacing the page deletes the previous one with its child view, so a RefundsListView
        // reference from an earlier openView call must not be used after the next one.
        page = std::make_unique<QWidget>();
        page->resize(1180, 700);
        auto *layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RefundsListView(container, page.get());
        layout->addWidget(view);
        page->show();
        // The fetch has finished before events are processed, so the 20 ms that follow let the
        // table settle on rows that are already in the state.
        run(list().fetchRefunds(true));
        processEventsFor(20ms);
        return *view;
    }
    void chooseAction(int row, const char *entry) {
        QTest::mouseClick(view->table()->body()->viewport(), Qt::LeftButton, {},
                          view->table()->actionRect(row).center());
        QMenu *menu = nullptr;
        // Menus closed by earlier calls may still be children of the view under the same name, so
        // a visible one is looked for; the ASSERT below catches a click that opened none.
        for (QMenu *open : view->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        // The entry is found by object name, not by its text, so the same call works in either
        // language.
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The confirm button of a visible dialog, or nullptr when no confirmation is open. Hidden
    // dialogs are passed over because one already answered may still be a child of the page; the
    // tests also use the null answer as proof that nothing was asked.
    LoginButton *yesButton() {
        for (QDialog *dialog : page->findChildren<QDialog *>())
            if (dialog->isVisible())
                if (auto *yes = dialog->findChild<LoginButton *>(QStringLiteral("yesButton")))
                    return yes;
        return nullptr;
    }

    std::unique_ptr<QWidget> page;
    // Owned by `page` as its child, null until openView runs.
    RefundsListView *view = nullptr;
};

TEST_F(RefundsListTest, rowsNameTheirSourceSaleAndATapOpensTheRefundInTheInvoicesTab) {
    const std::int64_t gone = refundOf(QStringLiteral("INV-7"), QStringLiteral("REF-1"));
    refundOf(QStringLiteral("INV-8"), QStringLiteral("REF-2"), std::nullopt, "not a date");
    // The sale goes after its refund was stored, which leaves REF-1 pointing at an id with no
    // document; its cell then falls back to that id.
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().deleteInvoice(gone)).ok());
    RefundsListView &shown = openView();
    ASSERT_EQ(shown.table()->rowCount(), 2);
    EXPECT_EQ(shown.table()->cellsOf(0)[1].text, QStringLiteral("INV-8"));
    EXPECT_EQ(shown.table()->cellsOf(0)[6].text, QStringLiteral("--")) << "an unreadable date";
    EXPECT_EQ(shown.table()->cellsOf(1)[1].text, QString::number(gone)) << "a source sale no longer stored";
    EXPECT_EQ(shown.table()->cellsOf(1)[6].text, QStringLiteral("01/01/2025 12:00"));
    EXPECT_EQ(shown.table()->cellsOf(1)[4].text, QStringLiteral("Sara"));
    EXPECT_EQ(shown.footer()->sumText(), QStringLiteral("20"));
    saveScreenshot(*page, QStringLiteral("refunds_list_en"));

    // Row 1 is REF-1, whose sale was deleted above, so opening a refund's detail has to work
    // without the source sale.
    QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {}, shown.table()->rowRect(1).center());
    EXPECT_EQ(main().state().selectIndex, 1);
    ASSERT_TRUE(main().state().selectedOrder);
    EXPECT_EQ(main().state().selectedOrder->invoiceId, QStringLiteral("REF-1"));

    useLocale(QStringLiteral("ar"));
    openView();
    saveScreenshot(*page, QStringLiteral("refunds_list_ar"));
}

// The payment column names every way a refund paid back, in the screen's language: cash, a split of cash and card,
// and cash with the rest back on credit.
TEST_F(RefundsListTest, thePaymentColumnNamesEveryWayTheRefundPaidBackInTheScreensLanguage) {
    struct Case {
        const char *number;
        std::int64_t method;
        double cash;
        double card;
        std::vector<const char *> ways;
    };
    const Case cases[] = {
        {"REF-1", 1, 10, 0, {"payment_cash"}},
        {"REF-2", 2, 6, 4, {"payment_cash", "payment_network"}},
        {"REF-3", 3, 2, 0, {"payment_cash", "payment_credit"}},
    };
    for (const Case &c : cases) {
        const std::int64_t source = storeInvoice(sale(QStringLiteral("INV-%1").arg(QLatin1String(c.number))));
        Refund refund = saleRefund(QString::fromLatin1(c.number), source);
        refund.paymentMethodId = c.method;
        refund.cashAmount = c.cash;
        refund.spanAmount = c.card;
        storeRefund(refund);
    }
    // The refunds are stored once and only the view is rebuilt per language, so the expected texts
    // are looked up inside this loop, after useLocale.
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        RefundsListView &shown = openView();
        ASSERT_EQ(shown.table()->rowCount(), 3);
        for (const Case &c : cases) {
            QStringList ways;
            for (const char *way : c.ways)
                ways << localized(way);
            int row = 0;
            // The row is searched by refund number, so the check does not depend on the list's
            // order. The bound is tested first, which keeps cellsOf within the three rows; a miss
            // ends at 3 and fails below.
            while (row < 3 && shown.table()->cellsOf(row)[0].text != QLatin1String(c.number))
                ++row;
            ASSERT_LT(row, 3) << c.number;
            EXPECT_EQ(shown.table()->cellsOf(row)[3].text, ways.join(QStringLiteral(" + "))) << c.number;
        }
        saveScreenshot(*page, QStringLiteral("refunds_payment_ways_%1").arg(QLatin1String(locale)));
    }
}

TEST_F(RefundsListTest, deletingARefundClosesItsOwnDetailViewAndNeedsTheRight) {
    refundOf(QStringLiteral("INV-1"), QStringLiteral("REF-1"));
    refundOf(QStringLiteral("INV-2"), QStringLiteral("REF-2"));
    RefundsListView &shown = openView();
    QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {}, shown.table()->rowRect(1).center());
    ASSERT_EQ(main().state().selectedOrder->invoiceId, QStringLiteral("REF-1"));

    // Deleting another refund leaves the view open.
    chooseAction(0, "delete_button");
    // Row 0 is REF-2 while the detail view shows REF-1, so the selection has to survive this
    // deletion.
    QTest::mouseClick(yesButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("deleted")) && state().refunds.size() == 1u; }));
    EXPECT_TRUE(main().state().selectedOrder);
    chooseAction(0, "delete_button");
    QTest::mouseClick(yesButton(), Qt::LeftButton);
    // The first deletion already raised the same toast, so this wait goes by the emptied list
    // instead.
    ASSERT_TRUE(processEventsUntil([this] { return state().refunds.empty(); }));
    EXPECT_FALSE(main().state().selectedOrder) << "its own detail view closes";

    // Without the delete right no confirmation opens; a synced refund is refused after it.
    refundOf(QStringLiteral("INV-3"), QStringLiteral("REF-3"));
    run(list().fetchRefunds(true));
    permission.canDeleteInvoice = 0;
    // The changed right reaches the view through the provider, which has to be invalidated to give
    // up the value it holds.
    container.invalidate(permissionsNotifierProvider);
    chooseAction(0, "delete_button");
    EXPECT_EQ(lastToast(), localized("no_permission_delete_invoice"));
    EXPECT_EQ(yesButton(), nullptr);
    permission.canDeleteInvoice = 1;
    container.invalidate(permissionsNotifierProvider);
    // The refund is marked as synced in the database without another fetch, so the confirmation
    // still opens and the refusal comes after it is answered.
    ASSERT_EQ(runTask(RefundsDatabase::instance().editSynced(QStringLiteral("REF-3"))).value, 1);
    chooseAction(0, "delete_button");
    QTest::mouseClick(yesButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("cannot_edit_synced_invoice")); }));
    EXPECT_EQ(state().refunds.size(), 1u);
}

// Paged on, a deleted refund hides no other: pressing "show_more" to the end lists every other refund once.
TEST_F(RefundsListTest, afterADeleteShowMoreListsEveryOtherRefundOnce) {
    for (int i = 1; i <= 25; ++i)
        refundOf(QStringLiteral("INV-%1").arg(i), QStringLiteral("REF-%1").arg(i));
    RefundsListView &shown = openView();
    const auto showAll = [&] {
        // The button's rectangle is invalid once nothing is left to load. The limit of three
        // presses ends the loop even if the button stayed for ever.
        for (int presses = 0; presses < 3 && shown.table()->showMoreRect().isValid(); ++presses) {
            QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {},
                              shown.table()->showMoreRect().center());
            ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading; }));
            processEventsFor(20ms);
        }
    };
    showAll();
    std::vector<std::int64_t> kept;
    for (const Refund &refund : state().refunds)
        kept.push_back(refund.id.value_or(-1));
    ASSERT_EQ(kept.size(), 25u);
    // Index 2 of the state and row 2 of the table are the same refund, so this id is the one the
    // menu action below deletes.
    const std::int64_t deleted = kept[2];
    chooseAction(2, "delete_button");
    QTest::mouseClick(yesButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("deleted")) && !state().isLoading; }));
    kept.erase(kept.begin() + 2);

    showAll();
    std::vector<std::int64_t> listed;
    for (const Refund &refund : state().refunds)
        listed.push_back(refund.id.value_or(-1));
    // Comparing the whole lists in order catches a skipped refund, a doubled one and a changed
    // order alike.
    EXPECT_EQ(listed, kept) << "refund " << deleted << " deleted";
}

// With "not_synced" chosen, refunds an upload marks while they are shown leave the filtered list: "show_more"
// still goes on after the last refund shown, so none is skipped.
TEST_F(RefundsListTest, withTheNotSyncedFilterRowsUploadedMeanwhileMakeShowMoreSkipNone) {
    for (int i = 1; i <= 45; ++i)
        refundOf(QStringLiteral("INV-%1").arg(i), QStringLiteral("REF-%1").arg(i));
    RefundsListView &shown = openView();
    ASSERT_TRUE(ScreenTest<>::chooseItem(*shown.findChild<SyncFilterDropdown *>(QStringLiteral("syncFilter")), 2));
    ASSERT_TRUE(processEventsUntil(
        [this] { return state().syncFilter == 0 && !state().isLoading && state().refunds.size() == 20u; }));
    // The first page holds REF-45 to REF-26. Marking five of them leaves 15 that still match the
    // filter, so a next page read from offset 20 would begin at REF-20 and skip REF-25 to REF-21.
    // Row 19 is among the five on purpose: the last refund shown, after which the list goes on,
    // has itself left the filter.
    for (const int row : {0, 4, 9, 15, 19})
        ASSERT_EQ(runTask(RefundsDatabase::instance().editSynced(*state().refunds[row].refundId)).value, 1);

    // After the 20 shown, 25 refunds are still to come, which takes two presses at 20 a page; four
    // is just the upper limit.
    for (int presses = 0; presses < 4 && shown.table()->showMoreRect().isValid(); ++presses) {
        QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {},
                          shown.table()->showMoreRect().center());
        ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading; }));
        processEventsFor(20ms);
    }
    EXPECT_FALSE(state().hasMore);
    QStringList listed;
    for (const Refund &refund : state().refunds)
        listed << refund.refundId.value_or(QString());
    QStringList stored;
    // Counts down because the list shows the refund stored last first.
    for (int i = 45; i >= 1; --i)
        stored << QStringLiteral("REF-%1").arg(i);
    EXPECT_EQ(listed.join(u' ').toStdString(), stored.join(u' ').toStdString())
        << "every refund once: the five uploaded as shown, the rest as still waiting";
}

TEST_F(RefundsListTest, anEditSelectsTheRefundsPriceListBeforeTheCartLoadsIt) {
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    const PriceGroup listed = main().state().priceGroups[0];
    refundOf(QStringLiteral("INV-1"), QStringLiteral("REF-1"), listed.id);
    // An id that matches no loaded price list, for the second edit below.
    refundOf(QStringLiteral("INV-2"), QStringLiteral("REF-2"), 9999);
    openView();
    main().changeIndex(2);

    chooseAction(1, "edit_refund");
    EXPECT_TRUE(processEventsUntil([this] { return main().state().selectIndex == 0; })) << "the sale tab";
    ASSERT_TRUE(main().state().selectedPriceGroup);
    EXPECT_EQ(main().state().selectedPriceGroup->id, listed.id);
    EXPECT_EQ(container.read(rightSideProvider).state().selectedPriceGroupId, listed.id);

    main().changeIndex(2);
    // Row 0 is REF-2. The first edit left a price list selected, so this one has to clear it and
    // not merely leave it unset.
    chooseAction(0, "edit_refund");
    EXPECT_TRUE(processEventsUntil([this] { return main().state().selectIndex == 0; }));
    EXPECT_FALSE(main().state().selectedPriceGroup) << "a price list no longer loaded is cleared";
    EXPECT_FALSE(container.read(rightSideProvider).state().selectedPriceGroupId);

    // A synced refund or a user without the right stays in the list.
    ASSERT_EQ(runTask(RefundsDatabase::instance().editSynced(QStringLiteral("REF-2"))).value, 1);
    run(list().fetchRefunds(true));
    main().changeIndex(2);
    chooseAction(0, "edit_refund");
    EXPECT_EQ(lastToast(), localized("cannot_edit_synced_refund"));
    permission.canEditInvoice = 0;
    container.invalidate(permissionsNotifierProvider);
    // Row 1 is REF-1, which is not synced, so the missing right is the one reason left for the
    // refusal.
    chooseAction(1, "edit_refund");
    EXPECT_EQ(lastToast(), localized("no_permission_edit_invoice"));
    EXPECT_EQ(main().state().selectIndex, 2);
}

// The row menu's print opens the refund's invoice preview, as the wiring sets it, without the kitchen tickets.
TEST_F(RefundsListTest, printOpensTheRefundsInvoicePreviewWithoutKitchenTickets) {
    InvoicePreviewScope preview([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    });
    refundOf(QStringLiteral("1-1-1-1"), QStringLiteral("R-1"));
    openView();
    QWidget *opened = nullptr;
    // Connected before the menu action, because the dialog is announced by a signal while the
    // action runs.
    QObject::connect(view, &RefundsListView::dialogOpened, view, [&opened](QWidget *dialog) { opened = dialog; });
    chooseAction(0, "print_button");
    ASSERT_NE(opened, nullptr);
    auto *card = opened->findChild<GenerateCheckPage *>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->invoice().invoiceId, QStringLiteral("R-1"));
    EXPECT_FALSE(card->afterSale());
    // The products are cut by int(), not rounded: for a page of 1180 by 700 that gives 472 by 489,
    // since 700 * 0.7 comes out just below 490 as a double.
    EXPECT_EQ(card->size(), QSize(int(page->width() * 0.4), int(page->height() * 0.7)));
    delete opened;
}

} // namespace

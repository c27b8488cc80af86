/*
 * Drives the receipts list, its row menu and its add and edit dialog through clicks and keys, and
 * compares the result with the notifier's state, the toasts, the dialog's own message and the rows
 * in the database. Receipts are stored before openView(), or followed by fetchReceipts(true),
 * because the list does not see a row written behind its back. Reads, saves and uploads are
 * asynchronous, so a test waits for loading to end, a toast or a message before it checks. Several
 * tests change a receipt in the database while the list or a dialog still holds the older copy, to
 * show that saving, deleting and paging go by what is stored.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"

#include "core/services/app_helpers.h"
#include "core/services/sync_upload_coordinator.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/orders_table/receipts/generate_receipt_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"

#include "support/sample_documents.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the list and puts an empty string for a missing number, so a comparison
// checks order, count and duplicates at once.
std::vector<QString> numbers(const ReceiptsListState &state) {
    std::vector<QString> result;
    for (const Receipt &receipt : state.receipts)
        result.push_back(receipt.receiptId.value_or(QString()));
    return result;
}

class ReceiptsListTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        seedLookups();
    }
    ReceiptsListNotifier &list() { return container.read(receiptsListProvider); }
    const ReceiptsListState &state() { return list().state(); }
    // A failed ASSERT in this helper, as in the others here, leaves only the helper; the calling
    // test goes on with a recorded failure.
    void run(QCoro::Task<void> task) { ASSERT_TRUE(runTask(std::move(task)).ok()); }
    // Call it after the step that starts a load: if isLoading is not set yet, the wait ends at
    // once. The extra 20 ms let follow-up events run, so that the table has taken the new rows
    // before it is read or clicked.
    void settle() {
        ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading; }));
        processEventsFor(20ms);
    }
    // Odd numbers are uploaded and even ones wait: RCP-2 gets isSynced 0 and RCP-7 gets 1. The
    // amount equals the number, and RCP-7 alone has a note with text. They are stored in rising
    // order and listed newest first, so the highest number is row 0.
    void storeReceipts(int count) {
        for (int i = 1; i <= count; ++i) {
            Receipt receipt = paymentReceipt(QStringLiteral("RCP-%1").arg(i));
            receipt.isSynced = i % 2;
            receipt.amount = i;
            receipt.note = i == 7 ? QStringLiteral("deposit for the wedding") : QString();
            storeReceipt(receipt);
        }
    }

    // The view on a page of the register's size, its first page read.
    ReceiptsListView &openView() {
        page = std::make_unique<QWidget>();
        page->resize(1180, 700);
        auto *layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ReceiptsListView(container, page.get());
        layout->addWidget(view);
        page->show();
        // Waits for at least one row, so a test has to store a receipt first; with an empty store
        // this would run into the timeout and fail.
        EXPECT_TRUE(processEventsUntil([this] { return !state().isLoading && view->table()->rowCount() > 0; }));
        return *view;
    }
    // Taps the row's action cell and chooses the menu entry.
    void chooseAction(int row, const char *entry) {
        QWidget *viewport = view->table()->body()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, view->table()->actionRect(row).center());
        // Menus from earlier calls can still be children of the view, so the visible one is taken
        // and not simply the first found.
        QMenu *menu = nullptr;
        for (QMenu *open : view->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        auto *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
        // Triggering an action from code does not close its menu. Left open, it could be taken for
        // the next row's menu.
        menu->close();
        processEventsFor(20ms);
    }
    template <class Widget>
    Widget *dialogPart(const char *name) {
        // Hidden dialogs are passed over, since a closed one may still be a child of the page. The
        // null result serves as a check too: it shows that no question was asked.
        for (QDialog *dialog : page->findChildren<QDialog *>())
            if (dialog->isVisible())
                if (auto *part = dialog->findChild<Widget *>(QString::fromLatin1(name)))
                    return part;
        return nullptr;
    }
    // What the dialog's save says in the dialog, over its buttons; empty while it says nothing.
    static QString saveMessage(AddReceiptDialog *dialog) {
        // A hidden label counts as no message even if it still holds an earlier text, and a null
        // dialog gives an empty string.
        auto *label = dialog ? dialog->findChild<QLabel *>(QStringLiteral("saveMessage")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    }
    AddReceiptDialog *openDialog() {
        AddReceiptDialog *dialog = nullptr;
        // Being visible is not enough: the dialog fills its choices after it opens, and keys sent
        // before isReady() could meet empty lists. If no dialog appears the result is null, which
        // callers check with ASSERT.
        EXPECT_TRUE(processEventsUntil([&] {
            dialog = dialogPart<AddReceiptDialog>("AddReceiptDialog");
            return dialog && dialog->isReady();
        }));
        return dialog;
    }

    // Owns the view and the dialogs opened on it through Qt's parent links. Resetting or replacing
    // the page deletes them, so pointers to them must not be used afterwards.
    std::unique_ptr<QWidget> page;
    ReceiptsListView *view = nullptr;
};

TEST_F(ReceiptsListTest, pagesSearchAndFilterAndAResultForATextNoLongerHeldIsDropped) {
    // With pages of 20, 45 receipts make two full pages and a rest of 5, so one press of
    // "show_more" gives 40 and leaves more to come.
    storeReceipts(45);
    ReceiptsListView &shown = openView();
    EXPECT_EQ(state().receipts.size(), 20u);
    EXPECT_EQ(numbers(state()).front(), QStringLiteral("RCP-45"));
    QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {}, shown.table()->showMoreRect().center());
    settle();
    EXPECT_EQ(state().receipts.size(), 40u);
    EXPECT_EQ(shown.footer()->countText(), QStringLiteral("40 ") + localized("tab_receipts"));

    // Rows are only ever applied for the text and filter the list holds when they arrive.
    bool mixed = false;
    // The notifier also signals changes of the text, the filter or the loading flag. Comparing the
    // shared list lets the check below run only when new rows were applied.
    auto applied = state().receipts.shared();
    QObject::connect(&list(), &NotifierBase::changed, [this, &mixed, &applied] {
        if (state().receipts.shared() == applied)
            return;
        applied = state().receipts.shared();
        for (const Receipt &receipt : state().receipts) {
            // Both tests use the filter and text in force at the moment the rows arrive, not those
            // the search was started with.
            if (state().syncFilter && receipt.isSynced != state().syncFilter)
                mixed = true;
            if (!state().query.isEmpty() && !receipt.receiptId->contains(state().query) &&
                !receipt.note.value_or(QString()).contains(state().query))
                mixed = true;
        }
    });
    // "RCP-1" matches eleven receipts: RCP-1 and RCP-10 to RCP-19. None of them contains
    // "wedding", so if this result were applied after the text changed, mixed would turn true. No
    // settle() stands between the two searches, as it would let the first finish in peace.
    list().setReceiptsQuery(QStringLiteral("RCP-1"));
    timers.advance(ReceiptsListNotifier::searchDelay);  // the search is read…
    list().setReceiptsQuery(QStringLiteral("wedding")); // …while the text changes
    timers.advance(ReceiptsListNotifier::searchDelay);
    settle();
    EXPECT_EQ(numbers(state()), std::vector<QString>{"RCP-7"}) << "a note matches too";
    EXPECT_EQ(shown.table()->showMoreRect(), QRect()) << "no show_more during a search";

    list().setSyncFilter(0); // searches at once with the filter
    settle();
    EXPECT_TRUE(state().receipts.empty()) << "RCP-7 is synced";
    // The filter stays at 0, so the page comes from the 22 even numbers between 1 and 45, enough
    // to fill all 20 places. The timers are not advanced, which shows that a blank text does not
    // wait for the search delay.
    list().setReceiptsQuery(QStringLiteral("   ")); // blank: the first page at once
    settle();
    EXPECT_EQ(state().receipts.size(), 20u);
    // The filter was set on the notifier, not in the dropdown, so this checks that the dropdown
    // follows the state.
    EXPECT_EQ(shown.findChild<SyncFilterDropdown *>()->value(), 0);
    EXPECT_FALSE(mixed);

    saveScreenshot(*page, QStringLiteral("receipts_list_en"));
    useLocale(QStringLiteral("ar"));
    // Deletes the English view before the Arabic one is built on the same notifier.
    page.reset();
    openView();
    saveScreenshot(*page, QStringLiteral("receipts_list_ar"));
}

TEST_F(ReceiptsListTest, aDialogReceiptIsNumberedUploadedAndThenRefusesEdits) {
    const SharedList<Customer> &customers = loadCustomers();
    ASSERT_GT(customers.size(), 2u);
    // The stored receipt gives openView() the row it waits for; the one saved in the dialog then
    // makes two.
    storeReceipts(1);
    ReceiptsListView &shown = openView();
    QTest::mouseClick(shown.findChild<QPushButton *>(QStringLiteral("addReceipt")), Qt::LeftButton);
    AddReceiptDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *save = dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt"));
    auto *amount = dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>();
    auto *amountMessage = dialog->findChild<QLabel *>(QStringLiteral("amountMessage"));

    // The checks, in their order, one at a time.
    for (const char *typed : {"", "0", "-5", "abc", "   ", "inf", "nan", "-inf"}) {
        amount->clear();
        QTest::keyClicks(amount, QString::fromLatin1(typed));
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(amountMessage->text(), localized("enter_valid_amount")) << typed;
    }
    // A valid amount hides its message and moves the refusal on to the customer, which shows the
    // order of the checks.
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("150.5"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(amountMessage->isHidden());
    EXPECT_EQ(saveMessage(dialog), localized("select_customer"));

    // The walk-in customer is never offered; typing drops a pick.
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerField"));
    const std::vector<Customer> offered = dialog->filteredCustomers();
    ASSERT_FALSE(offered.empty());
    for (const Customer &customer : offered)
        EXPECT_NE(customer.id, 1);
    const Customer chosen = offered.front();
    // Sends the text as one key event. QTest::keyClicks works with Latin-1 characters and could
    // not type an Arabic name.
    const auto type = [field](const QString &text) {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
    };
    type(chosen.name->left(3));
    auto *names = dialog->findChild<QListWidget *>(QStringLiteral("customerList"));
    ASSERT_TRUE(names->isVisible());
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0)).center());
    ASSERT_TRUE(dialog->selectedCustomer());
    EXPECT_FALSE(names->isVisible());
    type(QStringLiteral("x"));
    EXPECT_FALSE(dialog->selectedCustomer()) << "typing drops the pick";
    // The field still holds text from the dropped pick. Selecting it all makes the next letters
    // replace it; otherwise they would be added to its end and the list would search for the wrong
    // name.
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    type(chosen.name->left(3));
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0)).center());

    // Credit is never offered; a card payment needs a card type.
    auto *methods = dialog->findChild<QComboBox *>(QStringLiteral("paymentMethodChoice"));
    EXPECT_EQ(methods->count(), 2);
    // A new receipt starts on the first method, so one step down reaches the card payment with id
    // 2.
    QTest::keyClick(methods, Qt::Key_Down);
    ASSERT_EQ(dialog->selectedPaymentMethod()->id, 2);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saveMessage(dialog), localized("select_visa_type"));
    auto *visas = dialog->findChild<QComboBox *>(QStringLiteral("visaTypeChoice"));
    // Nothing is picked at first, so one step down takes the first card type, the id 1 found in
    // the saved receipt below.
    QTest::keyClick(visas, Qt::Key_Down);
    ASSERT_TRUE(dialog->selectedVisaType());
    saveScreenshot(*dialog, QStringLiteral("add_receipt_dialog_en"));

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("saved")); }));
    // The toast alone does not prove that the list was read again; the second row does, and as the
    // newest it stands at index 0.
    ASSERT_TRUE(processEventsUntil([this] { return state().receipts.size() == 2u; }));
    // A copy, because the list is replaced by the fetch further down while the receipt's id and
    // number are still needed.
    const Receipt created = state().receipts[0];
    EXPECT_TRUE(created.receiptId->startsWith(QStringLiteral("RCP-"))) << created.receiptId->toStdString();
    EXPECT_EQ(created.amount, 150.5);
    EXPECT_EQ(created.visa_id, 1);
    EXPECT_EQ(created.date, QStringLiteral("2025-03-10"));
    EXPECT_EQ(created.customerId, chosen.id);

    // The upload sends it; from then on it can be printed but not changed.
    const auto uploaded = runTask(receiptUploads.sendReceipts(), 60s);
    ASSERT_TRUE(uploaded.ok() && uploaded.value->isSuccess());
    const auto sent = requestsTo("/api/sell-payment");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().body.find(created.receiptId->toStdString()), std::string::npos);
    // Reads the list again so that row 0 carries the uploaded mark before its menu is used.
    run(list().fetchReceipts(true));
    chooseAction(0, "edit_receipt");
    EXPECT_EQ(lastToast(), localized("cannot_edit_synced_receipt"));
    // Goes past the row menu straight to the notifier. The update has to be refused there too, as
    // a dialog may have been opened before the upload.
    EXPECT_EQ(runTask(list().updateReceipt(*created.id, {.customerId = 1,
                                                         .date = "2025-03-11",
                                                         .note = QString(),
                                                         .paymentMethodId = 1,
                                                         .visaId = std::nullopt,
                                                         .amount = 1}))
                  .value,
              ReceiptSaveResult::alreadySynced);
}

TEST_F(ReceiptsListTest, anEditFromCardToCashDropsTheCardTypeAndAnEditDuringAnUploadWaits) {
    loadCustomers();
    // Starts as a card payment with a card type and a note, the two values the edit has to remove
    // again.
    Receipt card = paymentReceipt(QStringLiteral("RCP-9"));
    card.paymentMethodId = 2;
    card.visa_id = 2;
    card.note = QStringLiteral("first payment");
    card.amount = 50;
    const std::int64_t id = storeReceipt(card);
    openView();
    chooseAction(0, "edit_receipt");
    AddReceiptDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // A whole amount is put into the field with one decimal, so 50 reads "50.0".
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>()->text(),
              QStringLiteral("50.0"));
    EXPECT_EQ(dialog->selectedVisaType()->id, 2);
    auto *methods = dialog->findChild<QComboBox *>(QStringLiteral("paymentMethodChoice"));
    // One step up goes from the card payment to cash. The card type is dropped in the dialog at
    // once, before anything is saved.
    QTest::keyClick(methods, Qt::Key_Up);
    ASSERT_EQ(dialog->selectedPaymentMethod()->id, 1);
    EXPECT_FALSE(dialog->selectedVisaType());
    dialog->findChild<QWidget *>(QStringLiteral("noteField"))->findChild<QLineEdit *>()->clear();
    saveScreenshot(*dialog, QStringLiteral("edit_receipt_dialog_en"));

    {
        // Stands for a running upload as long as the variable lives. The block ends before the
        // second save, which can then go through with the same input.
        auto upload = SyncUploadCoordinator::tryBegin();
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return saveMessage(dialog) == localized("sync_upload_in_progress"); }));
    }
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays with its input";
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("saved")); }));
    // Read from the database, because the dialog and the list could look right while the old card
    // type stayed stored. The cleared note comes back as null, not as an empty text, and the
    // number is unchanged.
    const Receipt stored = **runTask(ReceiptsDatabase::instance().readReceipt(id)).value;
    EXPECT_EQ(stored.paymentMethodId, 1);
    EXPECT_FALSE(stored.visa_id);
    EXPECT_FALSE(stored.note);
    EXPECT_EQ(stored.receiptId, QStringLiteral("RCP-9"));

    useLocale(QStringLiteral("ar"));
    chooseAction(0, "edit_receipt");
    AddReceiptDialog *arabic = openDialog();
    ASSERT_NE(arabic, nullptr);
    saveScreenshot(*arabic, QStringLiteral("add_receipt_dialog_ar"));
}

TEST_F(ReceiptsListTest, anEditedReceiptWithoutMethodGetsNoneAndOneNeverStoredIsNotStoredAnew) {
    loadCustomers();
    // This one receipt lets openView() finish, and at the end it must still be the only one
    // stored.
    storeReceipts(1);
    openView();
    // The lists never offer a receipt without a method or a local id for editing (the store reads neither), so
    // these come to the dialog as the row action would hand them over.
    Receipt noMethod = paymentReceipt(QStringLiteral("RCP-5"));
    // Has an id, so the missing method is the one thing left for the save to refuse.
    noMethod.id = 5;
    noMethod.paymentMethodId.reset();
    AddReceiptDialog::show(page.get(), container, noMethod);
    AddReceiptDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->selectedPaymentMethod()) << "only a new receipt starts on the first method";
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
    EXPECT_EQ(saveMessage(dialog), localized("select_payment_method"));
    // The form sits inside a dialog window, so it is the window that has to be closed.
    dialog->window()->close();

    // A receipt to change that has no local id: saving writes nothing, least of all a second receipt, and says so.
    QDialog *shown = AddReceiptDialog::show(page.get(), container, paymentReceipt(QStringLiteral("RCP-6")));
    // Taken from the window just returned and not searched on the page, so it cannot be mixed up
    // with the form closed above.
    auto *unnumbered = shown->findChild<AddReceiptDialog *>();
    ASSERT_TRUE(processEventsUntil([unnumbered] { return unnumbered->isReady(); }));
    ASSERT_EQ(unnumbered->selectedPaymentMethod()->id, 1);
    toasts.clear();
    QTest::mouseClick(unnumbered->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
    // A fixed wait, since the test must also show that no toast comes, and there is no signal for
    // something that does not happen.
    processEventsFor(100ms);
    EXPECT_EQ(saveMessage(unnumbered), localized("receipt_gone"));
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(shown->isVisible());
    run(list().fetchReceipts(true));
    EXPECT_EQ(numbers(state()), std::vector<QString>{QStringLiteral("RCP-1")});
}

TEST_F(ReceiptsListTest, aReceiptUploadedBetweenTheMenuAndYesIsKept) {
    storeReceipts(2); // RCP-2 waits, RCP-1 uploaded
    openView();
    chooseAction(0, "delete_button");
    auto *yes = dialogPart<LoginButton>("yesButton");
    ASSERT_NE(yes, nullptr);
    // The list still has the receipt as waiting. The next line marks it in the database only, so
    // the refusal after "yes" can come only from a fresh look at the stored row.
    ASSERT_EQ(state().receipts[0].isSynced, 0);
    runTask(ReceiptsDatabase::instance().editSynced(QStringLiteral("RCP-2")));
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("cannot_delete_synced_receipt")); }));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"RCP-2", "RCP-1"}));

    // Without the edit right a pending receipt can still be deleted.
    permission.canEditInvoice = 0;
    container.invalidate(permissionsNotifierProvider);
    // Stored last, so it becomes row 0 after the fetch. RCP-2 now counts as uploaded and could not
    // show that a waiting receipt can go.
    storeReceipt(paymentReceipt(QStringLiteral("RCP-3")));
    run(list().fetchReceipts(true));
    chooseAction(0, "edit_receipt");
    EXPECT_EQ(lastToast(), localized("no_permission_edit_invoice"));
    chooseAction(0, "delete_button");
    QTest::mouseClick(dialogPart<LoginButton>("yesButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("deleted")); }));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"RCP-2", "RCP-1"}));
}

// The delete is guarded by the delete right as the invoices and refunds lists guard theirs: a cashier without it,
// or whose rights are not known yet, is refused before being asked, and the receipt stays listed and stored.
TEST_F(ReceiptsListTest, deleteNeedsTheDeleteRightAndIsRefusedWhileTheRightsAreNotKnown) {
    storeReceipt(paymentReceipt(QStringLiteral("RCP-1")));
    openView();
    struct Case {
        const char *name;
        std::function<void()> signIn;
        const char *refusal;
    };
    const Case cases[] = {
        {"without the delete right",
         [this] {
             // The edit right stays on, so the refusal can come only from the missing delete
             // right.
             permission.canEditInvoice = 1;
             permission.canDeleteInvoice = 0;
             container.invalidate(permissionsNotifierProvider);
         },
         "no_permission_delete_invoice"},
        {"rights not known",
         [this] {
             // Replaces the provider for the rest of the test, which is why this case stands last.
             container.overrideWith(permissionsNotifierProvider, [](ProviderContainer &) {
                 auto rights = std::make_shared<PermissionsNotifier>(
                     LocalStorage::instance(), [](qint64) -> QCoro::Task<std::optional<Permission>> {
                         throw std::runtime_error("the rights could not be read");
                         // Never reached, but its co_return makes the lambda a coroutine. Without
                         // it the exception would leave the call itself and not come out of the
                         // awaited task.
                         co_return std::nullopt;
                     });
                 // The failing read is done before the notifier is handed over, so the view meets
                 // rights that are known to be unavailable and not ones still loading.
                 runTask(rights->loadPermissions());
                 return rights;
             });
             container.invalidate(permissionsNotifierProvider);
         },
         "user_rights_unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.signIn();
        // Clears what earlier cases left, so that the toast read below belongs to this one.
        toasts.clear();
        chooseAction(0, "delete_button");
        EXPECT_EQ(lastToast().toStdString(), localized(c.refusal).toStdString());
        EXPECT_EQ(dialogPart<LoginButton>("yesButton"), nullptr) << "never asked";
        // Reads from the store again, since a list that merely kept showing the receipt would
        // prove nothing about the row.
        run(list().fetchReceipts(true));
        EXPECT_EQ(numbers(state()), std::vector<QString>{QStringLiteral("RCP-1")});
    }
}

// Paged on, a deleted receipt hides no other: pressing "show_more" to the end lists every other receipt once.
TEST_F(ReceiptsListTest, afterADeleteShowMoreListsEveryOtherReceiptOnce) {
    // One full page of 20 and a rest of 5, so a single press reaches the end.
    storeReceipts(25);
    ReceiptsListView &shown = openView();
    const auto showAll = [&] {
        // The bound ends the loop if the list keeps offering more; the checks that follow then
        // fail and the test does not hang.
        for (int presses = 0; presses < 3 && shown.table()->showMoreRect().isValid(); ++presses) {
            QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {},
                              shown.table()->showMoreRect().center());
            settle();
        }
    };
    showAll();
    std::vector<QString> kept = numbers(state());
    ASSERT_EQ(kept.size(), 25u);
    // Row 1 is RCP-24, an even number and so still waiting; an uploaded receipt would be refused
    // for deletion.
    ASSERT_EQ(state().receipts[1].isSynced, 0) << "a receipt still waiting for upload";
    chooseAction(1, "delete_button");
    QTest::mouseClick(dialogPart<LoginButton>("yesButton"), Qt::LeftButton);
    // The toast can come before the list has been read again, so both are awaited.
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("deleted")) && !state().isLoading; }));
    kept.erase(kept.begin() + 1);

    // The expected list is the old one without its second entry. A position counted over the rows
    // before the delete would step past one receipt, and a page read twice would list some again;
    // the exact comparison catches both.
    showAll();
    EXPECT_EQ(numbers(state()), kept);
}

// With "not_synced" chosen, receipts an upload marks while they are shown leave the filtered list: "show_more"
// still goes on after the last receipt shown, so none is skipped.
TEST_F(ReceiptsListTest, withTheNotSyncedFilterRowsUploadedMeanwhileMakeShowMoreSkipNone) {
    QStringList stored;
    for (int i = 1; i <= 45; ++i) {
        // Put in front, so the finished list has the newest first, the order in which the view is
        // expected to show them.
        stored.prepend(QStringLiteral("RCP-%1").arg(i));
        storeReceipt(paymentReceipt(stored.front()));
    }
    ReceiptsListView &shown = openView();
    ASSERT_TRUE(ScreenTest<>::chooseItem(*shown.findChild<SyncFilterDropdown *>(QStringLiteral("syncFilter")), 2));
    // The unfiltered first page has 20 rows as well, so the count alone would not show that the
    // filtered one has arrived.
    ASSERT_TRUE(processEventsUntil(
        [this] { return state().syncFilter == 0 && !state().isLoading && state().receipts.size() == 20u; }));
    // Marks five of the rows shown, RCP-45 to RCP-26, in the database only. The filter then
    // matches 40 receipts, and skipping 20 of them would lose RCP-25 to RCP-21. Row 19 is included
    // because paging must go on after the last row even when that row no longer fits the filter.
    for (const int row : {0, 4, 9, 15, 19})
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().editSynced(*state().receipts[row].receiptId)).ok());

    // Two presses are enough, from 20 to 40 to 45; the bound keeps a list that never ends from
    // hanging the test.
    for (int presses = 0; presses < 4 && shown.table()->showMoreRect().isValid(); ++presses) {
        QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {},
                          shown.table()->showMoreRect().center());
        settle();
    }
    EXPECT_FALSE(state().hasMore);
    const std::vector<QString> listed = numbers(state());
    EXPECT_EQ(QStringList(listed.begin(), listed.end()).join(u' ').toStdString(), stored.join(u' ').toStdString())
        << "every receipt once: the five uploaded as shown, the rest as still waiting";
}

// The row menu's print opens the voucher's preview, as the wiring sets it, for uploaded and waiting receipts alike,
// at 40 % of the window's width and 70 % of its height.
TEST_F(ReceiptsListTest, printOpensTheVouchersPreviewForUploadedAndWaitingReceipts) {
    // The list does not build the preview itself but calls this function with the receipt and the
    // parent for the new widget.
    ReceiptPreviewScope preview(
        [](const Receipt &receipt, QWidget *parent) -> QWidget * { return new GenerateReceiptPage(receipt, parent); });
    storeReceipts(2); // RCP-2 waits, RCP-1 uploaded
    openView();
    QWidget *opened = nullptr;
    QObject::connect(view, &ReceiptsListView::dialogOpened, view, [&opened](QWidget *dialog) { opened = dialog; });
    for (int row : {0, 1}) {
        // Cleared for each row, so that the second one cannot pass with the dialog of the first.
        opened = nullptr;
        chooseAction(row, "print_button");
        ASSERT_NE(opened, nullptr) << row;
        auto *card = opened->findChild<GenerateReceiptPage *>();
        ASSERT_NE(card, nullptr) << row;
        // With the page 1180 wide the card is 472 wide. int() cuts the fraction off and does not
        // round it, so the expected size has to be worked out in the same way.
        EXPECT_EQ(card->size(), QSize(int(page->width() * 0.4), int(page->height() * 0.7)));
        const QString number = state().receipts[std::size_t(row)].receiptId.value_or(QString());
        bool named = false;
        // The number may stand inside a longer text, so each label is searched for it and not
        // compared with it.
        for (QLabel *label : card->findChildren<QLabel *>())
            named = named || label->text().contains(number);
        EXPECT_TRUE(named) << number.toStdString();
        // Deleted at once, so the next row's menu is clicked with no preview left over the page.
        delete opened;
    }
}

// With the database held by another program the dialog cannot read the payment methods: it says so where the
// methods would be offered, and its save tells why nothing is saved, for a new receipt and for an edit alike.
TEST_F(ReceiptsListTest, whileThePaymentMethodsCannotBeReadTheDialogSaysSoAndSavesNothing) {
    const SharedList<Customer> &customers = loadCustomers();
    ASSERT_GT(customers.size(), 2u);
    storeReceipt(paymentReceipt(QStringLiteral("RCP-1")));
    ReceiptsListView &shown = openView();
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "new");
        // The edit in Arabic: the message fits the dialog in both languages.
        if (edit)
            useLocale(QStringLiteral("ar"));
        // Taken after the list and the customers have been read, but before the dialog opens, so
        // the payment methods are what cannot be read. It is released at the end of each round,
        // which lets the next one start with a readable database.
        DatabaseLock lock(databasePath(), /*readsToo=*/true);
        if (edit)
            chooseAction(0, "edit_receipt");
        else
            QTest::mouseClick(shown.findChild<QPushButton *>(QStringLiteral("addReceipt")), Qt::LeftButton);
        AddReceiptDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        auto *why = dialog->findChild<QLabel *>(QStringLiteral("paymentMethodsMessage"));
        EXPECT_TRUE(why && why->isVisible() && why->text() == localized("payment_methods_not_read"));
        auto *amount = dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>();
        // Amount and customer are made valid so that the save gets past those checks and has only
        // the unread methods left to refuse.
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("20"));
        // An edit brings its customer along; a new receipt needs one picked from the list.
        if (!edit) {
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerField"));
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, customers[1].name->left(3), Qt::NoModifier);
            auto *names = dialog->findChild<QListWidget *>(QStringLiteral("customerList"));
            QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0)).center());
            ASSERT_TRUE(dialog->selectedCustomer());
        }
        toasts.clear();
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
        // The result is not checked: a message or a toast ends the wait, and the lines below tell
        // which of them came.
        processEventsUntil([&] { return !saveMessage(dialog).isEmpty() || !toasts.empty(); }, 2s);
        // On the dialog, where the cashier looks, and gone with it: no message under the dialog that outlives it.
        EXPECT_EQ(saveMessage(dialog).toStdString(), localized("payment_methods_not_read").toStdString());
        EXPECT_TRUE(toasts.empty()) << lastToast().toStdString();
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays with its input";
        saveScreenshot(*dialog->window(), QStringLiteral("receipt_dialog_methods_not_read_") +
                                              (edit ? QStringLiteral("ar") : QStringLiteral("en")));
        dialog->window()->close();
        processEventsFor(50ms);
        EXPECT_TRUE(toasts.empty()) << "nothing says to close a window that is closed";
    }
    // The lock is gone with the loop, so the table can be read. One row means that the new receipt
    // was not stored, and 25 is the amount it began with, not the 20 typed into the edit.
    const auto stored = queryRows("SELECT receiptId, amount FROM receipts");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("amount"), 25.0);
}

// An edit opened before its receipt went out with an upload whose answer never came is refused at its save, naming
// the awaited answer; the receipt stays as the server may hold it.
TEST_F(ReceiptsListTest, anEditOpenedBeforeItsReceiptWasSentIsRefusedAtTheSaveNamingTheAwaitedAnswer) {
    loadCustomers();
    Receipt sent = paymentReceipt(QStringLiteral("RCP-1111"));
    sent.amount = 20;
    storeReceipt(sent);
    openView();
    // The dialog opens before the upload starts, so it holds a copy of a receipt that was still
    // free to change.
    chooseAction(0, "edit_receipt");
    AddReceiptDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *amount = dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>();
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("5"));

    localserver::FailureRule noAnswer;
    noAnswer.path = "/api/sell-payment";
    // The server handles the request first and only then drops the connection. The upload fails on
    // this side although the server may have the receipt, which is why the receipt counts as
    // neither waiting nor uploaded.
    noAnswer.afterHandling = true;
    noAnswer.dropConnection = true;
    server.failWith(noAnswer);
    const auto uploaded = runTask(receiptUploads.sendReceipts(), 60s);
    ASSERT_TRUE(uploaded.ok() && uploaded.value->isFailure());

    toasts.clear();
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !saveMessage(dialog).isEmpty(); }));
    // The number is wrapped so that it keeps its left-to-right order inside Arabic text. The
    // expected message has to be built with the same wrapping to match.
    EXPECT_EQ(saveMessage(dialog),
              localized("receipt_held_by_upload").arg(AppHelpers::isolateLeftToRight(QStringLiteral("RCP-1111"))));
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays with its input";
    // Still the amount that was sent; the 5 typed into the dialog must not reach the store while
    // the answer is open.
    EXPECT_EQ(columnValues("SELECT amount FROM receipts", "amount"), std::vector<Json>{20.0});
}

} // namespace

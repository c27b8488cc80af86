// The cart of a stored document (a refund of a sale, an edit of a sale, a waiting call being paid) on both sale pages,
// worked through the invoices list, the cart and the checkout as a cashier works them: emptied, it never leaves the
// register holding a document no control can end.
#include "core/services/sync_upload_coordinator.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/auth/login_page.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/checkout/stored_document_register_test.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "presentation/pages/main/widgets/printers/printers_page.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "repository/impl/auth_repository_impl.h"

#include <QComboBox>
#include <QScrollBar>
#include <QThreadPool>

#include <thread>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The card terminal sits on COM3 (a pseudo-terminal behind the real bridge), for the settings' test of it.
class DocumentCartTest : public StoredDocumentRegisterTest, protected CardTerminalOnPty {
protected:
    // rights is filled before the base set-up runs, so whatever that set-up reads of the rights
    // already has the invoice discount in it. Two rows further down change rights in place and
    // call loadPermissions, because a change to rights counts only once it is loaded again.
    void SetUp() override {
        // Rights that also give an invoice discount, as the checkout's rows do.
        Permission permission = editor();
        permission.canDiscountInvoice = 1;
        rights = permission;
        StoredDocumentRegisterTest::SetUp();
    }
    // Two waits come before the base tear-down: first until the server has answered each request
    // it received and the global thread pool is idle, then a short turn of the event loop so that
    // results those threads posted are delivered while the register still exists.
    void TearDown() override {
        // What the main screen asked of the server on its own (its delayed loads) is answered and read before the
        // register goes: a task waiting on a reply of a service that is gone never ends.
        EXPECT_TRUE(processEventsUntil([&] {
            // A request without an answer status is still being worked on; one such request is
            // enough to go on waiting.
            for (const localserver::ReceivedRequest &request : server.requests())
                if (!request.answerStatus)
                    return false;
            return QThreadPool::globalInstance()->activeThreadCount() == 0;
        }));
        processEventsFor(50ms);
        StoredDocumentRegisterTest::TearDown();
    }
    // Runs after the base has wired its own overrides and adds AuthRepositoryImpl on the test's
    // http client, so the sign-in in signOutAndIn goes through that repository. Every container
    // that is wired gets the same auth member.
    void wire(ProviderContainer &owner) override {
        StoredDocumentRegisterTest::wire(owner);
        owner.overrideWithValue(authRepositoryProvider, auth);
    }

    // The kinds of document that open() can bring into the cart. In the cart's state an edit and a
    // waiting call look alike, as both set isEditing; they differ in the stored status (1 for a
    // sale, 0 for a waiting call) and in the question the bin asks.
    enum class Document { refund, edit, waitingCall };
    static const char *nameOf(Document document) {
        return document == Document::refund ? "refund" : document == Document::edit ? "edit" : "waiting call";
    }

    // Sale 1111 (or the waiting call 1111) opened in the cart as `document`, on the sale page the settings name.
    void open(Document document) {
        // Earlier documents go first, so that the store holds one invoice. The checks rely on it:
        // count("invoices") is compared with 1, and edits() and storedNumber() read the first row
        // without naming a number.
        forgetDocuments();
        storeSale(document == Document::waitingCall);
        // The way in depends on the page as well as on the document: a waiting call is taken up
        // from the cart on the touch page, while on the keyboard page it is opened with the edit
        // action of the invoices list, just like a stored sale.
        if (document == Document::refund)
            refundFromInvoicesList();
        else if (document == Document::waitingCall && touchPage())
            payWaitingCallFromTheCart();
        else
            editFromInvoicesList();
    }
    // Three marks in the state mean an open document: refundSourceInvoice for a new refund of a
    // sale, isEditing for the edit of a sale or a waiting call being paid, and editingRefund for a
    // stored refund being edited. A new kind of document needs its mark here and in
    // leaveWithTheBin.
    bool documentOpen() {
        const RightSideState &state = sale().state();
        return state.refundSourceInvoice || state.isEditing || state.editingRefund;
    }
    // What the checkout's banner says of the open document, and its cancel.
    static QString documentText(Document document) {
        // A waiting call is announced with the same words as an edit, so only the refund has a key
        // of its own. The number goes through isolateLeftToRight because the text is compared
        // character for character with the label.
        return localized(document == Document::refund ? "refund_banner" : "edit_invoice_number")
            .arg(AppHelpers::isolateLeftToRight(QStringLiteral("1111")));
    }
    static QString cancelText(Document document) {
        return localized(document == Document::refund ? "cancel_refund" : "cancel_edit");
    }
    // The question before a document opened from a list takes the carts' place, for sale 1111.
    std::string replaceQuestion(const char *key) {
        // Built in two steps: the number is put into the text of `key`, and the result into the
        // general question. For example, key "refund_discard_open_bags" is filled with 1111 first.
        // The result is trimmed, and given as std::string so that a failed comparison prints
        // readable text.
        return localized("confirm_generic").arg(localized(key).arg(numberText())).trimmed().toStdString();
    }
    // Unlike the banner and the cancel button, the bin's question tells a waiting call from an
    // edit, so each of the three documents has its own key here.
    QString clearQuestion(Document document) {
        const char *key = document == Document::refund ? "refund_clear_confirm"
                          : document == Document::edit ? "invoice_edit_clear_confirm"
                                                       : "call_payment_clear_confirm";
        return localized("confirm_generic")
            .arg(localized(key).arg(AppHelpers::isolateLeftToRight(QStringLiteral("1111"))))
            .trimmed();
    }

    // The cart's clear: the touch cart's bin, the keyboard page's "Clear all".
    void pressClear() {
        QAbstractButton *bin = keyboardPage() ? keyboardPage()->clearAllButton() : cart()->clearButton();
        // Checked before the click, so that a hidden or disabled bin fails here by name and not
        // later as a missing question. The method ends with the click; waiting for the question
        // and answering it is left to the caller.
        ASSERT_TRUE(bin && bin->isVisible() && bin->isEnabled());
        QTest::mouseClick(bin, Qt::LeftButton);
    }
    // The cart's only line taken out: "-" until it goes on the touch cart, "Clear item" on the keyboard page.
    void deleteTheLine() {
        // One press on the keyboard page removes the line whatever its quantity, while the touch
        // page has to count down. Both ways meet in the wait for an empty cart below.
        if (KeyboardPosPage *keyboard = keyboardPage()) {
            QTest::mouseClick(keyboard->clearItemButton(), Qt::LeftButton);
        } else {
            // The sale has three coffees, so the presses go 3, 2, 1, gone. The loop looks at the
            // cart before each press, because lines()[0] may not be read once the line has left.
            for (int press = 0; press < 3 && !cartLines().empty(); ++press) {
                ASSERT_NE(cart(), nullptr);
                QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
                processEventsFor(20ms);
            }
        }
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().empty(); }));
        // timers moves only by hand: work the cart put off by up to half a second runs at this
        // call, and the events after it bring the result to the screen.
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    // A product of the catalogue the sale did not sell.
    Product otherProduct() {
        // A default variation is asked for because scan() takes the barcode from it, so the
        // product found here serves the tile rows and the scan rows alike. When none fits, the
        // failure is recorded and an empty product returned.
        for (const Product &product : main().state().products)
            if (product.defaultVariation && product.id != productId)
                return product;
        ADD_FAILURE() << "no other product";
        return {};
    }
    // A product's name as the messages give it: in the signed-in user's product language.
    QString nameInMessage(const Product &product) { return sale().productNameInMessage(product); }
    QString numberText() { return AppHelpers::isolateLeftToRight(QStringLiteral("1111")); }
    // The touch grid's tile of `id`, tapped.
    void tapTile(std::int64_t id) {
        // The tile is found by its place: position i in filteredProducts is tile i of the grid, so
        // a product filtered out of view cannot be tapped. This needs the touch page, as
        // touchPage() is used without a check.
        ProductsList &grid = *touchPage()->leftSide()->productsList();
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].id != id)
                continue;
            // tileFor gives null for a tile the grid has not made yet. Scrolling to the end has
            // the grid make the tiles there, and the assertion that follows stops the test if the
            // wanted one is still missing.
            if (!grid.tileFor(i)) {
                QScrollBar *scroll = grid.scrollArea()->verticalScrollBar();
                scroll->setValue(scroll->maximum());
                processEventsFor(50ms);
            }
            ASSERT_NE(grid.tileFor(i), nullptr);
            QTest::mouseClick(grid.tileFor(i), Qt::LeftButton);
            processEventsFor(100ms);
            return;
        }
        ADD_FAILURE() << "no tile of product " << id;
    }
    // Null on the keyboard page, which has no such cart panel. Several rows use the result
    // directly, so they belong in the tables of the touch page only.
    RightSide *panel() { return touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr; }
    // An empty cart and a line without a quantity both give 0, so a check such as firstQuantity()
    // == 3 also fails, without reading past the end, when the line is gone.
    double firstQuantity() { return cartLines().empty() ? 0 : cartLines()[0].quantity.value_or(0); }
    // The cart's money message shown now is `text`.
    bool told(const QString &text) { return toastShows(text); }
    // The first line's "+" on the touch cart, its totals in.
    void pressPlus() {
        // Leaves the outcome open on purpose of its callers: in an edit the quantity goes from 3
        // to 4, in a refund it is refused and stays 3. The real events come before the timers are
        // moved, since a delay must have been started by the press before time can run it out.
        ASSERT_NE(cart(), nullptr);
        QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
        processEventsFor(100ms);
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    // The touch cart's price lists (shown with the selectors) and entry `entry` chosen.
    void choosePriceList(int entry) {
        // `entry` is a position in the drop-down, not the id of a price group. Callers pass the
        // size of priceGroups less one for the last list; with three groups that is 2, and the
        // wait below then asks for more than two entries.
        ASSERT_NE(panel(), nullptr);
        auto *box = panel()->findChild<QComboBox *>(QStringLiteral("priceGroupField"));
        ASSERT_NE(box, nullptr);
        // The button is a toggle, so it is pressed only while the list is hidden; another press
        // would close selectors that an earlier row left open.
        if (!box->isVisible())
            QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("selectorsToggle")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return box->isVisible() && box->count() > entry; }));
        chooseItem(*box, entry);
        processEventsFor(100ms);
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    // Customer 501 picked from the touch cart's customer drop-down.
    void pickCustomer() {
        Customer customer;
        customer.id = 501;
        customer.name = QStringLiteral("Nour");
        customer.isDisable = 0;
        // The customer goes into the database first and is then read by fetchUsers; in the other
        // order the drop-down would not know the new name. The result of the choice is not checked
        // here, because a refund refuses it while an edit and a waiting call take it.
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
        ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
        ASSERT_NE(panel(), nullptr);
        if (!panel()->findChild<QWidget *>(QStringLiteral("CompactSelectorsPanel"))->isVisible())
            QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("selectorsToggle")), Qt::LeftButton);
        auto *dropdown = panel()->findChild<CustomDropdown *>();
        ASSERT_NE(dropdown, nullptr);
        QTest::mouseClick(dropdown->field(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return dropdown->panel() != nullptr; }));
        QAbstractButton *row = nullptr;
        // The row is searched again on every turn of the wait, as the panel can be open before its
        // rows are filled. The text is the only thing compared, so the customer's name has to be
        // unlike the others in the list.
        ASSERT_TRUE(processEventsUntil([&] {
            for (QAbstractButton *candidate : dropdown->rows())
                if (candidate->text() == customer.name)
                    row = candidate;
            return row != nullptr;
        }));
        QTest::mouseClick(row, Qt::LeftButton);
        processEventsFor(100ms);
    }
    // The invoice note written from the touch cart's note button.
    void writeInvoiceNote(const QString &text) {
        QTest::mouseClick(cart()->noteButton(), Qt::LeftButton);
        ProductNoteDialog *dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            dialog = root->findChild<ProductNoteDialog *>(QStringLiteral("NoteDialog"));
            return dialog && dialog->isVisible();
        }));
        // The old note is selected so that typing replaces it. Without this a note left by an
        // earlier row would stay in front of the new one and the wait for an equal comment would
        // run out.
        dialog->noteField()->field()->selectAll();
        QTest::keyClicks(dialog->noteField()->field(), text);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().comment == text; }));
    }
    // The checkout's invoice discount of `percent` %.
    void giveInvoiceDiscount(OrderInformation &form, const QString &percent) {
        auto *chip = form.findChild<QAbstractButton *>(QStringLiteral("discountChip"));
        ASSERT_NE(chip, nullptr);
        QTest::mouseClick(chip, Qt::LeftButton);
        // Processing events does not move the hand-driven timers, so a delay between the press and
        // the dialog has to be run out here before the dialog is looked for.
        timers.advance(100ms);
        DiscountDialog *dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (dialog = root->findChild<DiscountDialog *>()) != nullptr; }));
        // Button 1 means percent and button 0 an amount; the line discount rows use button 0 to
        // type 1.5 as money. The type is chosen before the value, so the number typed below is
        // read in the right unit.
        QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
        dialog->field()->selectAll();
        QTest::keyClick(dialog->field(), Qt::Key_Backspace);
        QTest::keyClicks(dialog->field(), percent);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        processEventsFor(100ms);
    }
    // Both sale pages offer checkoutScreen(), so one method serves them. It has to be called while
    // a checkout is shown; a null screen fails the assertion after the cast.
    void backFromCheckout() {
        QWidget *screen = keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen();
        auto *checkout = qobject_cast<OrderCalculate *>(screen);
        ASSERT_NE(checkout, nullptr);
        QTest::mouseClick(checkout->backButton(), Qt::LeftButton);
        // The wait asks the page again on each turn and never touches `screen` or `checkout`,
        // which may be deleted once the back button has done its work.
        ASSERT_TRUE(processEventsUntil([&] {
            return (keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen()) == nullptr;
        }));
    }
    // The invoices tab's upload, to its end; the sale tab shown again.
    void upload() {
        // Tab 1 holds the invoices and tab 0 the sale page. The caller gets the sale tab back,
        // because the cart rows that follow press controls there. Whether the invoice was really
        // sent is for the caller to check, for instance through isSynced.
        main().changeIndex(1);
        QWidget *list = page()->tabPage(1);
        ASSERT_NE(list, nullptr);
        auto *button = list->findChild<QWidget *>(QStringLiteral("uploadButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));
        // The press claims the upload at once and lets it go once the lists are read again.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 30s));
        processEventsFor(200ms);
        main().changeIndex(0);
        processEventsFor(100ms);
    }
    // The sign-out in the rail, and the cashier's sign-in on the sign-in page.
    void signOutAndIn() {
        // Signs out through the rail and waits for the sign-in route before looking for the page.
        // The page's pointers from before are no longer to be used, which is why page() is asked
        // afresh in the last wait; a restored document may appear only after the bootstrap is
        // done, so the rows wait for it themselves.
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::login; }, 20s));
        auto *login = qobject_cast<LoginPage *>(root->router().currentPage());
        ASSERT_NE(login, nullptr);
        login->usernameField()->field()->setFocus();
        QTest::keyClicks(login->usernameField()->field(), QStringLiteral("cashier"));
        login->passwordField()->field()->setFocus();
        QTest::keyClicks(login->passwordField()->field(), QStringLiteral("1234"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
    }
    // The keyboard page's barcode panel reading the code of `id`'s default unit, as a scanner does.
    void scan(std::int64_t id) {
        // The code comes from the catalogue in the main state, so the scan needs a product that is
        // loaded and has a barcode on its default variation. An empty code stops the test before a
        // bare Return is sent to the field.
        QString code;
        for (const Product &product : main().state().products)
            if (product.id == id && product.defaultVariation)
                code = product.defaultVariation->barcode.value_or(QString());
        ASSERT_FALSE(code.isEmpty());
        QLineEdit *field = keyboardPage()->barcodeSearch()->field();
        root->activateWindow();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
        // The clock is moved by hand to give the keys the rhythm of a scanner: a pause of 500 ms,
        // then 5 ms after each character. typeFirstQuantity leaves 300 ms before each key instead,
        // as a hand does; the two must stay well apart.
        clock.advance(500ms);
        for (const QChar c : code) {
            QTest::keyClick(field, c.toLatin1());
            clock.advance(5ms);
        }
        QTest::keyClick(field, Qt::Key_Return);
        processEventsFor(150ms);
        // Waits for the lookup to end but not for a changed cart, since the refund walk scans a
        // product that is refused.
        ASSERT_TRUE(processEventsUntil([&] { return !keyboardPage()->barcodeSearch()->isScanBusy(); }));
    }
    // The keyboard table's first quantity typed over.
    void typeFirstQuantity(const QString &text) {
        KeyboardCartTable *table = keyboardPage()->table();
        root->activateWindow();
        // The editor exists only while a cell is being edited, so the click on the quantity cell
        // of row 0 comes first and the editor is fetched after the wait.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->cellRect(0, KeyboardCartModel::Column::quantity).center());
        ASSERT_TRUE(processEventsUntil([&] { return table->quantityEditor() != nullptr; }));
        QLineEdit *editor = table->quantityEditor();
        for (const QChar c : text) {
            // Each key comes 300 ms after the one before, and so does the Return, which keeps slow
            // typing apart from the 5 ms rhythm that scan() uses.
            clock.advance(300ms);
            QTest::keyClicks(editor, QString(c));
        }
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
        // The Return is handled first, then the put-off work is run by moving the timers, then its
        // result is shown. The new quantity is not asserted here: 5 is accepted in an edit and
        // refused in a refund of 3.
        processEventsFor(100ms);
        timers.advance(500ms);
        processEventsFor(50ms);
    }

    // The cart's clear, its question confirmed: the open document is given up.
    bool leaveWithTheBin() {
        // Reports failure through its result instead of an assertion, so callers wrap it in
        // ASSERT_TRUE. It expects an open document: on a cart without one the final condition
        // would hold from the start and say nothing about the bin.
        QAbstractButton *bin = keyboardPage() ? keyboardPage()->clearAllButton() : cart()->clearButton();
        if (!bin)
            return false;
        QTest::mouseClick(bin, Qt::LeftButton);
        ChangeDialog *asked = nullptr;
        if (!processEventsUntil([&] { return (asked = question()) != nullptr; }))
            return false;
        QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        // The reverse of documentOpen(): all three marks have to be gone, so the method fits a
        // refund, an edit, a waiting call and the edit of a refund.
        return processEventsUntil([&] {
            const RightSideState &state = sale().state();
            return !state.refundSourceInvoice && !state.isEditing && !state.editingRefund;
        });
    }

    // Sale 1111 stored anew (as a waiting call with `waiting`) in place of every document, and the invoices list
    // showing it.
    void storeAnew(bool waiting = false) {
        // The list is read again last, because the row actions work on what the list shows;
        // without the refresh they would meet a row of the sale just forgotten.
        forgetDocuments();
        storeSale(waiting);
        ASSERT_TRUE(runTask(container().read(newOrdersProvider).fetchNewOrders({.isRefresh = true})).ok());
    }
    // The edits stored of sale 1111.
    static std::int64_t edits() {
        // A sale that was never edited can have no count at all, which IFNULL turns into 0. Rows
        // compare with 0 for an untouched sale and with 1 after one saved edit. It needs an
        // invoice in the store, as front() is read without a check.
        const Json stored = sql("SELECT IFNULL(editCount, 0) AS n FROM invoices").front();
        return stored["n"].get<std::int64_t>();
    }

    // A row of a state's table: the control, driven as a cashier drives it, and the outcome it must have.
    struct Row {
        // The control's name goes into the trace of each failure, so it should say which row of
        // the table broke.
        const char *control;
        std::function<void()> walk;
    };
    // Walks the rows in order; `open` brings the state back before each (it is there already when nothing ended it).
    void walk(const std::vector<Row> &rows, const std::function<void()> &open) {
        // The rows run on one register, one after another, so a row starts with what the one
        // before left unless `open` finds the state broken and rebuilds it. What `open` does not
        // look at, a note for instance, is carried along. A fatal failure in a row ends this walk,
        // since the later rows build on it.
        for (const Row &row : rows) {
            SCOPED_TRACE(row.control);
            // An ASSERT inside a lambda leaves only that lambda. The wrapper turns it into the end
            // of the walk, so a row never runs on a document that failed to open.
            ASSERT_NO_FATAL_FAILURE(open());
            ASSERT_NO_FATAL_FAILURE(row.walk());
        }
    }

    // The empty cart's word on the document it holds, and its cancel; null while the page shows none.
    QWidget *emptyCartDocument() {
        // Null has one meaning for callers, nothing visible, whether the widget is missing or only
        // hidden. That lets the same method serve the wait for its appearance and the check that
        // it is gone after the cancel.
        QWidget *sale = keyboardPage() ? static_cast<QWidget *>(keyboardPage()) : cart();
        auto *shown = sale ? sale->findChild<QWidget *>(QStringLiteral("cartEmptyDocument")) : nullptr;
        return shown && shown->isVisible() ? shown : nullptr;
    }

    // The settings' "Test terminal" on serial port COM3, whose terminal answers the test: what the settings then say.
    QString testTheTerminal() {
        main().changeIndex(MainPage::lastTab);
        PrintersPage *settings = nullptr;
        // Shown for the first time, the settings tab may lack its terminal card or still be
        // loading its values. All of it is waited for, because a choice made before the values are
        // loaded could be overwritten by them.
        if (!processEventsUntil([&] {
                settings = qobject_cast<PrintersPage *>(page()->tabPage(MainPage::lastTab));
                return settings && settings->terminalCard() && settings->terminalCard()->notifier().state().loaded;
            }))
            return QStringLiteral("no settings page");
        PaymentTerminalSettingsCard &card = *settings->terminalCard();
        // A choice is made only if the setting differs, so the method can be called again on
        // settings that were already stored. The port is handled the same way below, after waiting
        // for COM3 to be listed.
        if (card.notifier().state().connection != QStringLiteral("usb")) {
            EXPECT_TRUE(chooseItem(*card.connectionChooser(), 1));
        }
        QComboBox &ports = *card.serialPortChooser();
        EXPECT_TRUE(processEventsUntil([&] { return ports.findText(QStringLiteral("COM3")) >= 0; }));
        if (ports.currentText() != QStringLiteral("COM3")) {
            EXPECT_TRUE(chooseItem(ports, ports.findText(QStringLiteral("COM3"))));
        }
        // The terminal's side needs a thread of its own, since this one runs the event loop while
        // the test is going on. It answers only after a whole request of terminalRequestSize
        // bytes; a shorter one gets no answer and shows as a different message.
        std::thread answering([this] {
            if (terminal.receive(terminalRequestSize, 20s).size() == terminalRequestSize)
                terminal.send(fromHex("01 00 02 45 41 06"));
        });
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
        // Both conditions are needed: before the test has started, testing is false as well, and
        // only the message key tells that it has ended. The 30 s outlast the thread's 20 s of
        // reading, and a timeout is not asserted so that the join below is still reached.
        processEventsUntil([&] { return !card.notifier().state().testing && card.notifier().state().testMessageKey; },
                           30s);
        // The thread must be joined on the way out, because destroying a running std::thread ends
        // the whole program. It also uses `terminal` of this fixture, which has to outlive it.
        answering.join();
        const QString said = card.testMessage()->text();
        main().changeIndex(0);
        processEventsFor(100ms);
        return said;
    }

    // The app bar's sync log opened from its badge: its button `name`, once it shows.
    LoginButton *syncLogButton(const char *name) {
        // Opens the log and waits until the wanted button can be seen, since pressing it earlier
        // would do nothing. On a timeout the failure is recorded and null returned, which both
        // callers check.
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
        LoginButton *button = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (button = visible<LoginButton>(name)) != nullptr; }));
        return button;
    }
    // The log counts as closed once its Clear button is no longer visible. Without a visible close
    // button nothing is pressed, so the method can also be called when the log has closed by
    // itself.
    void closeSyncLog() {
        if (auto *close = visible<QToolButton>("closeButton"))
            QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return visible<LoginButton>("clearButton") == nullptr; }));
    }
    // The sync log's Clear, the log emptied and closed.
    void clearTheSyncLog() {
        LoginButton *clear = syncLogButton("clearButton");
        ASSERT_NE(clear, nullptr);
        QTest::mouseClick(clear, Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return visible<QLabel>("syncLogEmpty") != nullptr; }));
        closeSyncLog();
    }
    // The sync log's invoice-number repair behind its password, every invoice waiting for upload renumbered as the
    // signed-in user's (the server counting 5 of theirs): what it said at its end.
    QString repairInvoiceNumbers() {
        std::optional<UserData> user = storage.getUser();
        EXPECT_TRUE(user);
        if (!user)
            return {};
        // The count the server would give is written into the stored user, so the repair has a
        // known number to go on from, and it is stored before the log is opened.
        user->invoicesCount = 5;
        EXPECT_TRUE(runTask(storage.setUser(*user)).ok());
        // Old toasts are deleted because the loop below takes the first toast text it sees as the
        // repair's result. One left by an earlier row would end the wait before the repair had
        // run.
        for (QWidget *toast : root->window()->findChildren<QWidget *>(QStringLiteral("toast")))
            delete toast;
        LoginButton *repair = syncLogButton("repairButton");
        if (!repair)
            return {};
        QTest::mouseClick(repair, Qt::LeftButton);
        QLineEdit *field = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (field = visible<QLineEdit>("passwordField")) != nullptr; }));
        if (!field)
            return {};
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        QTest::keyClick(field, Qt::Key_Return);
        // Without a duplicate reported, every invoice waiting for upload; then the run confirmed.
        processEventsUntil(
            [&] {
                // The condition of this wait also does the pressing: on each turn a visible
                // confirm button of either dialog is clicked and the wait goes on. So it does not
                // matter whether the first dialog appears at all, and the run ends only when a
                // toast reports the result.
                for (const char *question : {"repairForceAllDialog", "repairConfirmDialog"})
                    if (LoginButton *yes = visible<LoginButton>("confirmButton", question)) {
                        QTest::mouseClick(yes, Qt::LeftButton);
                        return false;
                    }
                return !toastText(*root).isEmpty();
            },
            20s);
        // If no toast came within the 20 s this is empty, and the caller's comparison with the
        // expected message fails. The text is taken before the log is closed, while the toast is
        // still there.
        const QString said = toastText(*root);
        closeSyncLog();
        return said;
    }
    static QString storedNumber() {
        return QString::fromStdString(sql("SELECT invoiceId FROM invoices").front()["invoiceId"].get<std::string>());
    }

    // Finds the first visible widget of type T by its object name, in the whole window or only
    // inside widgets named `in`. The narrowing matters for names used more than once: both repair
    // dialogs have a "confirmButton". Hidden widgets are passed over, so null can mean missing or
    // not shown.
    template <typename T>
    T *visible(const char *name, const char *in = nullptr) {
        QList<QWidget *> places{root.get()};
        if (in)
            places = root->findChildren<QWidget *>(QString::fromLatin1(in));
        for (QWidget *place : places)
            for (T *found : place->findChildren<T *>(QString::fromLatin1(name)))
                if (found->isVisible())
                    return found;
        return nullptr;
    }

    AuthRepositoryImpl auth{http, deviceIdSource()};
    // A member, so that the repair password is in force from before the register is opened until
    // the test is over. repairInvoiceNumbers types the matching text; changing one without the
    // other leaves the repair locked. The lowest permitted number of iterations keeps the
    // derivation short.
    RepairPasswordScope password{PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations)};
};

// Emptied from the bin, the cart asks whether its document is given up and, confirmed, ends it: the register sells
// again. A line taken out down to nothing leaves the empty cart saying which document it holds, with its cancel.
// Each for a refund, an edit of a sale and a waiting call being paid, on both sale pages.
TEST_F(DocumentCartTest, anEmptiedDocumentCartEndsItsDocumentOnBothSalePages) {
    struct Case {
        bool touch;
        Document document;
        bool fromTheBin;
    };
    // Each page with each document and each way of emptying gives 2 x 3 x 2 = 12 cases. The touch
    // page comes first, and every case begins with a register that was just opened or restarted.
    std::vector<Case> cases;
    for (const bool touch : {true, false})
        for (const Document document : {Document::refund, Document::edit, Document::waitingCall})
            for (const bool fromTheBin : {true, false})
                cases.push_back({touch, document, fromTheBin});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.touch ? "touch page, " : "keyboard page, ") + nameOf(c.document) +
                     (c.fromTheBin ? ", the bin" : ", the line taken out"));
        // The page is set before the register starts, since the restart is what brings it up. The
        // second argument is true here and in the walk of the waiting call, the tests that work
        // with waiting calls.
        useSalePage(c.touch, true);
        if (root)
            restartRegister();
        else
            openRegister();
        ASSERT_NO_FATAL_FAILURE(open(c.document));
        ASSERT_TRUE(documentOpen());

        if (c.fromTheBin) {
            ASSERT_NO_FATAL_FAILURE(pressClear());
            ChangeDialog *asked = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; })) << "no question asked";
            EXPECT_EQ(asked->question().toStdString(), clearQuestion(c.document).toStdString());
            if (c.touch && c.document == Document::refund)
                saveScreenshot(*root, QStringLiteral("refund_cart_clear_question_en"));
            // Kept: the document and its lines stay.
            QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
            // The first dialog must be gone before the bin is pressed again. Otherwise the next
            // wait could pick up the cancelled dialog, and the confirm would be sent to the wrong
            // one.
            ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
            EXPECT_TRUE(documentOpen());
            EXPECT_EQ(cartLines().size(), 1u);
            ASSERT_NO_FATAL_FAILURE(pressClear());
            ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }));
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        } else {
            ASSERT_NO_FATAL_FAILURE(deleteTheLine());
            // Taking out the last line must not end the document by itself: the cart is empty and
            // still bound, and the cancel shown in it is the way out tested here.
            EXPECT_TRUE(documentOpen()) << "an empty cart still holds its document";
            QWidget *shown = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (shown = emptyCartDocument()) != nullptr; }))
                << "the empty cart says nothing of its document";
            auto *text = shown->findChild<QLabel *>(QStringLiteral("cartEmptyDocumentText"));
            auto *cancel = shown->findChild<QAbstractButton *>(QStringLiteral("cartEmptyDocumentCancel"));
            ASSERT_TRUE(text && cancel);
            EXPECT_EQ(text->text().toStdString(), documentText(c.document).toStdString());
            EXPECT_EQ(cancel->text().toStdString(), cancelText(c.document).toStdString());
            // The refund alone is photographed, in both languages. The cancel button was looked up
            // before the language is switched and is pressed after it is switched back, so the
            // widget has to survive a language change.
            if (c.document == Document::refund) {
                const QString name = QStringLiteral("refund_cart_emptied_") + (c.touch ? "touch_" : "keyboard_");
                saveScreenshot(*root, name + QStringLiteral("en"));
                useLocale(QStringLiteral("ar"));
                processEventsFor(100ms);
                saveScreenshot(*root, name + QStringLiteral("ar"));
                useLocale(QStringLiteral("en"));
                processEventsFor(100ms);
            }
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        // From here both ways of emptying are held to the same result: no document in the state,
        // no line, and a store that is as it was before the document was opened.
        ASSERT_TRUE(processEventsUntil([&] { return !documentOpen(); })) << "the document stays open";
        EXPECT_TRUE(cartLines().empty());
        const auto bags = storage.bagList();
        // The stored bags are checked besides the state, because a register that is stopped opens
        // its document again at the next start. A bag still naming it would bring the document
        // back.
        EXPECT_TRUE(std::none_of(bags->begin(), bags->end(), [](const BagData &bag) { return bag.holdsDocument(); }))
            << "a bag still names the document";
        // An empty result means that a new cart is allowed; the open document was the reason to
        // refuse one.
        EXPECT_FALSE(sale().bagChangeRefusal(std::nullopt)) << "a new cart is still refused";
        EXPECT_FALSE(emptyCartDocument());
        EXPECT_EQ(count("invoices"), 1);
        EXPECT_EQ(count("refunds"), 0);
        const auto stored = sql("SELECT status FROM invoices").front();
        EXPECT_EQ(stored["status"], c.document == Document::waitingCall ? 0 : 1) << "the stored document as it was";
    }
}

// A new cart, or the delete of the document in its list, refused while a refund, a refund's edit or a sale's edit
// holds the cart: the refusal tells of that document only, and goes once it has left the cart (saved, cancelled at the
// bin, its last line taken out and the empty cart's cancel pressed, or replaced by another document the invoices list
// opens), not before; on both sale pages.
TEST_F(DocumentCartTest, aRefusalNamingTheOpenDocumentGoesOnceTheDocumentLeavesTheCart) {
    // What holds the cart when the refusal is provoked. The edit of a refund is a case of its own
    // here, with its own messages and its own number.
    enum class Held { refund, refundEdit, saleEdit };
    enum class End { saved, cancelled, dropped, replaced };
    struct Case {
        const char *name;
        bool touch;
        Held held;
        bool newCart; // else the document's delete in its list
        End end;
        const char *locale;
    };
    // The cases are grouped by page, eight on the touch page and then four on the keyboard page,
    // so the register is restarted once in between. Cases that ask for a new cart are on the touch
    // page only, as its panel holds the button for it.
    const Case cases[] = {
        {"touch page: a refund, a new cart, then saved", true, Held::refund, true, End::saved, "en"},
        {"touch page: a refund, its sale's delete, then cancelled", true, Held::refund, false, End::cancelled, "ar"},
        {"touch page: a refund, a new cart, then its sale's edit opened", true, Held::refund, true, End::replaced,
         "ar"},
        {"touch page: a refund's edit, a new cart, then cancelled", true, Held::refundEdit, true, End::cancelled, "en"},
        {"touch page: a refund's edit, its delete, then saved", true, Held::refundEdit, false, End::saved, "ar"},
        {"touch page: a sale's edit, a new cart, then saved", true, Held::saleEdit, true, End::saved, "ar"},
        {"touch page: a sale's edit, its delete, then cancelled", true, Held::saleEdit, false, End::cancelled, "en"},
        {"touch page: a sale's edit, a new cart, then its sale's refund opened", true, Held::saleEdit, true,
         End::replaced, "en"},
        {"keyboard page: a refund, its sale's delete, then saved", false, Held::refund, false, End::saved, "en"},
        {"keyboard page: a refund's edit, its delete, then cancelled", false, Held::refundEdit, false, End::cancelled,
         "ar"},
        {"keyboard page: a sale's edit, its delete, then saved", false, Held::saleEdit, false, End::saved, "ar"},
        {"keyboard page: a sale's edit, its delete, then dropped", false, Held::saleEdit, false, End::dropped, "en"},
    };
    const QString refundNumber = QStringLiteral("REF-9");
    // Empty at first, which is unequal to both true and false, so the first case always opens the
    // register. Later cases restart it only when the page changes.
    std::optional<bool> touchShown;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (touchShown != c.touch) {
            useSalePage(c.touch);
            if (root)
                restartRegister();
            else
                openRegister();
            ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
            touchShown = c.touch;
        }
        useLocale(QString::fromLatin1(c.locale));
        processEventsFor(100ms);
        // A case that ended with the document replaced leaves the new one open: after the refund
        // gave way to an edit, that edit still holds the cart. It is given up before the store is
        // emptied under it.
        if (documentOpen()) {
            ASSERT_TRUE(leaveWithTheBin());
        }
        forgetDocuments();
        const std::int64_t sold = storeSale();
        ASSERT_TRUE(runTask(container().read(newOrdersProvider).fetchNewOrders({.isRefresh = true})).ok());
        if (c.held == Held::refundEdit) {
            // The stored refund fits one of the three coffees: a third of the 1.50 discount is
            // 0.50, and 2.50 less 0.50 gives 2.00. Two more stay refundable, which leaves room for
            // the raised quantity in the case that saves.
            storeRefund(sold, 1, 0.50, 2.00, refundNumber);
            ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
            // The first argument is the tab whose list is used: 1 for the invoices, 2 for the
            // refunds. The refunds were read again just above, so the new one has a row to act on.
            chooseRowAction(2, "edit_refund");
            ASSERT_NO_FATAL_FAILURE(
                confirmedUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }));
        } else if (c.held == Held::refund) {
            ASSERT_NO_FATAL_FAILURE(refundFromInvoicesList());
        } else {
            ASSERT_NO_FATAL_FAILURE(editFromInvoicesList());
        }

        // The edit of a refund is named by the refund's own number, while a refund and a sale's
        // edit are both named by the sale, 1111.
        const QString number =
            AppHelpers::isolateLeftToRight(c.held == Held::refundEdit ? refundNumber : QStringLiteral("1111"));
        QString refusal;
        if (c.newCart) {
            refusal = localized(c.held == Held::refund       ? "refund_holds_its_cart"
                                : c.held == Held::refundEdit ? "refund_edit_holds_its_cart"
                                                             : "invoice_edit_holds_its_cart")
                          .arg(number);
            QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("addBagButton")), Qt::LeftButton);
        } else {
            refusal = localized(c.held == Held::refund       ? "invoice_refund_open_not_deleted"
                                : c.held == Held::refundEdit ? "refund_edit_open_not_deleted"
                                                             : "invoice_edit_open_not_deleted")
                          .arg(number);
            ASSERT_NO_FATAL_FAILURE(chooseRowAction(c.held == Held::refundEdit ? 2 : 1, "delete_button"));
        }
        ASSERT_TRUE(told(refusal)) << "shown: " << toastText(*root).toStdString();
        processEventsFor(300ms);
        saveScreenshot(*root, QStringLiteral("open_document_refusal_%1_%2_%3")
                                  .arg(c.touch ? QStringLiteral("touch") : QStringLiteral("keyboard"),
                                       c.newCart ? QStringLiteral("new_cart") : QStringLiteral("delete"),
                                       QString::fromLatin1(c.locale)));
        // The delete leaves the register on a list tab. Going back to the sale page has to leave
        // the toast in place, because the document it names is still in the cart.
        main().changeIndex(0);
        processEventsFor(100ms);
        EXPECT_TRUE(saying(refusal)) << "gone while its document still holds the cart";

        switch (c.end) {
        case End::saved: {
            // An edit is saved with one more of its line; a refund as it opened.
            if (c.held != Held::refund && c.touch) {
                // The touch page raises the line with its button, the keyboard page types a
                // quantity one higher. The refund's edit goes from 1 to 2 this way, which stays
                // within the three sold, and a sale's edit from 3 to 4.
                ASSERT_NO_FATAL_FAILURE(raiseFirstLine());
            } else if (c.held != Held::refund) {
                const double before = firstQuantity();
                ASSERT_NO_FATAL_FAILURE(typeFirstQuantity(QString::number(before + 1)));
                ASSERT_EQ(firstQuantity(), before + 1);
            }
            // Asked again after the cart has changed: a new quantity is no reason for the message
            // to go, only the end of the document is.
            EXPECT_TRUE(saying(refusal)) << "gone while its document still holds the cart";
            OrderInformation *form = continueToCheckout();
            ASSERT_NE(form, nullptr);
            payInCash(*form);
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            // Waits for two things: the document has left the cart and the order is no longer
            // loading. With the first alone, the next case could start while the save is still at
            // work.
            ASSERT_TRUE(processEventsUntil([&] { return !documentOpen() && !sale().state().isOrderLoading; }, 30s))
                << "not saved: " << toastText(*root).toStdString();
            break;
        }
        // Given up at the bin, the document leaves without being saved, and the toast naming it
        // has to go all the same.
        case End::cancelled:
            ASSERT_TRUE(leaveWithTheBin());
            break;
        case End::dropped: {
            ASSERT_NO_FATAL_FAILURE(deleteTheLine());
            QWidget *shown = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (shown = emptyCartDocument()) != nullptr; }));
            auto *cancel = shown->findChild<QAbstractButton *>(QStringLiteral("cartEmptyDocumentCancel"));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return !documentOpen(); }));
            break;
        }
        case End::replaced:
            // The replacement is always of the other kind, so the cart really changes its
            // document: an edit takes the place of a refund, and a refund that of an edit.
            if (c.held == Held::refund) {
                ASSERT_NO_FATAL_FAILURE(editFromInvoicesList());
            } else {
                ASSERT_NO_FATAL_FAILURE(refundFromInvoicesList());
            }
            main().changeIndex(0);
            break;
        }
        // Gives the toast time to be taken away before it is looked for; the check after it is not
        // a wait and sees only this moment.
        processEventsFor(200ms);
        EXPECT_FALSE(saying(refusal)) << "the document has left the cart, a toast still names it";
    }
}

// Adds nothing to the fixture; the name makes a suite of its own, so this long walk can be run and
// reported by itself.
class RefundCartControlsTest : public DocumentCartTest {};

// Every control a cashier reaches while the refund of sale 1111 (3 coffees, 6.00 in cash) is open in the cart, on the
// touch page and then on the keyboard page, as the developers' guide's table "A refund cart" lists them.
TEST_F(RefundCartControlsTest, everyControlOfARefundCartDoesWhatItsTableSays) {
    useSalePage(true);
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    // Reads the state through sale() on each call and keeps no reference, because some rows
    // restart the register or sign out, after which an older reference would be worthless.
    const auto refundOpen = [&] { return sale().state().refundSourceInvoice.has_value(); };
    // The refund as the invoices list opens it, unless it is open already with the sale's three coffees.
    const auto open = [&] {
        // The price is looked at too, since the row with the price list leaves three coffees at
        // another price. One line, three pieces and 2.50 together mean the refund is as it was
        // opened, and the rebuild can be left out.
        if (refundOpen() && cartLines().size() == 1 && firstQuantity() == 3 && cartLines()[0].price == 2.50)
            return;
        ASSERT_NO_FATAL_FAILURE(storeAnew());
        ASSERT_NO_FATAL_FAILURE(refundFromInvoicesList());
    };
    const QString holds = localized("refund_holds_its_cart").arg(numberText());
    // A lambda and not a fixed text, as it needs the product of the line in the cart at the moment
    // of the check, with the name in the signed-in user's product language.
    const auto moreThanSold = [&] {
        return localized("refund_more_than_sold")
            .arg(nameInMessage(cartLines()[0].product.value()), numberText(),
                 AppHelpers::isolateLeftToRight(QStringLiteral("3")));
    };
    // The refund walk is about limits: nothing may go beyond the three coffees and the 6.00 the
    // sale took. Rows that leave the refund whole share it, while those that end it come last,
    // each making `open` bring it back for the next.
    const std::vector<Row> touchRows{
        {"tile of a product the sale sold, within what it left",
         [&] {
             // The line goes from 3 to 2 first, which leaves room for one coffee. The tap brings
             // it back to 3, so the row ends in the state it began with.
             lowerFirstLine();
             ASSERT_NO_FATAL_FAILURE(tapTile(productId));
             EXPECT_TRUE(processEventsUntil([&] { return firstQuantity() == 3; }));
         }},
        {"tile of a product the sale did not sell",
         [&] {
             const Product other = otherProduct();
             ASSERT_NO_FATAL_FAILURE(tapTile(other.id.value()));
             EXPECT_TRUE(told(localized("refund_not_on_invoice").arg(nameInMessage(other), numberText())))
                 << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(cartLines().size(), 1u);
         }},
        {"+ past what the sale sold",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pressPlus());
             EXPECT_TRUE(told(moreThanSold())) << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the price list, then save",
         [&] {
             // The last price list is chosen; it has to price the coffees above what was paid. The
             // row checks that by asking for more than 6.00 due, because with less the save would
             // not meet the limit it is meant to show.
             ASSERT_NO_FATAL_FAILURE(choosePriceList(int(main().state().priceGroups.size()) - 1));
             ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].price != 2.50; })) << "priced by the list";
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             const double due = form->amountDue();
             ASSERT_GT(due, 6.00);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             // Held to what the sale took: in cash, the first bound it meets.
             EXPECT_TRUE(
                 told(localized("refund_cash_over_taken")
                          .arg(numberText(), AppHelpers::formatCurrency(6.00), AppHelpers::formatCurrency(due))))
                 << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(count("refunds"), 0);
             ASSERT_NO_FATAL_FAILURE(backFromCheckout());
         }},
        {"the customer",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pickCustomer());
             EXPECT_TRUE(told(localized("refund_customer_fixed").arg(numberText())))
                 << "shown: " << toastText(*root).toStdString();
             // A bag without a customer is accepted as well as one with customer 1. What must not
             // happen is that the bag takes customer 501, who was just picked.
             const BagData *bag = sale().state().selectedBag();
             EXPECT_TRUE(bag && (!bag->selected_user || bag->selected_user->id == 1)) << "the sale's customer";
         }},
        {"the invoice note",
         [&] {
             ASSERT_NO_FATAL_FAILURE(writeInvoiceNote(QStringLiteral("damaged box")));
             EXPECT_TRUE(refundOpen());
         }},
        {"a new cart",
         [&] {
             QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("addBagButton")), Qt::LeftButton);
             EXPECT_TRUE(told(holds)) << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(sale().state().bags.size(), 1u);
         }},
        {"test terminal",
         [&] {
             EXPECT_EQ(testTheTerminal().toStdString(), localized("terminal_test_amount_ok").toStdString())
                 << "a refund charges no card: the test goes to the terminal";
             EXPECT_TRUE(refundOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the sync log's Clear",
         [&] {
             ASSERT_NO_FATAL_FAILURE(clearTheSyncLog());
             EXPECT_TRUE(refundOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the invoice discount at the checkout",
         [&] {
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             ASSERT_NO_FATAL_FAILURE(giveInvoiceDiscount(*form, QStringLiteral("10")));
             EXPECT_TRUE(processEventsUntil([&] { return form->amountDue() < 6.00; })) << "pays back less";
             ASSERT_NO_FATAL_FAILURE(backFromCheckout());
             // Taken off directly in the state, because `open` does not look at the invoice
             // discount and would pass the refund on as unchanged. The save at the end of the
             // table counts on the full 6.00.
             sale().setInvoiceDiscount(0, 0);
         }},
        {"delete of its sale in the invoices list",
         [&] {
             chooseRowAction(1, "delete_button");
             EXPECT_TRUE(told(localized("invoice_refund_open_not_deleted").arg(numberText())))
                 << "shown: " << toastText(*root).toStdString();
             main().changeIndex(0);
             EXPECT_EQ(count("invoices"), 1);
             EXPECT_TRUE(refundOpen());
         }},
        {"upload",
         [&] {
             ASSERT_NO_FATAL_FAILURE(upload());
             EXPECT_TRUE(refundOpen());
             EXPECT_EQ(firstQuantity(), 3) << "the refund of a sent sale stays";
             // The refund stays open, so `open` will not store the sale anew for the next row. The
             // mark of the upload is taken back by hand; a later row opens this sale for an edit,
             // and a sent sale is not changed.
             sql("UPDATE invoices SET isSynced = 0");
         }},
        {"sign-out and another user's sign-in",
         [&] {
             ASSERT_NO_FATAL_FAILURE(signOutAndIn());
             // The document is waited for, as it is opened again from what was stored and that can
             // happen after the main page reports its bootstrap done.
             EXPECT_TRUE(processEventsUntil(refundOpen, 30s)) << "opened again for whoever signs in";
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"a stop",
         [&] {
             restartRegister();
             EXPECT_TRUE(processEventsUntil(refundOpen, 30s));
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"edit of its sale in the invoices list",
         [&] {
             // Asked first: cancelled, the refund stays with its lines.
             ASSERT_NO_FATAL_FAILURE(chooseRowAction(1, "edit_invoice"));
             ChangeDialog *asked = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
             EXPECT_EQ(asked->question().toStdString(), replaceQuestion("invoice_edit_discard_open_bags"));
             QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
             // Time for anything the cancelled question might still set off. Without the pause the
             // checks below could pass before a wrongly opened edit reached the cart.
             processEventsFor(200ms);
             main().changeIndex(0);
             EXPECT_TRUE(refundOpen());
             EXPECT_EQ(firstQuantity(), 3);
             ASSERT_NO_FATAL_FAILURE(editFromInvoicesList());
             EXPECT_FALSE(refundOpen()) << "the edit takes the refund's place";
             EXPECT_EQ(count("refunds"), 0);
             // Ends the edit without the bin, so no document is left and the next `open` stores
             // the sale anew and opens the refund again.
             sale().cancelEditing();
         }},
        {"clear (the bin)",
         [&] {
             QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
             ChangeDialog *asked = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }));
             QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return !refundOpen(); }));
             EXPECT_EQ(count("refunds"), 0);
         }},
        {"save",
         [&] {
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             // The stored refund is waited for together with the end of the loading. The emptied
             // cart is a separate wait, so a failure tells whether the saving or the clearing went
             // wrong.
             ASSERT_TRUE(
                 processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s));
             EXPECT_TRUE(processEventsUntil([&] { return !refundOpen() && cartLines().empty(); }));
             // The whole sale comes back: 3 x 2.50 = 7.50, less the 1.50 discount, is 6.00.
             EXPECT_EQ(sql("SELECT total FROM refunds").front()["total"], 6.0);
             EXPECT_EQ(count("invoices"), 1) << "no sale of the coffees coming back";
         }},
    };
    walk(touchRows, open);

    // The other sale page takes effect with the restart. The touch walk ended with a saved refund,
    // so the keyboard page starts without a document and `open` stores a new sale.
    useSalePage(false);
    restartRegister();
    // Only the controls this page works differently are walked again. The scan would make 4 of 3
    // and the typed 5 is also too many; both are refused, so the same refund serves until "Clear
    // all" ends it.
    const std::vector<Row> keyboardRows{
        {"scan of a product the sale sold, past what it left",
         [&] {
             ASSERT_NO_FATAL_FAILURE(scan(productId));
             EXPECT_TRUE(told(moreThanSold())) << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"typed quantity past what the sale sold",
         [&] {
             ASSERT_NO_FATAL_FAILURE(typeFirstQuantity(QStringLiteral("5")));
             EXPECT_TRUE(told(moreThanSold())) << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"Clear all",
         [&] {
             QTest::mouseClick(keyboardPage()->clearAllButton(), Qt::LeftButton);
             ChangeDialog *asked = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }));
             QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return !refundOpen(); }));
         }},
    };
    walk(keyboardRows, open);
}

// The same fixture under another suite name. Compared with the refund, an edit is open to change:
// it takes other products, more pieces and another customer, and stops only where the sale was
// deleted or sent.
class StoredSaleEditControlsTest : public DocumentCartTest {};

// Every control a cashier reaches while an edit of stored sale 1111 (3 coffees with 1.50 off, 6.00 in cash) is open in
// the cart, on the touch page and then on the keyboard page, as the table "An edit of a stored sale" lists them.
TEST_F(StoredSaleEditControlsTest, everyControlOfAnEditDoesWhatItsTableSays) {
    useSalePage(true);
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    const auto editOpen = [&] { return sale().state().isEditing; };
    const auto open = [&] {
        // Only the line count and its quantity are compared. A changed price list, customer or
        // note therefore stays in the edit for the rows that follow, until a row changes the
        // quantity, adds a line or ends the edit.
        if (editOpen() && cartLines().size() == 1 && firstQuantity() == 3)
            return;
        // An edit that a row has altered is given up at the bin before the sale is stored anew.
        // The refund's walk has no such step.
        if (editOpen()) {
            ASSERT_TRUE(leaveWithTheBin());
        }
        ASSERT_NO_FATAL_FAILURE(storeAnew());
        ASSERT_NO_FATAL_FAILURE(editFromInvoicesList());
    };
    const QString holds = localized("invoice_edit_holds_its_cart").arg(numberText());
    const std::vector<Row> touchRows{
        {"tile of another product",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tapTile(otherProduct().id.value()));
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().size() == 2; })) << "the edit takes it";
         }},
        {"+ and -",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pressPlus());
             EXPECT_EQ(firstQuantity(), 4);
             lowerFirstLine();
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the line discount, the sale's own limited to 15 %",
         [&] {
             // The limit lies below what the sale already gave: 1.50 off 3 x 2.50 = 7.50 is 20 %,
             // above the 15 % allowed. An edit may keep the sale's own discount, so no error is
             // expected. The new limit counts only after the rights are loaded.
             rights->allowedDiscountPercent = 15;
             ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
             QTest::mouseClick(cart()->lines()[0]->discountButton(), Qt::LeftButton);
             timers.advance(100ms);
             DiscountDialog *dialog = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (dialog = root->findChild<DiscountDialog *>()) != nullptr; }));
             QTest::mouseClick(dialog->typeButton(0), Qt::LeftButton);
             dialog->field()->selectAll();
             QTest::keyClick(dialog->field(), Qt::Key_Backspace);
             QTest::keyClicks(dialog->field(), QStringLiteral("1.5"));
             EXPECT_EQ(dialog->error().toStdString(), "") << "20 % of the line, as the sale gave";
             // Cancelled and not applied, so the line keeps its discount. The limit is then taken
             // away and the rights loaded again, or it would bind the rows after this one.
             QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return root->findChild<DiscountDialog *>() == nullptr; }));
             rights->allowedDiscountPercent.reset();
             ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
         }},
        {"the price list",
         [&] {
             // Copied before the choice, since choosing may change the state the list is read
             // from. The id is compared, while the drop-down is driven by position.
             const PriceGroup chosen = main().state().priceGroups[main().state().priceGroups.size() - 1];
             ASSERT_NO_FATAL_FAILURE(choosePriceList(int(main().state().priceGroups.size()) - 1));
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId == chosen.id; }));
             EXPECT_TRUE(editOpen());
         }},
        {"the customer",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pickCustomer());
             const BagData *bag = sale().state().selectedBag();
             EXPECT_TRUE(bag && bag->selected_user && bag->selected_user->id == 501);
         }},
        {"the invoice note",
         [&] {
             ASSERT_NO_FATAL_FAILURE(writeInvoiceNote(QStringLiteral("damaged box")));
             EXPECT_TRUE(editOpen());
         }},
        {"a new cart",
         [&] {
             QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("addBagButton")), Qt::LeftButton);
             EXPECT_TRUE(told(holds)) << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(sale().state().bags.size(), 1u);
         }},
        {"test terminal",
         [&] {
             EXPECT_EQ(testTheTerminal().toStdString(), localized("terminal_test_amount_ok").toStdString());
             EXPECT_TRUE(editOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the sync log's Clear",
         [&] {
             ASSERT_NO_FATAL_FAILURE(clearTheSyncLog());
             EXPECT_TRUE(editOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the sync log's invoice-number repair, then save",
         [&] {
             EXPECT_EQ(repairInvoiceNumbers().toStdString(), localized("invoice_repair_open_in_cart").toStdString());
             // Read after the repair and before the save. The edit was opened with the earlier
             // number, so this shows whether the save keeps the repaired one or writes the cart's
             // older copy over it.
             const QString repaired = storedNumber();
             // One more coffee gives the edit something to save. The edit count then goes from 0
             // to 1, which is the sign the wait below looks for.
             ASSERT_NO_FATAL_FAILURE(pressPlus());
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return edits() == 1 && !editOpen(); }, 30s));
             EXPECT_EQ(storedNumber().toStdString(), repaired.toStdString())
                 << "the save gives the sale back the number the repair took from it";
         }},
        {"delete of the sale in the invoices list",
         [&] {
             chooseRowAction(1, "delete_button");
             EXPECT_TRUE(told(localized("invoice_edit_open_not_deleted").arg(numberText())))
                 << "shown: " << toastText(*root).toStdString();
             main().changeIndex(0);
             EXPECT_EQ(count("invoices"), 1);
         }},
        {"sign-out and another user's sign-in",
         [&] {
             ASSERT_NO_FATAL_FAILURE(signOutAndIn());
             EXPECT_TRUE(processEventsUntil([&] { return editOpen() && cartLines().size() == 1; }, 30s));
         }},
        {"a stop",
         [&] {
             restartRegister();
             EXPECT_TRUE(processEventsUntil([&] { return editOpen() && cartLines().size() == 1; }, 30s));
         }},
        {"refund of the sale in the invoices list",
         [&] {
             // Asked first: cancelled, the edit stays with its lines.
             ASSERT_NO_FATAL_FAILURE(chooseRowAction(1, "refund_invoice"));
             ChangeDialog *asked = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
             EXPECT_EQ(asked->question().toStdString(), replaceQuestion("refund_discard_open_bags"));
             QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
             processEventsFor(200ms);
             main().changeIndex(0);
             EXPECT_TRUE(editOpen());
             EXPECT_EQ(cartLines().size(), 1u);
             ASSERT_NO_FATAL_FAILURE(refundFromInvoicesList());
             EXPECT_FALSE(editOpen()) << "the refund takes the edit's place";
             EXPECT_EQ(edits(), 0);
             // Drops the refund that took the edit's place, so the next `open` finds no document
             // and starts from a newly stored sale.
             sale().cancelRefundDraft();
         }},
        {"upload, then save",
         [&] {
             // The sale is sent while its edit is still in the cart. The save has to notice this
             // from the store, refuse, and leave the edit open with its lines so the cashier
             // decides what to do.
             ASSERT_NO_FATAL_FAILURE(upload());
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             EXPECT_TRUE(told(localized("invoice_edit_sent_meanwhile").arg(numberText())))
                 << "shown: " << toastText(*root).toStdString();
             EXPECT_EQ(edits(), 0) << "a sent sale is not changed";
             ASSERT_NO_FATAL_FAILURE(backFromCheckout());
             EXPECT_TRUE(editOpen());
         }},
        {"clear (the bin)",
         [&] {
             // Starts from the edit of the sent sale that the row before left open, as its three
             // coffees are unchanged. The bin must be able to end such an edit too, and the last
             // row then gets a newly stored sale that can be saved.
             ASSERT_TRUE(leaveWithTheBin());
             EXPECT_EQ(edits(), 0) << "the sale as it was saved";
         }},
        {"save",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pressPlus());
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             // The count of edits rises to 1 while the number of invoices stays 1: the edit
             // changes the stored sale and does not add another.
             ASSERT_TRUE(processEventsUntil([&] { return edits() == 1 && !editOpen(); }, 30s));
             EXPECT_EQ(count("invoices"), 1);
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); }));
         }},
    };
    walk(touchRows, open);

    useSalePage(false);
    restartRegister();
    // Both the scan and the typed 5 are taken here, where the refund refuses them. Each leaves the
    // edit altered, so `open` rebuilds it before the next row.
    const std::vector<Row> keyboardRows{
        {"scan of another product",
         [&] {
             ASSERT_NO_FATAL_FAILURE(scan(otherProduct().id.value()));
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().size() == 2; }));
         }},
        {"typed quantity",
         [&] {
             ASSERT_NO_FATAL_FAILURE(typeFirstQuantity(QStringLiteral("5")));
             EXPECT_EQ(firstQuantity(), 5);
         }},
        {"Clear all", [&] { ASSERT_TRUE(leaveWithTheBin()); }},
    };
    walk(keyboardRows, open);
}

// The same fixture under a third suite name. A waiting call shares the isEditing mark with an edit
// but was never sold, so its discount is judged in full, it cannot be refunded and it is not
// uploaded before it is paid.
class WaitingCallControlsTest : public DocumentCartTest {};

// Every control a cashier reaches while waiting call 1111 (3 coffees for Sara, nothing paid) is being paid from the
// cart, on the touch page and then on the keyboard page (opened from the invoices list there), as the table "A loaded
// waiting call" lists them.
TEST_F(WaitingCallControlsTest, everyControlOfAWaitingCallBeingPaidDoesWhatItsTableSays) {
    useSalePage(true, true);
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    const auto callOpen = [&] { return sale().state().isEditing; };
    const auto open = [&] {
        if (callOpen() && cartLines().size() == 1 && firstQuantity() == 3)
            return;
        if (callOpen()) {
            ASSERT_TRUE(leaveWithTheBin());
        }
        ASSERT_NO_FATAL_FAILURE(storeAnew(true));
        // The page decides how the stored call is opened: from the cart on the touch page, by the
        // list's edit action on the keyboard page. The same `open` therefore serves both tables.
        if (touchPage()) {
            ASSERT_NO_FATAL_FAILURE(payWaitingCallFromTheCart());
        } else {
            ASSERT_NO_FATAL_FAILURE(editFromInvoicesList());
        }
    };
    const QString holds = localized("invoice_edit_holds_its_cart").arg(numberText());
    const std::vector<Row> touchRows{
        {"tile of another product",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tapTile(otherProduct().id.value()));
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().size() == 2; }));
         }},
        {"the line discount, limited to 15 %",
         [&] {
             // The same 1.50 as in the edit's walk with the opposite result: 1.50 of 7.50 is 20 %,
             // and with no earlier sale to allow it, the limit of 15 % holds.
             rights->allowedDiscountPercent = 15;
             ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
             QTest::mouseClick(cart()->lines()[0]->discountButton(), Qt::LeftButton);
             timers.advance(100ms);
             DiscountDialog *dialog = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (dialog = root->findChild<DiscountDialog *>()) != nullptr; }));
             QTest::mouseClick(dialog->typeButton(0), Qt::LeftButton);
             dialog->field()->selectAll();
             QTest::keyClick(dialog->field(), Qt::Key_Backspace);
             QTest::keyClicks(dialog->field(), QStringLiteral("1.5"));
             EXPECT_EQ(dialog->error().toStdString(),
                       localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(15)).toStdString())
                 << "a waiting call was never sold: held for all it gives";
             QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return root->findChild<DiscountDialog *>() == nullptr; }));
             rights->allowedDiscountPercent.reset();
             ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
         }},
        {"the customer",
         [&] {
             ASSERT_NO_FATAL_FAILURE(pickCustomer());
             const BagData *bag = sale().state().selectedBag();
             EXPECT_TRUE(bag && bag->selected_user && bag->selected_user->id == 501);
         }},
        {"the invoice note",
         [&] {
             ASSERT_NO_FATAL_FAILURE(writeInvoiceNote(QStringLiteral("damaged box")));
             EXPECT_TRUE(callOpen());
         }},
        {"a new cart",
         [&] {
             QTest::mouseClick(panel()->findChild<QAbstractButton *>(QStringLiteral("addBagButton")), Qt::LeftButton);
             EXPECT_TRUE(told(holds)) << "shown: " << toastText(*root).toStdString();
         }},
        {"the waiting calls and the checkout's call invoice",
         [&] {
             // The call in the cart already takes the place of a waiting one, so neither control
             // may be shown: one would open another call over it, the other would park it a second
             // time.
             EXPECT_FALSE(panel()->callInvoicesButton()->isVisible()) << "no second call opened over it";
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             EXPECT_FALSE(form->callButton()->isVisible()) << "never parked again";
             ASSERT_NO_FATAL_FAILURE(backFromCheckout());
         }},
        {"delete of the call in the invoices list",
         [&] {
             chooseRowAction(1, "delete_button");
             EXPECT_TRUE(told(localized("invoice_edit_open_not_deleted").arg(numberText())))
                 << "shown: " << toastText(*root).toStdString();
             main().changeIndex(0);
             EXPECT_EQ(count("invoices"), 1);
         }},
        {"sign-out and another user's sign-in",
         [&] {
             ASSERT_NO_FATAL_FAILURE(signOutAndIn());
             EXPECT_TRUE(processEventsUntil([&] { return callOpen() && cartLines().size() == 1; }, 30s));
         }},
        {"a stop",
         [&] {
             restartRegister();
             EXPECT_TRUE(processEventsUntil([&] { return callOpen() && cartLines().size() == 1; }, 30s));
         }},
        {"the price list",
         [&] {
             // Comes after the rows that sign out and restart, and leaves its prices on the call.
             // The refund and upload rows that follow go on with them, as `open` compares only the
             // quantity.
             const PriceGroup chosen = main().state().priceGroups[main().state().priceGroups.size() - 1];
             ASSERT_NO_FATAL_FAILURE(choosePriceList(int(main().state().priceGroups.size()) - 1));
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId == chosen.id; }));
             EXPECT_TRUE(callOpen());
         }},
        {"refund of the call in the invoices list",
         [&] {
             chooseRowAction(1, "refund_invoice");
             EXPECT_TRUE(told(localized("invoice_not_refundable")));
             main().changeIndex(0);
             EXPECT_TRUE(callOpen());
             EXPECT_EQ(count("refunds"), 0);
         }},
        {"upload",
         [&] {
             ASSERT_NO_FATAL_FAILURE(upload());
             EXPECT_TRUE(callOpen());
             // Still 0, so nothing has to be taken back after this row, unlike after the upload in
             // the refund's walk.
             EXPECT_EQ(sql("SELECT isSynced FROM invoices").front()["isSynced"], 0) << "a waiting call goes once paid";
         }},
        {"edit of the call in the invoices list",
         [&] {
             // The quantity is lowered to 2 to tell the two outcomes apart: after the cancel it
             // must still be 2, and after the confirm it must be 3 again, as stored.
             lowerFirstLine();
             // Asked first: cancelled, the call stays as the cashier left it; confirmed, it opens again as stored.
             ASSERT_NO_FATAL_FAILURE(chooseRowAction(1, "edit_invoice"));
             ChangeDialog *asked = nullptr;
             ASSERT_TRUE(processEventsUntil([&] { return (asked = question()) != nullptr; }, 30s));
             EXPECT_EQ(asked->question().toStdString(), replaceQuestion("call_payment_discard_open_bags"));
             QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
             processEventsFor(200ms);
             main().changeIndex(0);
             EXPECT_TRUE(callOpen());
             EXPECT_EQ(firstQuantity(), 2);
             ASSERT_NO_FATAL_FAILURE(chooseRowAction(1, "edit_invoice"));
             // The wait ends when the sale tab is in front, which the register selects by itself
             // once the call is opened again. Here the test does not change the tab, as it did
             // after the cancel.
             ASSERT_NO_FATAL_FAILURE(confirmedUntil([&] { return main().state().selectIndex == 0; }));
             EXPECT_TRUE(processEventsUntil([&] { return callOpen() && firstQuantity() == 3; }, 30s));
             EXPECT_EQ(sale().state().bags.size(), 1u) << "opened again in its place";
         }},
        {"test terminal",
         [&] {
             EXPECT_EQ(testTheTerminal().toStdString(), localized("terminal_test_amount_ok").toStdString());
             EXPECT_TRUE(callOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the sync log's Clear",
         [&] {
             ASSERT_NO_FATAL_FAILURE(clearTheSyncLog());
             EXPECT_TRUE(callOpen());
             EXPECT_EQ(firstQuantity(), 3);
         }},
        {"the sync log's invoice-number repair, then save",
         [&] {
             EXPECT_EQ(repairInvoiceNumbers().toStdString(), localized("invoice_repair_open_in_cart").toStdString());
             const QString repaired = storedNumber();
             // No extra coffee is needed as in the edit's walk, since paying is itself the change:
             // the stored status goes from 0 to 1.
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             // Both are asked for: the call stored as paid, and the cart released from it.
             ASSERT_TRUE(processEventsUntil(
                 [&] { return sql("SELECT status FROM invoices").front()["status"] == 1 && !callOpen(); }, 30s));
             EXPECT_EQ(storedNumber().toStdString(), repaired.toStdString())
                 << "the payment gives the call back the number the repair took from it";
         }},
        {"clear (the bin)",
         [&] {
             // Giving up the payment is not giving up the call: it leaves the cart and stays in
             // the store with status 0, to be taken up again.
             ASSERT_TRUE(leaveWithTheBin());
             EXPECT_EQ(sql("SELECT status FROM invoices").front()["status"], 0) << "still waiting";
         }},
        {"save, paid in cash",
         [&] {
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             payInCash(*form);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil(
                 [&] { return sql("SELECT status FROM invoices").front()["status"] == 1 && !callOpen(); }, 30s));
             EXPECT_EQ(count("invoices"), 1);
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); }));
         }},
    };
    walk(touchRows, open);

    // The second argument stays true, as this page also has to work with a waiting call; only the
    // sale page changes.
    useSalePage(false, true);
    restartRegister();
    // The quantity of 5 makes `open` give the call up and store a new one, so "Clear all" starts
    // from three coffees and then checks that the call is still waiting.
    const std::vector<Row> keyboardRows{
        {"scan of another product",
         [&] {
             ASSERT_NO_FATAL_FAILURE(scan(otherProduct().id.value()));
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().size() == 2; }));
         }},
        {"typed quantity",
         [&] {
             ASSERT_NO_FATAL_FAILURE(typeFirstQuantity(QStringLiteral("5")));
             EXPECT_EQ(firstQuantity(), 5);
         }},
        {"Clear all",
         [&] {
             ASSERT_TRUE(leaveWithTheBin());
             EXPECT_EQ(sql("SELECT status FROM invoices").front()["status"], 0);
         }},
    };
    walk(keyboardRows, open);
}

} // namespace

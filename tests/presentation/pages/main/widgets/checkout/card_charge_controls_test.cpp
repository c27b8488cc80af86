// A card charge whose answer may still come, seen from every control a cashier can reach on the register's real
// screens (both sale pages, the checkout, the invoices list, the settings, a stop), with the card terminal on a
// pseudo-terminal behind the real bridge.
#include "DB/coupon_database.h"
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/localization.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "presentation/pages/main/widgets/printers/printers_page.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The restaurant register with its touch or keyboard sale page, checkout, invoices tab, tables floor and settings,
// a counter printer, and the card terminal on COM3, whose bridge gives up after 3 s (70 s in a shop).
class CardChargeControlsTest : public TableRegisterTest, protected CardTerminalOnPty {
protected:
    // The short limit lets an unanswered charge end well within the 20 s saveUntil() waits. With a
    // limit above that, chargeWithNoAnswer() would fail before its alert could show.
    CardChargeControlsTest()
        : CardTerminalOnPty(std::chrono::seconds(3)) {}
    // openRegister() comes last, so the first page is built with the rights, the checkout link,
    // the printer, the payment methods, the card type and the terminal settings already in place.
    // The products are picked after it, since they are read from the open register's state.
    void SetUp() override {
        rights = Permission{};
        rights->canEditInvoice = 1;
        rights->canDeleteInvoice = 1;
        rights->canDiscountProduct = 1;
        rights->canDiscountInvoice = 1;
        rights->canEditProductPrice = 1;
        // The checkout's card charge goes through this function. wire() hands `link` to the sale's
        // notifier by address, so the same object serves each register a test starts.
        link.purchase = chargeOnTerminal;
        // A fatal failure inside the base only returns from the base. The wrapper stops this
        // SetUp() too, so that it does not go on with a register half built.
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        // The stored printers lose their default mark before the counter printer is added, so that
        // tickets go to `counter`, whose tickets() the floor's print row counts.
        sql("UPDATE printers SET isDefault = 0");
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        storePaymentMethods();
        // Card type 1 is the one cardCart() selects. continueToCheckout() waits until the
        // checkout's card type field has an entry, so with no stored type it would run into its
        // time limit.
        sql("INSERT OR REPLACE INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
        // OR IGNORE makes sure that row 1 exists without overwriting one the base may have stored.
        sql("INSERT OR IGNORE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 0)");
        // storedSettings() holds the same usb connection on COM3 for the register's own settings,
        // so a change to the port or the connection has to be made in both places.
        ASSERT_TRUE(runTask(SettingsDatabase::instance().updatePaymentTerminalSettings(
                                {.connection = QStringLiteral("usb"), .enabled = 1, .usbPort = QStringLiteral("COM3")}))
                        .value.value_or(false));
        storage.setSettingsList(storedSettings());
        openRegister();
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        // The tests build carts and stored sales from products[0] and products[1], so a catalogue
        // that shows fewer than two products stops the test here.
        ASSERT_GE(shown.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            products.push_back(shown[i]);
    }

    // Prices include 15 % tax, tickets print at once, the terminal takes cards on COM3, and the sale tab is the
    // touch page or, with `keyboard`, the keyboard page.
    Setting storedSettings() const override {
        // Computed anew at each call, so it follows `keyboard` at that moment. To change the sale
        // page, a test sets `keyboard`, stores this result and has the page built again; changing
        // the flag alone shows nothing.
        Setting setting = TableRegisterTest::storedSettings();
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.autoPrint = 1;
        setting.isTouchScreen = keyboard ? 0 : 1;
        setting.call_invoice = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        setting.paymentTerminalEnabled = 1;
        setting.paymentTerminalConnection = QStringLiteral("usb");
        setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        return setting;
    }
    // The repositories work on the fixture's `http` and the app's databases, so a control pressed
    // in a test runs through to stored rows, which the rows below read back with sql().
    void wireMore(ProviderContainer &owner) override {
        owner.overrideWithValue(authRepositoryProvider, auth);
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(refundsRepositoryProvider, refunds);
        owner.overrideWithValue(receiptsRepositoryProvider, receipts);
        owner.overrideWithValue(couponsRepositoryProvider, coupons);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    // form() casts the checkout to OrderCalculate. Another widget type here would make form()
    // null, and the helpers that pay and save would fail on it.
    void addSlots(PostPageSlots &pageSlots) override {
        pageSlots.checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
            return new OrderCalculate(owner);
        };
    }
    void addServices(MainPageServices &services) override {
        // Only the invoices and the tables tab get a page here. For the others the answer is null,
        // and the tests still find the sale and settings pages at their tabs.
        services.tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
            if (index == invoicesTab)
                return new OrdersTablesPage(screens);
            return index == MainPage::tablesTab ? new TablesFloorPage(screens) : nullptr;
        };
        services.showSyncLog = [](QWidget &page) { showSyncLogDialog(&page); };
    }
    // The base wires first, so this override of rightSideProvider comes after whatever the base
    // sets. The notifier gets the address of `link`, a member, which must therefore stay alive as
    // long as the notifier is used.
    void wire(ProviderContainer &owner) override {
        TableRegisterTest::wire(owner);
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<RightSideNotifier>(
                storage, RightSideNotifier::Repositories{&users, &payments, &orders, &coupons});
            notifier->setCheckoutLink(&link);
            return notifier;
        });
    }

    // The ids and the price come from the product's default variation. A product without one gives
    // a line with no variant, unit or price, since each of the three falls back to an empty value.
    static BagProductData lineOf(const Product &product, double quantity) {
        BagProductData line;
        line.product = product;
        line.productId = product.id;
        line.variantId = product.defaultVariation ? product.defaultVariation->id : std::nullopt;
        line.unitId = product.defaultVariation ? product.defaultVariation->unitId : std::nullopt;
        line.package = 1;
        line.quantity = quantity;
        line.price = product.defaultVariation ? product.defaultVariation->price : std::nullopt;
        line.discount = 0.0;
        return line;
    }
    // A cart of `quantity` of the product at `which`, paid by card.
    BagData cardCart(std::size_t which, double quantity, std::int64_t index) const {
        // Payment method 2 and card type 1 are chosen in advance, so chargeWithNoAnswer() can go
        // from the continue button straight to Save. Tests that need a certain product replace
        // bag_products and keep the rest.
        BagData bag = LocalStorage::emptyBag();
        bag.index = index;
        bag.bag_products = std::vector<BagProductData>{lineOf(products.at(which), quantity)};
        bag.selected_payment = PaymentMethod{2, QStringLiteral("Card"), std::nullopt, 1};
        VisaType mada;
        mada.id = 1;
        bag.selected_visa = mada;
        return bag;
    }

    // The sale tab holds one of two page types, so one of these two casts gives null. The helpers
    // below tell the layouts apart by that null and not by `keyboard`, which a test changes before
    // the page is built again. panel() and cart() are null on the keyboard page.
    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(MainPage::saleTab)); }
    PostPage *touchPage() { return qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab)); }
    RightSide *panel() { return touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr; }
    PageViewItem *cart() { return panel() ? panel()->currentPage() : nullptr; }
    // Null stands for a closed checkout, which leaveCheckout() and several rows wait for. The
    // check on page() covers the moments without a main page, such as the login screen after a
    // sign-out, while a wait keeps polling this.
    QWidget *checkoutScreen() {
        if (!page())
            return nullptr;
        if (KeyboardPosPage *keyboardSale = keyboardPage())
            return keyboardSale->checkoutScreen();
        return touchPage() ? touchPage()->checkoutScreen() : nullptr;
    }
    OrderInformation *form() {
        auto *screen = qobject_cast<OrderCalculate *>(checkoutScreen());
        return screen ? screen->form() : nullptr;
    }
    // Returns a copy, empty when no cart is selected. A change made to the cart later does not
    // reach a copy already taken, so conditions call this again on each poll.
    std::vector<BagProductData> cartLines() {
        const BagData *bag = sale().state().selectedBag();
        return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
    }
    // The sale tab's continue: the checkout of the cart shown, its card types read.
    OrderInformation *continueToCheckout() {
        // Going to the sale tab first lets rows call this from the floor, the invoices list or the
        // settings. The button is then looked up on whichever sale page is shown.
        main().changeIndex(MainPage::saleTab);
        LoginButton *action = keyboardPage() ? keyboardPage()->continueButton()
                              : cart()       ? cart()->footer()->actionButton()
                                             : nullptr;
        // EXPECT with an early return, because ASSERT cannot be used in a function that returns a
        // value. Callers wrap the call in ASSERT_NE to stop the test.
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        QTest::mouseClick(action, Qt::LeftButton);
        // The form alone is not enough: its card types are read separately, and payBy() picks
        // entry 0 of this field when none is chosen.
        EXPECT_TRUE(processEventsUntil([&] { return form() && form()->visaField()->count() > 0; }));
        processEventsFor(100ms);
        return form();
    }
    // Until the save pressed has ended: the form free again or the checkout closed.
    bool saveEnded() { return !sale().state().isOrderLoading && (!form() || !form()->isBusy()); }
    // The first of the alerts named `name` that shows; null meanwhile.
    QWidget *shownAlert(const char *name) const {
        // Goes through all top-level widgets, because an alert need not sit under the register's
        // root. findChildren() looks below each of them, not at the widget itself. Hidden matches
        // are skipped, so an alert already closed but not yet deleted does not count.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *alert : top->findChildren<QWidget *>(QString::fromLatin1(name)))
                if (alert->isVisible())
                    return alert;
        return nullptr;
    }
    // Gives the whole text of each label. A contains() on the result matches one complete label,
    // not a part of it, so an expected text needs its amount, reference and time formatted exactly
    // as the alert has them.
    static QStringList textsOf(QWidget *alert) {
        QStringList texts;
        for (const QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
    // A null `within` or a missing button fails with the button's name. The failed assertion
    // returns from this function only; a caller that must not go on wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    static void press(QWidget *within, const char *name) {
        auto *button = within ? within->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses the checkout's Save and waits for the alert `name` or the end of the save; the alert, or null.
    QWidget *saveUntil(const char *name) {
        // Null comes back both when the checkout is not open and when the save ended without the
        // alert. Only the first is reported as a failure by the check here, so callers that need
        // the alert assert the result.
        OrderInformation *shown = form();
        EXPECT_NE(shown, nullptr);
        if (!shown)
            return nullptr;
        QTest::mouseClick(shown->saveButton(), Qt::LeftButton);
        QWidget *alert = nullptr;
        // The assignment in the condition keeps the alert found on the last poll. The wait ends
        // with that alert, or with saveEnded() while `alert` is still null.
        EXPECT_TRUE(processEventsUntil([&] { return (alert = shownAlert(name)) || saveEnded(); }, 20s));
        return alert;
    }
    // Cart 1 is charged by card and the terminal reads the request and never answers: the cashier is told the
    // outcome is not known and goes back to the cart.
    void chargeWithNoAnswer() {
        // Charges whichever cart is shown, so a test that wants another one calls selectCart()
        // first. The terminal must be silent before Save is pressed; the bridge then gives up
        // after its 3 s and the alert appears.
        player.answer(PlayedTerminal::Answer::silent);
        ASSERT_NE(continueToCheckout(), nullptr);
        QWidget *unknown = saveUntil("paymentUnknownAlert");
        ASSERT_NE(unknown, nullptr);
        press(unknown, "okButton");
        ASSERT_TRUE(processEventsUntil([&] { return saveEnded(); }));
        // From here on the terminal would approve a new request. A refusal seen later therefore
        // comes from the register, not from a terminal that keeps silent.
        player.answer(PlayedTerminal::Answer::approve);
        leaveCheckout();
        // The state the tests build on: exactly one charge in the store, marked pending. The store
        // is opened anew on the preferences, so this reads what was kept and not a notifier's own
        // state.
        const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(kept[0].pending);
    }
    // Does nothing when no checkout is open, so a row may call it without knowing how the row
    // before it ended.
    void leaveCheckout() {
        if (auto *screen = qobject_cast<OrderCalculate *>(checkoutScreen())) {
            QTest::mouseClick(screen->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkoutScreen() == nullptr; }));
        }
    }
    // The language button builds the page again (the sale tab as the settings now say).
    void switchLanguage(const char *locale) {
        // The button is a toggle, so `locale` has to be the language not shown now. With the
        // current one, the click would leave it and the wait would fail.
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        ASSERT_TRUE(
            processEventsUntil([&] { return Localization::instance().locale() == QLatin1String(locale) && page(); }));
        // The page is a new one, so pointers to widgets of the old page must be looked up again.
        // Coming back to the sale tab makes keyboardPage() or touchPage() usable at once.
        main().changeIndex(MainPage::saleTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(MainPage::saleTab) != nullptr; }));
        processEventsFor(200ms);
    }
    // A sale stored earlier: one of the first product, in cash.
    void storeCashSale(const QString &number) {
        // Written straight to the database, past the checkout, so it needs no open cart and prints
        // nothing. The first product must have a default variation, because its ids are read
        // without a check.
        InvoiceDetails line;
        line.productId = products[0].id;
        line.variationId = products[0].defaultVariation->id;
        line.unitId = products[0].defaultVariation->unitId;
        line.unitSize = 1;
        line.price = 5;
        line.quantity = 1;
        line.costPrice = 1;
        Invoice invoice;
        invoice.invoiceId = number;
        invoice.dailyInvoiceId = 1;
        invoice.customerId = 1;
        invoice.paymentMethodId = 1;
        invoice.userId = 1;
        invoice.currencyId = 1;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 19:00:00");
        invoice.taxPercent = 15;
        invoice.taxId = 1;
        invoice.taxIncluded = 1;
        invoice.total = 5;
        // The tax is inside the price of 5: the net is 5 / 1.15, about 4.35, and the tax the
        // remaining 0.65. Together they give the total again.
        invoice.taxAmount = 5 - 5 / 1.15;
        invoice.PriceNoTax = 5 / 1.15;
        invoice.paidAmount = 5;
        invoice.cashAmount = 5;
        invoice.spanAmount = 0;
        invoice.remainAmount = 0;
        invoice.status = 1;
        // Stored as not yet uploaded, so the invoices list's upload has something to send; its row
        // waits for isSynced = 1 on the two sales left by then.
        invoice.isSynced = 0;
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    }
    // The row action `entry` on the first row of the invoices list.
    void chooseInvoiceAction(const char *entry, int row = 0) {
        // `row` counts from the top of the list, where the newest invoice stands. The default 0
        // takes that one; the refund in the quiet minutes passes 1 to reach the cash sale below a
        // waiting call invoice.
        main().changeIndex(invoicesTab);
        QWidget *list = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (list = page()->tabPage(invoicesTab)) != nullptr; }));
        DocumentTable *table = list->findChild<DocumentTable *>();
        ASSERT_NE(table, nullptr);
        // Waits for the wanted row itself, because the list is filled after its tab appears. For
        // row 1 at least two rows must be there.
        ASSERT_TRUE(processEventsUntil([&] { return table->rowCount() > row; }, 10s));
        // The table's viewport gets the click, so the position is the centre of the row's action
        // cell in the viewport's coordinates.
        QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, table->actionRect(row).center());
        QMenu *menu = nullptr;
        // Menus of earlier rows can still exist as hidden children with the same name, so only a
        // visible one is taken.
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        // trigger() runs the action without going through the menu, which therefore stays open and
        // has to be closed on the next line.
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
    }
    // Counts invoices of any status. A call invoice that waits with status 0 counts too, which is
    // why storing one raises the number from 2 to 3 in the quiet minutes.
    std::size_t storedSales() { return sql("SELECT _id FROM invoices").size(); }

    // --- the rows of a state's controls
    struct Row {
        // The two texts only go into the trace printed with a failure. Many rows use the same
        // control, so `where` tells them apart.
        const char *control;
        const char *where;
        std::function<void()> press; // the control, pressed as a cashier presses it
        std::function<bool()> done;  // what it must lead to
    };
    // Each row's control in turn, from what the rows before it left; `holds` is what every row must leave as it was.
    void walk(const std::vector<Row> &rows, const std::function<void()> &holds) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.control) + " | " + row.where);
            // Old toasts go before the press, so says() can only match one that this row raised.
            // The same refusal often appears in several rows running, and the text alone would not
            // show which of them caused it.
            dismissToasts();
            row.press();
            // EXPECT lets the walk go on after a failed row, with the toast's text as a hint.
            // Because each row starts from what the last one left, the first failure is the one to
            // look at.
            EXPECT_TRUE(processEventsUntil(row.done, 15s)) << "the toast says: " << toastText(*root).toStdString();
            // A short wait before `holds`, so that a request which should not have been sent has
            // time to reach the terminal and be counted.
            processEventsFor(50ms);
            holds();
        }
    }
    bool says(const QString &text) { return toastText(*root) == text; }
    // The cashier's cancel on every toast shown, so that the next one is seen anew.
    void dismissToasts() {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        // Ends as soon as no toast text is left, or after 2 s at most.
        processEventsUntil([&] { return toastText(*root).isEmpty(); }, 2s);
    }
    // Only the touch page has these line widgets, so this is null on the keyboard page.
    // cartQuantity() reads the cart's data instead and works on both pages.
    CartOrderItem *cartLine(std::int64_t productId) {
        if (cart())
            for (CartOrderItem *line : cart()->lines())
                if (line->line().productId == productId)
                    return line;
        return nullptr;
    }
    double cartQuantity(std::int64_t productId) {
        // Sums all lines of the product, so two charged breads and one added later give 3, whether
        // the cart keeps them on one line or two.
        double quantity = 0;
        for (const BagProductData &line : cartLines())
            if (line.productId == productId)
                quantity += line.quantity.value_or(0);
        return quantity;
    }
    void swipeToDelete(CartOrderItem *line) {
        ASSERT_NE(line, nullptr);
        const bool rtl = line->layoutDirection() == Qt::RightToLeft;
        const QPointF from(rtl ? 20 : line->width() - 20, line->height() / 2.0);
        const QPointF to(from.x() + (rtl ? 120 : -120), from.y());
        const auto send = [line](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, line->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(line, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The move carries the pressed left button, which makes it a drag. The release names no
        // button as still down.
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        // The delete action becomes visible only after the swipe, so the click waits for both
        // signs.
        ASSERT_TRUE(processEventsUntil([&] { return line->deleteRevealed() && line->deleteAction()->isVisible(); }));
        QTest::mouseClick(line->deleteAction(), Qt::LeftButton);
    }
    // The dialog whose content is named `name`, open over the register; null when none is.
    QWidget *openDialog(const char *name) {
        // Compares the name of the dialog's content, not of the dialog, and looks at AppDialogs
        // below `root` only. shownAlert() is the wider search, for any visible widget of a name in
        // any window.
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content() && dialog->content()->objectName() == QLatin1String(name))
                return dialog->content();
        return nullptr;
    }
    QWidget *dialogNamed(const char *name) {
        // Null after the wait has run out, with a failure recorded. Rows still check the result
        // before they cast it, since the static_cast that follows tests nothing.
        QWidget *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (found = openDialog(name)) != nullptr; })) << name;
        return found;
    }
    static void retype(QLineEdit *field, const QString &text) {
        // Real key presses, because setText() does not emit QLineEdit's textEdited signal and
        // would pass by code that listens for typing. Select and Backspace clear the old text, so
        // the new one is not appended.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The cart panel's price list `id`, chosen in its selectors, which close again.
    void choosePriceList(std::int64_t id) {
        // The main screen reads its price lists a moment after it opens.
        timers.advance(MainPage::delayedLoadsAfter);
        ASSERT_TRUE(processEventsUntil([&] { return !main().state().priceGroups.empty(); }));
        // The toggle would close selectors that are already open, so it is pressed only when they
        // are hidden.
        if (!panel()->selectorsPanel()->isVisible())
            QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
        // Layout work is posted as events. Handling it now gives the fields their places before
        // they are clicked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QString label;
        for (const PriceGroup &group : main().state().priceGroups)
            if (group.id == id)
                label = priceGroupLabel(group);
        // findText() gives -1 when no entry has this label, and the assertion then prints the
        // label it looked for.
        const int entry = panel()->priceGroupField()->findText(label);
        ASSERT_GE(entry, 0) << label.toStdString();
        ASSERT_TRUE(chooseItem(*panel()->priceGroupField(), entry));
        QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
    }
    void chooseCustomer(const QString &name) {
        if (!panel()->selectorsPanel()->isVisible())
            QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        CustomDropdown &dropdown = *panel()->customerField();
        QTest::mouseClick(dropdown.field(), Qt::LeftButton);
        ASSERT_NE(dropdown.panel(), nullptr);
        QAbstractButton *customer = nullptr;
        // The customer rows are polled, because the dropdown can open before its list is filled.
        // The text must equal `name` completely.
        ASSERT_TRUE(processEventsUntil([&] {
            for (QAbstractButton *candidate : dropdown.rows())
                if (candidate->text() == name)
                    customer = candidate;
            return customer != nullptr;
        }));
        QTest::mouseClick(customer, Qt::LeftButton);
        processEventsFor(50ms);
        // Checked again, because a second press on the toggle would reopen selectors that the
        // choice has already closed.
        if (panel()->selectorsPanel()->isVisible())
            QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
    }
    // `position` starts at 0, while the messages count carts from 1: selectCart(1) shows the cart
    // that a refusal calls 2.
    void selectCart(int position) {
        main().changeIndex(MainPage::saleTab);
        ASSERT_NE(panel(), nullptr);
        QTest::mouseClick(panel()->bagTab(position), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == position && cart(); }));
        processEventsFor(100ms);
    }
    // The checkout's payment way, as its button chooses it, with the amounts typed when given.
    void payBy(const char *way, std::optional<QString> cash = {}, std::optional<QString> card = {}) {
        // `way` is the object name of the payment button: payment_1 for cash, payment_2 for card.
        // The amounts are typed after the button is pressed and are left as they are when not
        // given. Giving both makes a split, even under payment_1.
        OrderInformation *shown = form();
        ASSERT_NE(shown, nullptr);
        QTest::mouseClick(shown->findChild<QAbstractButton *>(QString::fromLatin1(way)), Qt::LeftButton);
        processEventsFor(50ms);
        if (cash)
            retype(shown->cashField(), *cash);
        if (card)
            retype(shown->cardField(), *card);
        // A type is chosen only when the field shows and nothing is selected, so the type preset
        // by cardCart() stays.
        if (shown->visaField()->isVisible() && shown->visaField()->currentIndex() < 0) {
            ASSERT_TRUE(chooseItem(*shown->visaField(), 0));
        }
    }
    // The settings' "Test terminal" on the serial port the register charges on.
    void testTheTerminal() {
        main().changeIndex(settingsTab);
        PrintersPage *settings = nullptr;
        // The wait is for the notifier's `loaded` and not just for the page, since the check on
        // the connection and the test itself need the stored settings.
        ASSERT_TRUE(processEventsUntil([&] {
            settings = qobject_cast<PrintersPage *>(page()->tabPage(settingsTab));
            return settings && settings->terminalCard() && settings->terminalCard()->notifier().state().loaded;
        }));
        PaymentTerminalSettingsCard &card = *settings->terminalCard();
        ASSERT_EQ(card.notifier().state().connection, QStringLiteral("usb"));
        // Only presses the button. The outcome comes later, so a row polls terminalTestSays() as
        // its end.
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
    }
    // True only for a test that was held back: it is no longer running, its message key is
    // terminal_test_held and the toast has the expected text. A test that ran, whatever its
    // result, has another key and does not pass.
    bool terminalTestSays(const QString &shown) {
        auto *settings = qobject_cast<PrintersPage *>(page()->tabPage(settingsTab));
        if (!settings)
            return false;
        const PaymentTerminalSettingsState &state = settings->terminalCard()->notifier().state();
        return !state.testing && state.testMessageKey == QStringLiteral("terminal_test_held") && says(shown);
    }
    // The floor's tap on the free table `tableId`, which opens its order in the cart.
    void openTableFromTheFloor(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        TablesFloorPage *floor = nullptr;
        ASSERT_TRUE(processEventsUntil(
            [&] { return (floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab))); }));
        // The floor is refreshed before the tap, so the card shows the table's present state.
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        // The tap waits until the card is visible and no flow started by an earlier tap is still
        // running.
        ASSERT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(tableId);
            return card && card->isVisible() && floor->runningFlows() == 0;
        }));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
    }
    // Counts every request the terminal has read since the test began. `player` belongs to the
    // fixture, so the count goes on over restartRegister(): 1 is the first charge, and a second
    // request shows as 2 even after a stop.
    std::size_t asked() const { return player.requests().size(); }
    // The waiter's order on the table: `quantity` of the product at its catalogue price.
    TableSession waiterOrder(std::int64_t tableId, std::int64_t productId, double quantity) {
        // Goes through `waiter` and not through this register, which therefore learns of the order
        // only when the floor is refreshed, as sheetAction() does. The items are added on the
        // version that opening the table returned.
        const TableSession opened = sessionOf(waiter.openTable(newUuid(), tableId));
        const Product product = catalogueProduct(productId);
        TableSessionItem item;
        item.client_item_uuid = newUuid();
        item.product_id = productId;
        item.variation_id = product.defaultVariation->id;
        item.unit_id = product.defaultVariation->unitId;
        item.product_name = product.name;
        item.quantity = quantity;
        item.unit_price = product.defaultVariation->price.value_or(5);
        return sessionOf(waiter.addItems(opened.version, {item}, opened.id));
    }
    // The floor's card of the occupied table, its sheet's `tile`.
    void sheetAction(std::int64_t tableId, const char *tile) {
        main().changeIndex(MainPage::tablesTab);
        TablesFloorPage *floor = nullptr;
        ASSERT_TRUE(processEventsUntil(
            [&] { return (floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab))); }));
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        // Waits for an occupied card, because a tap on a free table opens an order in the cart and
        // no sheet would ever show.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TableCard *card = floor->cardOf(tableId);
                return card && card->isVisible() && card->isOccupied() && floor->runningFlows() == 0;
            },
            10s));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        QWidget *sheet = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (sheet = shownAlert("TableActionsSheet")) != nullptr; }));
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QString::fromLatin1(tile)), Qt::LeftButton);
    }
    // The dialog part `name` shown over the register, once it shows.
    QWidget *shownPart(const char *name) {
        QWidget *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (found = shownAlert(name)) != nullptr; })) << name;
        return found;
    }
    // Asks the server's session, not the floor's card. An order without a table gives 0, so the
    // move's row demands a value that is neither 0 nor the old table.
    std::int64_t serverTableOf(std::int64_t sessionId) const {
        return serverSession(sessionId).value("table_id", std::int64_t{0});
    }
    // The checkout banner's way out of the refund or edit it saves, and yes to its question.
    void leaveDocument() {
        ASSERT_NE(form(), nullptr);
        QTest::mouseClick(form()->findChild<QPushButton *>(QStringLiteral("checkoutBannerAction")), Qt::LeftButton);
        // The way out may ask first or close the checkout at once, so the wait ends on either, and
        // yes is pressed only if there is a question. The row's own end then checks that the
        // document was left.
        processEventsUntil([&] { return question() != nullptr || checkoutScreen() == nullptr; }, 5s);
        if (ChangeDialog *asked = question())
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
    }
    // The charge kept as asked that a cart names, none once it is settled.
    std::optional<CardApproval> pendingOfACart() {
        // Needs both sides: a pending charge in the store and a cart whose card_charge_ref names
        // it. A control that dropped the cart, or only its reference, would give nothing here even
        // with the charge still stored.
        const std::vector<BagData> bags = storage.getBags();
        for (const CardApproval &kept : CardApprovalStore(storage.preferences()).all())
            for (const BagData &bag : bags)
                if (kept.pending && bag.card_charge_ref == kept.reference)
                    return kept;
        return std::nullopt;
    }

    static constexpr int invoicesTab = 1;
    static constexpr int settingsTab = MainPage::lastTab;
    // Read by storedSettings() only. Set it before storing the settings, then rebuild the page
    // with switchLanguage() or restartRegister().
    bool keyboard = false;
    // `terminal` comes from a base class, and bases are built before members, so it exists when
    // `player` takes it.
    PlayedTerminal player{terminal};
    PrinterListener counter{{.name = "counter"}};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    // Members are built in the order they are declared. This service needs the repository above
    // it, and the three document repositories below need this service through uploadParts(), so
    // the order has to stay.
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Called while the members below are being built, so it may use only members declared above
    // it. `fiscalYears` is one of them.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    AuthRepositoryImpl auth{http, [] { return QStringLiteral("dev-1"); }};
    CheckoutLink link;
    // Copies of the first two products shown, taken once in SetUp(), so they stay usable after the
    // register is restarted.
    std::vector<Product> products;
};

// Cart 1's card charge got no answer; the cashier went on in cart 2, and the shop's sale tab became the keyboard page,
// which has no cart strip. The page names the cart holding the charge and its button opens it; a card Save of cart 2
// is refused with the way to that cart; a refund or an edit opened from the invoices list is refused naming the cart
// and why it waits. Cart 1 is then settled by its own Save.
TEST_F(CardChargeControlsTest, aChargeWithNoKnownOutcomeInACartTheKeyboardPageDoesNotShowIsReachedFromItsRefusals) {
    // One stored sale at the start. Cart 1's own sale at the end makes two, the number the last
    // wait looks for.
    storeCashSale(QStringLiteral("1111"));
    // The carts are stored as part of the restart, so that the register comes up with them. Cart 1
    // has two of the first product, cart 2 one of the second.
    restartRegister([&] { storage.setBags({cardCart(0, 2, 0), cardCart(1, 1, 1)}); });
    ASSERT_NO_FATAL_FAILURE(chargeWithNoAnswer());
    const CardApproval held = CardApprovalStore(storage.preferences()).all().front();
    ASSERT_NE(panel(), nullptr);
    QTest::mouseClick(panel()->bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
    // The order matters: flag, stored settings, then the language switch that builds the page
    // again. Without the last step the touch page would stay.
    keyboard = true;
    storage.setSettingsList(storedSettings());
    ASSERT_NO_FATAL_FAILURE(switchLanguage("ar"));
    ASSERT_NE(keyboardPage(), nullptr);
    saveScreenshot(*root, QStringLiteral("keyboard_other_cart_charge_ar"));
    ASSERT_NO_FATAL_FAILURE(switchLanguage("en"));
    ASSERT_NE(keyboardPage(), nullptr);
    ASSERT_EQ(sale().state().selectedBagIndex, 1) << "cart 2 shown";
    // Taken from the kept charge, because the banner and the refusals name the amount that was
    // charged.
    const QString amount = AppHelpers::formatCurrency(held.amount);

    // The page says which cart holds the charge.
    auto *banner = keyboardPage()->findChild<QLabel *>(QStringLiteral("otherCartChargeBanner"));
    EXPECT_TRUE(banner && banner->isVisible() &&
                banner->text() == localized("card_charge_other_cart_pending").arg(QStringLiteral("1"), amount))
        << (banner ? banner->text().toStdString() : "no banner");
    saveScreenshot(*root, QStringLiteral("keyboard_other_cart_charge_en"));

    // Its "open cart 1" shows cart 1 on the page; the cashier goes back to cart 2 by the touch page's strip.
    QAbstractButton *open = keyboardPage()->openOtherCartButton();
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(open->text(), localized("open_cart_n").arg(QStringLiteral("1")));
    QTest::mouseClick(open, Qt::LeftButton);
    // Two things must agree, the selected cart and the lines in the page's table. Quantity 2 of
    // the first product tells cart 1 from cart 2.
    EXPECT_TRUE(processEventsUntil([&] {
        const std::vector<BagProductData> &shown = keyboardPage()->table()->cartModel()->lines();
        return sale().state().selectedBagIndex == 0 && shown.size() == 1 && shown.front().productId == products[0].id &&
               shown.front().quantity == 2;
    })) << "cart 1 is not shown";
    // The page was not built again, so this is the same label as before. It hides because the cart
    // shown is now the one with the charge.
    EXPECT_FALSE(banner->isVisible()) << "no other cart to name";
    keyboard = false;
    storage.setSettingsList(storedSettings());
    ASSERT_NO_FATAL_FAILURE(switchLanguage("ar"));
    ASSERT_NE(panel(), nullptr);
    QTest::mouseClick(panel()->bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
    keyboard = true;
    storage.setSettingsList(storedSettings());
    ASSERT_NO_FATAL_FAILURE(switchLanguage("en"));
    ASSERT_NE(keyboardPage(), nullptr);

    // The invoices list's refund and edit are refused, naming the cart and why they wait.
    const QString waits = localized("card_charge_pending_holds_cart").arg(QStringLiteral("1"), amount);
    for (const char *entry : {"refund_invoice", "edit_invoice"}) {
        SCOPED_TRACE(entry);
        ASSERT_NO_FATAL_FAILURE(chooseInvoiceAction(entry));
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == waits; }, 5s))
            << toastText(*root).toStdString();
        // The toast alone would not prove a refusal: the register must also have stayed out of
        // refund and edit mode.
        EXPECT_FALSE(sale().state().refundSourceInvoice || sale().state().isEditing);
    }

    // Cart 2 by card: refused (the cashier takes note in Arabic first), and the refusal opens cart 1.
    ASSERT_NO_FATAL_FAILURE(switchLanguage("ar"));
    ASSERT_NE(continueToCheckout(), nullptr);
    QWidget *refusal = saveUntil("cardChargePendingAlert");
    ASSERT_NE(refusal, nullptr);
    saveScreenshot(*root, QStringLiteral("keyboard_charge_pending_elsewhere_ar"));
    press(refusal, "okButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded(); }));
    leaveCheckout();
    ASSERT_NO_FATAL_FAILURE(switchLanguage("en"));
    ASSERT_NE(continueToCheckout(), nullptr);
    refusal = saveUntil("cardChargePendingAlert");
    ASSERT_NE(refusal, nullptr);
    // Two card Saves of cart 2 have been refused by now, and the terminal has still read only the
    // first charge of cart 1.
    EXPECT_TRUE(player.requests().size() == 1u) << "no second request";
    saveScreenshot(*root, QStringLiteral("keyboard_charge_pending_elsewhere_en"));
    ASSERT_NO_FATAL_FAILURE(press(refusal, "openPendingCartButton"));
    // The button has to close the checkout as well as change the cart; the next
    // continueToCheckout() then opens cart 1's own.
    ASSERT_TRUE(processEventsUntil([&] { return checkoutScreen() == nullptr && saveEnded(); }));
    EXPECT_EQ(sale().state().selectedBagIndex, 0) << "cart 1 shown";
    ASSERT_NE(keyboardPage(), nullptr);
    EXPECT_FALSE(keyboardPage()->otherCartBanner()->isVisible()) << "no cart to name now";

    // Its own Save settles it: the slip says it was approved.
    ASSERT_NE(continueToCheckout(), nullptr);
    // The cart that holds the charge is asked how it ended, while cart 2 was refused. Yes means
    // the slip shows an approval, so the sale is saved with that charge and no new request.
    QWidget *question = saveUntil("cardChargeInterruptedAlert");
    ASSERT_NE(question, nullptr);
    press(question, "yesButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded() && storedSales() == 2; }, 20s));
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
    EXPECT_EQ(player.requests().size(), 1u) << "charged once";
}

// Adds nothing to the fixture. It gives the test a suite name of its own, by which it can be
// picked out with a filter.
class PendingChargeControlsTest : public CardChargeControlsTest {};

// Cart 2's charge of two breads got no answer (the terminal read the request and kept silent); cart 1 is another
// sale. Every control a cashier reaches then, on the touch page, the checkout, the floor, the invoices list, the
// settings, after a sign-out and a stop, and on the keyboard page: what it does, the charge staying as asked and the
// terminal hearing nothing, until cart 1's own Save settles it.
TEST_F(PendingChargeControlsTest, everyControlAnswersAChargeWithNoKnownOutcome) {
    // The rows count from these two sales: the cash sale of cart 1 makes 3, the delete brings it
    // back to 2, and the charged cart's own Save at the end makes 3 again. Another stored sale
    // here would shift each of these numbers.
    storeCashSale(QStringLiteral("1111"));
    storeCashSale(QStringLiteral("1112"));
    Customer omar;
    omar.id = 2;
    omar.name = QStringLiteral("Omar Ali");
    omar.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(omar)).ok());
    const Product bread = catalogueProduct(8);
    const Product juice = catalogueProduct(6);
    restartRegister([&] {
        BagData first = cardCart(0, 1, 0);
        first.bag_products = std::vector<BagProductData>{lineOf(juice, 1)};
        BagData second = cardCart(0, 2, 1);
        second.bag_products = std::vector<BagProductData>{lineOf(bread, 2)};
        storage.setBags({first, second});
    });
    // The customer was written straight to the database, so the list is read again before
    // chooseCustomer() looks for the name.
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    // chargeWithNoAnswer() charges the cart on the screen, so the bread cart at position 1 is
    // brought up first.
    ASSERT_NO_FATAL_FAILURE(selectCart(1));
    ASSERT_NO_FATAL_FAILURE(chargeWithNoAnswer());
    ASSERT_TRUE(processEventsUntil([&] { return cartLine(8) != nullptr; }));
    // The helper above has made sure of one pending charge, so there is a value to read.
    // `held.reference` is what holds() later compares with, as a new charge could have the same
    // amount.
    const CardApproval held = *pendingOfACart();
    // As the register shows money when it says it (the settings pull may bring the shop's currency meanwhile).
    const auto amount = [&] { return AppHelpers::formatCurrency(held.amount); };
    // Two wordings: this one is used where the charged cart itself is on the screen, the one below
    // where the refusal has to name the cart.
    const auto ownCart = [&] { return localized("card_charge_pending_holds_its_cart").arg(amount()); };
    // The cart is number 1 here although it began as 2. This text is first expected after the cash
    // sale has closed the other cart, which moves the bread cart to the first place.
    const auto namedCart = [&] {
        return localized("card_charge_pending_holds_cart").arg(QStringLiteral("1"), amount());
    };
    // Remembered before the price list changes, to prove that the charged line keeps its price.
    const double breadPrice = cartLine(8)->line().price.value_or(0);
    std::int64_t waiterOrderId = 0;
    std::size_t ticketsBefore = 0;
    QWidget *alert = nullptr;
    // Stores what it finds in `alert`, so a wait can use it as a condition and the lines after it
    // can read that same alert.
    const auto alertShown = [&](const char *name) { return (alert = shownAlert(name)) != nullptr; };
    // Nothing reaches the terminal, and its cart still names the charge as asked.
    const auto holds = [&] {
        // Checked after each row, also after those that succeed: no control may send a second
        // request or separate the cart from its charge, whatever else it does.
        EXPECT_EQ(asked(), 1u) << "a request reached the terminal";
        const std::optional<CardApproval> still = pendingOfACart();
        EXPECT_TRUE(still && still->reference == held.reference) << "no cart names the charge as asked";
    };

    // The rows depend on their order. Their lambdas capture by reference and run only in walk(),
    // so they look up lines, forms and dialogs as the rows before them left them. The cash sale
    // renumbers the carts, and the delete needs the sale it stored.
    const std::vector<Row> touch = {
        {"\"−\" of a charged line", "touch page, its cart",
         [&] { QTest::mouseClick(cartLine(8)->decreaseButton(), Qt::LeftButton); },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"a swipe's delete of a charged line", "touch page, its cart", [&] { swipeToDelete(cartLine(8)); },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"the price of a charged line", "touch page, its cart",
         [&] { QTest::mouseClick(cartLine(8)->priceLabel(), Qt::LeftButton); },
         [&] { return says(ownCart()) && !openDialog("OpenPriceDialog"); }},
        {"the discount of a charged line", "touch page, its cart",
         [&] { QTest::mouseClick(cartLine(8)->discountButton(), Qt::LeftButton); },
         [&] { return says(ownCart()) && !openDialog("DiscountDialog"); }},
        {"the bin", "touch page, its cart", [&] { QTest::mouseClick(cart()->clearButton(), Qt::LeftButton); },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"the close of its tab", "touch page, its cart",
         [&] { QTest::mouseClick(panel()->bagTabClose(1), Qt::LeftButton); },
         [&] { return says(ownCart()) && storage.getBags().size() == 2; }},
        {"a tile", "touch page, its cart", [&] { tapTile(6); }, [&] { return cartQuantity(6) == 1; }},
        {"\"+\" and \"−\" above the charged lines", "touch page, its cart",
         [&] {
             // The third bread lies above the two charged ones, so "+" goes from 2 to 3 and "−"
             // back to 2 without a toast. The same "−" at 2 was refused in the first row.
             QTest::mouseClick(cartLine(8)->increaseButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(8) == 3; }));
             QTest::mouseClick(cartLine(8)->decreaseButton(), Qt::LeftButton);
         },
         [&] { return cartQuantity(8) == 2 && toastText(*root).isEmpty(); }},
        {"a line's note", "touch page, its cart",
         [&] {
             QTest::mouseClick(cartLine(8)->noteButton(), Qt::LeftButton);
             auto *dialog = static_cast<ProductNoteDialog *>(dialogNamed("ProductNoteDialog"));
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->noteField()->field(), QStringLiteral("warm"));
             QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
         },
         [&] { return cartLine(8) && cartLine(8)->line().note == QStringLiteral("warm"); }},
        {"the invoice note", "touch page, its cart",
         [&] {
             QTest::mouseClick(cart()->noteButton(), Qt::LeftButton);
             // The content named NoteDialog is cast to the same class as a line's note dialog, so
             // both rows use the same field and button.
             auto *dialog = static_cast<ProductNoteDialog *>(dialogNamed("NoteDialog"));
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->noteField()->field(), QStringLiteral("no onions"));
             QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
         },
         [&] { return sale().state().comment == QStringLiteral("no onions"); }},
        {"the price list", "touch page, its cart", [&] { choosePriceList(2); },
         [&] {
             // The list prices the juice added after the charge; the bread has no price of the list.
             return sale().state().selectedPriceGroupId == 2 && cartLine(6) &&
                    cartLine(6)->line().price != juice.defaultVariation->price &&
                    cartLine(8)->line().price == breadPrice;
         }},
        {"the customer", "touch page, its cart", [&] { chooseCustomer(QStringLiteral("Omar Ali")); },
         [&] { return sale().state().selectedUser && sale().state().selectedUser->id == 2; }},
        {"a new cart, and its close", "touch page",
         [&] {
             // The new cart's tab is at position 2. Its close asks first and, once confirmed,
             // leaves the two carts of the start.
             QTest::mouseClick(panel()->addBagButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return panel()->bagTabCount() == 3; }));
             QTest::mouseClick(panel()->bagTabClose(2), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; }));
             QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
         },
         [&] { return panel()->bagTabCount() == 2 && storage.getBags().size() == 2; }},
        {"the switch to cart 1 and back", "touch page",
         [&] {
             selectCart(0);
             selectCart(1);
         },
         [&] { return sale().state().selectedBagIndex == 1 && cartQuantity(8) == 2; }},
        // Refused before the caller's name is asked: a name typed for nothing.
        {"a call invoice", "checkout, its cart",
         [&] {
             // This leaves the checkout open, and the discount row below works on that form
             // without opening it again.
             ASSERT_NE(continueToCheckout(), nullptr);
             QTest::mouseClick(form()->callButton(), Qt::LeftButton);
         },
         [&] {
             return says(ownCart()) && saveEnded() && storedSales() == 2 && openDialog("callerNameDialog") == nullptr;
         }},
        {"an invoice discount", "checkout, its cart",
         [&] {
             QTest::mouseClick(form()->findChild<QPushButton *>(QStringLiteral("discountChip")), Qt::LeftButton);
             auto *dialog = static_cast<DiscountDialog *>(dialogNamed("DiscountDialog"));
             ASSERT_NE(dialog, nullptr);
             // The discount is accepted although the cart holds a charge. It changes what is due
             // but takes no charged line away.
             retype(dialog->field(), QStringLiteral("1"));
             QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
         },
         [&] { return sale().state().invoiceDiscount == 1.0 && !openDialog("DiscountDialog"); }},
        {"Save by card", "checkout, another cart",
         [&] {
             // The checkout still shows the charged cart and has to close before the other cart is
             // chosen.
             leaveCheckout();
             selectCart(0);
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_2");
             alert = saveUntil("cardChargePendingAlert");
             ASSERT_NE(alert, nullptr);
             // At this point the charge still sits in the second cart, so the refusal says 2;
             // after the cash sale the same cart is called 1.
             EXPECT_TRUE(textsOf(alert).contains(
                 localized("card_charge_pending_elsewhere")
                     .arg(amount(), AppHelpers::isolateLeftToRight(held.reference), QStringLiteral("2"))));
             press(alert, "okButton");
         },
         [&] { return !shownAlert("cardChargePendingAlert") && saveEnded() && storedSales() == 2; }},
        {"Save by card, its refusal's \"open cart 2\"", "checkout, another cart",
         [&] {
             // The checkout is still open from the row above with the card chosen, so Save can be
             // pressed again at once.
             alert = saveUntil("cardChargePendingAlert");
             ASSERT_NE(alert, nullptr);
             press(alert, "openPendingCartButton");
         },
         [&] { return checkoutScreen() == nullptr && sale().state().selectedBagIndex == 1 && saveEnded(); }},
        {"Save in cash", "checkout, another cart",
         [&] {
             // The row before ended in cart 2, so cart 1 is chosen again. Its sale in cash raises
             // the stored sales to 3 and removes the cart, leaving the bread cart as the only one
             // and on the screen.
             selectCart(0);
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_1");
             QTest::mouseClick(form()->saveButton(), Qt::LeftButton);
         },
         [&] { return storedSales() == 3 && saveEnded() && storage.getBags().size() == 1 && cartQuantity(8) == 2; }},
        {"a free table's tap", "floor", [&] { openTableFromTheFloor(1); },
         [&] { return says(namedCart()) && !table().state().hasSession(); }},
        {"the sheet's print of a waiter's order", "floor",
         [&] {
             waiterOrderId = waiterOrder(2, 6, 1).id;
             // Counted after the order is placed and just before the press. Tickets may have come
             // out already, since autoPrint is on and a sale was just saved, so only the
             // difference of one says anything.
             ticketsBefore = counter.tickets().size();
             ASSERT_NO_FATAL_FAILURE(sheetAction(2, "tilePrint"));
         },
         [&] { return counter.tickets().size() == ticketsBefore + 1; }},
        {"the sheet's move to another table", "floor",
         [&] {
             ASSERT_NO_FATAL_FAILURE(sheetAction(2, "tileTransferTable"));
             QWidget *dialog = shownPart("TransferTableDialog");
             ASSERT_NE(dialog, nullptr);
             // transferTile0 is the first table offered, and the row does not fix its number. That
             // is why its end only asks for a table other than 2.
             QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
             QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferConfirm")), Qt::LeftButton);
         },
         [&] { return serverTableOf(waiterOrderId) != 0 && serverTableOf(waiterOrderId) != 2; }},
        {"the sheet's cancel", "floor",
         [&] {
             // The order has moved, so its table is asked from the server instead of assuming
             // table 2.
             ASSERT_NO_FATAL_FAILURE(sheetAction(serverTableOf(waiterOrderId), "tileCancel"));
             QWidget *confirm = shownPart("CancelOrderConfirm");
             ASSERT_NE(confirm, nullptr);
             QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmYes")), Qt::LeftButton);
         },
         [&] { return serverStatus(waiterOrderId) == "closed"; }},
        {"a refund", "invoices list", [&] { chooseInvoiceAction("refund_invoice"); },
         [&] { return says(namedCart()) && !sale().state().refundSourceInvoice; }},
        {"an edit", "invoices list", [&] { chooseInvoiceAction("edit_invoice"); },
         [&] { return says(namedCart()) && !sale().state().isEditing; }},
        {"a delete", "invoices list",
         [&] {
             // Works on row 0 and waits for the stored sales to fall from 3 to 2.
             ASSERT_NO_FATAL_FAILURE(chooseInvoiceAction("delete_button"));
             QWidget *question = dialogNamed("confirmDeleteInvoice");
             ASSERT_NE(question, nullptr);
             QTest::mouseClick(question->findChild<LoginButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
         },
         [&] { return storedSales() == 2; }},
        {"the upload", "invoices list",
         [&] {
             // The delete left the invoices tab open, so its page is there without another change
             // of tab. The row ends when both remaining sales are marked as synced.
             auto *list = qobject_cast<OrdersTablesPage *>(page()->tabPage(invoicesTab));
             ASSERT_NE(list, nullptr);
             QTest::mouseClick(list->uploadButton(), Qt::LeftButton);
         },
         [&] { return sql("SELECT _id FROM invoices WHERE isSynced = 1").size() == 2; }},
        {"the sync log's Clear", "app bar",
         [&] {
             // Clears the log's own list. holds() runs afterwards and shows that the kept charge
             // and its cart are not cleared with it.
             QTest::mouseClick(page()->findChild<QAbstractButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
             SyncLogDialog *log = nullptr;
             ASSERT_TRUE(
                 processEventsUntil([&] { return (log = root->findChild<SyncLogDialog *>()) && !log->isLoading(); }));
             QTest::mouseClick(log->clearButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return !log->isLoading() && log->rows().empty(); }));
             // The log lies inside an AppDialog, so the dialog that contains it is the one to
             // close; the next rows need the register uncovered.
             for (AppDialog *dialog : root->findChildren<AppDialog *>())
                 if (dialog->isVisible() && dialog->findChild<SyncLogDialog *>())
                     dialog->reject();
         },
         [&] { return openDialog("SyncLogDialog") == nullptr; }},
        {"the terminal's test", "settings", [&] { testTheTerminal(); },
         [&] {
             return terminalTestSays(
                 localized("terminal_test_charge_pending")
                     .arg(amount(), AppHelpers::isolateLeftToRight(held.reference), QStringLiteral("1")));
         }},
        {"a sign-out, the next user's start", "app bar",
         [&] {
             main().changeIndex(MainPage::saleTab);
             QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::login; }, 20s));
             // Another user starts the register with a token of their own. The two breads must
             // still be there: the charged cart stays with the register when its user changes.
             restartRegister([&] {
                 ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("token-1"))).ok());
                 signInAs(2, "cashier");
             });
         },
         [&] { return page() && cart() && cartQuantity(8) == 2; }},
    };
    walk(touch, holds);
    saveScreenshot(*root, QStringLiteral("pending_charge_controls_touch_en"));

    // Stopped and started again as the keyboard page.
    keyboard = true;
    restartRegister([&] { storage.setSettingsList(storedSettings()); });
    ASSERT_NE(keyboardPage(), nullptr);
    // Checked at once after the restart, before any key: starting again neither asks the terminal
    // nor loses the link between cart and charge.
    holds();
    // A reference into the present page. It stays good for the rows below because none of them
    // rebuilds the page.
    KeyboardPosPage &keys = *keyboardPage();
    // The table is taken to list the cart's lines in their order, so the position in cartLines()
    // is the table's row. -1 means the product is not in the cart.
    const auto rowOf = [&](std::int64_t productId) {
        for (std::size_t row = 0; row < cartLines().size(); ++row)
            if (cartLines()[row].productId == productId)
                return int(row);
        return -1;
    };
    const auto selectRow = [&](std::int64_t productId) {
        // A click on the name column only selects the row. One on the quantity column opens the
        // editor, which the typed quantity uses below.
        QTest::mouseClick(keys.table()->viewport(), Qt::LeftButton, {},
                          keys.table()->cellRect(rowOf(productId), KeyboardCartModel::Column::name).center());
        processEventsFor(50ms);
    };
    const std::vector<Row> keyboardRows = {
        {"\"−\"", "keyboard page, its cart",
         [&] {
             selectRow(8);
             QTest::mouseClick(keys.decreaseButton(), Qt::LeftButton);
         },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"clear item", "keyboard page, its cart",
         [&] {
             selectRow(8);
             QTest::mouseClick(keys.clearItemButton(), Qt::LeftButton);
         },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"clear all", "keyboard page, its cart", [&] { QTest::mouseClick(keys.clearAllButton(), Qt::LeftButton); },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"a typed quantity below the charged lines", "keyboard page, its cart",
         [&] {
             QTest::mouseClick(keys.table()->viewport(), Qt::LeftButton, {},
                               keys.table()->cellRect(rowOf(8), KeyboardCartModel::Column::quantity).center());
             ASSERT_TRUE(processEventsUntil([&] { return keys.table()->quantityEditor() != nullptr; }));
             QLineEdit *editor = keys.table()->quantityEditor();
             editor->selectAll();
             // Moving `clock` 300 ms before each key and before Enter gives the pace of a hand, as
             // opposed to the quick run of keys a scanner sends.
             for (const QChar c : QStringLiteral("1")) {
                 clock.advance(300ms);
                 QTest::keyClicks(editor, QString(c));
             }
             clock.advance(300ms);
             QTest::keyClick(editor, Qt::Key_Return);
         },
         [&] { return says(ownCart()) && cartQuantity(8) == 2; }},
        {"\"+\"", "keyboard page, its cart",
         [&] {
             // Goes up to 3 and stays there, so the cart is now worth more than the charge. The
             // split below depends on this.
             selectRow(8);
             QTest::mouseClick(keys.increaseButton(), Qt::LeftButton);
         },
         [&] { return cartQuantity(8) == 3; }},
    };
    walk(keyboardRows, holds);
    saveScreenshot(*root, QStringLiteral("pending_charge_controls_keyboard_en"));

    // Its own Save asks. "Charge again" while the terminal may still answer: refused, the charge stays as asked.
    ASSERT_NE(continueToCheckout(), nullptr);
    const auto settle = [&](const char *answer) {
        QWidget *question = saveUntil("cardChargeInterruptedAlert");
        ASSERT_NE(question, nullptr);
        press(question, answer);
    };
    // Sold with the charge as its card part, the rest in cash.
    const double total = form()->amountDue();
    payBy("payment_2", QString::number(total - held.amount, 'f', 2), QString::number(held.amount, 'f', 2));
    // As if the bridge had given up a moment ago, however long the rows above took.
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(RightSideNotifier::lateAnswerWindow.count());
    // Writes the new end of the waiting time into the kept charge. The same `until` goes into the
    // expected alert text, which shows it to the second.
    CardApprovalStore(storage.preferences()).keepAnswerableUntil(held.reference, held.amount, until);
    // "No" is the answer that wants the card charged again. It is refused while an answer to the
    // first request may still come, because a second request could then be given that answer.
    settle("noButton");
    ASSERT_TRUE(processEventsUntil([&] { return alertShown("cardChargeAgainQuietAlert"); }));
    EXPECT_TRUE(textsOf(alert).contains(
        localized("card_charge_again_quiet")
            .arg(amount(), AppHelpers::isolateLeftToRight(held.reference), QStringLiteral("1"),
                 AppHelpers::isolateLeftToRight(until.toLocalTime().toString(QStringLiteral("HH:mm:ss"))))))
        << textsOf(alert).join(QLatin1Char('|')).toStdString();
    saveScreenshot(*root, QStringLiteral("card_charge_again_quiet_en"));
    press(alert, "okButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded(); }));
    // After the refusal the charge is still pending and its cart still names it, so the same Save
    // can ask again.
    holds();

    // "Approved": saved with the charge as its card part, nothing asked of the terminal.
    settle("yesButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded() && storedSales() == 3; }, 20s));
    EXPECT_EQ(asked(), 1u);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
    // The highest _id is the sale just saved. Its card part must be the charged amount and not the
    // whole total, which includes what was added later.
    const Json sold = sql("SELECT spanAmount FROM invoices ORDER BY _id DESC LIMIT 1").front();
    EXPECT_DOUBLE_EQ(sold["spanAmount"].get<double>(), held.amount);
}

// The same fixture under its own suite name, shared by the two tests on the time after a charge.
class QuietMinutesControlsTest : public CardChargeControlsTest {};

// Cart 1's charge got no answer and the cashier took it off the record ("Not approved: take another payment"): the
// terminal may still answer it for the next two minutes, and that answer would be read as another charge's. Every
// control a cashier reaches meanwhile: no card payment and no test goes to the terminal, from any cart, also after a
// stop; everything else goes on. Once the time is over, the card is charged again.
TEST_F(QuietMinutesControlsTest, everyControlAnswersTheQuietMinutesAfterAChargeTakenOff) {
    // The count of sales through this test: 1 now, 2 after the cash sale, 3 with the call invoice,
    // and 4 after the last card payment. Rows that are refused must leave it unchanged.
    storeCashSale(QStringLiteral("1111"));
    const Product bread = catalogueProduct(8);
    const Product juice = catalogueProduct(6);
    restartRegister([&] {
        BagData first = cardCart(0, 1, 0);
        first.bag_products = std::vector<BagProductData>{lineOf(bread, 1)};
        BagData second = cardCart(0, 1, 1);
        second.bag_products = std::vector<BagProductData>{lineOf(juice, 1)};
        storage.setBags({first, second});
    });
    ASSERT_NO_FATAL_FAILURE(chargeWithNoAnswer());
    ASSERT_NE(continueToCheckout(), nullptr);
    QWidget *question = saveUntil("cardChargeInterruptedAlert");
    ASSERT_NE(question, nullptr);
    // Ends the charge as not approved. Its cart stays open in the checkout and can be paid another
    // way, which is where the first row goes on.
    press(question, "otherPaymentButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded(); }));
    // A charge taken off moves from the store's list into this separate record, which keeps its
    // reference, its amount and the time until which an answer may come.
    const std::optional<TakenOffCharge> off = CardApprovalStore(storage.preferences()).takenOff();
    ASSERT_TRUE(off);
    ASSERT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "off the record";
    const QString quiet =
        localized("card_charge_quiet")
            .arg(AppHelpers::formatCurrency(off->amount), AppHelpers::isolateLeftToRight(off->reference),
                 AppHelpers::isolateLeftToRight(off->until.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
    QWidget *alert = nullptr;
    // A card Save refused, naming the charge taken off and the time; the cashier takes note.
    const auto refusedByCard = [&] {
        // Needs an open checkout with a payment chosen. An assertion that fails inside the lambda
        // returns from the lambda only; the row's own end then decides whether the walk reports
        // it.
        alert = saveUntil("cardChargeQuietAlert");
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(textsOf(alert).contains(quiet)) << textsOf(alert).join(QLatin1Char('|')).toStdString();
        press(alert, "okButton");
    };
    // The note must be closed and the form free again, or the next row would press controls under
    // an alert.
    const auto refusalTaken = [&] { return !shownAlert("cardChargeQuietAlert") && saveEnded(); };
    const auto holds = [&] {
        EXPECT_EQ(asked(), 1u) << "a request reached the terminal";
        // Compares the whole record, the time included, so a refused Save may neither clear the
        // quiet time nor start it anew.
        EXPECT_EQ(CardApprovalStore(storage.preferences()).takenOff(), off);
    };
    std::int64_t tableOrder = 0;

    const std::vector<Row> rows = {
        {"Save by card", "checkout, the cart freed",
         [&] {
             // The checkout is still open on the cart whose charge was taken off, so the payment
             // is chosen without continueToCheckout().
             payBy("payment_2");
             refusedByCard();
         },
         [&] { return refusalTaken() && storedSales() == 1; }},
        {"a split's card part", "checkout, the cart freed",
         [&] {
             const double due = form()->amountDue();
             // Everything but 1.00 goes to cash: for 5 due, 4.00 and 1.00. Any card part would
             // need the terminal, so the split is refused like a full card payment.
             payBy("payment_1", QString::number(due - 1, 'f', 2), QStringLiteral("1.00"));
             refusedByCard();
         },
         [&] { return refusalTaken() && storedSales() == 1; }},
        {"the price of its line", "touch page, the cart freed",
         [&] {
             // With the charge off the record the line is free again: its price dialog opens,
             // where a pending charge had only brought a toast.
             leaveCheckout();
             QTest::mouseClick(cartLine(8)->priceLabel(), Qt::LeftButton);
             auto *dialog = static_cast<OpenPriceDialog *>(dialogNamed("OpenPriceDialog"));
             ASSERT_NE(dialog, nullptr);
             retype(dialog->priceField()->field(), QStringLiteral("7"));
             QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("priceConfirm")), Qt::LeftButton);
         },
         [&] { return cartLine(8) && cartLine(8)->line().price == 7.0; }},
        {"Save in cash", "checkout, the cart freed",
         [&] {
             // Cash does not need the terminal, so the sale goes through and the juice cart
             // remains as the only one.
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_1");
             QTest::mouseClick(form()->saveButton(), Qt::LeftButton);
         },
         [&] { return storedSales() == 2 && saveEnded() && storage.getBags().size() == 1; }},
        {"Save by card", "checkout, another cart",
         [&] {
             // The quiet time belongs to the terminal and not to a cart: the juice cart never had
             // a charge and is refused with the same text.
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_2");
             refusedByCard();
         },
         [&] { return refusalTaken() && storedSales() == 2; }},
        {"a call invoice", "checkout, another cart",
         [&] {
             QTest::mouseClick(form()->callButton(), Qt::LeftButton);
             // Here the caller's name is asked and the invoice stored, because the juice cart
             // holds no pending charge.
             QWidget *caller = dialogNamed("callerNameDialog");
             ASSERT_NE(caller, nullptr);
             QTest::keyClicks(caller->findChild<QLineEdit *>(QStringLiteral("callerNameField")),
                              QStringLiteral("Sara"));
             QTest::mouseClick(caller->findChild<LoginButton *>(QStringLiteral("callerNameOk")), Qt::LeftButton);
         },
         [&] { return storedSales() == 3 && saveEnded() && cartLines().empty(); }},
        {"the waiting call paid by card", "cart panel's call invoices, checkout",
         [&] {
             // The waiting calls are read first; the button that lists them shows once there is
             // one.
             ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
             ASSERT_TRUE(processEventsUntil([&] { return panel()->callInvoicesButton()->isVisible(); }));
             QTest::mouseClick(panel()->callInvoicesButton(), Qt::LeftButton);
             LoginButton *resume = nullptr;
             // Looked up again on each poll, since the button appears with the list and can exist
             // before it is visible.
             ASSERT_TRUE(processEventsUntil([&] {
                 resume = root->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue"));
                 return resume && resume->isVisible();
             }));
             QTest::mouseClick(resume, Qt::LeftButton);
             // The call comes back as an edit of a stored invoice with its single line. Both have
             // to be there before the checkout is opened.
             ASSERT_TRUE(processEventsUntil([&] { return sale().state().isEditing && cartLines().size() == 1; }));
             ASSERT_NE(continueToCheckout(), nullptr);
             // All of it by card: 0 in cash and the full amount due on the card. After the refusal
             // the call must still wait with status 0, so it was neither paid nor lost.
             payBy("payment_2", QStringLiteral("0"), QString::number(form()->amountDue(), 'f', 2));
             refusedByCard();
         },
         [&] { return refusalTaken() && sql("SELECT _id FROM invoices WHERE status = 0").size() == 1; }},
        {"the leave of the call's payment", "checkout", [&] { leaveDocument(); },
         [&] { return !sale().state().isEditing && checkoutScreen() == nullptr; }},
        {"a refund, and its leave", "invoices list, checkout",
         [&] {
             // The newest row is the waiting call, which nothing refunds: the cash sale before it.
             ASSERT_NO_FATAL_FAILURE(chooseInvoiceAction("refund_invoice", 1));
             // Opening a refund is allowed in the quiet time, while a pending charge refused it.
             // The row leaves it again without saving.
             ASSERT_TRUE(processEventsUntil([&] { return sale().state().refundSourceInvoice.has_value(); }));
             ASSERT_NE(continueToCheckout(), nullptr);
             leaveDocument();
         },
         [&] { return !sale().state().refundSourceInvoice && checkoutScreen() == nullptr; }},
        {"back to tables", "touch cart of a table's order",
         [&] {
             openTableFromTheFloor(1);
             // The tap may ask a question or open the order at once, so the wait takes either and
             // the answer is given only if asked.
             ASSERT_TRUE(processEventsUntil(
                 [&] { return TableRegisterTest::question() || table().state().hasSession(); }, 10s));
             // Written with the class name because the local `question`, the alert pressed earlier
             // in this test, hides the fixture's question().
             if (ChangeDialog *open = TableRegisterTest::question())
                 QTest::mouseClick(open->confirmButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil(
                 [&] { return main().state().selectIndex == MainPage::saleTab && table().settled() && cart(); }, 10s));
             // Kept now, because the session is gone from the cart's state once the order is back
             // with the tables, and the row's end asks the server by this id.
             tableOrder = table().state().session->id;
             tapTile(6);
             ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 1; }));
             // On a table's order the footer's button sends it back to the tables instead of
             // opening the checkout. One juice on the server proves that the line arrived.
             QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
         },
         [&] { return !table().state().hasSession() && serverQuantities(tableOrder)[6] == 1; }},
        {"the terminal's test", "settings", [&] { testTheTerminal(); },
         [&] {
             return terminalTestSays(localized("terminal_test_charge_quiet")
                                         .arg(AppHelpers::formatCurrency(off->amount),
                                              AppHelpers::isolateLeftToRight(off->reference),
                                              AppHelpers::isolateLeftToRight(
                                                  off->until.toLocalTime().toString(QStringLiteral("HH:mm:ss")))));
         }},
        {"Save by card after a stop", "checkout, a new cart",
         [&] {
             // The record of the charge taken off is in the preferences and not only in memory, so
             // a restarted register must still refuse the card.
             restartRegister();
             tapTile(6);
             ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 1; }));
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_2");
             refusedByCard();
         },
         [&] { return refusalTaken() && storedSales() == 3; }},
    };
    walk(rows, holds);
    saveScreenshot(*root, QStringLiteral("quiet_minutes_controls_en"));

    // Started again as the keyboard page: a quantity typed up and down.
    leaveCheckout();
    // The settings are stored during the restart with `keyboard` already set, so the register
    // comes up with the keyboard page. The juice of the last row is still in the cart.
    keyboard = true;
    restartRegister([&] { storage.setSettingsList(storedSettings()); });
    ASSERT_NE(keyboardPage(), nullptr);
    KeyboardPosPage &keys = *keyboardPage();
    const auto typeQuantity = [&](const QString &typed) {
        // The click below goes to row 0, so the cart must hold this one line only.
        ASSERT_EQ(cartLines().size(), 1u);
        QTest::mouseClick(keys.table()->viewport(), Qt::LeftButton, {},
                          keys.table()->cellRect(0, KeyboardCartModel::Column::quantity).center());
        ASSERT_TRUE(processEventsUntil([&] { return keys.table()->quantityEditor() != nullptr; }));
        QLineEdit *editor = keys.table()->quantityEditor();
        editor->selectAll();
        for (const QChar c : typed) {
            clock.advance(300ms);
            QTest::keyClicks(editor, QString(c));
        }
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    const std::vector<Row> keyboardRows = {
        {"a typed quantity up", "keyboard page", [&] { typeQuantity(QStringLiteral("3")); },
         [&] { return cartQuantity(6) == 3; }},
        {"a typed quantity down", "keyboard page", [&] { typeQuantity(QStringLiteral("2")); },
         [&] { return cartQuantity(6) == 2; }},
    };
    walk(keyboardRows, holds);

    // The time over: the card goes to the terminal again.
    CardApprovalStore(storage.preferences())
        .keepTakenOff({off->reference, off->amount, QDateTime::currentDateTimeUtc().addSecs(-1)});
    // The kept record now ends one second ago, with the same reference and amount. The test does
    // not wait for the time to pass, and nothing but that time separates this Save from the
    // refused ones.
    ASSERT_NE(continueToCheckout(), nullptr);
    payBy("payment_2");
    player.answer(PlayedTerminal::Answer::approve);
    QTest::mouseClick(form()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return storedSales() == 4 && saveEnded(); }, 20s));
    // The first charge and this one: the refused Saves and the terminal's test between them have
    // sent nothing.
    EXPECT_EQ(asked(), 2u);
}

// Cart 1's charge got no answer, and the cashier answered "Approved" at its Save (the slip says so) while the terminal
// could still answer the first request: the sale is saved with that charge, and that late answer would still be read
// as another charge's. So the terminal stays quiet until then, as after a charge taken off: no card payment from any
// cart and no test, also after a stop; cash goes on. Once the time is over, the card is charged again.
TEST_F(QuietMinutesControlsTest, aChargeSaidApprovedWhileItsAnswerMayStillComeKeepsTheTerminalQuiet) {
    storeCashSale(QStringLiteral("1111"));
    const Product bread = catalogueProduct(8);
    const Product juice = catalogueProduct(6);
    restartRegister([&] {
        BagData first = cardCart(0, 1, 0);
        first.bag_products = std::vector<BagProductData>{lineOf(bread, 1)};
        BagData second = cardCart(0, 1, 1);
        second.bag_products = std::vector<BagProductData>{lineOf(juice, 1)};
        storage.setBags({first, second});
    });
    ASSERT_NO_FATAL_FAILURE(chargeWithNoAnswer());
    const CardApproval held = CardApprovalStore(storage.preferences()).all().front();
    // The test needs this time to lie ahead. If it had already passed, nothing would be left to
    // wait for and the refusals below could not be expected.
    ASSERT_TRUE(held.answerableUntil > QDateTime::currentDateTimeUtc());
    ASSERT_NE(continueToCheckout(), nullptr);
    QWidget *question = saveUntil("cardChargeInterruptedAlert");
    ASSERT_NE(question, nullptr);
    // Unlike the charge taken off above, this one counts as paid: the sale is stored with it, and
    // the count goes from 1 to 2.
    press(question, "yesButton");
    ASSERT_TRUE(processEventsUntil([&] { return saveEnded() && storedSales() == 2; }, 20s));
    ASSERT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "settled by its sale";
    // The bread cart closed with its sale, so the juice cart is the one the rows work on.
    ASSERT_EQ(storage.getBags().size(), 1u);
    const auto until = [&] {
        return AppHelpers::isolateLeftToRight(held.answerableUntil.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    };
    // Built at each call and not once, since one row switches to Arabic and the alert's text must
    // then match in that language.
    const auto quiet = [&] {
        return localized("card_charge_approved_quiet")
            .arg(AppHelpers::formatCurrency(held.amount), AppHelpers::isolateLeftToRight(held.reference), until());
    };
    QWidget *alert = nullptr;
    // `shot` names a screenshot to take while the alert is open; null takes none.
    const auto refusedByCard = [&](const char *shot) {
        alert = saveUntil("cardChargeQuietAlert");
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(textsOf(alert).contains(quiet())) << textsOf(alert).join(QLatin1Char('|')).toStdString();
        if (shot)
            saveScreenshot(*root, QString::fromLatin1(shot));
        press(alert, "okButton");
    };
    const auto refusalTaken = [&] { return !shownAlert("cardChargeQuietAlert") && saveEnded(); };
    // Looks at the requests only. That the record keeps its time is checked once, after the walk.
    const auto holds = [&] { EXPECT_EQ(asked(), 1u) << "a request reached the terminal"; };

    const std::vector<Row> rows = {
        {"Save by card", "checkout, another cart",
         [&] {
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_2");
             refusedByCard("card_charge_approved_quiet_en");
         },
         [&] { return refusalTaken() && storedSales() == 2; }},
        {"a split's card part", "checkout, another cart",
         [&] {
             const double due = form()->amountDue();
             payBy("payment_1", QString::number(due - 1, 'f', 2), QStringLiteral("1.00"));
             refusedByCard(nullptr);
         },
         [&] { return refusalTaken() && storedSales() == 2; }},
        {"the terminal's test", "settings", [&] { testTheTerminal(); },
         [&] {
             return terminalTestSays(localized("terminal_test_charge_approved_quiet")
                                         .arg(AppHelpers::formatCurrency(held.amount),
                                              AppHelpers::isolateLeftToRight(held.reference), until()));
         }},
        {"Save by card after a stop, in Arabic", "checkout, another cart",
         [&] {
             // The stop comes first and the language switch after it, so the refusal is checked on
             // a register that has only the stored record to go by.
             restartRegister();
             ASSERT_NO_FATAL_FAILURE(switchLanguage("ar"));
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_2");
             refusedByCard("card_charge_approved_quiet_ar");
         },
         [&] { return refusalTaken() && storedSales() == 2; }},
        {"Save in cash", "checkout, another cart",
         [&] {
             // The checkout of the refused Save is still open in Arabic. The switch builds the
             // page again, so the checkout is opened anew from the sale tab.
             ASSERT_NO_FATAL_FAILURE(switchLanguage("en"));
             ASSERT_NE(continueToCheckout(), nullptr);
             payBy("payment_1");
             QTest::mouseClick(form()->saveButton(), Qt::LeftButton);
         },
         [&] { return storedSales() == 3 && saveEnded() && cartLines().empty(); }},
    };
    walk(rows, holds);

    // The time over: the card goes to the terminal again.
    const std::optional<TakenOffCharge> kept = CardApprovalStore(storage.preferences()).takenOff();
    // The time must be that of the first request, not one counted anew from the cashier's answer,
    // and `approved` must be set, which goes with the wording the alerts used above.
    ASSERT_TRUE(kept && kept->approved && kept->until == held.answerableUntil);
    CardApprovalStore(storage.preferences())
        .keepTakenOff({kept->reference, kept->amount, QDateTime::currentDateTimeUtc().addSecs(-1), true});
    // The cash sale emptied the cart, so a new line is needed. The record has just been rewritten
    // to end one second ago, with its last value still marking the charge as approved.
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 1; }));
    ASSERT_NE(continueToCheckout(), nullptr);
    payBy("payment_2");
    player.answer(PlayedTerminal::Answer::approve);
    QTest::mouseClick(form()->saveButton(), Qt::LeftButton);
    // The fourth sale: the stored one, the one settled by "yes", the cash sale and this card
    // payment, for which the terminal gets its second request.
    ASSERT_TRUE(processEventsUntil([&] { return storedSales() == 4 && saveEnded(); }, 20s));
    EXPECT_EQ(asked(), 2u);
}

} // namespace

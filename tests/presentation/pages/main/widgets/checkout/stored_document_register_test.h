/*
 * Drives a register from its sale tab through the checkout to the invoices and refunds lists, so
 * tests can store a sale, a refund or a waiting call invoice and then act on it as a cashier
 * would. Set-up saves the printer, payment methods and settings and wires the providers.
 * `openRegister` then shows the screens and has to precede `storeSale`, which picks its product
 * from the loaded catalogue. The action helpers click widgets and poll the sale and main state
 * until the change has landed. Pages can be rebuilt, so the helpers look widgets up on every call
 * instead of keeping them.
 */
#pragma once

#include "DB/coupon_database.h"
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/localization.h"
#include "presentation/app_widget.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/register_test.h"
#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <functional>

namespace tallyra::test {

using namespace std::chrono_literals;

// A register with its sale tab (the touch page or the keyboard page, as the settings say), the invoices tab and the
// checkout, and a counter printer on a loopback port.
class StoredDocumentRegisterTest : public RegisterTest {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up only returns from that function, so the wrapper is
        // needed to stop here too.
        ASSERT_NO_FATAL_FAILURE(RegisterTest::SetUp());
        // The stored printer points at the address `counter` listens on, so what the register
        // prints to it can be read back from that member.
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        storePaymentMethods();
        // The settings are in storage before the providers are wired to it; a test that wants the
        // keyboard page calls this again before it opens the register.
        useSalePage(true);
        wire(container());
    }

    // Settings the server sent (they have their row's id, so the start-up keeps them): prices include 15 % tax,
    // tickets print at once, the sale tab is the touch page or the keyboard page, and call invoices are on or off.
    void useSalePage(bool touch, bool calls = false) {
        // A fresh `Setting` replaces the stored one, so a second call leaves nothing of the first
        // behind, and `calls` goes back to off unless it is passed again.
        Setting setting;
        setting.id = 1;
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.autoPrint = 1;
        setting.isTouchScreen = touch ? 1 : 0;
        setting.call_invoice = calls ? 1 : 0;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        storage.setSettingsList(setting);
    }

    // Points the providers in `owner` at this fixture's storage and repositories. Several
    // factories below keep `this` or the address of a member, so what they build must not be used
    // after the fixture is gone.
    void wire(ProviderContainer &owner) override {
        owner.overrideWithValue(localStorageProvider, storage);
        owner.overrideWithValue(connectivityProvider, connectivity);
        repositories.provide(owner, preferences);
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(refundsRepositoryProvider, refunds);
        owner.overrideWithValue(receiptsRepositoryProvider, receipts);
        owner.overrideWithValue(couponsRepositoryProvider, coupons);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
        owner.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        // The notifier is handed pointers to the same repository objects that the tests can call
        // directly, so both work on the same data.
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, &payments, &orders});
        });
        // The rights are read from the `rights` member when they are loaded, not when this is
        // wired: a test changes what the user may do by setting the member before `openRegister`,
        // or by loading the permissions again afterwards.
        owner.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage,
                                                         [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                                                             // A lambda's captures live in the closure object and
                                                             // not in the coroutine's frame, so the pointer is
                                                             // copied into a local that lasts as long as the
                                                             // coroutine does.
                                                             StoredDocumentRegisterTest *self = this;
                                                             co_return self->rights;
                                                         });
        });
        owner.overrideWith(mainPageServicesProvider, [](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            // Builds the lists for tabs 1 and 2 only. Any other index gives null, so the sale tab,
            // index 0, does not come from here.
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                if (index == 1)
                    return new OrdersTablesPage(screens);
                return index == 2 ? new RefundsListView(screens) : nullptr;
            };
            services->showSyncLog = [](QWidget &page) { showSyncLogDialog(&page); };
            return services;
        });
        // The touch page's two slots get the full widgets: `cart` casts the panel to `RightSide`,
        // and `continueToCheckout` casts the screen to `OrderCalculate`, so other widgets here
        // would make those helpers return null.
        owner.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
                return new OrderCalculate(owner);
            };
            return pageSlots;
        });
        // This is set on the router class and not on `owner`, so it is not tied to one container;
        // the lambda captures nothing and leaves no pointer to the fixture behind.
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
    }

    // The root view on the main screen once its start-up has ended, the cashier's rights (edit, delete) read.
    MainPage &openRegister() override {
        // The screens are shown first, then the permissions are loaded to the end, so a caller can
        // use a row action that needs a right as soon as this returns.
        showRegister();
        EXPECT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
        return *page();
    }
    // Rights that let the user edit and delete documents, and sell the line discounts they hold.
    static Permission editor() {
        // Only these three rights are granted; a test of another right has to set it in `rights`
        // itself.
        Permission permission;
        permission.canEditInvoice = 1;
        permission.canDeleteInvoice = 1;
        permission.canDiscountProduct = 1;
        return permission;
    }
    // Returns a copy of the selected bag's lines, and an empty list both when no bag is selected
    // and when the bag has no products. Waiting code has to call it again on each poll to see a
    // change.
    std::vector<BagProductData> cartLines() {
        const BagData *bag = sale().state().selectedBag();
        return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
    }
    // The cast gives null when the sale tab is the keyboard page. Together with `keyboardPage`
    // this is how the other helpers tell which of the two is in use.
    PostPage *touchPage() { return qobject_cast<PostPage *>(page()->tabPage(0)); }
    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(0)); }
    // Null on the keyboard page, which has no such panel; callers check for that before they use
    // it.
    PageViewItem *cart() {
        auto *panel = touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr;
        return panel ? panel->currentPage() : nullptr;
    }
    // Waits up to 10 s for an exact match of the toast's whole text; part of a message does not
    // count. `saying` below looks once and does not wait.
    bool toastShows(const QString &text) {
        return processEventsUntil([&] { return toastText(*root) == text; }, 10s);
    }
    // A toast in any window shows `message`, newest or not, in sight or on a page not shown.
    static bool saying(const QString &message) {
        // The label's accessible name is compared when it has one, and the text it displays only
        // when that name is empty.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *toast : top->findChildren<QWidget *>(QStringLiteral("toast")))
                if (const auto *text = toast->findChild<QLabel *>(QStringLiteral("toastText"));
                    text && (text->accessibleName().isEmpty() ? text->text() : text->accessibleName()) == message)
                    return true;
        return false;
    }

    // Sale 1111 as the checkout stored it: 3 of a catalogue product at 2.50 with 1.50 off the line, 6.00 in cash. As a
    // waiting call invoice (`waiting`) it is parked with nothing paid.
    std::int64_t storeSale(bool waiting = false, std::optional<std::int64_t> priceGroupId = std::nullopt) {
        // Needs the register open, as the product comes from the main screen's loaded list.
        // Returns the stored sale's row id, which `storeRefund` takes, or 0 when there is no
        // product to sell.
        std::optional<Product> coffee;
        // Takes the first product that has a default variation, since the line below needs that
        // variation's id and unit.
        for (const Product &product : main().state().products)
            if (!coffee && product.defaultVariation)
                coffee = product;
        EXPECT_TRUE(coffee) << "a product to sell";
        if (!coffee)
            return 0;
        productId = *coffee->id;
        InvoiceDetails line;
        line.productId = coffee->id;
        line.variationId = coffee->defaultVariation->id;
        line.unitId = coffee->defaultVariation->unitId;
        line.unitSize = 1;
        line.price = 2.50;
        line.quantity = 3;
        line.costPrice = 1;
        // With type 0 the discount is an amount for the whole line and not for each unit: 3 x 2.50
        // = 7.50, less 1.50, gives the total of 6.00. Taken per unit it would give 3.00.
        line.discount = 1.50;
        line.discountType = 0;
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1111");
        invoice.dailyInvoiceId = 1;
        invoice.customerId = 1;
        invoice.paymentMethodId = 1;
        invoice.userId = 1;
        invoice.currencyId = 1;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 19:00:00");
        invoice.taxPercent = 15;
        invoice.taxId = 1;
        invoice.taxIncluded = 1;
        invoice.total = 6.00;
        // The total already includes the tax, so the net is 6.00 / 1.15 = 5.22 and the tax is the
        // rest, 0.78. Taking 15 % of 6.00 would give 0.90.
        invoice.taxAmount = 6.00 - 6.00 / 1.15;
        invoice.PriceNoTax = 6.00 / 1.15;
        invoice.productsDiscount = 1.50;
        invoice.paidAmount = 6.00;
        invoice.cashAmount = 6.00;
        invoice.spanAmount = 0;
        invoice.remainAmount = 0;
        invoice.status = 1;
        invoice.isSynced = 0;
        invoice.priceGroupId = priceGroupId;
        // Only the status, the call fields and the payments change; the line and the total of 6.00
        // stay, so that paying the call later has an amount to settle.
        if (waiting) {
            invoice.status = 0;
            invoice.isCall = 1;
            invoice.customerName = QStringLiteral("Sara");
            invoice.paidAmount = 0;
            invoice.cashAmount = 0;
        }
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
        // The row id is given by the database, so the sale is read back by its number to learn it.
        return valueOf(InvoicesDatabase::instance().readInvoiceByInvoiceId(QStringLiteral("1111")))->id.value_or(0);
    }

    // Refund `number` of sale `sold`: `quantity` coffees with `discount` off their line, `paid` back in cash.
    void storeRefund(std::int64_t sold, double quantity, double discount, double paid, const QString &number) {
        // Starts from the stored sale with its lines, so `sold` must be the id of an existing sale
        // that has at least one line.
        Invoice taken = valueOf(InvoicesDatabase::instance().readHydratedInvoice(sold)).value();
        InvoiceDetails line = taken.invoiceDetails->front();
        // Only the first line is kept. One coffee with 0.50 off, for example, goes with `paid` at
        // 2.00; the amount is not worked out here, so the caller has to pass figures that agree.
        line.quantity = quantity;
        line.discount = discount;
        taken.invoiceDetails = std::vector<InvoiceDetails>{line};
        taken.total = paid;
        taken.cashAmount = paid;
        taken.paidAmount = paid;
        Refund refund = Refund::fromCheckoutInvoice(taken, sold);
        // The refund is made from a sale, so its id is cleared for the database to give one, and
        // it gets its own number in place of any taken from the sale.
        refund.id.reset();
        refund.refundId = number;
        EXPECT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
    }

    // The row action `entry` on the first row of the list on tab `tab`.
    void chooseRowAction(int tab, const char *entry) {
        // The list's tab is brought to the front before its row menu is used, as the click needs a
        // table that is on screen.
        main().changeIndex(tab);
        chooseRowMenuEntry(tab, 0, entry);
    }
    // The yes/no question open over the register; null when none is.
    ChangeDialog *question() const {
        // Dialogs that are closed but not yet deleted are still children of the root, so hidden
        // ones are passed over. If several questions are visible, the last one found is returned.
        ChangeDialog *found = nullptr;
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible())
                if (auto *content = qobject_cast<ChangeDialog *>(dialog->content()))
                    found = content;
        return found;
    }
    // Until `opened`, the question the carts' lines ask before a document takes their place confirmed, as the
    // cashier who chose the document would.
    void confirmedUntil(const std::function<bool()> &opened) {
        // `opened` is tested first, so when the document opens without a question `asked` stays
        // null and nothing is clicked. Otherwise the wait ends at the question, which is confirmed
        // once, and the second wait covers the loading that follows.
        ChangeDialog *asked = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return opened() || (asked = question()) != nullptr; }, 30s))
            << toastText(*root).toStdString();
        if (asked)
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(opened, 30s)) << toastText(*root).toStdString();
    }
    // The invoices tab's row action "refund_invoice" on the newest sale; the sale tab then holds its refund.
    void refundFromInvoicesList() {
        chooseRowAction(1, "refund_invoice");
        ASSERT_NO_FATAL_FAILURE(
            confirmedUntil([&] { return sale().state().refundSourceInvoice && main().state().selectIndex == 0; }));
        // The lines may arrive after the tab has changed, so they get a wait of their own. It
        // expects exactly one line, as `storeSale` stores; a sale with more would time out here.
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
    }

    // The invoices tab's row action "edit_invoice" on the newest sale; the sale tab then holds its edit.
    void editFromInvoicesList() {
        chooseRowAction(1, "edit_invoice");
        // A line left from an earlier cart could meet the line count alone, so the editing flag
        // and the sale tab have to hold in the same poll.
        ASSERT_NO_FATAL_FAILURE(confirmedUntil(
            [&] { return sale().state().isEditing && main().state().selectIndex == 0 && cartLines().size() == 1; }));
    }
    // The cart panel's waiting call invoices and the first one's "continue": the cart then pays it.
    void payWaitingCallFromTheCart() {
        // The waiting bags are fetched first, because the wait below needs the panel's button for
        // them to be visible.
        ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
        auto *panel = touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr;
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return panel->callInvoicesButton()->isVisible(); }));
        QTest::mouseClick(panel->callInvoicesButton(), Qt::LeftButton);
        LoginButton *resume = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            resume = root->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue"));
            return resume && resume->isVisible();
        }));
        QTest::mouseClick(resume, Qt::LeftButton);
        // A waiting call is a stored invoice, so paying it shows up as an edit in the sale state.
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().isEditing && cartLines().size() == 1; }, 30s));
    }
    // One more of the touch cart's first line, its totals in.
    void raiseFirstLine() {
        // Needs the touch page and a cart with a line in it. The new quantity is awaited in the
        // sale state, for example 3 to 4, before the timers are moved.
        ASSERT_NE(cart(), nullptr);
        const double before = cartLines().at(0).quantity.value_or(0);
        QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == before + 1; }));
        // The test moves these timers by hand, so work that the cart puts off for up to 500 ms
        // runs now; without this the caller could read the totals from before the click.
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    // The mirror of `raiseFirstLine`, for example 3 to 2. Start from a quantity of 2 or more: the
    // wait reads the first line again, so the line has to outlast the click.
    void lowerFirstLine() {
        ASSERT_NE(cart(), nullptr);
        const double before = cartLines().at(0).quantity.value_or(0);
        QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == before - 1; }));
        timers.advance(500ms);
        processEventsFor(50ms);
    }

    // The sale tab's continue: the checkout of the cart, its card and invoice types read.
    OrderInformation *continueToCheckout() {
        // Works for both sale pages and returns null if there is no button or no checkout appears.
        // Callers should check the pointer before they use the form.
        LoginButton *action = nullptr;
        if (KeyboardPosPage *keyboard = keyboardPage())
            action = keyboard->continueButton();
        else if (cart())
            action = cart()->footer()->actionButton();
        // The fatal `ASSERT_` macros can only be used in functions that return void, so this
        // records the failure and the check below leaves by hand.
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        QTest::mouseClick(action, Qt::LeftButton);
        QWidget *screen = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            screen = keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen();
            return screen != nullptr;
        }));
        // Casting a null pointer gives null, so a checkout that never opened ends at the same
        // check as a screen of another type.
        auto *checkout = qobject_cast<OrderCalculate *>(screen);
        if (!checkout)
            return nullptr;
        processEventsFor(100ms);
        return checkout->form();
    }
    // Neither clicks nor waits: it returns the form that is open now, or null. Use it after
    // `switchLanguage`, since a form pointer taken earlier belongs to the page that was replaced.
    OrderInformation *openForm() {
        QWidget *screen = keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen();
        auto *checkout = qobject_cast<OrderCalculate *>(screen);
        return checkout ? checkout->form() : nullptr;
    }
    // What the cart comes to, typed as the cash paid.
    void payInCash(OrderInformation &form) {
        QLineEdit *field = form.cashField();
        // Whatever the field already holds is selected and removed first, or the typed amount
        // would be added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Two decimals with a dot whatever the screen's language, as `QString::number` ignores the
        // locale: 6 is typed as 6.00.
        QTest::keyClicks(field, QString::number(form.amountDue(), 'f', 2));
        processEventsFor(50ms);
    }
    // An empty string stands for a banner that is missing or hidden, so a test can check that no
    // banner shows by comparing with one.
    QString bannerText(OrderInformation &form) {
        auto *banner = form.findChild<QWidget *>(QStringLiteral("checkoutBanner"));
        auto *text = form.findChild<QLabel *>(QStringLiteral("checkoutBannerText"));
        return banner && text && banner->isVisible() ? text->text() : QString();
    }
    // The language button builds the page again, the checkout still open.
    void switchLanguage(const char *locale) {
        // The button is a toggle, so `locale` does not choose the language; it names the one
        // expected after the click. Passing the current one makes the wait fail.
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] {
            // While the page is being rebuilt, it or its sale tab may be null, so each is tested
            // before the next is reached through it. This works with the touch page only.
            return Localization::instance().locale() == QLatin1String(locale) && page() && touchPage() &&
                   touchPage()->checkoutScreen();
        }));
        processEventsFor(200ms);
    }
    static void forgetDocuments() {
        // Detail rows go before their documents, and refunds before the invoices they refund, so
        // no row points at a deleted one along the way.
        for (const char *table : {"refund_details", "refunds", "invoice_details", "invoices"})
            sql(std::string("DELETE FROM ") + table);
    }
    std::int64_t count(const char *table) {
        // A count without grouping gives one row even for an empty table, so `front` has a row to
        // read.
        return sql(std::string("SELECT COUNT(*) AS n FROM ") + table).front()["n"].get<std::int64_t>();
    }

    // Members are built in the order they are declared, and the order matters from here on: the
    // fiscal year service needs its repository, and the document repositories below need the
    // service through `uploadParts`.
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Called while the members below are being built, so it may only use what is ready by then:
    // `fiscalYears` is declared above it.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    PrinterListener counter{{.name = "counter"}};
    // The id of the product that `storeSale` sold, for tests to compare with; 0 until a sale has
    // been stored.
    std::int64_t productId = 0;
    // Starts with the rights of `editor`. An empty value makes the permission loader return no
    // rights at all, which is not the same as a `Permission` with none granted.
    std::optional<Permission> rights = editor();
};

} // namespace tallyra::test

// A refund, an edit of a stored sale or a waiting call being paid, left in the cart when the register stops: started
// again, the cart is still that document, held to what its sale left, on the touch page and on the keyboard page; one
// that can no longer be opened leaves the cart with a word to the cashier. Its lines are never saved as a new sale.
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
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <functional>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// A register with its sale tab (the touch page or the keyboard page, as the settings say), the invoices tab and the
// checkout, and a counter printer on a loopback port.
class RefundRestartTest : public RegisterTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterTest::SetUp());
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        sql("INSERT OR REPLACE INTO paymentMethods (_id, name, en_name, active) VALUES (1, 'نقدي', 'Cash', 1), "
            "(2, 'شبكة', 'Card', 1), (3, 'آجل', 'Credit', 1)");
        useSalePage(true);
        wire(container());
    }

    // Settings the server sent (they have their row's id, so the start-up keeps them): prices include 15 % tax,
    // tickets print at once, the sale tab is the touch page or the keyboard page, and call invoices are on or off.
    void useSalePage(bool touch, bool calls = false) {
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
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, &payments, &orders});
        });
        owner.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage,
                                                         [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                                                             RefundRestartTest *self = this;
                                                             co_return self->rights;
                                                         });
        });
        owner.overrideWith(mainPageServicesProvider, [](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                if (index == 1)
                    return new OrdersTablesPage(screens);
                return index == 2 ? new RefundsListView(screens) : nullptr;
            };
            return services;
        });
        owner.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
                return new OrderCalculate(owner);
            };
            return pageSlots;
        });
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
    }

    // The root view on the main screen once its start-up has ended, the cashier's rights (edit, delete) read.
    MainPage &openRegister() override {
        showRegister();
        EXPECT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
        return *page();
    }
    // Rights that let the user edit and delete documents, and sell the line discounts they hold.
    static Permission editor() {
        Permission permission;
        permission.canEditInvoice = 1;
        permission.canDeleteInvoice = 1;
        permission.canDiscountProduct = 1;
        return permission;
    }
    std::vector<BagProductData> cartLines() {
        const BagData *bag = sale().state().selectedBag();
        return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
    }
    PostPage *touchPage() { return qobject_cast<PostPage *>(page()->tabPage(0)); }
    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(0)); }
    PageViewItem *cart() {
        auto *panel = touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr;
        return panel ? panel->currentPage() : nullptr;
    }
    bool toastShows(const QString &text) {
        return processEventsUntil([&] { return toastText(*root) == text; }, 10s);
    }

    // Sale 1111 as the checkout stored it: 3 of a catalogue product at 2.50 with 1.50 off the line, 6.00 in cash. As a
    // waiting call invoice (`waiting`) it is parked with nothing paid.
    std::int64_t storeSale(bool waiting = false, std::optional<std::int64_t> priceGroupId = std::nullopt) {
        std::optional<Product> coffee;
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
        if (waiting) {
            invoice.status = 0;
            invoice.isCall = 1;
            invoice.customerName = QStringLiteral("Sara");
            invoice.paidAmount = 0;
            invoice.cashAmount = 0;
        }
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
        return valueOf(InvoicesDatabase::instance().readInvoiceByInvoiceId(QStringLiteral("1111")))->id.value_or(0);
    }

    // Refund `number` of sale `sold`: `quantity` coffees with `discount` off their line, `paid` back in cash.
    void storeRefund(std::int64_t sold, double quantity, double discount, double paid, const QString &number) {
        Invoice taken = valueOf(InvoicesDatabase::instance().readHydratedInvoice(sold)).value();
        InvoiceDetails line = taken.invoiceDetails->front();
        line.quantity = quantity;
        line.discount = discount;
        taken.invoiceDetails = std::vector<InvoiceDetails>{line};
        taken.total = paid;
        taken.cashAmount = paid;
        taken.paidAmount = paid;
        Refund refund = Refund::fromCheckoutInvoice(taken, sold);
        refund.id.reset();
        refund.refundId = number;
        EXPECT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
    }

    // The row action `entry` on the first row of the list on tab `tab`.
    void chooseRowAction(int tab, const char *entry) {
        main().changeIndex(tab);
        QWidget *list = page()->tabPage(tab);
        ASSERT_NE(list, nullptr);
        DocumentTable *table = list->findChild<DocumentTable *>();
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return table->rowCount() > 0; }, 10s));
        QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, table->actionRect(0).center());
        QMenu *menu = nullptr;
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
    }
    // The invoices tab's row action "refund_invoice" on the newest sale; the sale tab then holds its refund.
    void refundFromInvoicesList() {
        chooseRowAction(1, "refund_invoice");
        ASSERT_TRUE(processEventsUntil(
            [&] { return sale().state().refundSourceInvoice && main().state().selectIndex == 0; }, 30s));
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
    }

    // The invoices tab's row action "edit_invoice" on the newest sale; the sale tab then holds its edit.
    void editFromInvoicesList() {
        chooseRowAction(1, "edit_invoice");
        ASSERT_TRUE(processEventsUntil(
            [&] { return sale().state().isEditing && main().state().selectIndex == 0 && cartLines().size() == 1; },
            30s))
            << toastText(*root).toStdString();
    }
    // The cart panel's waiting call invoices and the first one's "continue": the cart then pays it.
    void payWaitingCallFromTheCart() {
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
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().isEditing && cartLines().size() == 1; }, 30s));
    }
    // One more of the touch cart's first line, its totals in.
    void raiseFirstLine() {
        ASSERT_NE(cart(), nullptr);
        const double before = cartLines().at(0).quantity.value_or(0);
        QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == before + 1; }));
        timers.advance(500ms);
        processEventsFor(50ms);
    }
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
        LoginButton *action = nullptr;
        if (KeyboardPosPage *keyboard = keyboardPage())
            action = keyboard->continueButton();
        else if (cart())
            action = cart()->footer()->actionButton();
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        QTest::mouseClick(action, Qt::LeftButton);
        QWidget *screen = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            screen = keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen();
            return screen != nullptr;
        }));
        auto *checkout = qobject_cast<OrderCalculate *>(screen);
        if (!checkout)
            return nullptr;
        processEventsFor(100ms);
        return checkout->form();
    }
    OrderInformation *openForm() {
        QWidget *screen = keyboardPage() ? keyboardPage()->checkoutScreen() : touchPage()->checkoutScreen();
        auto *checkout = qobject_cast<OrderCalculate *>(screen);
        return checkout ? checkout->form() : nullptr;
    }
    // What the cart comes to, typed as the cash paid.
    void payInCash(OrderInformation &form) {
        QLineEdit *field = form.cashField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::number(form.amountDue(), 'f', 2));
        processEventsFor(50ms);
    }
    QString bannerText(OrderInformation &form) {
        auto *banner = form.findChild<QWidget *>(QStringLiteral("checkoutBanner"));
        auto *text = form.findChild<QLabel *>(QStringLiteral("checkoutBannerText"));
        return banner && text && banner->isVisible() ? text->text() : QString();
    }
    // The language button builds the page again, the checkout still open.
    void switchLanguage(const char *locale) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] {
            return Localization::instance().locale() == QLatin1String(locale) && page() && touchPage() &&
                   touchPage()->checkoutScreen();
        }));
        processEventsFor(200ms);
    }
    static void forgetDocuments() {
        for (const char *table : {"refund_details", "refunds", "invoice_details", "invoices"})
            sql(std::string("DELETE FROM ") + table);
    }
    std::int64_t count(const char *table) {
        return sql(std::string("SELECT COUNT(*) AS n FROM ") + table).front()["n"].get<std::int64_t>();
    }

    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    PrinterListener counter{{.name = "counter"}};
    std::int64_t productId = 0;
    std::optional<Permission> rights = editor();
};

// The refund of sale 1111 open in the cart when the register stops. Started again (the touch page, then the
// keyboard page), the cart is that refund with what the cashier left in it: its checkout is the refund's, "+" past
// what the sale sold is refused, and its save stores a refund, never a sale.
TEST_F(RefundRestartTest, aRefundInTheCartIsStillThatRefundAfterARestartOnBothSalePages) {
    struct Case {
        const char *name;
        bool touch;
    };
    for (const Case c : {Case{"touch page", true}, Case{"keyboard page", false}}) {
        SCOPED_TRACE(c.name);
        useSalePage(c.touch);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale();
        refundFromInvoicesList();
        if (c.touch) {
            // The cashier takes one coffee out: two go back.
            ASSERT_NE(cart(), nullptr);
            ASSERT_EQ(cart()->lines().size(), 1u);
            QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
            timers.advance(500ms);
            processEventsFor(50ms);
        }
        const double returned = c.touch ? 2 : 3;
        const std::int64_t salesBefore = count("invoices");

        restartRegister();
        ASSERT_EQ(keyboardPage() != nullptr, !c.touch) << "the sale tab the settings ask for";
        ASSERT_TRUE(
            processEventsUntil([&] { return sale().state().refundSourceInvoice && cartLines().size() == 1; }, 30s));
        EXPECT_EQ(cartLines()[0].quantity, returned) << "the lines the cashier left";
        if (c.touch) {
            // Held to what the sale sold: back to three, and no fourth.
            ASSERT_NE(cart(), nullptr);
            for (int press = 0; press < 2; ++press) {
                QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
                processEventsFor(100ms);
                timers.advance(500ms);
                processEventsFor(50ms);
            }
            EXPECT_EQ(cartLines()[0].quantity, 3.0) << "a fourth coffee was never sold";
            EXPECT_EQ(toastText(*root).toStdString(),
                      localized("refund_more_than_sold")
                          .arg(QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069),
                               AppHelpers::isolateLeftToRight(QStringLiteral("1111")),
                               AppHelpers::isolateLeftToRight(QStringLiteral("3")))
                          .toStdString());
            QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
            timers.advance(500ms);
            processEventsFor(50ms);
        }

        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->saveButton()->title().toStdString(), localized("save_refund").toStdString());
        EXPECT_EQ(bannerText(*form).toStdString(),
                  localized("refund_banner").arg(QChar(0x2066) + QStringLiteral("1111") + QChar(0x2069)).toStdString());
        EXPECT_FALSE(form->callButton()->isVisible());
        if (c.touch) {
            // As the cashier sees it, in both languages.
            processEventsFor(200ms);
            saveScreenshot(*root, QStringLiteral("refund_after_restart_en"));
            switchLanguage("ar");
            saveScreenshot(*root, QStringLiteral("refund_after_restart_ar"));
            switchLanguage("en");
        }

        form = qobject_cast<OrderCalculate *>(keyboardPage() ? keyboardPage()->checkoutScreen()
                                                             : touchPage()->checkoutScreen())
                   ->form();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s))
            << toastText(*root).toStdString();
        EXPECT_EQ(count("invoices"), salesBefore) << "no sale of the goods coming back";
        const auto stored = sql("SELECT total, cashAmount, InvoiceRefId FROM refunds").front();
        EXPECT_DOUBLE_EQ(stored["total"].get<double>(), returned * 2.0);
        EXPECT_DOUBLE_EQ(stored["cashAmount"].get<double>(), returned * 2.0);
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); }));
    }
}

// An edit of stored refund REF-9 (one of the three coffees) open in the cart when the register stops: started again,
// the cart is still that edit, held to what the sale sold, and its save updates REF-9.
TEST_F(RefundRestartTest, anEditedRefundInTheCartIsStillThatEditAfterARestart) {
    openRegister();
    const std::int64_t sold = storeSale();
    storeRefund(sold, 1, 0.50, 2.00, QStringLiteral("REF-9"));
    main().changeIndex(2);
    ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
    chooseRowAction(2, "edit_refund");
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s))
        << toastText(*root).toStdString();

    restartRegister();
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
    ASSERT_NE(cart(), nullptr);
    for (int press = 0; press < 3; ++press) {
        QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
        processEventsFor(100ms);
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    EXPECT_EQ(cartLines()[0].quantity, 3.0) << "no more than the sale sold";
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->saveButton()->title().toStdString(), localized("update_refund").toStdString());
    EXPECT_EQ(
        bannerText(*form).toStdString(),
        localized("edit_refund_number").arg(QChar(0x2066) + QStringLiteral("REF-9") + QChar(0x2069)).toStdString());
    processEventsFor(200ms);
    saveScreenshot(*root, QStringLiteral("refund_edit_after_restart_en"));
    switchLanguage("ar");
    saveScreenshot(*root, QStringLiteral("refund_edit_after_restart_ar"));
    switchLanguage("en");
    form = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen())->form();
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().empty() && !sale().state().isOrderLoading; }, 30s))
        << toastText(*root).toStdString();
    EXPECT_EQ(count("invoices"), 1) << "no sale of the goods coming back";
    const auto stored = sql("SELECT refundId, total FROM refunds");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["refundId"], "REF-9");
    EXPECT_DOUBLE_EQ(stored[0]["total"].get<double>(), 6.00);
}

// A refund that can no longer be opened after the restart: the register stopped after the refund was saved and
// before its lines left the cart. They leave the cart then, the cashier hears of it, and nothing is sold.
TEST_F(RefundRestartTest, aRefundThatCannotBeOpenedAgainLeavesTheCartWithAWord) {
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        const std::int64_t sold = storeSale();
        refundFromInvoicesList();
        restartRegister([&] {
            Refund saved = Refund::fromCheckoutInvoice(
                valueOf(InvoicesDatabase::instance().readHydratedInvoice(sold)).value(), sold);
            saved.refundId = QStringLiteral("REF-1");
            ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saved)).ok());
        });
        EXPECT_TRUE(toastShows(localized("refund_cart_not_reopened"))) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the refunded lines left the cart";
        EXPECT_TRUE(processEventsUntil([&] {
            const auto &summary = sale().state().paginateResponse;
            return summary && summary->total_price == 0;
        })) << "the cart's total is no more theirs";
        saveScreenshot(*root, QStringLiteral("refund_not_reopened_%1").arg(QLatin1String(locale)));
        EXPECT_FALSE(sale().state().refundSourceInvoice);
        EXPECT_EQ(count("invoices"), 1);
        EXPECT_EQ(count("refunds"), 1);
    }
}

// A refund, an edited refund and an edit of a sale made under a price list, left in the cart when the register stops:
// started again, the document comes back with its price list chosen on the main screen and in the sale, as the lists
// open it, so its modifiers and any line added again are priced as the document was.
TEST_F(RefundRestartTest, aDocumentLeftInTheCartComesBackWithItsPriceList) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    ASSERT_GE(main().state().priceGroups.size(), 2u);
    const std::int64_t listed = main().state().priceGroups[main().state().priceGroups.size() - 1].id.value();
    struct Case {
        const char *name;
        std::function<void()> open;
        std::function<bool()> isOpen;
    };
    const Case cases[] = {
        {"a refund", [&] { refundFromInvoicesList(); }, [&] { return bool(sale().state().refundSourceInvoice); }},
        {"an edited refund",
         [&] {
             refundFromInvoicesList();
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             ASSERT_TRUE(
                 processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s));
             ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
             chooseRowAction(2, "edit_refund");
             ASSERT_TRUE(
                 processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
         },
         [&] { return bool(sale().state().editingRefund); }},
        {"an edit", [&] { editFromInvoicesList(); }, [&] { return sale().state().isEditing; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetDocuments();
        storeSale(false, listed);
        c.open();
        ASSERT_TRUE(main().state().selectedPriceGroup) << "the list chose the document's price list";

        restartRegister();
        ASSERT_TRUE(processEventsUntil(c.isOpen, 30s)) << "the document is open again";
        ASSERT_TRUE(main().state().selectedPriceGroup) << "the main screen's price list";
        EXPECT_EQ(main().state().selectedPriceGroup->id, listed);
        EXPECT_EQ(sale().state().selectedPriceGroupId, listed) << "the sale's price list";
    }
}

class EditRestartTest : public RefundRestartTest {};

// An edit of stored sale 1111 open in the cart when the register stops (the touch page, then the keyboard page), and
// 1111 as a waiting call invoice being paid from the cart. Started again, the cart is still that edit with what the
// cashier left in it, and its save updates 1111: the goods are never sold a second time.
TEST_F(EditRestartTest, anEditOrAWaitingCallInTheCartIsStillThatAfterARestartOnBothSalePages) {
    struct Case {
        const char *name;
        bool touch;
        bool waiting;
    };
    for (const Case c : {Case{"an edit, touch page", true, false}, Case{"an edit, keyboard page", false, false},
                         Case{"a waiting call being paid", true, true}}) {
        SCOPED_TRACE(c.name);
        useSalePage(c.touch, c.waiting);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale(c.waiting);
        if (c.waiting)
            payWaitingCallFromTheCart();
        else
            editFromInvoicesList();
        // On the touch page the cashier adds a fourth coffee.
        if (c.touch)
            raiseFirstLine();
        const double sold = c.touch ? 4 : 3;

        restartRegister();
        ASSERT_EQ(keyboardPage() != nullptr, !c.touch) << "the sale tab the settings ask for";
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
        EXPECT_EQ(cartLines()[0].quantity, sold) << "the lines the cashier left";
        EXPECT_TRUE(processEventsUntil([&] { return sale().state().isEditing; })) << "the cart is that edit";
        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->saveButton()->title().toStdString(), localized("update_invoice").toStdString());
        EXPECT_EQ(
            bannerText(*form).toStdString(),
            localized("edit_invoice_number").arg(QChar(0x2066) + QStringLiteral("1111") + QChar(0x2069)).toStdString());
        EXPECT_FALSE(form->callButton()->isVisible());
        if (c.touch && !c.waiting) {
            processEventsFor(200ms);
            saveScreenshot(*root, QStringLiteral("invoice_edit_after_restart_en"));
            switchLanguage("ar");
            saveScreenshot(*root, QStringLiteral("invoice_edit_after_restart_ar"));
            switchLanguage("en");
            form = openForm();
            ASSERT_NE(form, nullptr);
        }

        payInCash(*form);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().empty() && !sale().state().isOrderLoading; }, 30s))
            << toastText(*root).toStdString();
        EXPECT_EQ(count("invoices"), 1) << "no second sale of the same goods";
        const auto stored = sql("SELECT invoiceId, status, total, cashAmount FROM invoices").front();
        EXPECT_EQ(stored["invoiceId"], "1111");
        EXPECT_EQ(stored["status"].get<std::int64_t>(), 1);
        EXPECT_DOUBLE_EQ(stored["total"].get<double>(), sold * 2.50 - 1.50);
        EXPECT_DOUBLE_EQ(stored["cashAmount"].get<double>(), sold * 2.50 - 1.50);
        EXPECT_DOUBLE_EQ(sql("SELECT SUM(quantity) AS n FROM invoice_details").front()["n"].get<double>(), sold);
    }
}

// An edit that can no longer be made after the restart: its sale was uploaded or deleted meanwhile, or the waiting
// call it paid was cancelled. Its lines leave the cart, the cashier hears of it, and nothing is sold.
TEST_F(EditRestartTest, anEditThatCannotBeOpenedAgainLeavesTheCartWithAWord) {
    struct Case {
        const char *name;
        const char *locale;
        bool waiting;
        const char *meanwhile;
        std::int64_t invoicesLeft;
    };
    const Case cases[] = {
        {"uploaded", "en", false, "UPDATE invoices SET isSynced = 1", 1},
        {"deleted", "ar", false, "DELETE FROM invoices", 0},
        {"the call cancelled", "en", true, "UPDATE invoices SET status = 2", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useLocale(QString::fromLatin1(c.locale));
        useSalePage(true, c.waiting);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale(c.waiting);
        if (c.waiting)
            payWaitingCallFromTheCart();
        else
            editFromInvoicesList();
        restartRegister([&] { sql(c.meanwhile); });
        EXPECT_TRUE(toastShows(localized("invoice_edit_cart_not_reopened"))) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the edit's lines left the cart";
        EXPECT_FALSE(sale().state().isEditing);
        if (!c.waiting)
            saveScreenshot(*root, QStringLiteral("invoice_edit_not_reopened_%1").arg(QLatin1String(c.locale)));
        EXPECT_EQ(count("invoices"), c.invoicesLeft);
    }
}

// Sale 1111 had two of its three coffees refunded (REF-7) and was open for editing when the register stopped.
// Started again, its edit down to one coffee is refused as it was before the stop, naming the refund.
TEST_F(EditRestartTest, anEditOfARefundedSaleIsHeldToItsRefundAfterARestart) {
    openRegister();
    const std::int64_t sold = storeSale();
    storeRefund(sold, 2, 1.00, 4.00, QStringLiteral("REF-7"));
    editFromInvoicesList();

    restartRegister();
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1 && sale().state().isEditing; }));
    lowerFirstLine();
    lowerFirstLine();
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    payInCash(*form);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !sale().state().isOrderLoading; }, 30s));
    EXPECT_EQ(toastText(*root).toStdString(),
              localized("invoice_edit_below_refund_lines")
                  .arg(AppHelpers::isolateLeftToRight(QStringLiteral("REF-7")),
                       AppHelpers::isolateLeftToRight(QStringLiteral("2")),
                       QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069))
                  .toStdString());
    EXPECT_EQ(count("invoices"), 1) << "no second sale";
    EXPECT_DOUBLE_EQ(sql("SELECT total FROM invoices").front()["total"].get<double>(), 6.00) << "the sale as it was";
}

// An edit of a sale or of a refund left in the cart, and the register started again for a cashier who may not edit
// documents, or whose rights are not known yet: the edit is not opened for them, they hear why in the lists' words,
// and it stays in its cart, unopened and unsold, until a user who may edit signs in and takes it up as it was left.
TEST_F(EditRestartTest, anEditLeftInTheCartWaitsForAUserWhoMayEditDocuments) {
    struct Case {
        const char *name;
        const char *locale;
        bool refund;
        bool known; // the cashier's rights: known, without the right, or not known yet
    };
    const Case cases[] = {
        {"a sale's edit, a cashier without the right", "en", false, true},
        {"a refund's edit, rights not known", "ar", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useLocale(QString::fromLatin1(c.locale));
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale();
        QString number = QStringLiteral("1111");
        if (c.refund) {
            refundFromInvoicesList();
            OrderInformation *form = continueToCheckout();
            ASSERT_NE(form, nullptr);
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            ASSERT_TRUE(
                processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s));
            number = QString::fromStdString(sql("SELECT refundId FROM refunds").front()["refundId"].get<std::string>());
            ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
            chooseRowAction(2, "edit_refund");
            ASSERT_TRUE(
                processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
        } else {
            editFromInvoicesList();
        }
        lowerFirstLine(); // the cashier's change: two coffees

        restartRegister([&] {
            signInAs(2, "cashier");
            rights = Permission{};
            rights->canEditInvoice = 0;
            if (!c.known) {
                rights.reset();
                PermissionsNotifier::expectFromPull(storage);
            }
        });
        const QString told = localized(c.refund ? "refund_edit_kept_in_cart" : "invoice_edit_kept_in_cart")
                                 .arg(AppHelpers::isolateLeftToRight(number));
        EXPECT_TRUE(toastShows(told)) << toastText(*root).toStdString();
        saveScreenshot(*root, QStringLiteral("edit_kept_in_cart_%1").arg(QLatin1String(c.locale)));
        EXPECT_FALSE(sale().state().isEditing || sale().state().editingRefund) << "not opened for this cashier";
        const std::vector<BagData> bags = storage.getBags();
        const auto kept =
            std::find_if(bags.begin(), bags.end(), [](const BagData &bag) { return bag.holdsDocument(); });
        ASSERT_NE(kept, bags.end()) << "the edit stays in its cart";
        ASSERT_EQ(kept->bag_products.value_or(std::vector<BagProductData>{}).size(), 1u);
        EXPECT_EQ(kept->bag_products->front().quantity, 2.0) << "as the cashier before left it";

        restartRegister([&] {
            signInAs(1, "admin");
            rights = editor();
            storage.preferences()->remove(PreferenceKeys::rightsAwaitingPull);
        });
        EXPECT_TRUE(processEventsUntil(
            [&] { return (c.refund ? bool(sale().state().editingRefund) : sale().state().isEditing); }, 30s))
            << "taken up by a user who may edit";
        ASSERT_EQ(cartLines().size(), 1u);
        EXPECT_EQ(cartLines()[0].quantity, 2.0);
        EXPECT_EQ(count("invoices"), 1);
    }
}

// The checkout's last word: a bag holding a refund's or an edit's lines whose document is not open is neither saved as
// a sale nor parked as a waiting one.
class RefundLinesCheckoutTest : public CheckoutScreenTest {};

TEST_F(RefundLinesCheckoutTest, aBagHoldingARefundsLinesIsNeverSavedAsASale) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    struct Case {
        const char *name;
        std::function<void(BagData &)> mark;
        const char *refusal;
    };
    const Case cases[] = {
        {"a refund's", [](BagData &bag) { bag.refund_sale_id = 1; }, "refund_lines_not_a_sale"},
        {"an edit's", [](BagData &bag) { bag.edit_invoice_id = 1; }, "invoice_edit_lines_not_a_sale"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        PostPage &page = openSale(sampleLines(), 1, [&c](BagData &bag) {
            c.mark(bag);
            bag.caller_name = QStringLiteral("Sara");
        });
        continueToCheckout(page);
        const std::size_t stored = invoices().size();
        for (const bool call : {false, true}) {
            SCOPED_TRACE(call ? "call invoice" : "save");
            auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
            ASSERT_NE(screen, nullptr) << "the checkout closed: its lines were saved";
            toasts.clear();
            press(call ? screen->form()->callButton() : screen->form()->saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized(c.refusal).toStdString());
            EXPECT_EQ(invoices().size(), stored);
        }
        EXPECT_EQ(cartLines().size(), 2u) << "the lines stay for the cashier to see";
        QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() == nullptr; }));
    }
}

// While a waiting call is paid from the cart, its cart stays the selected one: another cart's tab and the bag strip's
// "+" are refused with a word, so no other cart's lines pay the call. Closing the call's cart, or cancelling the
// payment from the checkout, ends it and takes the call's cart, not the other, which then sells as it is.
TEST_F(RefundLinesCheckoutTest, aWaitingCallBeingPaidKeepsItsCartUntilItIsPaidOrLeft) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    for (const bool closeItsCart : {true, false}) {
        SCOPED_TRACE(closeItsCart ? "its cart closed" : "the payment cancelled");
        run("DELETE FROM invoices");
        delete window->findChild<PostPage *>();
        OrderInformation &parking =
            *checkoutOf(sampleLines(), 1, [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); }).form();
        press(parking.callButton());
        ASSERT_TRUE(
            processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s))
            << toasts.join(QLatin1Char('|')).toStdString();
        const auto call = invoices().front();
        ASSERT_EQ(call["status"].get<std::int64_t>(), 0);

        // Another customer's tea in the first cart; the call is loaded into a second one.
        delete window->findChild<PostPage *>();
        PostPage &page = openSale({lineOf(2, 23, 1)});
        ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
        RightSide &panel = *page.findChild<RightSide *>();
        QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
        QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().isEditing && panel.bagTabCount() == 2; }, 30s));
        // The continue says so once it has read the waiting calls again, after the cart is loaded.
        ASSERT_TRUE(processEventsUntil([this] { return toasts.contains(localized("invoice_loaded_for_payment")); }));
        settle();
        ASSERT_EQ(sale().state().selectedBagIndex, 1);

        toasts.clear();
        QTest::mouseClick(panel.bagTab(0), Qt::LeftButton);
        QTest::mouseClick(panel.addBagButton(), Qt::LeftButton);
        processEventsFor(50ms);
        EXPECT_EQ(sale().state().selectedBagIndex, 1) << "the call's cart stays selected";
        EXPECT_EQ(panel.bagTabCount(), 2) << "no cart is added while the call is paid";
        const QString held = localized("invoice_edit_holds_its_cart")
                                 .arg(AppHelpers::isolateLeftToRight(QString::fromStdString(call["invoiceId"])));
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), QStringList({held, held}).join(u'|').toStdString());

        if (closeItsCart) {
            QTest::mouseClick(panel.bagTabClose(1), Qt::LeftButton);
            auto *question = static_cast<ChangeDialog *>(waitForDialog(QStringLiteral("changeDialog")));
            ASSERT_NE(question, nullptr);
            QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
        } else {
            OrderInformation &form = *continueToCheckout(page).form();
            click(&form, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() == nullptr; }));
        }
        ASSERT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 1 && !sale().state().isEditing; }));
        settle();
        ASSERT_EQ(cartLines().size(), 1u);
        EXPECT_EQ(cartLines()[0].productId, 2) << "the tea's cart stays";

        // The tea is a sale of its own, and the call waits as it was.
        OrderInformation &sold = *continueToCheckout(page).form();
        EXPECT_EQ(sold.saveButton()->title().toStdString(), localized("save_order").toStdString());
        press(sold.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const auto after = run("SELECT status, total FROM invoices ORDER BY _id");
        ASSERT_EQ(after.size(), 2u) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(after[0]["status"].get<std::int64_t>(), 0);
        EXPECT_DOUBLE_EQ(after[0]["total"].get<double>(), 46.0);
        EXPECT_DOUBLE_EQ(after[1]["total"].get<double>(), 23.0);
    }
}

// A cart marked for a refund or an edit that is no longer open (left so by a stop or an older version) is refused as a
// sale; cleared through the cart's clear control it loses the mark, and what is then added to it sells.
TEST_F(RefundLinesCheckoutTest, aCartMarkedForADocumentNoLongerOpenSellsOnceCleared) {
    struct Case {
        const char *name;
        std::function<void(BagData &)> mark;
    };
    const Case cases[] = {
        {"a refund's", [](BagData &bag) { bag.refund_sale_id = 1; }},
        {"an edit's", [](BagData &bag) { bag.edit_invoice_id = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        run("DELETE FROM invoices");
        PostPage &page = openSale(sampleLines(), 1, c.mark);
        RightSide &panel = *page.findChild<RightSide *>();
        QTest::mouseClick(panel.currentPage()->clearButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().empty(); }));
        EXPECT_FALSE(storage.getBags().front().holdsDocument()) << "the emptied cart is a cart like any other";

        ProductsList &grid = *page.leftSide()->productsList();
        ASSERT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
        QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
        auto *choice = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice->addButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
        settle();
        OrderInformation &form = *continueToCheckout(page).form();
        type(form.cashField(), QString::number(form.amountDue(), 'f', 2));
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(invoices().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace

// Coupons at the checkout, as a cashier applies them: the coupon dialog opened from the checkout's coupon chip
// refuses a coupon the shop withdrew, one out of its dates and one used as often as allowed, and the save checks
// the coupon the cart carries once more, so a coupon kept in the cart across a coupon pull does not pass.
#include "core/services/cart_totals_text.h"
#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The register's clock says 2025-01-01 12:00.
class CouponCheckoutTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
        Permission rights;
        rights.canDiscountInvoice = 1;
        rights.canEditInvoice = 1;
        loadRights(rights);
    }
    void TearDown() override {
        lists.reset();
        CheckoutScreenTest::TearDown();
    }

    // A stored coupon taking `value` off the invoice; `more` sets its dates, flag and counts.
    static Coupon coupon(std::int64_t id, const char *code, double value, const std::function<void(Coupon &)> &more) {
        Coupon made;
        made.id = id;
        made.couponName = QStringLiteral("Coupon %1").arg(QLatin1String(code));
        made.couponCode = QString::fromLatin1(code);
        made.calcType = 1;
        made.discValue = value;
        if (more)
            more(made);
        return made;
    }
    // The coupons the server sends, pulled as the register pulls them.
    void pullCoupons() { ASSERT_TRUE(runTask(coupons.syncCoupons()).ok()); }
    void changeServerCoupon(const char *code, const std::function<void(localserver::Json &)> &change) {
        server.updateStore([code, &change](localserver::Json &store) {
            localserver::Json &list = store["coupons"];
            for (auto it = list.begin(); it != list.end(); ++it)
                if ((*it)["cupon_id"] == code) {
                    change(*it);
                    if (it->is_null())
                        list.erase(it);
                    return;
                }
        });
    }

    // The checkout's coupon chip, then the code validated in the dialog; the dialog stays open.
    CouponDialog *validateAtCheckout(OrderInformation &form, const QString &code) {
        click(&form, QStringLiteral("couponChip"));
        auto *dialog = static_cast<CouponDialog *>(waitForDialog(QStringLiteral("CouponDialog")));
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy(); }));
        dialog->codeField()->clear();
        QTest::keyClicks(dialog->codeField(), code);
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy(); }));
        processEventsFor(20ms);
        return dialog;
    }
    // Applies a validated coupon: the dialog closes and the cart carries it.
    void apply(CouponDialog *dialog, const QString &code) {
        ASSERT_TRUE(dialog && dialog->validated()) << code.toStdString() << ": " << dialog->error().toStdString();
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().couponCode == code; }))
            << dialog->error().toStdString();
        ASSERT_TRUE(processEventsUntil([this] { return openDialog(QStringLiteral("CouponDialog")) == nullptr; }));
        settle();
    }
    void closeDialog(CouponDialog *dialog) {
        click<LoginButton>(dialog, QStringLiteral("couponCancel"));
        ASSERT_TRUE(processEventsUntil([this] { return openDialog(QStringLiteral("CouponDialog")) == nullptr; }));
    }
    std::int64_t usedCounter(std::int64_t id) {
        return valueOf(CouponDatabase::instance().readCoupon(id)).value_or(Coupon{}).usedCounter.value_or(0);
    }
    // The invoices list's "edit_invoice" on its newest row; the cart then holds that sale.
    void editNewestSale() {
        lists = std::make_unique<QWidget>();
        lists->resize(1280, 760);
        auto *layout = new QVBoxLayout(lists.get());
        auto *page = new OrdersTablesPage(container);
        layout->addWidget(page);
        lists->show();
        ASSERT_TRUE(processEventsUntil([&] { return page->table()->rowCount() > 0; }));
        QTest::mouseClick(page->table()->body()->viewport(), Qt::LeftButton, {}, page->table()->actionRect(0).center());
        QMenu *menu = nullptr;
        for (QMenu *open : page->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction *>(QStringLiteral("edit_invoice"))->trigger();
        menu->close();
        ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
        settle();
    }

    // The keyboard page over one bag of `lines` for caller Sara, its totals in.
    KeyboardPosPage &openKeyboardSale(std::vector<BagProductData> lines) {
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = std::move(lines);
        bag.selected_payment = payment(1);
        bag.caller_name = QStringLiteral("Sara");
        storage.setBags({bag});
        KeyboardPosPage &page = show(new KeyboardPosPage(container));
        settle();
        EXPECT_TRUE(processEventsUntil([&] { return !page.invoiceTypes().empty(); }));
        return page;
    }
    OrderInformation *keyboardCheckout(KeyboardPosPage &page) {
        QTest::mouseClick(page.continueButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return page.checkoutScreen() != nullptr; }));
        auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
        EXPECT_NE(screen, nullptr);
        processEventsFor(50ms);
        return screen ? screen->form() : nullptr;
    }
    // A scanner reading the default unit's code of `productId` into the page's barcode field.
    void scanProduct(KeyboardPosPage &page, std::int64_t productId) {
        QString code;
        for (const Product &product : main().state().products)
            if (product.id == productId && product.variations && !product.variations->empty())
                code = product.variations->front().barcode.value_or(QString());
        ASSERT_FALSE(code.isEmpty());
        QLineEdit *field = page.barcodeSearch()->field();
        window->activateWindow();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
        clock.advance(500ms);
        for (const QChar c : code) {
            QTest::keyClick(field, c.toLatin1());
            clock.advance(5ms);
        }
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return !page.barcodeSearch()->isScanBusy(); }));
    }

    std::unique_ptr<QWidget> lists;
};

// The dialog from the checkout: a withdrawn coupon, one before its first day or after its last, and one used as
// often as it may be are refused with their wording; a coupon valid to the end of today, one with a use left and
// one without dates or counts apply, and their sales save with them. A saved sale counts its coupon's use.
TEST_F(CouponCheckoutTest, theDialogRefusesWithdrawnExpiredAndUsedUpCouponsAndTheOthersSave) {
    ASSERT_TRUE(runTask(CouponDatabase::instance().createAll({
                            coupon(1, "SAVE40", 40, [](Coupon &c) { c.isActive = 0; }),
                            coupon(2, "OLD50", 50, [](Coupon &c) { c.endDate = QStringLiteral("2021-12-31"); }),
                            coupon(3, "LATER", 5,
                                   [](Coupon &c) {
                                       c.startDate = QStringLiteral("2025-01-02");
                                       c.endDate = QStringLiteral("2025-12-31");
                                   }),
                            coupon(4, "USED7", 7,
                                   [](Coupon &c) {
                                       c.useCounts = 3;
                                       c.usedCounter = 3;
                                   }),
                            coupon(5, "TODAY", 2,
                                   [](Coupon &c) {
                                       c.isActive = 1;
                                       c.startDate = QStringLiteral("2025-01-01");
                                       c.endDate = QStringLiteral("2025-01-01");
                                   }),
                            coupon(6, "LAST1", 1,
                                   [](Coupon &c) {
                                       c.useCounts = 3;
                                       c.usedCounter = 2;
                                   }),
                            coupon(7, "PLAIN", 3, {}),
                        }))
                    .ok());

    struct Refused {
        const char *code;
        const char *key;
    };
    PostPage &page = openSale({lineOf(1, 22.50, 1)});
    OrderInformation *form = continueToCheckout(page).form();
    for (const Refused &r : {Refused{"SAVE40", "coupon_invalid"}, Refused{"OLD50", "coupon_expired"},
                             Refused{"LATER", "coupon_expired"}, Refused{"USED7", "coupon_usage_limit_reached"}}) {
        SCOPED_TRACE(r.code);
        CouponDialog *dialog = validateAtCheckout(*form, QString::fromLatin1(r.code));
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->validated());
        EXPECT_EQ(dialog->error(), localized(r.key));
        if (r.code == std::string("USED7")) {
            processEventsFor(50ms);
            UiTest::saveScreenshot(*window, QStringLiteral("coupon_used_up_en"));
        }
        closeDialog(dialog);
        EXPECT_FALSE(sale().state().couponCode);
    }

    for (const char *code : {"TODAY", "LAST1", "PLAIN"}) {
        SCOPED_TRACE(code);
        if (!window->findChild<PostPage *>())
            form = checkoutOf({lineOf(1, 22.50, 1)}).form();
        apply(validateAtCheckout(*form, QString::fromLatin1(code)), QString::fromLatin1(code));
        const std::size_t before = invoices().size();
        press(form->saveButton());
        ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
        ASSERT_EQ(invoices().size(), before + 1) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(invoices().back()["couponCode"], code);
        delete window->findChild<PostPage *>();
    }
    EXPECT_EQ(usedCounter(6), 3) << "the saved sale counted its use";

    // The shop withdraws PLAIN; the sale sold with it is edited and saved all the same, its use not counted again.
    run("UPDATE coupons SET isActive = 0 WHERE couponCode = 'PLAIN'");
    editNewestSale();
    ASSERT_EQ(sale().state().couponCode, QStringLiteral("PLAIN"));
    {
        PostPage &page = show(new PostPage(container, nullptr));
        settle();
        form = continueToCheckout(page).form();
        toasts.clear();
        press(form->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(sale().state().isEditing) << "the edit was saved";
        EXPECT_EQ(invoices().size(), 3u);
        EXPECT_EQ(invoices().back()["couponCode"], "PLAIN");
        EXPECT_EQ(invoices().back()["editCount"], 1);
        EXPECT_EQ(usedCounter(7), 1);
        delete &page;
        lists.reset();
    }

    // LAST1's last use went with that sale (the checkout in Arabic).
    UiTest::useLocale(QStringLiteral("ar"));
    form = checkoutOf({lineOf(1, 22.50, 1)}).form();
    CouponDialog *dialog = validateAtCheckout(*form, QStringLiteral("LAST1"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->error(), localized("coupon_usage_limit_reached"));
    processEventsFor(50ms);
    UiTest::saveScreenshot(*window, QStringLiteral("coupon_used_up_ar"));
    closeDialog(dialog);
    UiTest::useLocale(QStringLiteral("en"));
}

// A coupon applied at the checkout, then withdrawn, ended or used up on the server and pulled while the cart
// keeps it (tax added): the save refuses it with the dialog's wording and stores nothing; the coupon dialog shows
// why and takes it off, and the sale saves at its full price.
TEST_F(CouponCheckoutTest, aCouponKeptInTheCartAcrossAPullIsCheckedAgainAtTheSave) {
    useSettings(1, 0, [](Setting &setting) { setting.taxIncluded = 0; });
    pullCoupons();
    struct Case {
        const char *code;
        std::function<void(localserver::Json &)> change;
        const char *key;
    };
    const Case cases[] = {
        {"SAVE10", [](localserver::Json &c) { c = nullptr; }, "coupon_invalid"},
        {"SAVE15", [](localserver::Json &c) { c["enddate"] = "2024-12-31"; }, "coupon_expired"},
        {"SAVE20", [](localserver::Json &c) { c["used_counter"] = 100; }, "coupon_usage_limit_reached"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        delete window->findChild<PostPage *>();
        OrderInformation &form = *checkoutOf({lineOf(1, 22.50, 1)}).form();
        apply(validateAtCheckout(form, QString::fromLatin1(c.code)), QString::fromLatin1(c.code));
        changeServerCoupon(c.code, c.change);
        pullCoupons();

        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
        EXPECT_TRUE(invoices().empty()) << "saved with a coupon the shop no longer honours";
        EXPECT_EQ(toasts.join(QLatin1Char('|')), localized(c.key));
        EXPECT_EQ(sale().state().couponCode, QString::fromLatin1(c.code)) << "the cart is left as it was";
    }

    // The last one: the dialog says why and its remove button takes it off; the sale saves at 25.88 (22.50 + 15 %).
    // The checkout is built again in each language, as a language switch does; the cart keeps its coupon.
    CouponDialog *dialog = nullptr;
    OrderInformation *form = nullptr;
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        delete window->findChild<PostPage *>();
        PostPage &page = show(new PostPage(container, nullptr));
        settle();
        form = continueToCheckout(page).form();
        click(form, QStringLiteral("couponChip"));
        dialog = static_cast<CouponDialog *>(waitForDialog(QStringLiteral("CouponDialog")));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(
            processEventsUntil([dialog] { return dialog->error() == localized("coupon_usage_limit_reached"); }));
        EXPECT_EQ(dialog->codeField()->text(), QStringLiteral("SAVE20"));
        ASSERT_TRUE(dialog->removeButton()->isVisible());
        processEventsFor(50ms);
        UiTest::saveScreenshot(*window, QStringLiteral("coupon_used_up_in_cart_%1").arg(QLatin1String(locale)));
        if (locale == std::string("en"))
            closeDialog(dialog);
    }
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return !sale().state().couponCode; }));
    settle();
    UiTest::useLocale(QStringLiteral("en"));
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
    ASSERT_EQ(invoices().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(invoices().front()["couponCode"].is_null());
    EXPECT_NEAR(invoices().front()["total"].get<double>(), 25.875, 0.006);
}

// The call invoice holds the cart's coupon to the save's check: one the shop withdrew and the register pulled while
// the cart kept it is refused and nothing waits; a valid one waits with the sale, its use not yet counted, and the
// waiting call paid after the coupon ran out is refused as a sale would be.
TEST_F(CouponCheckoutTest, aCallInvoiceHoldsTheCouponToTheSavesCheckAndItsPaymentChecksItAgain) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    pullCoupons();
    const auto callerSara = [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); };
    PostPage *page = &openSale({lineOf(1, 22.50, 1)}, 1, callerSara);
    OrderInformation *form = continueToCheckout(*page).form();
    ASSERT_FALSE(form->callButton()->isHidden());
    apply(validateAtCheckout(*form, QStringLiteral("SAVE10")), QStringLiteral("SAVE10"));
    changeServerCoupon("SAVE10", [](localserver::Json &c) { c = nullptr; });
    pullCoupons();
    toasts.clear();
    press(form->callButton());
    ASSERT_TRUE(waitForTheAction(*page));
    EXPECT_TRUE(invoices().empty()) << "a waiting call kept a coupon the shop withdrew";
    EXPECT_EQ(toasts.join(QLatin1Char('|')), localized("coupon_invalid"));
    EXPECT_EQ(sale().state().couponCode, QStringLiteral("SAVE10")) << "the cart is left as it was";

    delete page;
    form = checkoutOf({lineOf(1, 22.50, 1)}, 1, callerSara).form();
    apply(validateAtCheckout(*form, QStringLiteral("SAVE15")), QStringLiteral("SAVE15"));
    press(form->callButton());
    ASSERT_TRUE(processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(invoices().front()["couponCode"], "SAVE15");
    EXPECT_EQ(invoices().front()["status"], 0);
    const std::int64_t couponId = run("SELECT _id FROM coupons WHERE couponCode = 'SAVE15'").front()["_id"];
    EXPECT_EQ(usedCounter(couponId), 0) << "a waiting call uses nothing yet";

    // SAVE15 ends; the waiting call is taken up from the cart panel and its save refused.
    changeServerCoupon("SAVE15", [](localserver::Json &c) { c["enddate"] = "2024-12-31"; });
    pullCoupons();
    ASSERT_NO_FATAL_FAILURE(takeUpCallFromCart(page));
    form = continueToCheckout(*page).form();
    toasts.clear();
    // The waiting call comes back without a payment chosen: the cashier types the cash.
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(*page));
    EXPECT_EQ(toasts.join(QLatin1Char('|')), localized("coupon_expired"));
    EXPECT_EQ(invoices().front()["status"], 0) << "paid with a coupon that ran out";
    EXPECT_EQ(usedCounter(couponId), 0);
}

// The keyboard page's totals go with the cart's lines when a call invoice takes them, and so does the coupon's
// discount: the next sale in that cart is billed in full.
TEST_F(CouponCheckoutTest, aCallInvoiceOnTheKeyboardPageClearsTheSidebarsTotalsAndItsDiscount) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    pullCoupons();
    KeyboardPosPage &page = openKeyboardSale({lineOf(1, 11.25, 1)});
    OrderInformation *form = keyboardCheckout(page);
    ASSERT_NE(form, nullptr);
    apply(validateAtCheckout(*form, QStringLiteral("SAVE10")), QStringLiteral("SAVE10"));
    ASSERT_GT(sale().state().invoiceDiscount, 0);
    press(form->callButton());
    ASSERT_TRUE(processEventsUntil(
        [&] { return invoices().size() == 1 && page.checkoutScreen() == nullptr && !sale().state().isOrderLoading; },
        30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->cartModel()->rowCount() == 0; }));
    processEventsFor(100ms);

    const CartTotalsText empty = CartTotalsText::of(nullptr, CartTax{15, true});
    const auto shown = [&page] {
        return QStringList{page.totalLabel()->text(), page.discountLabel()->text(), page.grandTotalLabel()->text()};
    };
    EXPECT_EQ(shown(), (QStringList{empty.subtotal, empty.discount, empty.grandTotal}))
        << "the emptied cart still shows the waiting call's totals";
    EXPECT_EQ(sale().state().invoiceDiscount, 0);

    scanProduct(page, 2);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
    settle();
    const double price = cartLines().front().price.value_or(0);
    ASSERT_GT(price, 0);
    EXPECT_EQ(page.grandTotalLabel()->text(), AppHelpers::formatCurrency(price)) << "the next sale carries no discount";
    UiTest::saveScreenshot(*window, QStringLiteral("keyboard_after_call_invoice_en"));
}

} // namespace

// A coupon is the cart's it was applied to: another cart, an old one or a new one, sells without it, and the coupon
// is there again once its own cart is selected again, also after the other cart was sold.
TEST_F(CouponCheckoutTest, aCouponStaysWithTheCartItWasAppliedTo) {
    pullCoupons();
    BagData first = LocalStorage::emptyBag();
    first.bag_products = std::vector<BagProductData>{lineOf(1, 22.50, 1)};
    first.selected_payment = payment(1);
    BagData second = first;
    second.index = 1;
    second.bag_products = std::vector<BagProductData>{lineOf(2, 5, 1)};
    storage.setBags({first, second});
    PostPage &page = show(new PostPage(container, nullptr));
    settle();
    auto *panel = page.findChild<RightSide *>();
    ASSERT_NE(panel, nullptr);
    const auto select = [&](int position) {
        QTest::mouseClick(panel->bagTab(position), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == position; }));
        settle();
    };
    const auto backToTheCart = [&] {
        auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
        ASSERT_NE(screen, nullptr);
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
        settle();
    };

    apply(validateAtCheckout(*continueToCheckout(page).form(), QStringLiteral("SAVE10")), QStringLiteral("SAVE10"));
    backToTheCart();
    QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 3; }));
    select(2);
    EXPECT_FALSE(sale().state().couponCode) << "a new cart starts with the coupon of another";
    select(1);
    EXPECT_FALSE(sale().state().couponCode) << "another cart took the coupon";
    EXPECT_EQ(sale().state().invoiceDiscount, 0);

    OrderInformation *form = continueToCheckout(page).form();
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_EQ(invoices().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(invoices().back()["couponCode"].is_null());
    EXPECT_NEAR(invoices().back()["total"].get<double>(), 5, 0.006);

    select(0);
    EXPECT_EQ(sale().state().couponCode, QStringLiteral("SAVE10")) << "the coupon left with another cart's sale";
    form = continueToCheckout(page).form();
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_EQ(invoices().size(), 2u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(invoices().back()["couponCode"], "SAVE10");
    EXPECT_NEAR(invoices().back()["total"].get<double>(), 12.50, 0.006);
}

// A call invoice refused after its caller was named leaves no name behind: the sale saved next is no one's call.
TEST_F(CouponCheckoutTest, aRefusedCallInvoiceLeavesNoCallerOnTheNextSale) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    PostPage &page = openSale({lineOf(1, 22.50, 1)}, 3);
    OrderInformation *form = continueToCheckout(page).form();
    toasts.clear();
    press(form->callButton());
    QWidget *asking = waitForDialog(QStringLiteral("callerNameDialog"));
    ASSERT_NE(asking, nullptr);
    QTest::keyClicks(asking->findChild<QLineEdit *>(QStringLiteral("callerNameField")), QStringLiteral("Zaid"));
    QTest::mouseClick(asking->findChild<QAbstractButton *>(QStringLiteral("callerNameOk")), Qt::LeftButton);
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_TRUE(invoices().empty()) << "a credit call without a customer";
    ASSERT_FALSE(toasts.isEmpty());

    click(form, QStringLiteral("payment_1"));
    ASSERT_TRUE(processEventsUntil([&] { return form->paidAmount() > 0; }));
    toasts.clear();
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_EQ(invoices().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(invoices().front()["customerName"].is_null()) << invoices().front()["customerName"].dump();
}

// A waiting call paid from the cart keeps its caller's name: the cash customer it was sold to does not replace it.
TEST_F(CouponCheckoutTest, aWaitingCallPaidFromTheCartKeepsItsCallersName) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    PostPage *page =
        &openSale({lineOf(1, 22.50, 1)}, 1, [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); });
    press(continueToCheckout(*page).form()->callButton());
    ASSERT_TRUE(processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(invoices().front()["customerName"], "Sara");

    ASSERT_NO_FATAL_FAILURE(takeUpCallFromCart(page));
    OrderInformation *form = continueToCheckout(*page).form();
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    toasts.clear();
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(*page));
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices().front()["status"], 1) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(invoices().front()["customerName"], "Sara");
}

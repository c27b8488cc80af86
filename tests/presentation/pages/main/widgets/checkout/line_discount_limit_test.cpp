// Line discounts at the save, as a cashier meets them: each is held to the saving user's discount limit on the
// line as it stands (a quantity cut after an amount was given, a discount another user left in the cart), an edit
// only for what it gives beyond its sale, a refund never; and an amount never takes more than its line, on the cart,
// the checkout and the stored sale alike.
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class LineDiscountLimitTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWithValue(refundsRepositoryProvider, refunds);
        container.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    void TearDown() override {
        lists.reset();
        CheckoutScreenTest::TearDown();
    }

    // Rights to sell, edit sales and give line discounts up to `limit` percent (none: no limit).
    static Permission seller(std::optional<double> limit) {
        Permission rights;
        rights.canEditInvoice = 1;
        rights.canDiscountProduct = 1;
        rights.canDiscountInvoice = 1;
        rights.allowedDiscountPercent = limit;
        return rights;
    }
    // Bread at 7.50 with `discount` off the line (an amount, or a percentage with type 1).
    BagProductData bread(double quantity, double discount = 0, std::int64_t type = 0) {
        BagProductData line = lineOf(1, 7.50, quantity);
        if (discount > 0) {
            line.discount = discount;
            line.discountType = type;
        }
        return line;
    }
    BagProductData milk() { return lineOf(2, 10, 1); }

    QString productName(std::int64_t id) {
        for (const Product &product : main().state().products)
            if (product.id == id)
                return product.name.value_or(QString());
        ADD_FAILURE() << "no product " << id;
        return {};
    }
    static QString percentText(double percent) {
        return AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(percent) + QStringLiteral(" %"));
    }
    QString overLimit(std::int64_t product, double percent, double limit) {
        return localized("line_discount_over_limit")
            .arg(QChar(0x2068) + productName(product) + QChar(0x2069), percentText(percent), percentText(limit));
    }

    // An edit's refusal: what it gives beyond its sale, and that share of the line as edited.
    QString editOverLimit(std::int64_t product, double beyond, double percent, double limit) {
        return localized("edit_line_discount_over_limit")
            .arg(QChar(0x2068) + productName(product) + QChar(0x2069),
                 AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(beyond)), percentText(percent),
                 percentText(limit));
    }

    std::vector<CartOrderItem *> shownLines(PostPage &page) {
        return page.findChild<RightSide *>()->currentPage()->lines();
    }
    // Presses the line's "+" or "-" `times` times, each change taken in before the next.
    void step(PostPage &page, std::size_t line, int times, bool up) {
        for (int i = 0; i < times; ++i) {
            const double before = cartLines().at(line).quantity.value_or(0);
            QAbstractButton *button =
                up ? shownLines(page).at(line)->increaseButton() : shownLines(page).at(line)->decreaseButton();
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines().at(line).quantity != before; }));
        }
        timers.advance(500ms);
        settle();
    }
    // Opens the line's discount dialog from its button; `give` answers it.
    void discountLine(PostPage &page, std::size_t line, const std::function<void(DiscountDialog &)> &give) {
        QTest::mouseClick(shownLines(page).at(line)->discountButton(), Qt::LeftButton);
        timers.advance(100ms);
        auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
        ASSERT_NE(dialog, nullptr);
        give(*dialog);
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
        settle();
    }
    // Presses save and answers what the checkout stored: the newest invoice row, none when nothing was stored.
    std::optional<Json> save(PostPage &page, const char *table = "invoices") {
        auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return std::nullopt;
        const std::string newest = std::string("SELECT * FROM ") + table + " ORDER BY _id DESC LIMIT 1";
        const std::vector<Json> before = run(newest);
        toasts.clear();
        press(screen->form()->saveButton());
        EXPECT_TRUE(waitForTheAction(page));
        const std::vector<Json> after = run(newest);
        if (after.empty() || (!before.empty() && after == before))
            return std::nullopt;
        return after.front();
    }
    // The newest sale's row action `entry` in the invoices list, shown in a window of its own.
    void invoicesListAction(const char *entry) {
        lists = std::make_unique<QWidget>();
        lists->resize(1280, 760);
        auto *layout = new QVBoxLayout(lists.get());
        auto *list = new OrdersTablesPage(container);
        layout->addWidget(list);
        lists->show();
        ASSERT_TRUE(processEventsUntil([&] { return list->table()->rowCount() > 0; }));
        QTest::mouseClick(list->table()->body()->viewport(), Qt::LeftButton, {}, list->table()->actionRect(0).center());
        QMenu *menu = nullptr;
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    std::vector<Json> detailsOf(const Json &invoice) {
        return run("SELECT * FROM invoice_details WHERE invoiceId = ? ORDER BY _id",
                   {invoice["_id"].get<std::int64_t>()});
    }

    // The texts of the toasts on screen now.
    QStringList toastsShown() const {
        QStringList shown;
        for (QWidget *toast : window->findChildren<QWidget *>(QStringLiteral("toast")))
            if (const auto *label = toast->findChild<QLabel *>(QStringLiteral("toastText"));
                label && toast->isVisible())
                shown << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        return shown;
    }
    // The edit of the newest sale open in the cart, on the page the cart shows it.
    PostPage &editNewestSale() {
        invoicesListAction("edit_invoice");
        EXPECT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
        settle();
        return *window->findChild<PostPage *>();
    }
    void backToTheCart(PostPage &page) {
        QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
    }
    // The checkout's invoice discount dialog.
    DiscountDialog *openInvoiceDiscount(OrderInformation &form) {
        click(&form, QStringLiteral("discountChip"));
        timers.advance(100ms);
        return static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    }
    static void retype(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<QWidget> lists;
};

// The cashier (15 %) gives 11.25 off ten breads, then sells one: the line counts nothing rather than less than
// nothing, and the save refuses a discount that now takes all of it, naming the bread. Taken off, the sale goes
// through at the full price.
TEST_F(LineDiscountLimitTest, anAmountGivenWithinTheLimitIsHeldToItAtTheSaveOnceTheQuantityWasCut) {
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        run("DELETE FROM invoices");
        loadRights(seller(15));
        delete window->findChild<PostPage *>();
        PostPage &page = openSale({bread(10), milk()});
        discountLine(page, 0, [](DiscountDialog &dialog) {
            QTest::mouseClick(dialog.typeButton(0), Qt::LeftButton);
            type(dialog.field(), QStringLiteral("11.25"));
            QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        });
        ASSERT_EQ(cartLines()[0].discount, 11.25) << "15 % of 75";
        step(page, 0, 9, false);
        ASSERT_EQ(cartLines()[0].quantity, 1.0);

        ASSERT_TRUE(processEventsUntil([&] { return shownLines(page).at(0)->totalReady(); }));
        EXPECT_EQ(shownLines(page).at(0)->shownTotal(), 0.0) << "the line takes 7.50 off its 7.50, not 11.25";
        auto *footer = page.findChild<CartSummaryFooter *>();
        EXPECT_EQ(footer->grandTotalText().toStdString(), AppHelpers::formatCurrency(10.0).toStdString()) << "the milk";

        continueToCheckout(page);
        // The refusal as the cashier sees it.
        AppToast::resetToastFunction();
        ASSERT_EQ(save(page), std::nullopt) << "sold at all of the bread off";
        EXPECT_EQ(UiTest::toastText(*window).toStdString(), overLimit(1, 100, 15).toStdString());
        UiTest::saveScreenshot(*window, QStringLiteral("checkout_line_discount_over_limit_") + QLatin1String(locale));
        AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });

        QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
        discountLine(page, 0, [](DiscountDialog &dialog) { click(&dialog, QStringLiteral("discountReset")); });
        ASSERT_FALSE(cartLines()[0].discount.value_or(0) > 0);
        continueToCheckout(page);
        const std::optional<Json> sold = save(page);
        ASSERT_TRUE(sold) << toasts.join(u'|').toStdString();
        EXPECT_DOUBLE_EQ((*sold)["total"].get<double>(), 17.50);
    }
    UiTest::useLocale(QStringLiteral("en"));
}

// A discount left in the cart by another user (the manager's 50 %) is held to the rights of whoever saves it.
TEST_F(LineDiscountLimitTest, aLineDiscountTheCartKeptFromAnotherUserIsHeldToTheRightsOfWhoeverSaves) {
    Permission without = seller(std::nullopt);
    without.canDiscountProduct = 0;
    struct Case {
        const char *name;
        std::optional<Permission> rights; // none: rights that cannot be read
        std::function<QString()> told;    // empty: saved
    };
    const std::vector<Case> cases{
        {"a 15 % limit", seller(15), [this] { return overLimit(1, 50, 15); }},
        {"no line discount right", without,
         [this] {
             return localized("line_discount_not_permitted").arg(QChar(0x2068) + productName(1) + QChar(0x2069));
         }},
        {"a 50 % limit", seller(50), {}},
        {"rights not known", std::nullopt, [] { return localized("user_rights_unavailable"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rights) {
            loadRights(*c.rights);
        } else {
            ASSERT_NO_FATAL_FAILURE(loadUnreadableRights());
        }
        delete window->findChild<PostPage *>();
        PostPage &page = openSale({bread(2, 50, 1), milk()});
        continueToCheckout(page);
        const std::optional<Json> sold = save(page);
        if (!c.told) {
            ASSERT_TRUE(sold) << toasts.join(u'|').toStdString();
            EXPECT_DOUBLE_EQ((*sold)["total"].get<double>(), 17.50);
            continue;
        }
        EXPECT_EQ(sold, std::nullopt);
        EXPECT_EQ(toasts.join(u'|').toStdString(), c.told().toStdString());
    }
}

// The manager sold four breads with 15 off (50 %) and milk at 50 %. The cashier (15 %) may save an edit that keeps
// them or spreads the bread's over more breads, not one that keeps all of it on fewer (a discount given for a bread
// taken out does not stay with those left); and refunds the sale as sold.
TEST_F(LineDiscountLimitTest, anEditIsHeldOnlyForWhatItGivesOrRaisesAndARefundNotAtAll) {
    loadRights(seller(std::nullopt));
    BagProductData halfPriceMilk = milk();
    halfPriceMilk.discount = 50;
    halfPriceMilk.discountType = 1;
    PostPage *page = &openSale({bread(4, 15), halfPriceMilk});
    continueToCheckout(*page);
    const std::optional<Json> sold = save(*page);
    ASSERT_TRUE(sold) << toasts.join(u'|').toStdString();
    ASSERT_DOUBLE_EQ((*sold)["total"].get<double>(), 20);

    loadRights(seller(15));
    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    page = window->findChild<PostPage *>();
    continueToCheckout(*page);
    ASSERT_TRUE(save(*page)) << "kept as sold: " << toasts.join(u'|').toStdString();
    EXPECT_EQ(count("SELECT editCount FROM invoices"), 1);

    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    page = window->findChild<PostPage *>();
    step(*page, 0, 1, false);
    type(continueToCheckout(*page).form()->cashField(), QStringLiteral("12.50"));
    ASSERT_EQ(save(*page), std::nullopt) << "15 off three breads keeps 11.25 of the sale's, half of them";
    EXPECT_EQ(toasts.join(u'|').toStdString(), editOverLimit(1, 3.75, 3.75 / 22.5 * 100, 15).toStdString());
    EXPECT_EQ(count("SELECT editCount FROM invoices"), 1);

    QTest::mouseClick(qobject_cast<OrderCalculate *>(page->checkoutScreen())->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page->checkoutScreen() == nullptr; }));
    step(*page, 0, 2, true);
    type(continueToCheckout(*page).form()->cashField(), QStringLiteral("27.50"));
    const std::optional<Json> edited = save(*page);
    ASSERT_TRUE(edited) << "15 off five breads is less than the sale gave: " << toasts.join(u'|').toStdString();
    EXPECT_EQ(count("SELECT editCount FROM invoices"), 2);
    EXPECT_DOUBLE_EQ((*edited)["total"].get<double>(), 27.50);

    invoicesListAction("refund_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s));
    settle();
    page = window->findChild<PostPage *>();
    continueToCheckout(*page);
    const std::optional<Json> refund = save(*page, "refunds");
    ASSERT_TRUE(refund) << toasts.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ((*refund)["total"].get<double>(), 27.50);
}

// The manager sold two milks with 20 % off the invoice. The cashier (15 %) edits it: at ten milks the same 20 % gives
// 16.00 more than the sale did, 16 % of the invoice as edited, and is refused saying so; left as sold it is the sale's
// own, saved even by a cashier who may give no invoice discount at all.
TEST_F(LineDiscountLimitTest, anEditsInvoiceDiscountIsHeldOnlyForWhatItGivesBeyondItsSale) {
    loadRights(seller(std::nullopt));
    PostPage *page = &openSale({lineOf(2, 10, 2)});
    sale().setInvoiceDiscount(1, 20);
    settle();
    continueToCheckout(*page);
    ASSERT_TRUE(save(*page)) << toasts.join(u'|').toStdString();

    loadRights(seller(15));
    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    page = window->findChild<PostPage *>();
    step(*page, 0, 8, true);
    OrderInformation *form = continueToCheckout(*page).form();
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    ASSERT_EQ(save(*page), std::nullopt) << "20 off 100 where the sale took 4 off 20";
    EXPECT_EQ(toasts.join(u'|').toStdString(),
              localized("edit_invoice_discount_over_limit")
                  .arg(AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(16)), percentText(16), percentText(15))
                  .toStdString());
    EXPECT_EQ(count("SELECT editCount FROM invoices"), 0);

    QTest::mouseClick(qobject_cast<OrderCalculate *>(page->checkoutScreen())->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page->checkoutScreen() == nullptr; }));
    step(*page, 0, 8, false);
    form = continueToCheckout(*page).form();
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    Permission noInvoiceDiscount = seller(15);
    noInvoiceDiscount.canDiscountInvoice = 0;
    loadRights(noInvoiceDiscount);
    const std::optional<Json> edited = save(*page);
    ASSERT_TRUE(edited) << "the sale's own 20 %: " << toasts.join(u'|').toStdString();
    EXPECT_EQ(count("SELECT editCount FROM invoices"), 1);
    EXPECT_DOUBLE_EQ((*edited)["invoiceDiscountPercent"].get<double>(), 20);
}

// The refusal of an edit's discount is a money message of its cart: it goes once the edit is left, and once the edit,
// corrected, is saved; it never stands over what the cashier does next.
TEST_F(LineDiscountLimitTest, anEditsDiscountRefusalGoesWhenTheEditIsLeftOrSaved) {
    loadRights(seller(std::nullopt));
    PostPage *page = &openSale({bread(4, 15), milk()});
    continueToCheckout(*page);
    ASSERT_TRUE(save(*page)) << toasts.join(u'|').toStdString();
    loadRights(seller(15));
    // The toasts as the cashier sees them.
    AppToast::resetToastFunction();
    const QString refused = editOverLimit(1, 3.75, 3.75 / 22.5 * 100, 15);
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the edit left" : "the edit corrected and saved");
        page = &editNewestSale();
        step(*page, 0, 1, false);
        OrderInformation *form = continueToCheckout(*page).form();
        type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
        ASSERT_EQ(save(*page), std::nullopt);
        ASSERT_TRUE(processEventsUntil([&] { return toastsShown().contains(refused); }))
            << toastsShown().join(u'|').toStdString();
        if (leaves) {
            click(qobject_cast<OrderCalculate *>(page->checkoutScreen())->form(),
                  QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isEditing; }));
        } else {
            backToTheCart(*page);
            step(*page, 0, 1, true);
            form = continueToCheckout(*page).form();
            type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
            ASSERT_TRUE(save(*page)) << toastsShown().join(u'|').toStdString();
        }
        EXPECT_TRUE(processEventsUntil([&] { return !toastsShown().contains(refused); }))
            << "the refusal stays: " << toastsShown().join(u'|').toStdString();
    }
    AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });
}

// In an edit the discount dialogs hold a discount to what it gives beyond the sale, as the save does: the cashier
// (15 %) may lower the manager's 50 % off the bread to 40 % or give the sale's own 20 % off the invoice again, not
// 70 % off the bread (20 % beyond the sale's), which the dialog refuses naming what it gives beyond the sale.
TEST_F(LineDiscountLimitTest, anEditsDiscountDialogsHoldOnlyWhatItGivesBeyondItsSale) {
    loadRights(seller(std::nullopt));
    PostPage *page = &openSale({bread(2, 50, 1), milk()});
    sale().setInvoiceDiscount(1, 20);
    settle();
    OrderInformation *form = continueToCheckout(*page).form();
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    ASSERT_TRUE(save(*page)) << toasts.join(u'|').toStdString();

    loadRights(seller(15));
    page = &editNewestSale();
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        discountLine(*page, 0, [&](DiscountDialog &dialog) {
            retype(dialog.field(), QStringLiteral("70"));
            processEventsFor(20ms);
            EXPECT_EQ(dialog.error().toStdString(), editOverLimit(1, 3.00, 20, 15).toStdString());
            UiTest::saveScreenshot(*window, QStringLiteral("edit_line_discount_dialog_refusal_") + locale);
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        });
    }
    UiTest::useLocale(QStringLiteral("en"));
    discountLine(*page, 0, [](DiscountDialog &dialog) {
        retype(dialog.field(), QStringLiteral("40"));
        processEventsFor(20ms);
        EXPECT_EQ(dialog.error().toStdString(), "") << "less than the sale gave";
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    });
    EXPECT_EQ(cartLines()[0].discount, 40.0);

    form = continueToCheckout(*page).form();
    DiscountDialog *dialog = openInvoiceDiscount(*form);
    ASSERT_NE(dialog, nullptr);
    retype(dialog->field(), QStringLiteral("20"));
    processEventsFor(20ms);
    EXPECT_EQ(dialog->error().toStdString(), "") << "the sale's own invoice discount";
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    settle();
    EXPECT_EQ(sale().state().invoiceDiscount, 20.0);
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    const std::optional<Json> edited = save(*page);
    ASSERT_TRUE(edited) << "the save takes what the dialogs took: " << toasts.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ((*edited)["invoiceDiscountPercent"].get<double>(), 20);
}

// A bread sold with 11.25 off (a quantity cut) takes its 7.50 and no more: the checkout shows, and the sale stores,
// 7.50 off and 10 to pay, its lines add up to its total, and the milk can be refunded on its own.
TEST_F(LineDiscountLimitTest, anAmountAboveItsLineTakesTheLineOnTheCheckoutAndTheStoredSale) {
    loadRights(seller(std::nullopt));
    PostPage &page = openSale({bread(1, 11.25), milk()});
    OrderCalculate &screen = continueToCheckout(page);
    EXPECT_EQ(screen.priceInfo()->discountText().toStdString(), "-" + AppHelpers::formatCurrency(7.50).toStdString());
    EXPECT_EQ(screen.priceInfo()->grandTotalText().toStdString(), AppHelpers::formatCurrency(10.0).toStdString());
    const std::optional<Json> sold = save(page);
    ASSERT_TRUE(sold) << toasts.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ((*sold)["total"].get<double>(), 10);
    EXPECT_DOUBLE_EQ((*sold)["productsDiscount"].get<double>(), 7.50);
    const std::vector<Json> lines = detailsOf(*sold);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0]["discount"].get<double>(), 7.50);
    EXPECT_DOUBLE_EQ(lines[0]["discountPercent"].get<double>(), 100);
    double linesTotal = 0;
    for (const Json &line : lines)
        linesTotal += line["price"].get<double>() * line["quantity"].get<double>() - line["discount"].get<double>();
    EXPECT_DOUBLE_EQ(linesTotal, 10);

    invoicesListAction("refund_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s));
    settle();
    QTest::mouseClick(shownLines(page).at(0)->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
    timers.advance(500ms);
    settle();
    continueToCheckout(page);
    const std::optional<Json> refund = save(page, "refunds");
    ASSERT_TRUE(refund) << toasts.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ((*refund)["total"].get<double>(), 10);
}

// A sale stored before the line's total was held at 0 (11.25 off a 7.50 bread, 6.25 for bread and milk) is refunded
// as it was sold: the refund pays back the 6.25.
TEST_F(LineDiscountLimitTest, aSaleStoredWithMoreOffALineThanTheLineIsRefundedAsSold) {
    loadRights(seller(std::nullopt));
    PostPage &page = openSale({bread(1, 11.25), milk()});
    continueToCheckout(page);
    const std::optional<Json> sold = save(page);
    ASSERT_TRUE(sold) << toasts.join(u'|').toStdString();
    const std::int64_t id = (*sold)["_id"].get<std::int64_t>();
    run("UPDATE invoice_details SET discount = 11.25, discountPercent = 150 WHERE invoiceId = ? AND productId = 1",
        {id});
    run("UPDATE invoices SET total = 6.25, productsDiscount = 11.25, paidAmount = 6.25, cashAmount = 6.25, "
        "taxAmount = 6.25 * 15 / 115 WHERE _id = ?",
        {id});

    invoicesListAction("refund_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s));
    settle();
    continueToCheckout(page);
    const std::optional<Json> refund = save(page, "refunds");
    ASSERT_TRUE(refund) << toasts.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ((*refund)["total"].get<double>(), 6.25);
}

} // namespace

// Refunds made as a cashier makes them: the invoices list's refund action (or the refunds list's edit), the cart's
// "+", a scan on the keyboard page and the checkout's save. A refund takes back only what its sale sold and pays
// back in cash and by card no more than the sale took in them; its ticket and preview say it is a refund.
#include "DB/products_database.h"
#include "DB/refunds_database.h"
#include "DB/tables_database.h"
#include "core/services/invoice_ticket.h"
#include "core/services/kitchen_change_slip.h"
#include "core/services/print_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "local_server/uploads.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_toast.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "support/esc_pos_decoder.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

class RefundCheckoutTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWithValue(refundsRepositoryProvider, refunds);
        container.overrideWithValue(receiptsRepositoryProvider, receipts);
        container.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
        run("INSERT OR REPLACE INTO customers (_id, name) VALUES (5, 'Omar')");
        Permission rights;
        rights.canEditInvoice = 1;
        rights.canSellWithCredit = 1;
        rights.canDiscountProduct = 1;
        loadRights(rights);
    }
    void TearDown() override {
        lists.reset();
        CheckoutScreenTest::TearDown();
    }

    // A sale saved at the touch page's checkout: `lines` paid by `paymentId`, `cash` typed when given.
    Invoice sell(std::vector<BagProductData> lines, std::int64_t paymentId, std::optional<QString> cash = {},
                 const std::function<void(BagData &)> &more = {}, std::optional<QString> card = {}) {
        const std::size_t stored = invoices().size();
        const std::size_t printed = counter.tickets().size();
        PostPage &page = openSale(std::move(lines), paymentId, more);
        OrderInformation &form = *continueToCheckout(page).form();
        if (cash)
            type(form.cashField(), *cash);
        if (card)
            type(form.cardField(), *card);
        press(form.saveButton());
        EXPECT_TRUE(waitForTheAction(page));
        EXPECT_EQ(invoices().size(), stored + 1) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; })) << "its ticket";
        return valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()).front();
    }

    // A window of its own holding a back-office list.
    template <class View>
    View &showList(View *view) {
        lists = std::make_unique<QWidget>();
        lists->resize(1280, 760);
        auto *layout = new QVBoxLayout(lists.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        lists->show();
        processEventsFor(20ms);
        return *view;
    }
    void chooseAction(QWidget &view, DocumentTable &table, int row, const char *entry) {
        QTest::mouseClick(table.body()->viewport(), Qt::LeftButton, {}, table.actionRect(row).center());
        QMenu *menu = nullptr;
        for (QMenu *open : view.findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The newest sale's row action `entry` in the invoices list.
    OrdersTablesPage &invoicesListAction(const char *entry) {
        auto &page = showList(new OrdersTablesPage(container));
        EXPECT_TRUE(processEventsUntil([&] { return page.table()->rowCount() > 0; }));
        chooseAction(page, *page.table(), 0, entry);
        return page;
    }
    // The newest sale's row action "refund" in the invoices list; the cart then holds the sale as a refund draft.
    void refundFromInvoicesList() {
        invoicesListAction("refund_invoice");
        ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s))
            << toasts.join(QLatin1Char('|')).toStdString();
        settle();
    }
    // The newest refund's row action `entry` in the refunds list.
    RefundsListView &refundsListAction(const char *entry) {
        auto &view = showList(new RefundsListView(container));
        EXPECT_TRUE(runTask(container.read(refundsListProvider).fetchRefunds(true)).ok());
        EXPECT_TRUE(processEventsUntil([&] { return view.table()->rowCount() > 0; }));
        chooseAction(view, *view.table(), 0, entry);
        return view;
    }

    static std::vector<CartOrderItem *> shownLines(PostPage &page) {
        return page.findChild<RightSide *>()->currentPage()->lines();
    }
    // Presses the line's "+" and lets the raise (or its refusal) happen.
    void raise(PostPage &page, std::size_t line) {
        const std::vector<CartOrderItem *> lines = shownLines(page);
        ASSERT_LT(line, lines.size());
        QTest::mouseClick(lines[line]->increaseButton(), Qt::LeftButton);
        processEventsFor(100ms);
        timers.advance(500ms);
        settle();
    }
    std::vector<Json> storedRefunds() { return run("SELECT * FROM refunds ORDER BY _id"); }

    QString unitBarcodeOf(std::int64_t productId) {
        for (const Product &product : main().state().products)
            if (product.id == productId && product.variations && !product.variations->empty())
                return product.variations->front().barcode.value_or(QString());
        ADD_FAILURE() << "no product " << productId;
        return {};
    }
    void scanInto(KeyboardPosPage &page, const QString &code) {
        QLineEdit *field = page.barcodeSearch()->field();
        if (!field->hasFocus()) {
            window->activateWindow();
            QTest::mouseClick(field, Qt::LeftButton);
            EXPECT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
            clock.advance(500ms);
        }
        for (const QChar c : code) {
            QTest::keyClick(field, c.toLatin1());
            clock.advance(5ms);
        }
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The newest toast's words as they stand on the screen: cut with an ellipsis where the message does not fit.
    QString shownToast() const {
        const auto shown = window->findChildren<QWidget *>(QStringLiteral("toast"));
        if (shown.isEmpty())
            return {};
        const auto *label = shown.last()->findChild<QLabel *>(QStringLiteral("toastText"));
        return label ? label->text() : QString();
    }
    // Rights that let the cashier change a line's price and discount.
    void allowLineEdits() {
        Permission rights;
        rights.canEditInvoice = 1;
        rights.canSellWithCredit = 1;
        rights.canEditProductPrice = 1;
        rights.canDiscountProduct = 1;
        loadRights(rights);
    }
    QString productName(std::int64_t id) {
        for (const Product &product : main().state().products)
            if (product.id == id)
                return product.name.value_or(QString());
        ADD_FAILURE() << "no product " << id;
        return {};
    }
    // A new price for the cart's line `line`, typed into its price dialog.
    void reprice(PostPage &page, std::size_t line, const QString &price) {
        QTest::mouseClick(shownLines(page).at(line)->priceLabel(), Qt::LeftButton);
        auto *dialog = static_cast<OpenPriceDialog *>(waitForDialog(QStringLiteral("OpenPriceDialog")));
        ASSERT_NE(dialog, nullptr);
        QLineEdit *field = dialog->priceField()->field();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, price);
        click(dialog, QStringLiteral("priceConfirm"));
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("OpenPriceDialog")); }));
        timers.advance(500ms);
        settle();
    }

    // 3 x 2.50 with 1.50 off the line: 6.00 paid in cash.
    BagProductData threeCoffees() {
        BagProductData coffee = lineOf(1, 2.50, 3);
        coffee.discount = 1.50;
        return coffee;
    }

    // The invoices page's upload button, and the upload to its end: every pending document is on the server.
    void uploadFromInvoicesPage() {
        auto &page = showList(new OrdersTablesPage(container));
        QTest::mouseClick(page.uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [this] {
                return !SyncUploadCoordinator::isInProgress() &&
                       count("SELECT COUNT(*) FROM invoices WHERE isSynced = 0") == 0 &&
                       count("SELECT COUNT(*) FROM refunds WHERE isSynced = 0") == 0;
            },
            60s))
            << toasts.join(QLatin1Char('|')).toStdString();
    }
    // What the server holds of one kind of document ("/api/sell", "/api/sell-return").
    localserver::Json serverHolds(const char *path) const { return localserver::uploads::stored(server.store(), path); }
    // The sale page built anew, as a language switch does; the cart stays.
    PostPage &reopenSalePage() {
        delete window->findChild<PostPage *>();
        PostPage &page = show(new PostPage(container, nullptr));
        settle();
        return page;
    }

    // Whether a kitchen ticket or change slip names the product at `quantity`, as a ticket of food to make ("1")
    // or as a slip's line ("x 1 x"), in any unit or without.
    bool kitchenNames(const DecodedTicket &ticket, std::int64_t productId, double quantity) {
        const std::optional<Product> product = valueOf(ProductsDatabase::instance().readProductWithCategory(productId));
        if (!product)
            return false;
        std::vector<std::optional<QString>> units{std::nullopt};
        for (const Json &unit : run("SELECT name FROM units"))
            units.push_back(QString::fromStdString(unit["name"].get<std::string>()));
        KitchenChangeLine slipLine;
        slipLine.product = product;
        const QString amount = AppHelpers::formatNumber(quantity);
        for (const std::optional<QString> &unit : units) {
            const QImage ticketRow = R::arabicTextToImageRowFixedColumns(
                {100, 460}, {30, 30},
                {R::ltr(amount),
                 InvoiceTicket::lineProductName(false, product->name, product->nameEn, std::nullopt, unit)});
            const QImage slipRow = R::arabicTextToImageRowFixedColumns(
                {100, 460}, {30, 30},
                {R::ltr(QStringLiteral("x ") + amount + QStringLiteral(" x")),
                 KitchenChangeSlip::lineName(slipLine, unit.value_or(QString()).trimmed(), std::nullopt)});
            if (printsPicture(ticket, ticketRow) || printsPicture(ticket, slipRow))
                return true;
        }
        return false;
    }
    static QImage kitchenTableLine(const QString &label) {
        return R::arabicTextToImageRowFixedColumns({560}, {36}, {label});
    }
    static QImage canceledLine() {
        return R::arabicTextToImageRowFixedColumns({560}, {25},
                                                   {QStringLiteral("صنف ملغي من الطلب .↑. Canceled Item")});
    }
    // The kitchen's tickets from the `from`-th on, once `count` of them came and no more follow.
    std::vector<DecodedTicket> kitchenTicketsFrom(std::size_t from, std::size_t count) {
        EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() >= from + count; }, 20s));
        processEventsFor(200ms);
        std::vector<DecodedTicket> decoded;
        for (std::size_t i = from; i < kitchen.tickets().size(); ++i)
            decoded.push_back(decodeEscPos(kitchen.tickets()[i]));
        return decoded;
    }

    std::unique_ptr<QWidget> lists;
};

// The cash sale of 3 coffees at 2.50 with 1.50 off (6.00): its refund cart refuses a fourth, the refund saved pays
// back the 6.00 the sale took, and an edit of that refund is held to the same three.
TEST_F(RefundCheckoutTest, aRefundCartRefusesARaisePastWhatWasSoldAndTheEditIsHeldAlike) {
    const Invoice sold = sell({threeCoffees()}, 1);
    ASSERT_DOUBLE_EQ(sold.total.value_or(0), 6.00);
    refundFromInvoicesList();
    ASSERT_EQ(cartLines().size(), 1u);
    ASSERT_EQ(cartLines()[0].quantity, 3.0);

    const auto refused = [&] {
        return localized("refund_more_than_sold")
            .arg(QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069),
                 AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())),
                 AppHelpers::isolateLeftToRight(QStringLiteral("3")));
    };
    // The sale page is built again in each language, as a language switch does; the refund draft stays.
    const auto reopen = [this]() -> PostPage & {
        delete window->findChild<PostPage *>();
        PostPage &page = show(new PostPage(container, nullptr));
        settle();
        return page;
    };
    for (const char *locale : {"en", "ar"}) {
        UiTest::useLocale(QString::fromLatin1(locale));
        PostPage &page = reopen();
        // The toast as the cashier sees it.
        AppToast::resetToastFunction();
        raise(page, 0);
        EXPECT_EQ(cartLines()[0].quantity, 3.0) << "a fourth coffee was never sold";
        EXPECT_EQ(UiTest::toastText(*window), refused());
        UiTest::saveScreenshot(*window, QStringLiteral("refund_cart_refuses_a_raise_%1").arg(QLatin1String(locale)));
    }
    UiTest::useLocale(QStringLiteral("en"));
    PostPage &page = reopen();
    AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });

    // Two of the three go back: 4.00, in cash.
    QTest::mouseClick(shownLines(page)[0]->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
    timers.advance(500ms);
    settle();
    OrderInformation &form = *continueToCheckout(page).form();
    type(form.cashField(), QStringLiteral("4"));
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    auto saved = storedRefunds();
    ASSERT_EQ(saved.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_DOUBLE_EQ(saved[0]["total"].get<double>(), 4.00);
    EXPECT_DOUBLE_EQ(saved[0]["cashAmount"].get<double>(), 4.00);

    // Its edit may take back the third coffee, and no fourth.
    refundsListAction("edit_refund");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().editingRefund); }, 30s));
    settle();
    ASSERT_EQ(cartLines()[0].quantity, 2.0);
    toasts.clear();
    raise(page, 0);
    EXPECT_EQ(cartLines()[0].quantity, 3.0);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();
    raise(page, 0);
    EXPECT_EQ(cartLines()[0].quantity, 3.0) << "the edit, too, takes back no more than was sold";
    EXPECT_EQ(toasts.join(QLatin1Char('|')), refused());
    OrderInformation &editForm = *continueToCheckout(page).form();
    type(editForm.cashField(), QStringLiteral("6"));
    press(editForm.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    saved = storedRefunds();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_DOUBLE_EQ(saved[0]["total"].get<double>(), 6.00);
    EXPECT_DOUBLE_EQ(saved[0]["cashAmount"].get<double>(), 6.00);
}

// The credit sale of 11.25 with 5.00 paid in cash: a scanned product the sale never had stays out of its refund,
// the refund pays back at most the 5.00 in cash, and the rest goes back on credit.
TEST_F(RefundCheckoutTest, aCreditSalesRefundRefusesAForeignScanAndPaysBackInCashNoMoreThanWasTaken) {
    const Invoice sold = sell({lineOf(1, 2.50, 3), lineOf(2, 3.75, 1)}, 3, QStringLiteral("5"), [](BagData &bag) {
        bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}});
    });
    ASSERT_DOUBLE_EQ(sold.total.value_or(0), 11.25);
    ASSERT_DOUBLE_EQ(sold.cashAmount.value_or(0), 5.00);
    ASSERT_DOUBLE_EQ(sold.remainAmount.value_or(0), -6.25);
    refundFromInvoicesList();

    delete window->findChild<PostPage *>();
    KeyboardPosPage &page = show(new KeyboardPosPage(container));
    settle();
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->cartModel()->rowCount() == 2; }));
    const QString foreign = unitBarcodeOf(3);
    ASSERT_FALSE(foreign.isEmpty());
    scanInto(page, foreign);
    ASSERT_TRUE(processEventsUntil([&] { return !page.barcodeSearch()->isScanBusy(); }));
    processEventsFor(100ms);
    EXPECT_EQ(cartLines().size(), 2u) << "the sale never had it";
    QString foreignName;
    for (const Product &product : main().state().products)
        if (product.id == 3)
            foreignName = product.name.value_or(QString());
    EXPECT_EQ(toasts.join(QLatin1Char('|')),
              localized("refund_not_on_invoice")
                  .arg(QChar(0x2068) + foreignName + QChar(0x2069),
                       AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString()))));

    QTest::mouseClick(page.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() != nullptr; }));
    auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
    ASSERT_NE(screen, nullptr);
    processEventsFor(50ms);
    OrderInformation &form = *screen->form();
    // All of it in cash: 11.25 where the sale took 5.00. Cash chosen by hand is filled up to what the sale took.
    toasts.clear();
    click(&form, QStringLiteral("payment_1"));
    ASSERT_EQ(form.cashField()->text().toDouble(), 5.00);
    type(form.cashField(), QStringLiteral("11.25"));
    press(form.saveButton());
    ASSERT_TRUE(processEventsUntil([&] { return !sale().state().isOrderLoading && !form.isBusy(); }, 30s));
    EXPECT_TRUE(storedRefunds().empty()) << "11.25 paid out in cash for a sale that took 5.00";
    EXPECT_EQ(toasts.join(QLatin1Char('|')),
              localized("refund_cash_over_taken")
                  .arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())),
                       AppHelpers::formatCurrency(5.0), AppHelpers::formatCurrency(11.25)));

    // On credit with the 5.00 in cash: the rest lowers what the customer owes.
    click(&form, QStringLiteral("payment_3"));
    type(form.cashField(), QStringLiteral("5"));
    press(form.saveButton());
    ASSERT_TRUE(
        processEventsUntil([&] { return page.checkoutScreen() == nullptr && !sale().state().isOrderLoading; }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    const auto saved = storedRefunds();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_DOUBLE_EQ(saved[0]["total"].get<double>(), 11.25);
    EXPECT_EQ(saved[0]["paymentMethodId"].get<std::int64_t>(), 3);
    EXPECT_DOUBLE_EQ(saved[0]["cashAmount"].get<double>(), 5.00);
    EXPECT_DOUBLE_EQ(saved[0]["spanAmount"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(saved[0]["remainAmount"].get<double>(), -6.25);
    EXPECT_EQ(run("SELECT COUNT(*) AS n FROM refund_details WHERE productId = 3")[0]["n"].get<std::int64_t>(), 0);
}

// Refunding part of a sale: the form is filled with what the refund pays back, in cash and by card each no more
// than the sale took in them, the rest on credit; saved as filled.
TEST_F(RefundCheckoutTest, aPartialRefundsFormPaysBackItsOwnAmountTheWaysTheSaleTookIt) {
    struct Case {
        const char *name;
        std::int64_t paymentId;
        std::optional<QString> cash;
        std::optional<QString> card;
        int keep; // coffees refunded of the three sold
        double refundCash;
        double refundCard;
        double remain;
    };
    const Case cases[] = {
        // 6.00 in cash; one coffee is 2.00 of it.
        {"cash sale", 1, {}, {}, 1, 2.00, 0, 0},
        // 6.00 taken as 1.00 by card and 5.00 in cash: two coffees (4.00) by card up to its 1.00, the rest in cash.
        {"card and cash", 2, QStringLiteral("5"), QStringLiteral("1"), 2, 3.00, 1.00, 0},
        // 6.00 on credit with 1.00 in cash: two coffees (4.00) give back the 1.00 and lower what is owed by 3.00.
        {"credit", 3, QStringLiteral("1"), {}, 2, 1.00, 0, -3.00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        sell(
            {threeCoffees()}, c.paymentId, c.cash,
            [](BagData &bag) {
                bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}});
            },
            c.card);
        refundFromInvoicesList();
        PostPage &page = *window->findChild<PostPage *>();
        for (int i = c.keep; i < 3; ++i) {
            const double before = cartLines()[0].quantity.value_or(0);
            QTest::mouseClick(shownLines(page)[0]->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == before - 1; }));
            timers.advance(500ms);
            settle();
        }
        OrderInformation &form = *continueToCheckout(page).form();
        EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), c.refundCash);
        EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), c.refundCard);
        EXPECT_DOUBLE_EQ(form.remainField()->text().toDouble(), c.remain);
        const std::size_t before = storedRefunds().size();
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const auto saved = storedRefunds();
        ASSERT_EQ(saved.size(), before + 1) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_DOUBLE_EQ(saved.back()["total"].get<double>(), 2.00 * c.keep);
        EXPECT_EQ(saved.back()["paymentMethodId"].get<std::int64_t>(), c.paymentId);
        EXPECT_DOUBLE_EQ(saved.back()["cashAmount"].get<double>(), c.refundCash);
        EXPECT_DOUBLE_EQ(saved.back()["spanAmount"].get<double>(), c.refundCard);
        EXPECT_DOUBLE_EQ(saved.back()["remainAmount"].get<double>(), c.remain);
    }
}

// A sale stored while a percentage invoice discount was taken of the sum before the line discounts: 7 % of 21.25
// took 1.49, where 7 % of the 19.75 after them is 1.38. Opened again for an edit or a refund, it still takes 1.49.
TEST_F(RefundCheckoutTest, anOldSalesPercentInvoiceDiscountKeepsTheAmountItTook) {
    BagProductData bread = lineOf(2, 7.50, 2);
    bread.discount = 1.50;
    sell({lineOf(1, 6.25, 1), bread}, 1);
    run("UPDATE invoices SET invoiceDiscountType = 1, invoiceDiscountPercent = 7, invoiceDiscount = 1.49, "
        "total = 18.26, paidAmount = 18.26, cashAmount = 18.26");
    const auto totalIs = [this](double total) {
        return processEventsUntil([this, total] {
            const RightSideState &state = sale().state();
            return !state.isProductCalculateLoading && state.paginateResponse &&
                   std::abs(state.paginateResponse->total_price - total) < 1e-9;
        });
    };

    auto &page = showList(new OrdersTablesPage(container));
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->rowCount() > 0; }));
    chooseAction(page, *page.table(), 0, "edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    EXPECT_TRUE(totalIs(18.26)) << "the edit takes " << sale().state().paginateResponse->total_price;

    // The edit's lines are asked about first; confirmed, the refund takes their place.
    invoicesListAction("refund_invoice");
    ChangeDialog *asked = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget *shown : QApplication::topLevelWidgets())
            for (ChangeDialog *question : shown->findChildren<ChangeDialog *>())
                if (question->isVisible())
                    asked = question;
        return asked != nullptr;
    }));
    QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s));
    settle();
    EXPECT_TRUE(totalIs(18.26)) << "the refund takes " << sale().state().paginateResponse->total_price;
    OrderInformation &form = *continueToCheckout(*window->findChild<PostPage *>()).form();
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
    const auto saved = storedRefunds();
    ASSERT_EQ(saved.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_NEAR(saved[0]["total"].get<double>(), 18.26, 1e-9);
    EXPECT_NEAR(saved[0]["refundDiscount"].get<double>(), 1.49, 1e-9);
}

// A refund's ticket from the refunds list's print, and the document the checkout hands on after saving a refund, are
// headed as a credit note in both languages, number the refund as a refund and name the sale; the QR code's fields
// are those of any ticket. The preview says the same in the screen's language.
TEST_F(RefundCheckoutTest, aRefundsTicketAndPreviewSayItIsARefundOfItsSale) {
    const Invoice sold = sell({threeCoffees()}, 1);
    const std::size_t printed = counter.tickets().size();
    refundFromInvoicesList();
    PostPage &page = *window->findChild<PostPage *>();
    std::optional<Invoice> handedOn;
    QObject::connect(&sale(), &RightSideNotifier::changed, &sale(), [&] {
        if (const auto &document = sale().state().printInvoice)
            handedOn = document.value();
    });
    OrderInformation &form = *continueToCheckout(page).form();
    type(form.cashField(), QStringLiteral("6"));
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_TRUE(handedOn);
    const Refund refund = valueOf(RefundsDatabase::instance().getAllRefundsConfirm()).front();
    const QString number = refund.refundId.value_or(QString());
    const QString saleNumber = sold.invoiceId.value_or(QString());

    const QImage saleTitle = R::arabicTextToImage(QStringLiteral("فاتورة ضريبية مبسطة | Simplified Tax Invoice"), 25);
    const QImage refundTitle = R::arabicTextToImage(QStringLiteral("إشعار دائن (مرتجع) | Credit Note (Refund)"), 25);
    const QImage numbers = R::arabicTextToImageRow(
        {28, 26}, {QStringLiteral("رقم الطلب : ") + R::ltr(QString::number(refund.dailyRefundId.value_or(0))),
                   QStringLiteral("رقم المرتجع : ") + R::ltr(number)});
    const QImage source = R::arabicTextToImage(
        QStringLiteral("الفاتورة الأصلية | Original invoice : ") + R::ltr(saleNumber), 24, {.wrap = true});
    const auto checkTicket = [&](const DecodedTicket &ticket, const QString &name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(printsPicture(ticket, refundTitle)) << "headed as a credit note";
        EXPECT_FALSE(printsPicture(ticket, saleTitle)) << "not as a tax invoice";
        EXPECT_TRUE(printsPicture(ticket, numbers)) << "its number as the refund's";
        EXPECT_TRUE(printsPicture(ticket, source)) << "the sale it refunds";
        const std::map<int, QByteArray> fields = qrCodeFields(ticket);
        EXPECT_DOUBLE_EQ(fields.at(4).toDouble(), 6.00);
        EXPECT_EQ(fields.at(3),
                  QByteArray(refund.refundDateTime.value_or(QString()).replace(' ', 'T').toLatin1() + "Z"));
        ticket.saveTo(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/%1.png").arg(name));
    };

    // The refunds list's print: its preview, then its print button.
    InvoicePreviewScope previews([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, false, parent);
    });
    for (const char *locale : {"en", "ar"}) {
        UiTest::useLocale(QString::fromLatin1(locale));
        QWidget *opened = nullptr;
        auto &view = showList(new RefundsListView(container));
        QObject::connect(&view, &RefundsListView::dialogOpened, &view, [&opened](QWidget *dialog) { opened = dialog; });
        ASSERT_TRUE(runTask(container.read(refundsListProvider).fetchRefunds(true)).ok());
        ASSERT_TRUE(processEventsUntil([&] { return view.table()->rowCount() == 1; }));
        chooseAction(view, *view.table(), 0, "print_button");
        ASSERT_NE(opened, nullptr);
        auto *preview = opened->findChild<GenerateCheckPage *>();
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return preview->hasSettings(); }));
        UiTest::saveScreenshot(*lists, QStringLiteral("refund_preview_%1").arg(QLatin1String(locale)));
        if (locale == std::string("en")) {
            press(preview->printButton());
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
            checkTicket(decodeEscPos(counter.tickets().back()), QStringLiteral("refund_ticket_from_the_refunds_list"));
        }
        const auto *title = preview->findChild<QLabel *>(QStringLiteral("previewTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("إشعار دائن (مرتجع) | Credit Note (Refund)"));
        const auto *refundNumber = preview->findChild<QLabel *>(QStringLiteral("previewRefundNumber"));
        const auto *refundOf = preview->findChild<QLabel *>(QStringLiteral("previewRefundOf"));
        ASSERT_TRUE(refundNumber && refundOf) << "the refund's number and its sale";
        EXPECT_TRUE(refundNumber->text().contains(number));
        EXPECT_TRUE(refundOf->text().contains(saleNumber));
        delete opened;
    }
    UiTest::useLocale(QStringLiteral("en"));

    // What the checkout handed on after the save prints the same way.
    const InvoicePrintResult result = valueOf(PrintService::printInvoice(*handedOn));
    ASSERT_TRUE(result.ticket.printed);
    ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 2; }));
    checkTicket(decodeEscPos(counter.tickets().back()), QStringLiteral("refund_ticket_after_its_checkout"));
}

// Cash and card go back each no further than the sale took them: choosing a way by hand fills it up to that, and a
// save that pays back more in one way than the sale took in it is refused with the amounts, whole on the screen in
// both languages. Paid back as the sale was paid, it is saved.
TEST_F(RefundCheckoutTest, aRefundPaysBackInCashAndByCardEachNoMoreThanTheSaleTookInIt) {
    struct Case {
        const char *name;
        std::int64_t saleWay;
        std::optional<QString> saleCash; // typed at the sale
        std::optional<QString> saleCard;
        std::int64_t chosen; // the way the cashier chooses for the refund
        double filledCash;   // what choosing it fills in
        double filledCard;
        QString typedCash; // then typed over
        QString typedCard;
        const char *refusal;
        double bound; // what the sale took in the way paid back too much
        double asked; // what was asked back in it
        double cash;  // what the sale took in cash, and so what goes back in cash
        double card;
    };
    const Case cases[] = {
        // 22.50 taken as 12.50 in cash and 10.00 by card, all of it paid back in cash.
        {.name = "split sale back in cash",
         .saleWay = 2,
         .saleCash = QStringLiteral("12.5"),
         .saleCard = QStringLiteral("10"),
         .chosen = 1,
         .filledCash = 12.50,
         .filledCard = 10.00,
         .typedCash = QStringLiteral("22.5"),
         .typedCard = QStringLiteral("0"),
         .refusal = "refund_cash_over_taken",
         .bound = 12.50,
         .asked = 22.50,
         .cash = 12.50,
         .card = 10.00},
        // 22.50 in cash, typed back by card.
        {.name = "cash sale back by card",
         .saleWay = 1,
         .saleCash = {},
         .saleCard = {},
         .chosen = 1,
         .filledCash = 22.50,
         .filledCard = 0,
         .typedCash = QStringLiteral("0"),
         .typedCard = QStringLiteral("22.5"),
         .refusal = "refund_card_over_taken",
         .bound = 0,
         .asked = 22.50,
         .cash = 22.50,
         .card = 0},
    };
    AppToast::resetToastFunction();
    for (const Case &c : cases)
        for (const char *locale : {"en", "ar"}) {
            SCOPED_TRACE(std::string(c.name) + " " + locale);
            UiTest::useLocale(QString::fromLatin1(locale));
            delete window->findChild<PostPage *>();
            const Invoice sold = sell({lineOf(1, 2.50, 9)}, c.saleWay, c.saleCash, {}, c.saleCard);
            refundFromInvoicesList();
            PostPage &page = *window->findChild<PostPage *>();
            OrderInformation &form = *continueToCheckout(page).form();
            click(&form, QStringLiteral("payment_%1").arg(c.chosen));
            EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), c.filledCash) << "chosen by hand";
            EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), c.filledCard) << "chosen by hand";

            type(form.cashField(), c.typedCash);
            type(form.cardField(), c.typedCard);
            const std::size_t before = storedRefunds().size();
            press(form.saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            const bool refused = storedRefunds().size() == before;
            EXPECT_TRUE(refused) << "more paid back in one way than the sale took in it";
            if (!refused)
                continue;
            EXPECT_EQ(shownToast().toStdString(),
                      localized(c.refusal)
                          .arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())),
                               AppHelpers::formatCurrency(c.bound), AppHelpers::formatCurrency(c.asked))
                          .toStdString())
                << "the refusal, whole on the screen";
            UiTest::saveScreenshot(*window,
                                   QStringLiteral("%1_%2").arg(QLatin1String(c.refusal), QLatin1String(locale)));

            // Paid back in each way what the sale took in it.
            type(form.cashField(), QString::number(c.cash));
            type(form.cardField(), QString::number(c.card));
            press(form.saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            const auto saved = storedRefunds();
            ASSERT_EQ(saved.size(), before + 1) << shownToast().toStdString();
            EXPECT_DOUBLE_EQ(saved.back()["total"].get<double>(), 22.50);
            EXPECT_DOUBLE_EQ(saved.back()["cashAmount"].get<double>(), c.cash);
            EXPECT_DOUBLE_EQ(saved.back()["spanAmount"].get<double>(), c.card);
        }
}

// A refund's way chosen by hand is one its sale has money left in: choosing the other way says so, and the way and the
// amounts stay as the sale took them, so the refund is stored as paying back the way it does, with no card type for a
// card that paid nothing back.
TEST_F(RefundCheckoutTest, aRefundsWayChosenByHandIsOneItsSaleHasMoneyLeftIn) {
    struct Case {
        const char *name;
        std::int64_t saleWay;
        std::int64_t chosen;
        const char *told;
        double cash; // what the refund pays back in cash, as the sale took it
        double card;
    };
    const Case cases[] = {
        {"a cash sale, card chosen", 1, 2, "refund_card_nothing_left", 22.50, 0},
        {"a card sale, cash chosen", 2, 1, "refund_cash_nothing_left", 0, 22.50},
    };
    VisaType mada;
    mada.id = 4;
    mada.name = QStringLiteral("مدى");
    ASSERT_TRUE(runTask(VisaTypeDatabase::instance().replaceAll({mada})).ok());
    for (const Case &c : cases)
        for (const char *locale : {"en", "ar"}) {
            SCOPED_TRACE(std::string(c.name) + " " + locale);
            UiTest::useLocale(QString::fromLatin1(locale));
            delete window->findChild<PostPage *>();
            const Invoice sold = sell({lineOf(1, 2.50, 9)}, c.saleWay, {}, [](BagData &bag) {
                if (bag.selected_payment && bag.selected_payment->id == 2)
                    bag.selected_visa = VisaType{4, QStringLiteral("مدى"), {}};
            });
            refundFromInvoicesList();
            PostPage &page = *window->findChild<PostPage *>();
            OrderInformation &form = *continueToCheckout(page).form();
            AppToast::resetToastFunction();
            click(&form, QStringLiteral("payment_%1").arg(c.chosen));
            processEventsFor(50ms);
            EXPECT_EQ(shownToast().toStdString(),
                      localized(c.told)
                          .arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())))
                          .toStdString());
            UiTest::saveScreenshot(*window, QStringLiteral("%1_%2").arg(QLatin1String(c.told), QLatin1String(locale)));
            AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });
            EXPECT_EQ(sale().state().selectedPayment->id, c.saleWay) << "the way stays the sale's";
            EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), c.cash);
            EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), c.card);

            const std::size_t before = storedRefunds().size();
            press(form.saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            const auto saved = storedRefunds();
            ASSERT_EQ(saved.size(), before + 1) << toasts.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(saved.back()["paymentMethodId"].get<std::int64_t>(), c.saleWay) << "stored as it pays back";
            EXPECT_EQ(saved.back()["visa_id"].is_null(), c.saleWay != 2) << "a card type only for a card";
            EXPECT_DOUBLE_EQ(saved.back()["cashAmount"].get<double>(), c.cash);
            EXPECT_DOUBLE_EQ(saved.back()["spanAmount"].get<double>(), c.card);
        }
    UiTest::useLocale(QStringLiteral("en"));
}

// A refund or an edit opened from the invoices list keeps its cart until it is saved: the bag strip's "+" is refused
// with a word, in both languages, so no other cart's lines can be saved as that document. Saved, it leaves no cart
// marked for it, and the strip adds carts again.
TEST_F(RefundCheckoutTest, aRefundOrAnEditKeepsItsCartUntilItIsSaved) {
    struct Case {
        const char *name;
        const char *action;
        const char *held;
    };
    for (const Case c : {Case{"a refund", "refund_invoice", "refund_holds_its_cart"},
                         Case{"an edit", "edit_invoice", "invoice_edit_holds_its_cart"}}) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        const Invoice sold = sell({threeCoffees()}, 1);
        invoicesListAction(c.action);
        ASSERT_TRUE(
            processEventsUntil([this] { return sale().state().refundSourceInvoice || sale().state().isEditing; }, 30s));
        settle();
        PostPage &page = *window->findChild<PostPage *>();
        RightSide &panel = *page.findChild<RightSide *>();
        ASSERT_EQ(panel.bagTabCount(), 1);

        const QString held = localized(c.held).arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())));
        for (const char *locale : {"en", "ar"}) {
            UiTest::useLocale(QString::fromLatin1(locale));
            AppToast::resetToastFunction();
            QTest::mouseClick(panel.addBagButton(), Qt::LeftButton);
            processEventsFor(50ms);
            EXPECT_EQ(panel.bagTabCount(), 1) << "no second cart beside the open document";
            EXPECT_EQ(storage.getBags().size(), 1u);
            EXPECT_EQ(shownToast().toStdString(),
                      localized(c.held)
                          .arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())))
                          .toStdString());
            if (c.action == std::string("refund_invoice"))
                UiTest::saveScreenshot(*window,
                                       QStringLiteral("%1_%2").arg(QLatin1String(c.held), QLatin1String(locale)));
            PosToast::dismissAll(window.get());
        }
        UiTest::useLocale(QStringLiteral("en"));
        AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });

        const std::size_t refunds = storedRefunds().size();
        OrderInformation &form = *continueToCheckout(page).form();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        ASSERT_EQ(page.checkoutScreen(), nullptr) << toasts.join(QLatin1Char('|')).toStdString();
        if (c.action == std::string("refund_invoice")) {
            ASSERT_EQ(storedRefunds().size(), refunds + 1);
            EXPECT_DOUBLE_EQ(storedRefunds().back()["total"].get<double>(), 6.00) << "the refund's own lines";
        } else {
            EXPECT_EQ(invoices().back()["editCount"].get<std::int64_t>(), 1);
        }
        const std::vector<BagData> bags = storage.getBags();
        ASSERT_EQ(bags.size(), 1u);
        EXPECT_FALSE(bags[0].holdsDocument()) << "no cart stays marked for a document that ended";
        QTest::mouseClick(panel.addBagButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 2; })) << "carts are added again";
    }
}

// Rights that cannot be read do not tell whether the user is a waiter, who sells only at a table: a plain cash sale
// and a refund are refused as not known, never as a waiter's, and nothing is stored.
TEST_F(RefundCheckoutTest, rightsThatCannotBeReadRefuseAPlainSaleAndARefundAsNotKnown) {
    sell(sampleLines(), 1);
    for (const bool refund : {false, true}) {
        SCOPED_TRACE(refund ? "a refund" : "a cash sale");
        delete window->findChild<PostPage *>();
        if (refund) {
            openSale({});
            refundFromInvoicesList();
        } else {
            openSale(sampleLines());
        }
        PostPage &page = *window->findChild<PostPage *>();
        OrderInformation &form = *continueToCheckout(page).form();
        ASSERT_NO_FATAL_FAILURE(loadUnreadableRights());
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized("user_rights_unavailable").toStdString());
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 0);
        ASSERT_NE(page.checkoutScreen(), nullptr) << "the cart stays at the checkout";
    }
}

// An edit of a sale or of a refund open in the cart (left there by a user who may edit) is saved only by a user with
// the right the lists check, refused in the lists' words, and not while the rights are not known.
TEST_F(RefundCheckoutTest, anEditInTheCartIsSavedOnlyByAUserWhoMayEditDocuments) {
    Permission editor;
    editor.canEditInvoice = 1;
    editor.canSellWithCredit = 1;
    Permission cashier;
    cashier.canEditInvoice = 0;
    cashier.canSellWithCredit = 1;
    sell({threeCoffees()}, 1);
    refundFromInvoicesList();
    {
        PostPage &page = *window->findChild<PostPage *>();
        OrderInformation &form = *continueToCheckout(page).form();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        ASSERT_EQ(storedRefunds().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    }

    struct Case {
        const char *name;
        std::function<void()> open; // by a user who may
        const char *table;
    };
    const Case cases[] = {
        {"a sale's edit",
         [&] {
             invoicesListAction("edit_invoice");
             ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
         },
         "invoices"},
        {"a refund's edit",
         [&] {
             refundsListAction("edit_refund");
             ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().editingRefund); }, 30s));
         },
         "refunds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadRights(editor);
        c.open();
        settle();
        PostPage &page = *window->findChild<PostPage *>();
        OrderInformation &form = *continueToCheckout(page).form();
        for (const bool known : {true, false}) {
            SCOPED_TRACE(known ? "a user without the right" : "rights not known");
            if (known) {
                loadRights(cashier);
            } else {
                // As after a sign-in of a user whose rights wait for the settings pull.
                rights.reset();
                PermissionsNotifier::expectFromPull(storage);
                container.invalidate(permissionsNotifierProvider);
                container.read(permissionsNotifierProvider);
                ASSERT_TRUE(rightsUnavailable(container));
            }
            toasts.clear();
            press(form.saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(),
                      localized(known ? "no_permission_edit_invoice" : "user_rights_unavailable").toStdString());
            EXPECT_EQ(count(std::string("SELECT MAX(editCount) FROM ") + c.table), 0) << "nothing stored changed";
            ASSERT_NE(page.checkoutScreen(), nullptr) << "the edit was saved";
        }
        storage.preferences()->remove(PreferenceKeys::rightsAwaitingPull);
        loadRights(editor);
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(count(std::string("SELECT MAX(editCount) FROM ") + c.table), 1) << toasts.join(u'|').toStdString();
    }
}

// A refund is worked out in its sale's tax mode whatever the store says now, and stored saying which: it takes back
// what the sale took, paid back as the sale was paid (20 in cash and 7.31 by card).
TEST_F(RefundCheckoutTest, aRefundIsWorkedOutInItsSalesTaxModeAfterTheStoreChangedIt) {
    struct Case {
        const char *name;
        const char *locale;
        std::int64_t saleIncluded;
        double price;
        double total;
        double tax;
    };
    const Case cases[] = {
        // 27.31 with 15 % in it.
        {"tax included, then added", "en", 1, 27.31, 27.31, 27.31 - 27.31 / 1.15},
        // 23.75 with 15 % on top.
        {"tax added, then included", "ar", 0, 23.75, 27.3125, 3.5625},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiTest::useLocale(QString::fromLatin1(c.locale));
        useSettings(1, 0, [&c](Setting &setting) { setting.taxIncluded = c.saleIncluded; });
        delete window->findChild<PostPage *>();
        const Invoice sold = sell({lineOf(2, c.price, 1)}, 2, QStringLiteral("20"), {}, QStringLiteral("7.31"));
        ASSERT_NEAR(sold.total.value_or(0), c.total, 1e-9);
        ASSERT_EQ(sold.taxIncluded, c.saleIncluded);
        useSettings(1, 0, [&c](Setting &setting) { setting.taxIncluded = 1 - c.saleIncluded; });

        refundFromInvoicesList();
        PostPage &page = *window->findChild<PostPage *>();
        auto *footer = page.findChild<CartSummaryFooter *>();
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->grandTotalText().toStdString(), AppHelpers::formatCurrency(c.total).toStdString());
        EXPECT_EQ(footer->taxText().toStdString(), AppHelpers::formatCurrency(c.tax).toStdString());
        const QString caption = localized(c.saleIncluded == 1 ? "tax_included" : "tax");
        const auto labels = footer->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == caption; }))
            << "the tax row says " << caption.toStdString();
        UiTest::saveScreenshot(*window, QStringLiteral("refund_in_its_sales_tax_mode_%1").arg(QLatin1String(c.locale)));
        OrderInformation &form = *continueToCheckout(page).form();
        EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), 20.00);
        EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), 7.31);
        EXPECT_DOUBLE_EQ(form.remainField()->text().toDouble(), 0);

        const std::size_t before = storedRefunds().size();
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const auto saved = storedRefunds();
        if (saved.size() != before + 1) {
            ADD_FAILURE() << "not saved: " << toasts.join(QLatin1Char('|')).toStdString();
            click(&form, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().refundSourceInvoice; }));
            continue;
        }
        EXPECT_NEAR(saved.back()["total"].get<double>(), c.total, 1e-9);
        EXPECT_NEAR(saved.back()["taxAmount"].get<double>(), c.tax, 1e-9);
        EXPECT_EQ(saved.back()["taxIncluded"].get<std::int64_t>(), c.saleIncluded) << "says which mode it used";
        EXPECT_DOUBLE_EQ(saved.back()["cashAmount"].get<double>(), 20.00);
        EXPECT_DOUBLE_EQ(saved.back()["spanAmount"].get<double>(), 7.31);

        // Its edit from the refunds list is worked out the same way.
        refundsListAction("edit_refund");
        ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().editingRefund); }, 30s));
        settle();
        EXPECT_EQ(footer->grandTotalText().toStdString(), AppHelpers::formatCurrency(c.total).toStdString())
            << "the edit";
        OrderInformation &editForm = *continueToCheckout(page).form();
        press(editForm.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(page.checkoutScreen(), nullptr) << toasts.join(QLatin1Char('|')).toStdString();
        const auto edited = storedRefunds();
        ASSERT_EQ(edited.size(), before + 1);
        EXPECT_NEAR(edited.back()["total"].get<double>(), c.total, 1e-9) << "the edit";
        EXPECT_EQ(edited.back()["taxIncluded"].get<std::int64_t>(), c.saleIncluded) << "the edit";
        if (page.checkoutScreen()) {
            click(&editForm, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().editingRefund; }));
        }
    }
}

// An edit of a stored sale, and a waiting call paid from the cart, are worked out and stored in the tax mode they were
// made in, whatever the store switched to since; a new sale is in the store's mode of now.
TEST_F(RefundCheckoutTest, anEditIsWorkedOutInItsSalesTaxModeAfterTheStoreChangedIt) {
    struct Case {
        const char *name;
        const char *locale;
        std::int64_t saleIncluded;
        bool waiting;
        double price;
        double total;
        double tax;
    };
    const Case cases[] = {
        {"tax included, then added", "en", 1, false, 27.31, 27.31, 27.31 - 27.31 / 1.15},
        {"tax added, then included", "ar", 0, false, 23.75, 27.3125, 3.5625},
        {"a waiting call, tax included, then added", "en", 1, true, 27.31, 27.31, 27.31 - 27.31 / 1.15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiTest::useLocale(QString::fromLatin1(c.locale));
        useSettings(1, 0, [&c](Setting &setting) {
            setting.taxIncluded = c.saleIncluded;
            setting.call_invoice = 1;
        });
        delete window->findChild<PostPage *>();
        run("DELETE FROM invoices");
        if (c.waiting) {
            OrderInformation &parking = *checkoutOf({lineOf(2, c.price, 1)}, 1, [](BagData &bag) {
                                             bag.caller_name = QStringLiteral("Sara");
                                         }).form();
            press(parking.callButton());
            ASSERT_TRUE(
                processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s));
        } else {
            sell({lineOf(2, c.price, 1)}, 2, QStringLiteral("20"), {}, QStringLiteral("7.31"));
        }
        ASSERT_NEAR(invoices().front()["total"].get<double>(), c.total, 1e-9);
        useSettings(1, 0, [&c](Setting &setting) {
            setting.taxIncluded = 1 - c.saleIncluded;
            setting.call_invoice = 1;
        });

        if (c.waiting) {
            delete window->findChild<PostPage *>();
            PostPage &page = openSale({});
            ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
            QTest::mouseClick(page.findChild<RightSide *>()->callInvoicesButton(), Qt::LeftButton);
            QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
            ASSERT_NE(dialog, nullptr);
            QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue")), Qt::LeftButton);
        } else {
            invoicesListAction("edit_invoice");
        }
        ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
        settle();
        PostPage &page = *window->findChild<PostPage *>();
        auto *footer = page.findChild<CartSummaryFooter *>();
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->grandTotalText().toStdString(), AppHelpers::formatCurrency(c.total).toStdString());
        EXPECT_EQ(footer->taxText().toStdString(), AppHelpers::formatCurrency(c.tax).toStdString());
        const QString caption = localized(c.saleIncluded == 1 ? "tax_included" : "tax");
        const auto labels = footer->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == caption; }))
            << "the tax row says " << caption.toStdString();
        if (!c.waiting)
            UiTest::saveScreenshot(*window,
                                   QStringLiteral("invoice_edit_in_its_tax_mode_%1").arg(QLatin1String(c.locale)));
        OrderInformation &form = *continueToCheckout(page).form();
        if (c.waiting) {
            type(form.cashField(), QStringLiteral("27.31"));
        } else {
            EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), 20.00);
            EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), 7.31);
        }
        EXPECT_DOUBLE_EQ(form.remainField()->text().toDouble(), 0);
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(page.checkoutScreen(), nullptr) << toasts.join(QLatin1Char('|')).toStdString();
        if (page.checkoutScreen()) {
            click(&form, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isEditing; }));
        }
        const auto saved = invoices();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_NEAR(saved[0]["total"].get<double>(), c.total, 1e-9);
        EXPECT_NEAR(saved[0]["taxAmount"].get<double>(), c.tax, 1e-9);
        EXPECT_EQ(saved[0]["taxIncluded"].get<std::int64_t>(), c.saleIncluded) << "says which mode it used";
        EXPECT_DOUBLE_EQ(saved[0]["taxPercent"].get<double>(), 15);
        EXPECT_EQ(saved[0]["status"].get<std::int64_t>(), 1);

        // The next sale is the store's as it is now.
        delete window->findChild<PostPage *>();
        sell({lineOf(2, c.price, 1)}, 1);
        EXPECT_EQ(run("SELECT taxIncluded FROM invoices ORDER BY _id DESC LIMIT 1").front()["taxIncluded"],
                  1 - c.saleIncluded);
    }
}

// The save refuses a refund made dearer than its sale sold its lines, by a raised price, a removed discount or a
// price list: the credit sale of 3 coffees for 6.00 would lower what the customer owes by more than it came to.
TEST_F(RefundCheckoutTest, aRefundMadeDearerThanItsSaleSoldItIsRefusedAtTheSave) {
    allowLineEdits();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    const PriceGroup list = main().state().priceGroups[0];
    std::int64_t coffee = 0;
    for (const Product &product : main().state().products)
        if (product.id == 1)
            coffee = product.variations->front().id.value_or(0);
    run("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (?, 3, ?, 0)",
        {*list.id, coffee});

    struct Case {
        const char *name;
        const char *locale;
        std::function<void(PostPage &)> dearer;
    };
    const Case cases[] = {
        {"a raised price", "en", [this](PostPage &page) { reprice(page, 0, QStringLiteral("3")); }},
        {"a removed discount", "ar",
         [this](PostPage &page) {
             QTest::mouseClick(shownLines(page)[0]->discountButton(), Qt::LeftButton);
             auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
             ASSERT_NE(dialog, nullptr);
             QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([this] { return !(cartLines()[0].discount.value_or(0) > 0); }));
             settle();
         }},
        {"a price list", "en",
         [&](PostPage &page) {
             RightSide &panel = *page.findChild<RightSide *>();
             QTest::mouseClick(panel.selectorsToggle(), Qt::LeftButton);
             processEventsFor(20ms);
             DropdownField *field = panel.priceGroupField();
             const int entry = field->findText(priceGroupLabel(list));
             ASSERT_GE(entry, 0);
             field->setCurrentIndex(entry);
             Q_EMIT field->activated(entry);
             ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].price == 3.0; }));
             settle();
         }},
    };
    AppToast::resetToastFunction();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiTest::useLocale(QString::fromLatin1(c.locale));
        delete window->findChild<PostPage *>();
        const Invoice sold = sell({threeCoffees()}, 3, QStringLiteral("0"), [](BagData &bag) {
            bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}});
        });
        ASSERT_DOUBLE_EQ(sold.remainAmount.value_or(0), -6.00);
        refundFromInvoicesList();
        PostPage &page = *window->findChild<PostPage *>();
        c.dearer(page);
        ASSERT_NEAR(sale().state().paginateResponse->total_price, 7.50, 1e-9);

        OrderInformation &form = *continueToCheckout(page).form();
        const std::size_t before = storedRefunds().size();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const bool refused = storedRefunds().size() == before;
        EXPECT_TRUE(refused) << "7.50 taken off a debt of 6.00 for what was sold";
        if (!refused)
            continue;
        EXPECT_EQ(shownToast().toStdString(),
                  localized("refund_more_than_paid")
                      .arg(AppHelpers::formatCurrency(7.50),
                           AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())),
                           AppHelpers::formatCurrency(6.00))
                      .toStdString())
            << "whole on the screen";
        UiTest::saveScreenshot(*window, QStringLiteral("refund_more_than_paid_%1").arg(QLatin1String(c.locale)));
        click(&form, QStringLiteral("checkoutBannerAction"));
        ASSERT_TRUE(processEventsUntil([this] { return !sale().state().refundSourceInvoice; }));
    }
}

// While a sale has a stored refund, an edit of it from the invoices list may not take its lines, what it takes for
// them, or what it takes in cash or by card below what the refund took back: the save refuses it naming the refund.
// An edit that keeps all of that is saved.
TEST_F(RefundCheckoutTest, anEditOfARefundedSaleKeepsWhatItsRefundTookBack) {
    allowLineEdits();
    // Tea 3.38 and two cheeses at 11.25: 25.88 in cash. One cheese goes back: 11.25 in cash.
    sell({lineOf(1, 3.38, 1), lineOf(2, 11.25, 2)}, 1);
    refundFromInvoicesList();
    {
        PostPage &page = *window->findChild<PostPage *>();
        shownLines(page)[0]->swipeDelete();
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
        QTest::mouseClick(shownLines(page)[0]->decreaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return cartLines()[0].quantity == 1.0; }));
        timers.advance(500ms);
        settle();
        OrderInformation &form = *continueToCheckout(page).form();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
    }
    const auto refunded = storedRefunds();
    ASSERT_EQ(refunded.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_DOUBLE_EQ(refunded[0]["cashAmount"].get<double>(), 11.25);
    const QString refund = AppHelpers::isolateLeftToRight(QString::fromStdString(refunded[0]["refundId"]));

    struct Case {
        const char *name;
        const char *locale;
        std::function<void(PostPage &)> inCart;
        std::optional<std::int64_t> way;  // chosen on the payment form
        std::optional<QString> cash;      // typed on the payment form
        std::function<QString()> refusal; // none: saved
        double total;                     // the sale as stored afterwards
    };
    const auto takenOut = [this](std::size_t line) {
        return [this, line](PostPage &page) {
            shownLines(page)[line]->swipeDelete();
            ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
            settle();
        };
    };
    const auto paidBack = [&refund](const char *key) {
        return [&refund, key] { return localized(key).arg(refund, AppHelpers::formatCurrency(11.25)); };
    };
    const Case cases[] = {
        {"the cheese taken out",
         "en",
         takenOut(1),
         {},
         QStringLiteral("3.38"),
         [&] {
             return localized("invoice_edit_below_refund_lines")
                 .arg(refund, AppHelpers::isolateLeftToRight(QStringLiteral("1")),
                      QChar(0x2068) + productName(2) + QChar(0x2069));
         },
         25.88},
        {"the cheese cheaper",
         "ar",
         [this](PostPage &page) { reprice(page, 1, QStringLiteral("5")); },
         {},
         QStringLiteral("13.38"),
         paidBack("invoice_edit_below_refund_amount"),
         25.88},
        {"paid by card", "ar", {}, 2, {}, paidBack("invoice_edit_below_refund_cash"), 25.88},
        {"the tea taken out", "en", takenOut(0), {}, QStringLiteral("22.5"), {}, 22.50},
    };
    AppToast::resetToastFunction();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiTest::useLocale(QString::fromLatin1(c.locale));
        delete window->findChild<PostPage *>();
        show(new PostPage(container, nullptr));
        invoicesListAction("edit_invoice");
        ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
        settle();
        PostPage &page = *window->findChild<PostPage *>();
        ASSERT_EQ(cartLines().size(), 2u);
        if (c.inCart)
            c.inCart(page);
        OrderInformation &form = *continueToCheckout(page).form();
        if (c.way)
            click(&form, QStringLiteral("payment_%1").arg(*c.way));
        if (c.cash)
            type(form.cashField(), *c.cash);
        PosToast::dismissAll(window.get());
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const auto stored = invoices();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_NEAR(stored[0]["total"].get<double>(), c.total, 1e-9) << shownToast().toStdString();
        if (!c.refusal) {
            EXPECT_EQ(shownToast().toStdString(), "");
            EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details WHERE productId = 1"), 0);
        } else {
            EXPECT_EQ(shownToast().toStdString(), c.refusal().toStdString()) << "names the refund, whole on the screen";
            UiTest::saveScreenshot(*window,
                                   QStringLiteral("invoice_edit_below_refund_%1").arg(QLatin1String(c.locale)) +
                                       (c.way ? QStringLiteral("_cash") : QString()));
            ASSERT_NE(page.checkoutScreen(), nullptr) << "the edit was saved";
            click(&form, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isEditing; }));
        }
        EXPECT_EQ(storedRefunds().size(), 1u);
    }
}

// On the keyboard page a quantity typed over a refund line and refused (more than the sale sold) leaves the line
// and its totals as they were, and the field shows the line's quantity again.
TEST_F(RefundCheckoutTest, aRefusedTypedQuantityOfARefundLineShowsTheLinesQuantityAgain) {
    const Invoice sold = sell({lineOf(1, 11.25, 2)}, 1);
    refundFromInvoicesList();
    delete window->findChild<PostPage *>();
    KeyboardPosPage &page = show(new KeyboardPosPage(container));
    settle();
    KeyboardCartModel *model = page.table()->cartModel();
    ASSERT_TRUE(processEventsUntil([&] { return model->rowCount() == 1; }));
    const QString grandTotal = page.grandTotalLabel()->text();
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        AppToast::resetToastFunction();
        window->activateWindow();
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {},
                          page.table()->cellRect(0, KeyboardCartModel::quantity).center());
        ASSERT_TRUE(processEventsUntil([&] { return page.table()->quantityEditor() != nullptr; }));
        QLineEdit *editor = page.table()->quantityEditor();
        ASSERT_TRUE(processEventsUntil([&] { return editor->hasFocus(); }));
        clock.advance(300ms); // a person's pace: not a scan
        QTest::keyClicks(editor, QStringLiteral("3"));
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
        processEventsFor(100ms);
        EXPECT_EQ(cartLines()[0].quantity, 2.0);
        EXPECT_EQ(page.grandTotalLabel()->text(), grandTotal);
        EXPECT_EQ(UiTest::toastText(*window),
                  localized("refund_more_than_sold")
                      .arg(QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069),
                           AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())),
                           AppHelpers::isolateLeftToRight(QStringLiteral("2"))));
        EXPECT_EQ(model->quantityText(0), QStringLiteral("2")) << "the refused 3 stays in the field";
        UiTest::saveScreenshot(*window,
                               QStringLiteral("keyboard_refund_quantity_refused_%1").arg(QLatin1String(locale)));
        PosToast::dismissAll(window.get());
    }
    UiTest::useLocale(QStringLiteral("en"));
}

// A sale whose refund or edit is open in the cart is not deleted from the invoices list: the list says which
// document holds it and asks nothing, so that document's save never finds its sale gone. Once the document is
// cancelled the sale is deleted as before.
TEST_F(RefundCheckoutTest, aSaleWhoseRefundOrEditIsOpenInTheCartIsNotDeleted) {
    Permission rights;
    rights.canEditInvoice = 1;
    rights.canDeleteInvoice = 1;
    rights.canDiscountProduct = 1;
    loadRights(rights);
    struct Case {
        const char *name;
        const char *action;
        const char *refusal;
    };
    for (const Case c : {Case{"a refund", "refund_invoice", "invoice_refund_open_not_deleted"},
                         Case{"an edit", "edit_invoice", "invoice_edit_open_not_deleted"}}) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        const Invoice sold = sell({threeCoffees()}, 1);
        auto &list = invoicesListAction(c.action);
        ASSERT_TRUE(
            processEventsUntil([this] { return sale().state().refundSourceInvoice || sale().state().isEditing; }, 30s));
        settle();
        const auto questionShown = [this] {
            for (QDialog *dialog : lists->findChildren<QDialog *>())
                if (dialog->isVisible() && dialog->findChild<LoginButton *>(QStringLiteral("yesButton")))
                    return true;
            return false;
        };
        const QString refusal =
            localized(c.refusal).arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())));
        for (const char *locale : {"en", "ar"}) {
            UiTest::useLocale(QString::fromLatin1(locale));
            AppToast::resetToastFunction();
            chooseAction(list, *list.table(), 0, "delete_button");
            processEventsFor(100ms);
            EXPECT_FALSE(questionShown()) << "asked to delete the sale the cart works on";
            EXPECT_EQ(UiTest::toastText(*lists).toStdString(),
                      localized(c.refusal)
                          .arg(AppHelpers::isolateLeftToRight(sold.invoiceId.value_or(QString())))
                          .toStdString());
            if (c.action == std::string("refund_invoice"))
                UiTest::saveScreenshot(*lists,
                                       QStringLiteral("%1_%2").arg(QLatin1String(c.refusal), QLatin1String(locale)));
            PosToast::dismissAll(lists.get());
        }
        UiTest::useLocale(QStringLiteral("en"));
        AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });
        ASSERT_EQ(
            run("SELECT COUNT(*) AS n FROM invoices WHERE invoiceId = ?", {sold.invoiceId->toStdString()}).front()["n"],
            1);

        // The cashier cancels the document at the checkout: the sale is deleted now.
        PostPage &page = *window->findChild<PostPage *>();
        OrderInformation &form = *continueToCheckout(page).form();
        click(&form, QStringLiteral("checkoutBannerAction"));
        ASSERT_TRUE(
            processEventsUntil([this] { return !sale().state().refundSourceInvoice && !sale().state().isEditing; }));
        settle();
        chooseAction(list, *list.table(), 0, "delete_button");
        ASSERT_TRUE(processEventsUntil(questionShown));
        for (QDialog *dialog : lists->findChildren<QDialog *>())
            if (dialog->isVisible())
                if (auto *yes = dialog->findChild<LoginButton *>(QStringLiteral("yesButton")))
                    QTest::mouseClick(yes, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] {
            return run("SELECT COUNT(*) AS n FROM invoices WHERE invoiceId = ?", {sold.invoiceId->toStdString()})
                       .front()["n"] == 0;
        })) << toasts.join(QLatin1Char('|')).toStdString();
        lists.reset();
    }
}

// An upload that takes a stored sale or refund while its edit is open in the cart (the invoices page's upload button;
// the hourly upload does the same) leaves the edit nothing to change: the server keeps the document as it was sent
// and takes no second one under its number. The save says so, naming the document, and the cart keeps the edit's
// lines; nothing is stored, printed or sent again.
TEST_F(RefundCheckoutTest, anEditOfADocumentUploadedWhileItWasOpenIsNotSaved) {
    AppToast::resetToastFunction();
    const Invoice sold = sell({lineOf(1, 5.50, 1)}, 1);
    const QString number = sold.invoiceId.value_or(QString());
    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    uploadFromInvoicesPage();
    ASSERT_EQ(serverHolds("/api/sell").size(), 1u);

    raise(*window->findChild<PostPage *>(), 0);
    ASSERT_EQ(cartLines()[0].quantity, 2.0);
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        PostPage &page = reopenSalePage();
        const std::size_t printed = counter.tickets().size();
        OrderInformation &form = *continueToCheckout(page).form();
        type(form.cashField(), QStringLiteral("11"));
        PosToast::dismissAll(window.get());
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(shownToast(), localized("invoice_edit_sent_meanwhile").arg(AppHelpers::isolateLeftToRight(number)));
        UiTest::saveScreenshot(*window, QStringLiteral("invoice_edit_sent_meanwhile_%1").arg(QLatin1String(locale)));
        EXPECT_NE(page.checkoutScreen(), nullptr) << "the checkout stays open";
        EXPECT_TRUE(sale().state().isEditing);
        ASSERT_EQ(cartLines().size(), 1u);
        EXPECT_EQ(cartLines()[0].quantity, 2.0) << "the cart keeps the edit's lines";
        processEventsFor(100ms);
        EXPECT_EQ(counter.tickets().size(), printed) << "nothing printed";
    }
    const auto stored = invoices();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored[0]["total"].get<double>(), 5.50) << "the register keeps what the server has";
    EXPECT_EQ(stored[0]["isSynced"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details WHERE quantity = 2"), 0);
    ASSERT_EQ(serverHolds("/api/sell").size(), 1u);
    EXPECT_EQ(serverHolds("/api/sell")[0].value("times_received", 0), 1) << "nothing was sent again";

    // A refund of 2 loaves (15.00), its edit opened, then uploaded: the edit to 1 loaf is not saved either.
    UiTest::useLocale(QStringLiteral("en"));
    PostPage &page = reopenSalePage();
    click(continueToCheckout(page).form(), QStringLiteral("checkoutBannerAction"));
    ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isEditing; }));
    settle();
    delete window->findChild<PostPage *>();
    sell({lineOf(2, 7.50, 2)}, 1);
    refundFromInvoicesList();
    press(continueToCheckout(*window->findChild<PostPage *>()).form()->saveButton());
    ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
    ASSERT_EQ(storedRefunds().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    const QString refundNumber = QString::fromStdString(storedRefunds()[0]["refundId"].get<std::string>());
    refundsListAction("edit_refund");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().editingRefund); }, 30s));
    settle();
    uploadFromInvoicesPage();
    ASSERT_EQ(serverHolds("/api/sell-return").size(), 1u);

    UiTest::useLocale(QStringLiteral("ar"));
    PostPage &refundPage = reopenSalePage();
    QTest::mouseClick(shownLines(refundPage)[0]->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines()[0].quantity == 1.0; }));
    timers.advance(500ms);
    settle();
    OrderInformation &form = *continueToCheckout(refundPage).form();
    PosToast::dismissAll(window.get());
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(refundPage));
    EXPECT_EQ(shownToast(), localized("refund_edit_sent_meanwhile").arg(AppHelpers::isolateLeftToRight(refundNumber)));
    UiTest::saveScreenshot(*window, QStringLiteral("refund_edit_sent_meanwhile_ar"));
    EXPECT_TRUE(sale().state().editingRefund);
    EXPECT_EQ(cartLines()[0].quantity, 1.0);
    EXPECT_DOUBLE_EQ(storedRefunds()[0]["total"].get<double>(), 15.00);
    EXPECT_EQ(serverHolds("/api/sell-return")[0].value("times_received", 0), 1);
    UiTest::useLocale(QStringLiteral("en"));
}

// Table 3's invoice of a tea and a bread, edited to a tea and a water: the kitchen gets a ticket for the water and a
// cancel slip for the bread, both under the table's name, and nothing of the tea it has made already. An edit that
// changes only a price tells the kitchen nothing.
TEST_F(RefundCheckoutTest, anEditTellsTheKitchenOnlyWhatItChangedUnderTheInvoicesTable) {
    useSettings(1, 1);
    allowLineEdits();
    Table table;
    table.id = 3;
    table.name = QStringLiteral("Terrace 3");
    ASSERT_TRUE(runTask(TablesDatabase::instance().replaceAll({table})).ok());
    constexpr std::int64_t tea = 1, bread = 2, water = 3;
    sell({lineOf(tea, 3.00, 1), lineOf(bread, 7.50, 1)}, 1);
    run("UPDATE invoices SET tableId = 3");
    const std::size_t toldBefore = kitchen.tickets().size();
    ASSERT_GT(toldBefore, 0u) << "the sale's own tickets";

    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    shownLines(*window->findChild<PostPage *>())[1]->swipeDelete();
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
    settle();
    delete window->findChild<PostPage *>();
    KeyboardPosPage &keyboard = show(new KeyboardPosPage(container));
    settle();
    scanInto(keyboard, unitBarcodeOf(water));
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 2; }))
        << toasts.join(QLatin1Char('|')).toStdString();
    settle();
    QTest::mouseClick(keyboard.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return keyboard.checkoutScreen() != nullptr; }));
    auto *screen = qobject_cast<OrderCalculate *>(keyboard.checkoutScreen());
    ASSERT_NE(screen, nullptr);
    processEventsFor(50ms);
    OrderInformation &form = *screen->form();
    type(form.cashField(), QString::number(form.amountDue(), 'f', 2));
    press(form.saveButton());
    ASSERT_TRUE(processEventsUntil([&] { return !sale().state().isOrderLoading && !keyboard.checkoutScreen(); }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(count("SELECT COUNT(*) FROM invoice_details WHERE productId = 3"), 1) << "the edit is saved";

    const std::vector<DecodedTicket> told = kitchenTicketsFrom(toldBefore, 2);
    ASSERT_EQ(told.size(), 2u) << "a ticket for what was added and a slip for what was taken out";
    const auto ticket =
        std::find_if(told.begin(), told.end(), [&](const auto &t) { return !printsPicture(t, canceledLine()); });
    const auto slip =
        std::find_if(told.begin(), told.end(), [&](const auto &t) { return printsPicture(t, canceledLine()); });
    ASSERT_TRUE(ticket != told.end() && slip != told.end());
    for (const DecodedTicket *each : {&*ticket, &*slip})
        EXPECT_TRUE(printsPicture(*each, kitchenTableLine(QStringLiteral("Terrace 3")))) << "under the table's name";
    EXPECT_TRUE(kitchenNames(*ticket, water, 1));
    EXPECT_FALSE(kitchenNames(*ticket, tea, 1)) << "the tea was made already";
    EXPECT_TRUE(kitchenNames(*slip, bread, 1));
    EXPECT_FALSE(kitchenNames(*slip, tea, 1));

    // A cheaper tea is nothing to the kitchen.
    delete window->findChild<KeyboardPosPage *>();
    show(new PostPage(container, nullptr));
    invoicesListAction("edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, 30s));
    settle();
    PostPage &page = *window->findChild<PostPage *>();
    reprice(page, 0, QStringLiteral("2.5"));
    const std::size_t printed = counter.tickets().size();
    OrderInformation &again = *continueToCheckout(page).form();
    type(again.cashField(), QString::number(again.amountDue(), 'f', 2));
    press(again.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; })) << "the customer's ticket";
    processEventsFor(200ms);
    EXPECT_EQ(kitchen.tickets().size(), toldBefore + 2);
}

// A waiting call's kitchen tickets print when it is stored. Paid from the cart with a second tea, it tells the kitchen
// of that tea alone, on a change slip from one to two, and prints no second ticket of the call.
TEST_F(RefundCheckoutTest, aWaitingCallPaidWithOneMoreTellsTheKitchenOfThatOneAlone) {
    useSettings(1, 1, [](Setting &setting) { setting.call_invoice = 1; });
    constexpr std::int64_t tea = 1;
    delete window->findChild<PostPage *>();
    PostPage *page =
        &openSale({lineOf(tea, 3.00, 1)}, 1, [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); });
    press(continueToCheckout(*page).form()->callButton());
    ASSERT_TRUE(processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(processEventsUntil([this] { return !kitchen.tickets().empty(); }, 20s)) << "the call's tickets";
    processEventsFor(200ms);
    const std::size_t toldBefore = kitchen.tickets().size();

    ASSERT_NO_FATAL_FAILURE(takeUpCallFromCart(page));
    raise(*page, 0);
    ASSERT_EQ(cartLines()[0].quantity, 2.0);
    OrderInformation *form = continueToCheckout(*page).form();
    type(form->cashField(), QString::number(form->amountDue(), 'f', 2));
    press(form->saveButton());
    ASSERT_TRUE(waitForTheAction(*page));
    ASSERT_EQ(invoices().front()["status"], 1) << toasts.join(QLatin1Char('|')).toStdString();

    const std::vector<DecodedTicket> told = kitchenTicketsFrom(toldBefore, 1);
    ASSERT_EQ(told.size(), 1u) << "one slip of the second tea";
    EXPECT_TRUE(printsPicture(
        told[0], R::arabicTextToImageRowFixedColumns({560}, {25}, {QStringLiteral("القيمة الجديدة .↑. New Value")})));
    EXPECT_TRUE(kitchenNames(told[0], tea, 1)) << "the tea the kitchen made";
    EXPECT_TRUE(kitchenNames(told[0], tea, 2)) << "the teas it is to make";
}

} // namespace

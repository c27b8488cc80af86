/*
 * Drives the invoices page the way a cashier does, with clicks in a shown window, and checks the
 * rows, messages, dialogs, stored data and server requests that follow. The fixture puts its
 * repositories into the container, openPage() builds the window and waits for the first read, and
 * small helpers work the row menus and the delete question. Page, notifiers and tests share that
 * container, the local database and the upload flag of SyncUploadCoordinator. Much of the work is
 * asynchronous, so the tests wait for a message, a state or the release of the flag before they
 * check. Many steps run in English and in Arabic, with a screenshot for each.
 */
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"

#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_destination_section.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_providers.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/order_table_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "presentation/pages/main/widgets/orders_table/sync_dialog.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"

#include "support/sample_documents.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The stored invoices listed as documents this register does not hold: without their local id.
class NotHeldOrders : public OrdersRepositoryImpl {
public:
    using OrdersRepositoryImpl::OrdersRepositoryImpl;
    // A failed read is passed on unchanged. Otherwise the page is copied, because the result is
    // const, and the ids are dropped from that copy; the stored invoices keep theirs.
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced,
                                                             std::int64_t pageSize, std::int64_t offset,
                                                             std::optional<std::int64_t> orderStatus) override {
        auto reading = OrdersRepositoryImpl::getOrders(isSynced, pageSize, offset, orderStatus);
        const ApiResult<OrdersPaginateResponse> read = co_await std::move(reading);
        if (!read.data())
            co_return read;
        OrdersPaginateResponse page = *read.data();
        for (Invoice &invoice : page.data)
            invoice.id.reset();
        co_return ApiResult<OrdersPaginateResponse>::success(std::move(page));
    }
};

std::string rectText(const QRect &rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// Counts how often a widget was hidden or moved elsewhere.
struct ShownWatch : QObject {
    // One watch may sit on several widgets, so both counters are sums over the widgets it is
    // installed on.
    int hidden = 0;
    int moved = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        hidden += event->type() == QEvent::Hide ? 1 : 0;
        // Move events that report the same old and new position are not counted, so a layout pass
        // that leaves the widget in place stays at 0.
        if (event->type() == QEvent::Move) {
            const auto *move = static_cast<QMoveEvent *>(event);
            moved += move->oldPos() != move->pos() ? 1 : 0;
        }
        // False lets the event go on to the widget, which behaves as if it were not watched.
        return false;
    }
};

class OrdersTablesPageTest : public BackOfficeTest {
protected:
    // The overrides have to be in place before openPage() builds a page, since the page takes its
    // repositories and services from the container. The overriding objects belong to the fixture
    // and so outlast the windows of a test.
    void SetUp() override {
        BackOfficeTest::SetUp();
        seedLookups();
        container.overrideWithValue(refundsRepositoryProvider, refundUploads);
        container.overrideWithValue(receiptsRepositoryProvider, receiptUploads);
        container.overrideWithValue(couponsRepositoryProvider, coupons);
        container.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    // The window goes first, while the container, databases and server that its widgets use are
    // still up.
    void TearDown() override {
        window.reset();
        BackOfficeTest::TearDown();
    }
    // The notifier the page itself works with, so a test sees and changes the very state the table
    // shows.
    NewOrdersNotifier &list() { return container.read(newOrdersProvider); }

    // The page in a window of the register's size (or of `geometry` on the screen), once its first page is read.
    OrdersTablesPage &openPage(std::size_t expectedRows, QRect geometry = {}) {
        // Assigning a new window deletes the old one together with its page. References and
        // pointers taken from an earlier openPage() must not be used after this.
        window = std::make_unique<QWidget>();
        if (geometry.isValid())
            window->setGeometry(geometry);
        else
            window->resize(1280, 760);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new OrdersTablesPage(container, window.get());
        layout->addWidget(page);
        // `opened` follows the dialogs the page announces. The connection ends with the page, so a
        // later page has to be connected again, as it is here.
        QObject::connect(page, &OrdersTablesPage::dialogOpened, page, [this](QWidget *dialog) { opened = dialog; });
        window->show();
        // The page reads its first page after its first frame.
        processEventsFor(20ms);
        // The state is filled before the table, so both are awaited. `expectedRows` is what the
        // first page holds, not what is stored: a test with 25 invoices passes 20.
        EXPECT_TRUE(processEventsUntil([&] {
            return !list().state().isLoading && list().state().orders.size() == expectedRows &&
                   page->table()->rowCount() == int(expectedRows);
        }));
        processEventsFor(20ms);
        return *page;
    }
    // The entry of the row's menu in the invoices list, or in another list of the window.
    void chooseAction(int row, const char *entry, DocumentTable *table = nullptr) {
        // Without a table the invoices list is meant; another table must lie in the same window,
        // because the menu is searched for there.
        table = table ? table : page->table();
        QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, table->actionRect(row).center());
        QMenu *menu = nullptr;
        // A menu from an earlier tap may still exist as a hidden child, so the visible one is
        // picked, not the first found.
        for (QMenu *open : window->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        // The entry is found by its object name, not its shown text, so one call works in both
        // languages. An unknown name gives null here, so it must match the menu's own.
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The row's delete, once its question shows (a refund of the sale is looked for first).
    void askToDelete(int row) {
        // For deletes that reach the question. A test that expects a refusal before it calls
        // chooseAction() directly, as waiting for "yesButton" would fail here.
        chooseAction(row, "delete_button");
        EXPECT_TRUE(processEventsUntil([this] { return visibleButton("yesButton") != nullptr; }));
    }
    template <typename T = LoginButton>
    T *visibleButton(const char *name) {
        // Dialogs that were closed but not yet deleted are passed over. Null therefore also serves
        // as the proof that no question is open. The template type must match the button's class,
        // for example QPushButton in the fiscal year's dialog.
        for (QDialog *dialog : window->findChildren<QDialog *>())
            if (dialog->isVisible())
                if (auto *button = dialog->findChild<T *>(QString::fromLatin1(name)))
                    return button;
        return nullptr;
    }
    // The status decides the text of the state column: 1 gives "completed", 0 "pending", 2
    // "canceled". Without `when` the sample's own date stays.
    std::int64_t storeSale(const char *number, std::int64_t status = 1, const char *when = nullptr) {
        Invoice invoice = sale(QString::fromLatin1(number));
        invoice.status = status;
        if (when)
            invoice.invoiceDateTime = QString::fromLatin1(when);
        return storeInvoice(invoice);
    }
    bool waitForToast(const QString &text) {
        // Returns whether the text came within 60 s instead of failing, so the caller has to
        // assert on it. Where the same text is expected twice, the tests clear `toasts` in
        // between.
        return processEventsUntil([&] { return toasted(text); }, 60s);
    }

    // Built before fiscalYears, which takes it in its constructor.
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    RefundsRepositoryImpl refundUploads{http, RefundsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child, so it is valid until the window is replaced or reset.
    OrdersTablesPage *page = nullptr;
    // A QPointer turns null when the dialog is deleted, so `opened` can be tested even after the
    // dialog closed itself.
    QPointer<QWidget> opened;
};

TEST_F(OrdersTablesPageTest, rowsShowTheirStateAndTheFooterSumsTheLoadedRows) {
    OrdersTablesPage &empty = openPage(0);
    EXPECT_TRUE(empty.table()->isEmptyStateShown());
    EXPECT_FALSE(empty.footer()->isVisible());
    // Opening sets the report's range to today.
    const OrderTableState &range = container.read(orderTableProvider).state();
    // The tests' day is 10 March 2025; the range ends at 23:59 of that day, not at the next
    // midnight.
    EXPECT_EQ(range.start, QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    EXPECT_EQ(range.end, QDateTime(QDate(2025, 3, 10), QTime(23, 59)));
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_empty_en"));

    storeSale("INV-1");
    // A date that cannot be parsed must neither drop the row nor stop the page from loading.
    storeSale("INV-2", 0, "not a date");
    storeSale("INV-3", 2);
    // editSynced() answers with the number of rows it changed, so 1 shows that the invoice was
    // found.
    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-1"))).value.value_or(0), 1);
    OrdersTablesPage &shown = openPage(3);
    EXPECT_TRUE(shown.syncFilter()->value() == std::nullopt);
    // The newest invoice comes first: row 0 is INV-3, row 1 INV-2, row 2 INV-1. Of the cells, 0 is
    // the number, 5 the date, 6 the state and 7 the upload.
    const TableRow newest = shown.table()->cellsOf(0);
    EXPECT_EQ(newest[0].text, QStringLiteral("INV-3"));
    EXPECT_EQ(newest[6].text, localized("canceled"));
    EXPECT_EQ(newest[6].color, QColor::fromRgba(PosDesign::danger));
    const TableRow waiting = shown.table()->cellsOf(1);
    EXPECT_EQ(waiting[5].text, QStringLiteral("--")) << "an unreadable date";
    EXPECT_EQ(waiting[6].text, localized("pending"));
    EXPECT_EQ(waiting[6].color, QColor::fromRgba(0xFFFF8A00));
    EXPECT_DOUBLE_EQ(waiting[6].pillOpacity, 0.15);
    const TableRow done = shown.table()->cellsOf(2);
    EXPECT_EQ(done[5].text, QStringLiteral("01/01/2025 12:00"));
    // The date keeps its left-to-right order even on a right-to-left page.
    EXPECT_TRUE(done[5].leftToRight);
    EXPECT_EQ(done[6].text, localized("completed"));
    EXPECT_EQ(done[7].text, localized("status_synced"));
    EXPECT_EQ(done[3].text, QStringLiteral("Sara"));
    EXPECT_EQ(shown.footer()->countText(), QStringLiteral("3 ") + localized("invoices"));
    double sum = 0;
    for (const Invoice &invoice : list().state().orders)
        sum += invoice.total.value_or(0);
    // A second footer is given the sum of the loaded rows, so the comparison covers the amount
    // without repeating how a sum is formatted.
    DocumentTableFooter expected;
    expected.setSummary(3, localized("invoices"), sum);
    // With a sum of 0 the comparison below would prove little.
    EXPECT_GT(sum, 0);
    EXPECT_EQ(shown.footer()->sumText(), expected.sumText());
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_en"));

    // A tap opens the detail view in place of the table; its back link brings the table back.
    QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {}, shown.table()->rowRect(2).center());
    ASSERT_NE(shown.detailPage(), nullptr);
    EXPECT_TRUE(shown.detailPage()->isVisible());
    EXPECT_FALSE(shown.table()->isVisible());
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_detail_en"));
    // The detail view hangs on the selected order: clearing it removes the view and shows the
    // table again.
    main().setOrder(std::nullopt);
    EXPECT_EQ(shown.detailPage(), nullptr);
    EXPECT_TRUE(shown.table()->isVisible());

    useLocale(QStringLiteral("ar"));
    // The language is changed before the page is built, so its texts and direction are those of
    // the new language from the start.
    openPage(3);
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_ar"));
    QTest::mouseClick(page->table()->body()->viewport(), Qt::LeftButton, {}, page->table()->rowRect(2).center());
    ASSERT_NE(page->detailPage(), nullptr);
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_detail_ar"));
    main().setOrder(std::nullopt);
    // The rows are removed by SQL to get the empty page in Arabic as well.
    ASSERT_TRUE(runTask(ConfigDB::run([](SqliteConnection &db) { db.exec("DELETE FROM invoices"); })).ok());
    openPage(0);
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_empty_ar"));
}

// The row menu opens at the tap and inside the window, on the first row and on the last one in sight, in both
// reading directions (right to left, the action column is at the window's left edge). The window leaves room on
// its screen beyond the edge the menu would cross, so only the window can keep it in.
TEST_F(OrdersTablesPageTest, theRowMenuOpensInsideTheWindowAtEveryEdgeOfTheList) {
    // Twelve rows are more than a window of at most 420 pixels is expected to show, which gives
    // the list a last row in sight near the bottom edge.
    for (int number = 1; number <= 12; ++number)
        storeSale(("INV-" + std::to_string(number)).c_str());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Leaves at least 240 pixels beside the window and 200 below it. A screen of 1920 x 1080 gives
    // 1024 x 420, one of 1200 x 600 gives 960 x 400.
    const QSize size(std::min(screen.width() - 240, 1024), std::min(screen.height() - 200, 420));
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        const bool rightToLeft = locale == QStringLiteral("ar");
        // The action column at the window's edge that has the free screen beyond it.
        const QPoint corner = rightToLeft ? screen.topRight() - QPoint(size.width() - 1, 0) : screen.topLeft();
        OrdersTablesPage &shown = openPage(12, QRect(corner, size));
        DocumentTable &table = *shown.table();
        QWidget *viewport = table.body()->viewport();
        int lastInSight = 0;
        // Steps on while the next row ends above the viewport's lower edge, so a row that is cut
        // off is not taken.
        while (lastInSight + 1 < table.rowCount() && table.rowRect(lastInSight + 1).bottom() < viewport->height())
            ++lastInSight;
        // With 0 both rounds of the loop below would tap the same row.
        ASSERT_GT(lastInSight, 0) << "the list reaches the window's bottom";
        for (const int row : {0, lastInSight}) {
            SCOPED_TRACE(locale.toStdString() + ", row " + std::to_string(row));
            const QPoint tap = table.actionRect(row).center();
            const QPoint tapOnScreen = viewport->mapToGlobal(tap);
            // The cursor is moved to the tap as well, so the event's position and the cursor's
            // agree whichever of them the menu opens at.
            QCursor::setPos(tapOnScreen);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, tap);
            QMenu *menu = nullptr;
            ASSERT_TRUE(processEventsUntil([&] {
                for (QMenu *open : shown.findChildren<QMenu *>(QStringLiteral("rowMenu")))
                    if (open->isVisible())
                        menu = open;
                return menu != nullptr;
            }));
            // A menu is a window of its own and its geometry is in screen coordinates, so the
            // window's area is mapped to the screen too.
            const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
            EXPECT_TRUE(inside.contains(menu->geometry()))
                << "window " << rectText(inside) << ", menu " << rectText(menu->geometry());
            // The menu must also be at the tap, not merely somewhere in the window. Two pixels of
            // play allow for a corner that starts right beside the tapped point.
            EXPECT_TRUE(menu->geometry().adjusted(-2, -2, 2, 2).contains(tapOnScreen))
                << "tapped at " << tapOnScreen.x() << "," << tapOnScreen.y() << ", menu " << rectText(menu->geometry());
            ScreenTest<>::saveScreenshot(*window,
                                         QStringLiteral("invoices_row_menu_%1_%2")
                                             .arg(row == 0 ? QStringLiteral("top") : QStringLiteral("bottom"), locale));
            // A menu left open would be found as the visible one in the next round.
            menu->close();
            processEventsFor(20ms);
        }
    }
}

// The payment column names every way a sale took, in the screen's language, as its ticket and order view do: a
// cash sale, a card sale, a split of cash and card, and a credit sale with part paid in cash.
TEST_F(OrdersTablesPageTest, thePaymentColumnNamesEveryWayTheSaleTookInTheScreensLanguage) {
    struct Case {
        const char *number;
        std::int64_t method;
        double cash;
        double card;
        std::vector<const char *> ways;
    };
    // The amounts count, not the method alone: INV-3 has the same method as INV-2 but 6 in cash
    // and 4 by card, so both ways are named. INV-4 is a credit sale with 2 paid in cash.
    const Case cases[] = {
        {"INV-1", 1, 10, 0, {"payment_cash"}},
        {"INV-2", 2, 0, 10, {"payment_network"}},
        {"INV-3", 2, 6, 4, {"payment_cash", "payment_network"}},
        {"INV-4", 3, 2, 0, {"payment_cash", "payment_credit"}},
    };
    for (const Case &c : cases) {
        Invoice invoice = sale(QString::fromLatin1(c.number));
        invoice.paymentMethodId = c.method;
        invoice.cashAmount = c.cash;
        invoice.spanAmount = c.card;
        invoice.paidAmount = c.cash + c.card;
        // What is still owed is stored as a negative amount: INV-4 gives 2 + 0 - 10 = -8, the
        // other three give 0.
        invoice.remainAmount = c.cash + c.card - 10;
        storeInvoice(invoice);
    }
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        OrdersTablesPage &shown = openPage(4);
        for (const Case &c : cases) {
            QStringList ways;
            for (const char *way : c.ways)
                ways << localized(way);
            // The row is found by its number, so the check does not depend on the order of the
            // list. If the number is missing, `row` ends at 4 and the assertion stops the test
            // before a row beyond the last is read.
            int row = 0;
            while (row < 4 && shown.table()->cellsOf(row)[0].text != QLatin1String(c.number))
                ++row;
            ASSERT_LT(row, 4) << c.number;
            // The ways are joined in the order of the case, cash before card or credit.
            EXPECT_EQ(shown.table()->cellsOf(row)[2].text, ways.join(QStringLiteral(" + "))) << c.number;
        }
        ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_payment_ways_%1").arg(QLatin1String(locale)));
    }
}

TEST_F(OrdersTablesPageTest, refundAndEditOpenTheSaleTabWithTheInvoiceAndItsPriceList) {
    // The price lists have to be loaded before an invoice can be matched with one; the first of
    // them is used for INV-1.
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    const PriceGroup listed = main().state().priceGroups[0];
    Invoice priced = sale(QStringLiteral("INV-1"));
    priced.priceGroupId = listed.id;
    const std::int64_t first = storeInvoice(priced);
    Invoice gone = sale(QStringLiteral("INV-2"));
    // Stands for a price list that has since gone: the id must not be among those loaded.
    gone.priceGroupId = 9999;
    storeInvoice(gone);
    // Stored last, so it is row 0; INV-2 is row 1 and INV-1 row 2 in the steps below.
    storeSale("INV-3", 0);
    openPage(3);
    // Starting away from the sale tab, index 0, makes both outcomes visible: an accepted action
    // moves to 0, a refused one stays at 1.
    main().changeIndex(1);
    RightSideNotifier &cart = container.read(rightSideProvider);

    // A waiting call invoice was never sold: nothing to refund.
    chooseAction(0, "refund_invoice");
    EXPECT_EQ(lastToast(), localized("invoice_not_refundable"));
    EXPECT_EQ(main().state().selectIndex, 1);

    chooseAction(2, "refund_invoice");
    // The invoice reaches the cart after the click has returned, so the cart is awaited before the
    // tab is checked.
    ASSERT_TRUE(processEventsUntil([&] { return bool(cart.state().refundSourceInvoice); }, 30s));
    EXPECT_EQ(main().state().selectIndex, 0);
    EXPECT_EQ(cart.state().refundSourceInvoice->invoiceId, QStringLiteral("INV-1"));
    EXPECT_FALSE(cart.state().isEditing);
    ASSERT_TRUE(main().state().selectedPriceGroup);
    EXPECT_EQ(main().state().selectedPriceGroup->id, listed.id);
    // The price list is kept twice, by the main page and by the cart, and the two must agree.
    EXPECT_EQ(cart.state().selectedPriceGroupId, listed.id);

    // Once a refund is stored the invoice cannot be refunded again, and the cart stays as it is.
    storeRefund(saleRefund(QStringLiteral("REF-1"), first));
    main().changeIndex(1);
    toasts.clear();
    chooseAction(2, "refund_invoice");
    ASSERT_TRUE(waitForToast(localized("invoice_already_refunded")));
    EXPECT_EQ(main().state().selectIndex, 1);

    // Edit needs the right, then an unsynced invoice; a price list no longer loaded is cleared.
    permission.canEditInvoice = 0;
    // Makes the rights be read again with the value just set.
    container.invalidate(permissionsNotifierProvider);
    chooseAction(1, "edit_invoice");
    EXPECT_EQ(lastToast(), localized("no_permission_edit_invoice"));
    EXPECT_EQ(main().state().selectIndex, 1) << "the tab stays";
    permission.canEditInvoice = 1;
    container.invalidate(permissionsNotifierProvider);
    // Opens the order's detail view so that the edit can be seen to close it.
    main().setOrder(list().state().orders[1]);
    chooseAction(1, "edit_invoice");
    EXPECT_TRUE(processEventsUntil([this] { return main().state().selectIndex == 0; }));
    EXPECT_FALSE(main().state().selectedOrder) << "the detail view closes";
    // No loaded price list has the id 9999, so the one chosen for INV-1 must not stay selected for
    // INV-2, neither here nor in the cart.
    EXPECT_FALSE(main().state().selectedPriceGroup);
    EXPECT_FALSE(cart.state().selectedPriceGroupId);
    ASSERT_TRUE(processEventsUntil([&] { return cart.state().isEditing; }, 30s));
    EXPECT_EQ(cart.state().editingInvoice->invoiceId, QStringLiteral("INV-2"));

    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-2"))).value.value_or(0), 1);
    // The store was marked behind the list; reading again gives the tapped row its isSynced of 1.
    ASSERT_TRUE(runTask(list().fetchNewOrders({.isRefresh = true})).ok());
    main().changeIndex(1);
    chooseAction(1, "edit_invoice");
    EXPECT_EQ(lastToast(), localized("cannot_edit_synced_invoice"));
    EXPECT_EQ(main().state().selectIndex, 1);
}

TEST_F(OrdersTablesPageTest, printAndDeleteKeepAnInvoiceUploadedAfterTheConfirmation) {
    // Provides the preview for the length of this test. Without such a scope the print action
    // answers with "print_preview_unavailable", as a later test checks.
    InvoicePreviewScope preview([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    });
    storeSale("INV-1");
    storeSale("INV-2");
    openPage(2);

    chooseAction(0, "print_button");
    ASSERT_TRUE(opened);
    auto *card = opened->findChild<GenerateCheckPage *>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->invoice().invoiceId, QStringLiteral("INV-2"));
    EXPECT_FALSE(card->afterSale());
    // The preview takes 40 % of the window's width and 70 % of its height; at 1280 wide that is
    // 512.
    EXPECT_EQ(card->size(), QSize(int(window->width() * 0.4), int(window->height() * 0.7)));
    // Removes the preview before the delete question is asked; `opened` becomes null with it.
    delete opened;

    // Uploaded between the question and "yes_button": refused and kept.
    askToDelete(0);
    ASSERT_NE(visibleButton("yesButton"), nullptr);
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_delete_en"));
    // The question is already open when the upload lands, so the delete has to check the store
    // again after "yes" and cannot rely on the row it was asked for.
    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-2"))).value.value_or(0), 1);
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("cannot_edit_synced_invoice")));
    EXPECT_EQ(list().state().orders.size(), 2u);
    // INV-1 is the one still waiting; INV-2 now counts as uploaded.
    EXPECT_EQ(runTask(InvoicesDatabase::instance().getPendingUploadInvoicesCount()).value.value_or(0), 1);

    // Row 1 is INV-1, the first invoice stored, so its message carries the id 1.
    askToDelete(1);
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("deleted") + QStringLiteral(" #1")));
    EXPECT_EQ(list().state().orders.size(), 1u);

    // The remaining INV-2 is uploaded too, so the message about the missing right shows that the
    // right is checked before the upload state.
    permission.canDeleteInvoice = 0;
    container.invalidate(permissionsNotifierProvider);
    chooseAction(0, "delete_button");
    EXPECT_EQ(lastToast(), localized("no_permission_delete_invoice"));
    EXPECT_EQ(visibleButton("yesButton"), nullptr);
}

// A refund names its sale: while one is stored, the sale's delete is refused with a message naming the refund before
// anything is asked, and the sale stays listed and stored, so the refund never names a sale that is gone. A refund
// stored between the question and "yes" is caught by the delete itself.
TEST_F(OrdersTablesPageTest, aSaleWithAStoredRefundIsNotDeletedAndTheRefusalNamesTheRefund) {
    const std::int64_t refunded = storeSale("INV-1");
    const std::int64_t other = storeSale("INV-2");
    storeRefund(saleRefund(QStringLiteral("REF-1"), refunded));
    // From here on messages appear in the window instead of being collected in `toasts`, so they
    // are read with toastText().
    AppToast::resetToastFunction(); // the toast as the cashier sees it
    // The text is looked up at each call and so follows the current language. Both numbers are
    // isolated as left to right, which keeps them readable inside an Arabic sentence.
    const auto refusal = [](const char *sale, const char *refund) {
        return localized("invoice_refunded_not_deleted")
            .arg(AppHelpers::isolateLeftToRight(QString::fromLatin1(sale)),
                 AppHelpers::isolateLeftToRight(QString::fromLatin1(refund)));
    };
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        openPage(2);
        chooseAction(1, "delete_button");
        EXPECT_TRUE(processEventsUntil([&] { return ScreenTest<>::toastText(*window) == refusal("INV-1", "REF-1"); }))
            << ScreenTest<>::toastText(*window).toStdString();
        // Gives a question that would wrongly follow the refusal time to appear before its absence
        // is checked.
        processEventsFor(50ms);
        EXPECT_EQ(visibleButton("yesButton"), nullptr) << "refused before the question, not after its yes";
        ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_refunded_delete_%1").arg(locale));
        EXPECT_EQ(list().state().orders.size(), 2u);
    }

    // INV-2 has no refund yet, so the question does open; REF-2 is stored while it waits for its
    // answer.
    askToDelete(0);
    storeRefund(saleRefund(QStringLiteral("REF-2"), other));
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return ScreenTest<>::toastText(*window) == refusal("INV-2", "REF-2"); }))
        << ScreenTest<>::toastText(*window).toStdString();
    // The row may leave the list while the delete is tried, so the wait is for the count to be 2
    // again.
    EXPECT_TRUE(processEventsUntil([&] { return list().state().orders.size() == 2u; })) << "the row comes back";

    for (const std::int64_t id : {refunded, other}) {
        // Read with its lines, since a delete that was half carried out could leave the invoice
        // without them.
        const auto stored = runTask(InvoicesDatabase::instance().readHydratedInvoice(id)).value;
        ASSERT_TRUE(stored && *stored) << "the sale was deleted";
        EXPECT_EQ((*stored)->invoiceDetails.value_or(std::vector<InvoiceDetails>{}).size(), 1u) << "with its line";
    }
    const auto refunds = runTask(RefundsDatabase::instance().getAllRefundsConfirm()).value;
    // Two refunds are expected, REF-1 from the start and REF-2 from behind the question.
    ASSERT_TRUE(refunds && refunds->size() == 2u);
    for (const Refund &refund : *refunds)
        EXPECT_TRUE(refund.originalSaleRef) << "every refund names a sale that exists";
}

// A deleted invoice leaves no gap in the paging: "show_more" goes on after the last invoice shown, so every stored
// invoice is listed once.
TEST_F(OrdersTablesPageTest, afterADeleteShowMoreListsEveryOtherInvoiceOnce) {
    // Ids in the order stored, which is ascending; the sorted list is compared with it at the end.
    std::vector<std::int64_t> kept;
    for (int i = 1; i <= 25; ++i)
        kept.push_back(storeSale(("INV-" + std::to_string(i)).c_str()));
    openPage(20);
    // Taken before the delete, because afterwards index 2 belongs to the next invoice.
    const std::int64_t deleted = *list().state().orders[2].id;
    // Of 25 invoices 20 are shown; after the delete 19 are shown and 24 stored. Going on at offset
    // 20 would skip one, going on after the last row shown brings the missing 5.
    askToDelete(2);
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("deleted") + QStringLiteral(" #") + QString::number(deleted)));
    kept.erase(std::find(kept.begin(), kept.end(), deleted));

    // Presses while the button is offered, at most three times, so a list that claims to have more
    // for ever fails the check below instead of hanging the test.
    for (int presses = 0; presses < 3 && page->table()->showMoreRect().isValid(); ++presses) {
        QTest::mouseClick(page->table()->body()->viewport(), Qt::LeftButton, {},
                          page->table()->showMoreRect().center());
        ASSERT_TRUE(processEventsUntil([this] { return !list().state().isLoading; }));
        processEventsFor(20ms);
    }
    EXPECT_FALSE(list().state().hasMore);
    std::vector<std::int64_t> listed;
    for (const Invoice &invoice : list().state().orders)
        listed.push_back(invoice.id.value_or(-1));
    // Sorting lets one comparison find both faults: a skipped invoice is missing, one listed twice
    // makes the list longer.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, kept);
}

// With "not_synced" chosen, an upload that marks rows already shown (and leaves the list as it is) takes them out
// of the filtered invoices: "show_more" still goes on after the last invoice shown, so none is skipped.
TEST_F(OrdersTablesPageTest, withTheNotSyncedFilterRowsUploadedMeanwhileMakeShowMoreSkipNone) {
    std::vector<std::int64_t> stored;
    for (int i = 1; i <= 45; ++i)
        stored.push_back(storeSale(("INV-" + std::to_string(i)).c_str()));
    OrdersTablesPage &shown = openPage(20);
    // Item 2 of the filter is "not_synced", as the filter value 0 awaited next confirms.
    ASSERT_TRUE(ScreenTest<>::chooseItem(*shown.syncFilter(), 2));
    // The filter, the end of loading and the row count are awaited together, as the unfiltered
    // page also had 20 rows.
    ASSERT_TRUE(processEventsUntil([this] {
        return list().syncFilter() == 0 && !list().state().isLoading && list().state().orders.size() == 20u;
    }));
    // Marked in the store while the list keeps showing them as waiting. The filter now matches 40
    // invoices, 15 of them shown, so an offset of 20 would pass over five that were not shown yet.
    for (const int row : {0, 4, 9, 15, 19})
        ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(*list().state().orders[row].invoiceId)).value, 1);

    for (int presses = 0; presses < 4 && shown.table()->showMoreRect().isValid(); ++presses) {
        QTest::mouseClick(shown.table()->body()->viewport(), Qt::LeftButton, {},
                          shown.table()->showMoreRect().center());
        ASSERT_TRUE(processEventsUntil([this] { return !list().state().isLoading; }));
        processEventsFor(20ms);
    }
    EXPECT_FALSE(list().state().hasMore);
    std::vector<std::int64_t> listed;
    for (const Invoice &invoice : list().state().orders)
        listed.push_back(invoice.id.value_or(-1));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, stored) << "every invoice once: the five uploaded as shown, the rest as still waiting";
}

TEST_F(OrdersTablesPageTest, withoutAPreviewOrALocalIdThePrintAndTheDeleteSaySo) {
    NotHeldOrders notHeld{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    // Set before the page opens, so its list is read through this repository and comes without
    // ids.
    container.overrideWithValue(ordersRepositoryProvider, notHeld);
    storeSale("INV-1");
    openPage(1);
    // Confirms the premise of the test: the row has no local id.
    ASSERT_FALSE(list().state().orders[0].id);

    // No preview on this register: the cashier hears why nothing opens.
    chooseAction(0, "print_button");
    EXPECT_EQ(lastToast(), localized("print_preview_unavailable"));
    EXPECT_FALSE(opened);

    // An invoice the register does not hold is not asked about, and nothing is deleted.
    chooseAction(0, "delete_button");
    EXPECT_EQ(lastToast(), localized("invoice_not_deletable"));
    EXPECT_EQ(visibleButton("yesButton"), nullptr);
    // The invoice is still stored and waiting, although the row could not name it.
    EXPECT_EQ(runTask(InvoicesDatabase::instance().getPendingUploadInvoicesCount()).value.value_or(0), 1);
    EXPECT_EQ(list().state().orders.size(), 1u);
}

TEST_F(OrdersTablesPageTest, theFiscalYearStaysInPlaceWhileTheUploadAndThePullReadItAgain) {
    FiscalYearDb stored;
    stored.databaseName = QStringLiteral("FY2025");
    stored.fiscalYearLabel = QStringLiteral("FY2025");
    stored.startFrom = QStringLiteral("2025-01-01");
    stored.endTo = QStringLiteral("2025-12-31");
    // 0 marks an open year; the test of the year's selection uses 1 for a closed one.
    stored.transferInventory = 0;
    ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().upsert(stored)).ok());
    // Storing a year does not make it the current one in this test; that is this separate step.
    ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().setCurrent(QStringLiteral("FY2025"))).ok());
    storeSale("INV-1", 1, "2025-03-10 09:00:00");
    OrdersTablesPage &shown = openPage(1);
    FiscalYearDestinationSection *section = shown.fiscalYearSection();
    // The label is awaited before the watch is installed, so the section's first appearance and
    // the shift it causes are not counted.
    ASSERT_TRUE(processEventsUntil([&] { return section->labelText() == stored.displayLabel(); }));
    processEventsFor(20ms);
    ShownWatch watch;
    section->installEventFilter(&watch);
    // The table lies in the same page, so a section that vanished and came back would show as a
    // move of the table.
    shown.table()->installEventFilter(&watch);

    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("sync_upload_done")));
    // The message can come before the upload has ended; the pull is started once the flag is free.
    ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
    QTest::mouseClick(shown.pullButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened && opened->isVisible(); }));
    auto *pull = opened->findChild<SyncDialog *>();
    // The dialog opens with everything chosen: the first click clears it, the second chooses the
    // settings alone.
    QTest::mouseClick(pull->row(PullSyncType::all), Qt::LeftButton);
    QTest::mouseClick(pull->row(PullSyncType::settings), Qt::LeftButton);
    QTest::mouseClick(pull->pullButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("sync_pull_done")));
    // Leaves time for late reads of the year, which could still hide the section after the
    // message.
    processEventsFor(50ms);
    EXPECT_EQ(watch.hidden, 0) << "the box stays while the year is read again";
    EXPECT_EQ(watch.moved, 0) << "the table does not jump";
    EXPECT_TRUE(section->isVisible());

    // An answer that cannot be read hides it.
    sql("ALTER TABLE fiscalYearDbs RENAME TO fiscalYearDbs_away");
    invalidateFiscalYears(container);
    EXPECT_TRUE(processEventsUntil([&] { return !section->isVisible(); }));
    sql("ALTER TABLE fiscalYearDbs_away RENAME TO fiscalYearDbs");
}

TEST_F(OrdersTablesPageTest, theUploadButtonReportsWhatRemainsAndNeverLeavesTheFlagSet) {
    // The server refuses every invoice and takes the receipts.
    server.setDocumentCheck([](const std::string &path, const Json &, std::size_t) -> std::optional<std::string> {
        if (path == "/api/sell")
            return "The branch is closed.";
        return std::nullopt;
    });
    storeSale("INV-1", 1, "2025-03-10 09:00:00");
    // The receipts are the progress of the first round, which is what leads to a second one.
    for (const char *number : {"RCP-1", "RCP-2", "RCP-3"})
        storeReceipt(paymentReceipt(QString::fromLatin1(number)));
    OrdersTablesPage &shown = openPage(1);

    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    // The refused invoice is named with the server's words, not counted as still waiting.
    const QString refused = NewOrdersNotifier::refusedUploadText(
        {{UploadDocumentTable::invoices, QStringLiteral("INV-1"), QStringLiteral("The branch is closed."), false}});
    ASSERT_TRUE(waitForToast(refused));
    // The upload ends after the stock refresh that follows progress.
    ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
    // Round one has the sale refused but three receipts taken; round two has the sale alone,
    // refused again, and ends the upload.
    EXPECT_EQ(requestsTo("/api/sell").size(), 2u) << "a round without progress ends the rounds";
    EXPECT_FALSE(SyncUploadCoordinator::isInProgress());
    EXPECT_FALSE(list().state().isSyncing);
    EXPECT_FALSE(fiscalYears.storedPolicy());

    // Only the refused invoice left: no progress at all, and it was sent all the same.
    toasts.clear();
    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(refused));
    ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
    EXPECT_EQ(visibleButton("confirmButton"), nullptr) << "no fiscal-year suggestion without progress";

    // While the background upload holds the flag the button is refused.
    {
        // Held to the end of the block, as a background upload would hold it, and released there
        // for the steps that follow.
        const auto background = SyncUploadCoordinator::tryBegin();
        ASSERT_TRUE(background);
        QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForToast(localized("sync_upload_in_progress")));
    }

    // A read that fails after the flag was taken still releases it, the policy and isSyncing.
    server.setDocumentCheck({});
    // Reading the receipts now fails. The upload is called directly instead of through the button,
    // so that the failed task itself can be examined.
    sql("ALTER TABLE receipts RENAME TO receipts_away");
    const auto failed = runTask(list().uploadPendingSales(page, container), 60s);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(SyncUploadCoordinator::isInProgress());
    EXPECT_FALSE(list().state().isSyncing);
    EXPECT_FALSE(fiscalYears.storedPolicy());
    sql("ALTER TABLE receipts_away RENAME TO receipts");
    toasts.clear();
    // The same button works again after the failure, which it could not if the flag had stayed
    // set.
    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("sync_upload_done")));
    ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
    EXPECT_EQ(runTask(InvoicesDatabase::instance().getPendingUploadInvoicesCount()).value.value_or(-1), 0);
    // The list is read again after the upload, later than the message, hence the wait before the
    // row's state is checked.
    ASSERT_TRUE(processEventsUntil([&] { return list().state().orders.size() == 1u; }));
    EXPECT_EQ(page->table()->cellsOf(0)[7].text, localized("status_synced")) << "the list was read again";
    EXPECT_FALSE(shown.uploadButton()->isBusy());
}

TEST_F(OrdersTablesPageTest, thePullDialogNeedsOneKindAndThePullTellsItsOutcome) {
    OrdersTablesPage &shown = openPage(0);
    QTest::mouseClick(shown.pullButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return bool(opened); }));
    auto *dialog = opened->findChild<SyncDialog *>();
    ASSERT_NE(dialog, nullptr);
    // Five kinds are chosen: settings, products, prices, templates and customers. The row `all` is
    // a switch over them and not counted itself.
    EXPECT_EQ(dialog->selected().size(), 5u);
    EXPECT_TRUE(dialog->isRowChecked(PullSyncType::all));
    EXPECT_FALSE(dialog->isWarningShown());
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_pull_dialog_en"));

    // With everything chosen, `all` clears the choice; with nothing chosen, the same click selects
    // the five again.
    QTest::mouseClick(dialog->row(PullSyncType::all), Qt::LeftButton);
    EXPECT_TRUE(dialog->selected().empty());
    EXPECT_TRUE(dialog->isWarningShown());
    // An empty choice cannot be confirmed, so the warning and the disabled button go together.
    EXPECT_FALSE(dialog->pullButton()->isEnabled());
    QTest::mouseClick(dialog->row(PullSyncType::all), Qt::LeftButton);
    EXPECT_EQ(dialog->selected().size(), 5u);
    // Taking one kind out unchecks `all` and leaves the other four.
    QTest::mouseClick(dialog->row(PullSyncType::customers), Qt::LeftButton);
    EXPECT_FALSE(dialog->isRowChecked(PullSyncType::all));
    EXPECT_EQ(dialog->selected(), (std::set<PullSyncType>{PullSyncType::settings, PullSyncType::products,
                                                          PullSyncType::prices, PullSyncType::templates}));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // After closing, the dialog may be hidden or already deleted; either counts as closed.
    ASSERT_TRUE(processEventsUntil([&] { return !opened || !opened->isVisible(); }));
    EXPECT_FALSE(shown.isPulling());

    // Offline: the pull says so and its button is free again.
    online = false;
    QTest::mouseClick(shown.pullButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened && opened->isVisible(); }));
    QTest::mouseClick(opened->findChild<SyncDialog *>()->pullButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("check_network_login")));
    // The pull ends after its message, so its release is awaited and not checked at once.
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isPulling(); }));

    // Online, the settings alone.
    online = true;
    QTest::mouseClick(shown.pullButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened && opened->isVisible(); }));
    // The pointer is fetched again because this is a new dialog; the one used above belonged to
    // the first opening.
    dialog = opened->findChild<SyncDialog *>();
    QTest::mouseClick(dialog->row(PullSyncType::all), Qt::LeftButton);
    QTest::mouseClick(dialog->row(PullSyncType::settings), Qt::LeftButton);
    QTest::mouseClick(dialog->pullButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("sync_pull_done")));
    EXPECT_FALSE(shown.isPulling());
    EXPECT_FALSE(shown.pullButton()->isBusy());

    useLocale(QStringLiteral("ar"));
    openPage(0);
    QTest::mouseClick(page->pullButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened && opened->isVisible(); }));
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_pull_dialog_ar"));
}

TEST_F(OrdersTablesPageTest, theFiscalYearSectionSwitchesOnlyToAnOpenYearWithNothingWaiting) {
    // The last argument goes into transferInventory, where 1 makes a year closed.
    const auto year = [](const char *name, const char *from, const char *to, std::int64_t closed) {
        FiscalYearDb stored;
        stored.databaseName = QString::fromLatin1(name);
        stored.fiscalYearLabel = QString::fromLatin1(name);
        stored.startFrom = QString::fromLatin1(from);
        stored.endTo = QString::fromLatin1(to);
        stored.transferInventory = closed;
        return stored;
    };
    for (const FiscalYearDb &stored :
         {year("FY2023", "2023-01-01", "2023-12-31", 1), year("FY2024", "2024-01-01", "2024-12-31", 0),
          year("FY2025", "2025-01-01", "2025-12-31", 0)})
        ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().upsert(stored)).ok());
    ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().setCurrent(QStringLiteral("FY2025"))).ok());
    // Its date lies in FY2025, the current year, and it is not uploaded: that is what blocks the
    // change below.
    storeSale("INV-1", 1, "2025-03-10 09:00:00");
    OrdersTablesPage &shown = openPage(1);
    FiscalYearDestinationSection *section = shown.fiscalYearSection();
    const QString current = year("FY2025", "2025-01-01", "2025-12-31", 0).displayLabel();
    ASSERT_TRUE(processEventsUntil([&] { return section->labelText() == current; }));

    // A waiting document of the current year blocks the change.
    QTest::mouseClick(section->editButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("fiscal_year_change_blocked_pending").arg(QStringLiteral("FY2025"))));
    // The selection would bring a "cancelButton", so its absence shows that the dialog did not
    // open.
    EXPECT_EQ(visibleButton<QPushButton>("cancelButton"), nullptr);

    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-1"))).value.value_or(0), 1);
    QPointer<QWidget> selection;
    // The section announces its own dialog. The QPointer becomes null when that dialog is deleted.
    QObject::connect(section, &FiscalYearDestinationSection::dialogOpened, section,
                     [&selection](QWidget *dialog) { selection = dialog; });
    QTest::mouseClick(section->editButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return bool(selection); }));
    std::map<QString, QPushButton *> rows;
    // The rows are keyed by the database name they carry as a property, so neither their order nor
    // their text matters.
    for (QPushButton *row : selection->findChildren<QPushButton *>(QStringLiteral("fiscalYearRow")))
        rows[row->property("databaseName").toString()] = row;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[QStringLiteral("FY2023")]->isEnabled()) << "a closed year cannot be chosen";
    EXPECT_TRUE(rows[QStringLiteral("FY2025")]->isEnabled());
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_fiscal_year_en"));
    // A click on a disabled row must have no effect, so the selection stays open.
    QTest::mouseClick(rows[QStringLiteral("FY2023")], Qt::LeftButton);
    EXPECT_TRUE(selection->isVisible());

    QTest::mouseClick(rows[QStringLiteral("FY2024")], Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("fiscal_year_switched").arg(QStringLiteral("FY2024"))));
    EXPECT_EQ(toasts.back().second, ToastKind::success);
    // The message and the label could both be right while the store is not, so the current year is
    // read back as well.
    const auto now = runTask(FiscalYearDbDatabase::instance().getCurrent());
    ASSERT_TRUE(now.value && *now.value);
    EXPECT_EQ((*now.value)->databaseName, QStringLiteral("FY2024"));
    EXPECT_TRUE(processEventsUntil([&] {
        return section->labelText() == year("FY2024", "2024-01-01", "2024-12-31", 0).displayLabel();
    })) << "the section reads the new year";

    useLocale(QStringLiteral("ar"));
    openPage(1);
    // Reset so that the wait below is met by the new dialog. The new page also has a new section,
    // which needs its own connection.
    selection = nullptr;
    QObject::connect(page->fiscalYearSection(), &FiscalYearDestinationSection::dialogOpened, page,
                     [&selection](QWidget *dialog) { selection = dialog; });
    QTest::mouseClick(page->fiscalYearSection()->editButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return bool(selection); }));
    ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_fiscal_year_ar"));
}

// The server stores a sale and two receipts it is sent, and its answer never comes. The page says so, not that
// nothing was sent; until an upload settles them, the sale's edit and the receipts' edit and delete are refused as
// they open, naming why, and nothing the server holds is changed here. The next upload's answer marks them
// uploaded as the server holds them.
TEST_F(OrdersTablesPageTest, documentsSentWithoutAnAnswerAreRefusedAsTheirEditOpensUntilAnUploadSettlesThem) {
    storeSale("INV-1", 1, "2025-03-10 09:00:00");
    // Two different amounts, so a receipt stored under the other's number would be noticed.
    for (const auto &[number, amount] : {std::pair{"RCP-1111", 20.0}, std::pair{"RCP-1112", 10.0}}) {
        Receipt receipt = paymentReceipt(QString::fromLatin1(number));
        receipt.amount = amount;
        storeReceipt(receipt);
    }
    // The rule acts after the request was handled: the server keeps the document and then drops
    // the connection. The pattern covers the sales and the receipts, which go to "sell" and
    // "sell-payment".
    localserver::FailureRule noAnswer;
    noAnswer.path = "/api/sell*";
    noAnswer.afterHandling = true;
    noAnswer.dropConnection = true;
    server.failWith(noAnswer);
    OrdersTablesPage &shown = openPage(1);
    auto *receipts = new ReceiptsListView(container, window.get());
    // The receipts list is put into the same window, where chooseAction() looks for its menus too.
    window->layout()->addWidget(receipts);
    ReceiptsListNotifier &receiptList = container.read(receiptsListProvider);
    ASSERT_TRUE(processEventsUntil([&] { return receipts->table()->rowCount() == 2; }));
    const auto held = [](const char *key, const char *number) {
        return localized(key).arg(AppHelpers::isolateLeftToRight(QString::fromLatin1(number)));
    };
    const auto receiptDialogShown = [&] {
        for (AddReceiptDialog *dialog : window->findChildren<AddReceiptDialog *>())
            if (dialog->isVisible())
                return true;
        return false;
    };
    // Number and amount of each receipt as the server holds it. std::to_string writes a double
    // with six decimals, so 20 reads "20.000000".
    const auto serverReceipts = [this] {
        std::vector<std::string> held;
        const auto store = server.store();
        for (const auto &entry : store.at("uploads").at("sell-payment"))
            held.push_back(entry.at("document").at("api_ref_no").get<std::string>() + " " +
                           std::to_string(entry.at("document").at("amount").get<double>()));
        return held;
    };
    const std::vector<std::string> sent{"RCP-1111 20.000000", "RCP-1112 10.000000"};

    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    // Waits for whatever message comes and for the end of the upload; the text is compared
    // afterwards, so a wrong one is printed.
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.empty() && !SyncUploadCoordinator::isInProgress(); }, 60s));
    // Three documents are held: one sale and two receipts.
    EXPECT_EQ(lastToast().toStdString(),
              (localized("sync_upload_no_answer") + QLatin1Char(' ') + localized("sync_upload_held_many").arg(3))
                  .toStdString());
    ASSERT_EQ(serverReceipts(), sent);

    main().changeIndex(1);
    toasts.clear();
    chooseAction(0, "edit_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return !toasts.empty(); }));
    EXPECT_EQ(lastToast().toStdString(), held("invoice_held_by_upload", "INV-1").toStdString());
    EXPECT_EQ(main().state().selectIndex, 1) << "the tab stays";
    EXPECT_FALSE(container.read(rightSideProvider).state().isEditing);

    // The newest receipt is first, so RCP-1111 is row 1 and RCP-1112 row 0.
    ASSERT_EQ(receiptList.state().receipts[1].receiptId, QStringLiteral("RCP-1111"));
    toasts.clear();
    chooseAction(1, "edit_receipt", receipts->table());
    // The result is left unasserted on purpose of the next line, which fails with the text that
    // was shown instead.
    processEventsUntil([this] { return !toasts.empty(); }, 2s);
    EXPECT_EQ(lastToast().toStdString(), held("receipt_held_by_upload", "RCP-1111").toStdString());
    EXPECT_FALSE(receiptDialogShown());
    // Should the dialog have opened after all, it is closed so that the following steps can still
    // run.
    if (AddReceiptDialog *dialog = window->findChild<AddReceiptDialog *>())
        dialog->window()->close();
    toasts.clear();
    chooseAction(0, "delete_button", receipts->table());
    // The refusal may come with or without a question first; what counts is the message and that
    // both receipts stay.
    if (LoginButton *yes = visibleButton("yesButton"))
        QTest::mouseClick(yes, Qt::LeftButton);
    processEventsUntil([this] { return !toasts.empty(); }, 5s);
    EXPECT_EQ(lastToast().toStdString(), held("receipt_held_by_upload", "RCP-1112").toStdString());
    EXPECT_EQ(receiptList.state().receipts.size(), 2u);
    EXPECT_EQ(countRows("receipts WHERE isSynced = 0"), 2);

    // The next upload is answered: the server already holds them, and they are marked uploaded as it holds them.
    server.clearFailures();
    toasts.clear();
    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("sync_upload_done")));
    ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
    // Unchanged, in number and in amount: sending the receipts again stored nothing twice. The
    // next line checks the same for the sale.
    EXPECT_EQ(serverReceipts(), sent);
    EXPECT_EQ(server.store().at("uploads").at("sell").size(), 1u);
    EXPECT_EQ(countRows("receipts WHERE isSynced = 1"), 2);
    EXPECT_EQ(countRows("invoices WHERE isSynced = 1"), 1);
    // The holds end together with the uploads they stood for.
    EXPECT_EQ(countRows("upload_holds"), 0);
    // The receipts list is read again after the upload. Once its row says uploaded, the edit is
    // refused for that reason and no longer for the hold.
    ASSERT_TRUE(processEventsUntil([&] { return receiptList.state().receipts[1].isSynced == 1; }));
    chooseAction(1, "edit_receipt", receipts->table());
    EXPECT_EQ(lastToast(), localized("cannot_edit_synced_receipt"));
    EXPECT_FALSE(receiptDialogShown());
}

// The server stores what the upload sends and its answer is lost; the next upload is answered otherwise. The page
// says why the documents sent stay locked (a 500 is not told as a missing answer, nor a refusal of the whole request
// as nothing sent), counts them in the singular for one, and they stay locked until an answer names them: after a
// sign-in that expired, the next upload once signed in again marks them uploaded.
TEST_F(OrdersTablesPageTest, theUploadSaysWhyTheDocumentsSentStayLocked) {
    const auto held = [](int documents) {
        // Chosen by the number of documents: 1 takes a sentence of its own, 2 goes into the plural
        // one.
        return documents == 1 ? localized("sync_upload_held_one") : localized("sync_upload_held_many").arg(documents);
    };
    const auto told = [&](const QString &why, int documents) { return why + QLatin1Char(' ') + held(documents); };
    struct Case {
        const char *name;
        int documents;
        int status; // the next upload's answer to the whole request; 0: no answer again
        QString reason;
    };
    // Each case runs three uploads: one whose answer is lost, one answered with `status`, and one
    // that settles what is held.
    const Case cases[] = {
        {"no answer again", 2, 0, localized("sync_upload_no_answer")},
        {"a server error", 2, 500, localized("sync_upload_server_error").arg(500)},
        {"a sign-in that expired", 1, 401, localized("sync_upload_sign_in_refused")},
        {"a refused request", 2, 422, localized("sync_upload_unnamed").arg(422)},
        {"too many requests", 1, 429, localized("sync_upload_unnamed").arg(429)},
    };
    OrdersTablesPage &shown = openPage(0);
    // Gives each case new numbers, since the documents of earlier cases stay stored as uploaded.
    int numbered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFailures();
        const QString number = QStringLiteral("INV-%1").arg(++numbered);
        storeSale(number.toLatin1().constData(), 1, "2025-03-10 09:00:00");
        // The second document is a receipt, so two documents also mean two different requests.
        if (c.documents == 2)
            storeReceipt(paymentReceipt(QStringLiteral("RCP-%1").arg(numbered)));
        localserver::FailureRule lost;
        lost.path = "/api/sell*";
        lost.afterHandling = true;
        lost.dropConnection = true;
        // One dropped answer per document: the first upload uses the rule up, and the second meets
        // the case's own answer.
        lost.times = c.documents;
        server.failWith(lost);
        toasts.clear();
        QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !toasts.empty() && !SyncUploadCoordinator::isInProgress(); }, 60s));
        EXPECT_EQ(lastToast().toStdString(), told(localized("sync_upload_no_answer"), c.documents).toStdString());

        // The expired sign-in is made by a wrong token, so the server refuses by itself; the other
        // statuses need a failure rule, and 0 repeats the lost answer.
        if (c.status == 401) {
            token = "expired";
        } else if (c.status == 0) {
            server.failWith(lost);
        } else {
            server.failWith(localserver::FailureRule::answering(
                "/api/sell*", c.status, Json{{"message", c.status == 500 ? "Server Error" : "Not now."}}, c.documents));
        }
        toasts.clear();
        QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !toasts.empty() && !SyncUploadCoordinator::isInProgress(); }, 60s));
        EXPECT_EQ(lastToast().toStdString(), told(c.reason, c.documents).toStdString());
        // The second answer named no document, so neither hold may be released or doubled.
        EXPECT_EQ(countRows("upload_holds"), c.documents);

        // A new token for every case; it matters for the expired sign-in, whose uploads would
        // otherwise be refused again.
        token = server.issueToken();
        server.clearFailures();
        toasts.clear();
        QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForToast(localized("sync_upload_done")));
        ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
        EXPECT_EQ(countRows("upload_holds"), 0);
    }
}

// Sale INV-1 went with an upload whose answer was lost after the server stored it. The next uploads are refused by
// name, for a reason the server checks before it looks the number up: INV-1's refusal is of a later copy, so the server
// may still hold it as first sent, while INV-2, refused on its first send, is this register's to change. The upload
// names both with the server's words (neither "still waiting" nor "nothing could be sent"), the list shows each
// refused, the reason in the tooltip, and INV-1's delete is refused in words that say why; INV-2's goes through.
TEST_F(OrdersTablesPageTest, theUploadNamesTheDocumentsTheServerRefusedAndWhy) {
    const QString reason = QStringLiteral("The customer is blocked.");
    storeSale("INV-1", 1, "2025-03-10 09:00:00");
    localserver::FailureRule lost;
    lost.path = "/api/sell";
    lost.afterHandling = true;
    lost.dropConnection = true;
    // Dropped once, so just the first upload of INV-1 goes without an answer.
    lost.times = 1;
    server.failWith(lost);
    OrdersTablesPage &shown = openPage(1);
    QTest::mouseClick(shown.uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.empty() && !SyncUploadCoordinator::isInProgress(); }, 60s));
    // Stored after that upload, so INV-2 has not been sent when the server starts refusing.
    storeSale("INV-2", 1, "2025-03-10 09:30:00");
    // Refuses by the number's prefix, which fits both sales, with the same words. INV-1 is thus
    // refused before the server can recognise it as already stored.
    server.setDocumentCheck([reason = reason.toStdString()](const std::string &, const Json &document,
                                                            std::size_t) -> std::optional<std::string> {
        return document.value("ref_no", std::string()).starts_with("INV-") ? std::optional(reason) : std::nullopt;
    });
    AppToast::resetToastFunction(); // the toasts as the cashier sees them
    // Gives the row in the list as it now stands, or -1; it is asked again after a delete, as rows
    // move.
    const auto rowOf = [&](const char *number) {
        const auto &orders = list().state().orders;
        for (std::size_t row = 0; row < orders.size(); ++row)
            if (orders[row].invoiceId == QString::fromLatin1(number))
                return int(row);
        return -1;
    };
    const std::size_t syncColumn = 7;
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        // The name hides the fixture's `page`, but openPage() has set that to the same object, so
        // askToDelete() works on this page too.
        OrdersTablesPage &page = openPage(2);
        QTest::mouseClick(page.uploadButton(), Qt::LeftButton);
        // The flag is awaited first as set and then as free; waiting for free alone could succeed
        // before the click has started the upload.
        ASSERT_TRUE(processEventsUntil([] { return SyncUploadCoordinator::isInProgress(); }, 10s));
        ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
        // The last value tells the two apart: true for INV-1, which the server may hold from its
        // first send, false for INV-2.
        const QString told = NewOrdersNotifier::refusedUploadText(
            {{UploadDocumentTable::invoices, QStringLiteral("INV-1"), reason, true},
             {UploadDocumentTable::invoices, QStringLiteral("INV-2"), reason, false}});
        EXPECT_TRUE(processEventsUntil([&] { return ScreenTest<>::toastText(*window) == told; }, 10s))
            << ScreenTest<>::toastText(*window).toStdString();

        const int held = rowOf("INV-1");
        const int refused = rowOf("INV-2");
        ASSERT_GE(held, 0);
        ASSERT_GE(refused, 0);
        // The refusals reach the table after the message, so the texts of both cells are awaited
        // before their tooltips are compared.
        ASSERT_TRUE(processEventsUntil([&] {
            return page.table()->cellsOf(held).at(syncColumn).text == localized("status_refused_held") &&
                   page.table()->cellsOf(refused).at(syncColumn).text == localized("status_refused");
        })) << page.table()->cellsOf(held).at(syncColumn).text.toStdString();
        EXPECT_EQ(page.table()->cellsOf(held).at(syncColumn).toolTip, localized("status_refused_held_tip").arg(reason));
        EXPECT_EQ(page.table()->cellsOf(refused).at(syncColumn).toolTip, localized("status_refused_tip").arg(reason));
        // The tooltip the cashier gets over the pill.
        QWidget *rows = page.table()->body()->viewport();
        const QRect pill = page.table()->cellRect(held, syncColumn);
        // Sent by hand, as no mouse rests over the cell: the position is given in the viewport's
        // coordinates and on the screen.
        QHelpEvent help(QEvent::ToolTip, pill.center(), rows->mapToGlobal(pill.center()));
        QApplication::sendEvent(rows, &help);
        EXPECT_EQ(QToolTip::text(), localized("status_refused_held_tip").arg(reason));
        // Hidden so that the next language's check does not find this text.
        QToolTip::hideText();
        ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_refused_upload_%1").arg(locale));

        // Unlike the sale with a refund, a held sale does get the question; the refusal follows
        // the "yes".
        askToDelete(held);
        QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
        const QString refusal = heldByUploadText(UploadDocumentTable::invoices, QStringLiteral("INV-1"), reason);
        EXPECT_TRUE(processEventsUntil([&] { return ScreenTest<>::toastText(*window) == refusal; }))
            << ScreenTest<>::toastText(*window).toStdString();
        ScreenTest<>::saveScreenshot(*window, QStringLiteral("invoices_page_refused_delete_%1").arg(locale));
        EXPECT_TRUE(processEventsUntil([&] { return list().state().orders.size() == 2u; })) << "the row comes back";
    }
    // Two refused uploads and two refused deletes later, INV-1 is still stored once and still
    // waiting.
    EXPECT_EQ(countRows("invoices WHERE invoiceId = 'INV-1' AND isSynced = 0"), 1);
    askToDelete(rowOf("INV-2"));
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return countRows("invoices WHERE invoiceId = 'INV-2'") == 0; }));

    // Once the server's check passes, "already taken" settles INV-1 as it was sent.
    server.setDocumentCheck({});
    useLocale(QStringLiteral("en"));
    // INV-2 is gone, so one row is expected.
    openPage(1);
    QTest::mouseClick(page->uploadButton(), Qt::LeftButton);
    EXPECT_TRUE(
        processEventsUntil([&] { return ScreenTest<>::toastText(*window) == localized("sync_upload_done"); }, 60s))
        << ScreenTest<>::toastText(*window).toStdString();
    EXPECT_EQ(countRows("invoices WHERE invoiceId = 'INV-1' AND isSynced = 1"), 1);
    // With INV-1 settled no hold is left over, including one for the deleted INV-2.
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// Another program holds the database while a sale is deleted: the cashier is told the delete failed, and the row
// stays listed as it stays stored; once the database is free the delete goes through.
TEST_F(OrdersTablesPageTest, aDeleteTheDatabaseRefusesKeepsTheRowAndSaysSo) {
    storeSale("INV-1");
    storeSale("INV-2");
    openPage(2);
    toasts.clear();
    {
        // Blocks writing but not reading, so the list and the question still work and it is the
        // delete itself that fails.
        DatabaseLock lock(databasePath(), /*readsToo=*/false);
        askToDelete(0);
        QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return !toasts.empty(); }));
        EXPECT_EQ(lastToast().toStdString(), localized("document_not_deleted").toStdString());
        // The lock is still held here; the extra time would reveal a row that is taken out after
        // the message.
        processEventsFor(50ms);
        EXPECT_EQ(list().state().orders.size(), 2u);
        EXPECT_EQ(page->table()->rowCount(), 2);
    }
    EXPECT_EQ(countRows("invoices"), 2);
    askToDelete(0);
    QTest::mouseClick(visibleButton("yesButton"), Qt::LeftButton);
    // INV-2 was stored second and is the newest, so row 0 carries the id 2.
    ASSERT_TRUE(waitForToast(localized("deleted") + QStringLiteral(" #2")));
    EXPECT_EQ(list().state().orders.size(), 1u);
    EXPECT_EQ(countRows("invoices"), 1);
}

} // namespace

// Paying a table from the floor, end to end: the sheet's pay opens the checkout on the table's bill, the save
// stores the sale and closes the session on the server, and the floor shows the table free on its next poll.
#include "DB/coupon_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/tables_database.h"
#include "core/services/ticket_renderer.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "repository/table_session_item_update.h"
#include "support/esc_pos_decoder.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QUuid>

#include <atomic>
#include <future>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The card terminal as the checkout reaches it: every charge asked for is counted, and approved while
// `cardsApproved` says so.
int cardCharges = 0;
bool cardsApproved = true;
QCoro::Task<CardChargeResult> approveAndCount(QString, QString, QString, double) {
    ++cardCharges;
    co_return CardChargeResult{cardsApproved, QStringLiteral("terminal_declined"), {}};
}

class TablePaymentTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        Hall hall;
        hall.id = 1;
        hall.name = QStringLiteral("Main");
        ASSERT_TRUE(runTask(HallsDatabase::instance().replaceAll({hall})).ok());
        std::vector<Table> rows;
        for (std::int64_t id = 1; id <= 3; ++id) {
            Table table;
            table.id = id;
            table.name = QStringLiteral("T%1").arg(id);
            table.hallId = 1;
            table.peopleCount = 4;
            rows.push_back(table);
        }
        ASSERT_TRUE(runTask(TablesDatabase::instance().replaceAll(rows)).ok());
        ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                                {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                        .ok());
    }

    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // The session of `tableId` on the server, holding 2 x product 1 at 11.5 and 1 x product 2 at 23.
    TableSession openTableWithLines(std::int64_t tableId) {
        auto opened = runTask(tableSessions.openTable(newId(), tableId));
        EXPECT_TRUE(opened.ok());
        const TableSession session = *opened.value->data();
        std::vector<TableSessionItem> items;
        for (const auto &[productId, quantity, price] : {std::tuple{1, 2.0, 11.5}, std::tuple{2, 1.0, 23.0}}) {
            TableSessionItem item;
            item.client_item_uuid = newId();
            item.product_id = productId;
            item.unit_id = 1;
            item.quantity = quantity;
            item.unit_price = price;
            items.push_back(item);
        }
        auto added = runTask(tableSessions.addItems(session.version, items, session.id));
        EXPECT_TRUE(added.ok());
        return *added.value->data();
    }
    // What another register adds: one more of product 1 at 11.5.
    static TableSessionItem oneMoreTea() {
        TableSessionItem tea;
        tea.client_item_uuid = newId();
        tea.product_id = 1;
        tea.unit_id = 1;
        tea.quantity = 1;
        tea.unit_price = 11.5;
        return tea;
    }
    // Taps the table's card and waits for its action sheet.
    QWidget *openSheet(TablesFloorPage &floorPage, std::int64_t tableId) {
        QTest::mouseClick(floorPage.cardOf(tableId), Qt::LeftButton);
        QWidget *sheet = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            sheet = window->findChild<QWidget *>(QStringLiteral("TableActionsSheet"));
            return sheet && sheet->isVisible();
        }));
        return sheet;
    }
    std::string serverStatus(std::int64_t sessionId) const { return serverSession(sessionId).value("status", ""); }
    localserver::Json serverSession(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session;
        return localserver::Json::object();
    }
    // The client close ids the server took for the session: one per register's payment.
    int serverCloses(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        const localserver::Json keys = store.at("table_session_keys").value("close", localserver::Json::object());
        int closes = 0;
        for (const auto &[uuid, closed] : keys.items())
            closes += closed == sessionId ? 1 : 0;
        return closes;
    }
    // The sheet's pay of the table: the checkout on the table's bill, its cash filled with `due`.
    OrderCalculate *payFromFloor(PostPage &sale, TablesFloorPage &floorPage, std::int64_t tableId, const QString &due) {
        timers.advance(TablesFloorNotifier::pollPeriod);
        EXPECT_TRUE(processEventsUntil([&] {
            return floorPage.cardOf(tableId) && floorPage.cardOf(tableId)->isOccupied() &&
                   floorPage.runningFlows() == 0;
        }));
        QWidget *sheet = openSheet(floorPage, tableId);
        if (!sheet)
            return nullptr;
        click(sheet, QStringLiteral("sheetPay"));
        EXPECT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
        auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
        EXPECT_NE(checkout, nullptr);
        if (checkout) {
            EXPECT_TRUE(processEventsUntil([&] { return checkout->form()->cashField()->text() == due; }))
                << checkout->form()->cashField()->text().toStdString();
        }
        return checkout;
    }

    static TableSession sessionOf(QCoro::Task<ApiResult<TableSession>> call) {
        auto outcome = runTask(std::move(call));
        EXPECT_TRUE(outcome.ok() && outcome.value->data()) << outcome.error.value_or("no session");
        return outcome.ok() && outcome.value->data() ? *outcome.value->data() : TableSession{};
    }

    // Another register, signed in as the waiter, on the same server.
    std::string otherToken = server.issueToken(3);
    HttpService otherHttp{settingsFor(QString::fromStdString(server.baseUrl())),
                          [this] { return QString::fromStdString(otherToken); }};
    TableSessionRepositoryImpl otherRegister{otherHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
};

TEST_F(TablePaymentTest, payingATableSavesTheSaleClosesTheSessionAndFreesTheTableOnTheNextPoll) {
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    TablesFloorNotifier &floor = container.read(tablesFloorProvider);
    ASSERT_TRUE(processEventsUntil([&] { return floorPage.cardOf(2) && floorPage.cardOf(2)->isOccupied(); }));

    QTest::mouseClick(floorPage.cardOf(2), Qt::LeftButton);
    QWidget *sheet = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        sheet = window->findChild<QWidget *>(QStringLiteral("TableActionsSheet"));
        return sheet && sheet->isVisible();
    }));
    click(sheet, QStringLiteral("sheetPay"));
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
    EXPECT_EQ(main().state().selectIndex, 0);
    auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
    ASSERT_NE(checkout, nullptr);
    EXPECT_EQ(checkout->lineTexts().size(), 2u) << "the table's bill";
    ASSERT_TRUE(processEventsUntil([&] { return checkout->form()->cashField()->text() == QStringLiteral("46.00"); }));

    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    EXPECT_EQ(sale.checkoutScreen(), nullptr) << "the checkout closed";
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u) << "the sale is saved";
    EXPECT_EQ(rows[0]["paidAmount"], 46.0);
    ASSERT_TRUE(processEventsUntil([&] { return serverStatus(session.id) == "closed"; }));
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().hasSession()) << "the cart is let go";

    // The floor learns it from its next poll.
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return !floorPage.cardOf(2)->isOccupied(); }));
    EXPECT_FALSE(floor.state().openSessionsByTableId.contains(2));
    EXPECT_EQ(floorPage.occupiedCount(), 0);
}

// The other register cancels the table while its bill is on this register's checkout: the save reads the order again
// before it takes the money and, finding it cancelled, saves nothing, says so and takes the order's lines out of the
// cart, so that they are never sold as a walk-in sale.
TEST_F(TablePaymentTest, aTableCancelledElsewhereWhileItsBillIsOnTheCheckoutIsNotSold) {
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    ASSERT_TRUE(processEventsUntil([&] { return floorPage.cardOf(2) && floorPage.cardOf(2)->isOccupied(); }));
    ASSERT_TRUE(processEventsUntil([&] { return floorPage.runningFlows() == 0; }));
    QWidget *sheet = openSheet(floorPage, 2);
    ASSERT_NE(sheet, nullptr);
    click(sheet, QStringLiteral("sheetPay"));
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
    auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
    ASSERT_NE(checkout, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return checkout->form()->cashField()->text() == QStringLiteral("46.00"); }));

    TablesFloorNotifier otherRegister(tableSessions, connectivity);
    ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
    const TableSession now = *runTask(tableSessions.getSession(session.id)).value->data();
    ASSERT_TRUE(runTask(otherRegister.cancelSession(now)).value.value_or(false));
    toasts.clear();

    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    EXPECT_TRUE(invoices().empty()) << "nothing is sold";
    EXPECT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() == nullptr; })) << "the checkout closed";
    EXPECT_EQ(toasts, QStringList{localized("tables_cart_order_cancelled_elsewhere")});
    EXPECT_TRUE(cartLines().empty()) << "the order's lines left the cart";
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().session) << "no table is bound";
    EXPECT_EQ(serverStatus(session.id), "closed");
    EXPECT_TRUE(counter.tickets().empty());
}

// This register works on the table's order and then pays it from the floor itself, its raise of the shawarma not yet
// told to the kitchen: the sale bills that shawarma, so the kitchen hears of it once the order is closed, as it would
// on the way back to the tables.
TEST_F(TablePaymentTest, aChangeThisRegisterMadeToTheOrderItPaysItselfReachesTheKitchen) {
    useSettings(0, 1);
    const TableSession session = openTableWithLines(2);
    const auto serverQuantity = [&](std::int64_t productId) {
        double quantity = 0;
        const localserver::Json store = server.store();
        for (const auto &held : store.at("table_sessions"))
            if (held.at("id") == session.id)
                for (const auto &item : held.at("items"))
                    if (item.at("product_id") == productId && item.at("status") == "active")
                        quantity += item.at("quantity").get<double>();
        return quantity;
    };
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    ASSERT_TRUE(processEventsUntil(
        [&] { return floorPage.cardOf(2) && floorPage.cardOf(2)->isOccupied() && floorPage.runningFlows() == 0; }));
    click(openSheet(floorPage, 2), QStringLiteral("tileEdit"));
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    ASSERT_TRUE(processEventsUntil(
        [&] { return table.state().hasSession() && cartLines().size() == 2 && floorPage.runningFlows() == 0; }, 10s));
    auto *panel = qobject_cast<RightSide *>(sale.cartPanel());
    ASSERT_NE(panel, nullptr);
    CartOrderItem *shawarma = nullptr;
    for (CartOrderItem *line : linesOf(*panel))
        if (line->line().productId == 2)
            shawarma = line;
    ASSERT_NE(shawarma, nullptr);
    QTest::mouseClick(shawarma->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(2) == 2 && table.settled(); }, 10s));

    main().changeIndex(4);
    click(openSheet(floorPage, 2), QStringLiteral("sheetPay"));
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
    auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
    ASSERT_NE(checkout, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return checkout->form()->cashField()->text() == QStringLiteral("69.00"); }));
    EXPECT_TRUE(kitchen.tickets().empty());
    press(checkout->form()->saveButton());
    QWidget *preview = waitForDialog(QStringLiteral("GenerateCheckPage"));
    ASSERT_NE(preview, nullptr);
    qobject_cast<QDialog *>(preview->window())->reject();
    ASSERT_TRUE(waitForTheAction(sale));
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices()[0]["paidAmount"], 69.0);
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(session.id) == "closed"; }));
    EXPECT_FALSE(table.state().session);

    EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s))
        << "the kitchen never hears of the second shawarma";
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    const auto label = [](const char *text) {
        return TicketRenderer::arabicTextToImageRowFixedColumns({560}, {25}, {QString::fromUtf8(text)});
    };
    EXPECT_TRUE(printsPicture(slip, label("القيمة الجديدة .↑. New Value"))) << "the shawarma's change slip";
    EXPECT_FALSE(printsPicture(slip, label("صنف ملغي من الطلب .↑. Canceled Item")));
    EXPECT_TRUE(processEventsUntil([&] {
        return !storage.preferences()->contains(ActiveTableSessionNotifier::kitchenKey);
    })) << "the printed changes are still kept";
}

// The kitchen split on, the bill printed automatically or from its preview. The table's order is worked on here (a
// second shawarma) and handed back, then paid from the floor. Where the user's changes print along the way, the kitchen
// heard of them at the hand-back and the payment sends it no second copy of the bill; where they do not (a waiter whose
// changes are not printed), the payment is the only way the kitchen hears of the order, and it still prints the bill
// there.
TEST_F(TablePaymentTest, aTablesPaymentSendsTheKitchenTheBillOnlyWhereItsChangesWereNotPrintedAlongTheWay) {
    Permission unprintedWaiter;
    unprintedWaiter.waiterUserOnly = 1;
    unprintedWaiter.waiterAutoPrintOnModify = 0;
    const struct {
        const char *name;
        std::optional<Permission> rights;
        std::int64_t tableId;
        bool printedAlongTheWay;
        bool fromThePreview; // printing is not automatic: the bill is printed from its preview
    } rows[] = {{"changes printed along the way", std::nullopt, 2, true, false},
                {"a waiter whose changes are not printed", unprintedWaiter, 3, false, false},
                {"changes printed along the way, the bill from its preview", std::nullopt, 1, true, true},
                {"a waiter whose changes are not printed, the bill from its preview", unprintedWaiter, 2, false, true}};
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        useSettings(row.fromThePreview ? 0 : 1, 1);
        loadRights(row.rights);
        const TableSession session = openTableWithLines(row.tableId);
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] {
            return floorPage.cardOf(row.tableId) && floorPage.cardOf(row.tableId)->isOccupied() &&
                   floorPage.runningFlows() == 0;
        }));
        click(openSheet(floorPage, row.tableId), QStringLiteral("tileEdit"));
        ASSERT_TRUE(processEventsUntil(
            [&] { return table.state().hasSession() && cartLines().size() == 2 && floorPage.runningFlows() == 0; },
            10s));
        auto *panel = qobject_cast<RightSide *>(sale.cartPanel());
        ASSERT_NE(panel, nullptr);
        CartOrderItem *shawarma = nullptr;
        for (CartOrderItem *line : linesOf(*panel))
            if (line->line().productId == 2)
                shawarma = line;
        ASSERT_NE(shawarma, nullptr);
        QTest::mouseClick(shawarma->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return table.settled() && cartLines().size() == 2; }, 10s));
        const std::size_t kitchenBefore = kitchen.tickets().size();
        QTest::mouseClick(panel->currentPage()->footer()->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !table.state().session && main().state().selectIndex == 4; }, 20s));
        ASSERT_TRUE(processEventsUntil(
            [&] { return !storage.preferences()->contains(ActiveTableSessionNotifier::kitchenKey); }, 20s));
        processEventsFor(300ms);
        const std::size_t handedBack = kitchen.tickets().size();
        EXPECT_EQ(handedBack, kitchenBefore + (row.printedAlongTheWay ? 1 : 0)) << "the shawarma's change slip";

        const std::size_t counterBefore = counter.tickets().size();
        ASSERT_TRUE(processEventsUntil([&] { return floorPage.runningFlows() == 0; }));
        click(openSheet(floorPage, row.tableId), QStringLiteral("sheetPay"));
        ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
        auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
        ASSERT_NE(checkout, nullptr);
        ASSERT_TRUE(
            processEventsUntil([&] { return checkout->form()->cashField()->text() == QStringLiteral("69.00"); }));
        press(checkout->form()->saveButton());
        if (row.fromThePreview) {
            auto *preview = qobject_cast<GenerateCheckPage *>(waitForDialog(QStringLiteral("GenerateCheckPage")));
            ASSERT_NE(preview, nullptr);
            ASSERT_TRUE(processEventsUntil([&] { return preview->hasSettings(); }));
            press(preview->printButton());
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == counterBefore + 1; }, 20s));
            qobject_cast<QDialog *>(preview->window())->reject();
        }
        ASSERT_TRUE(waitForTheAction(sale));
        ASSERT_TRUE(processEventsUntil([&] { return serverStatus(session.id) == "closed"; }));
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == counterBefore + 1; }, 20s))
            << "the customer's ticket";
        if (row.printedAlongTheWay) {
            processEventsFor(1s);
            EXPECT_EQ(kitchen.tickets().size(), handedBack) << "the kitchen made the table's food a second time";
        } else {
            EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() > handedBack; }, 20s))
                << "the kitchen never hears of the order";
        }
        main().changeIndex(4);
    }
}

// The check a table is given bills what its payment charges, whatever the session's own figures say. Tea x 2 at
// 3.50 and a shawarma at 21.25 with a garlic modifier of 0.50 and 10 % off: the cart takes the 10 % of the
// shawarma with its modifier (2.175, taken as it prints: 2.18), while the server's discount is of the shawarma alone;
// the server's subtotal leaves the modifier out, its total adds no tax, and its percentage off the table is of that
// subtotal, where the cart's is of the 26.57 the table would otherwise pay.
TEST_F(TablePaymentTest, theTableCheckBillsWhatThePaymentCharges) {
    struct Case {
        const char *name;
        double rate;
        bool taxIncluded;
        std::optional<std::pair<std::int64_t, double>> tableDiscount; // its type (1 a percentage) and value
        double unitTax;                                               // the tax the server keeps of each unit
        double total;
    };
    const std::vector<Case> cases = {
        {"prices with 15 % tax", 15, true, std::nullopt, 0, 26.57},
        {"2.00 off the table", 15, true, std::pair<std::int64_t, double>{0, 2}, 0, 24.57},
        {"10 % off the table", 15, true, std::pair<std::int64_t, double>{1, 10}, 0, 23.91},
        {"a shop without VAT", 0, true, std::nullopt, 0, 26.57},
        {"a session that carries tax", 15, true, std::nullopt, 0.40, 26.57},
        {"tax added to the prices, 2.00 off the table", 15, false, std::pair<std::int64_t, double>{0, 2}, 0, 28.2555},
    };
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useSettings(1, 0, [&c](Setting &setting) {
            setting.taxIncluded = c.taxIncluded ? 1 : 0;
            setting.tax->percent = c.rate;
        });
        auto opened = runTask(tableSessions.openTable(newId(), 3));
        ASSERT_TRUE(opened.ok());
        const TableSession empty = *opened.value->data();
        TableSessionItem tea;
        tea.client_item_uuid = newId();
        tea.product_id = 1;
        tea.product_name = QStringLiteral("شاي");
        tea.unit_id = 1;
        tea.quantity = 2;
        tea.unit_price = 3.50;
        tea.tax = c.unitTax;
        TableSessionItem shawarma;
        shawarma.client_item_uuid = newId();
        shawarma.product_id = 2;
        shawarma.product_name = QStringLiteral("شاورما");
        shawarma.unit_id = 1;
        shawarma.quantity = 1;
        shawarma.unit_price = 21.25;
        shawarma.tax = c.unitTax;
        shawarma.modifiers = std::vector<Json>{Json{{"id", 900},
                                                    {"sub_group_id", 7},
                                                    {"product_id", 3},
                                                    {"price", 0.5},
                                                    {"quantity", 1.0},
                                                    {"product_name", "ثوم"}}};
        auto added = runTask(tableSessions.addItems(empty.version, {tea, shawarma}, empty.id));
        ASSERT_TRUE(added.ok());
        const TableSession withItems = *added.value->data();
        std::int64_t shawarmaId = 0;
        for (const TableSessionItem &item : withItems.items)
            if (item.product_id == 2)
                shawarmaId = item.id.value_or(0);
        auto discounted = runTask(tableSessions.updateItemDiscounts(
            withItems.version, withItems.id, {TableSessionItemUpdate::percentageDiscount(shawarmaId, 10)}));
        ASSERT_TRUE(discounted.ok());
        if (c.tableDiscount) {
            TableSessionMetaChange change;
            change.discount = true;
            change.discountType = c.tableDiscount->first;
            change.discountValue = c.tableDiscount->second;
            if (c.tableDiscount->first == 0)
                change.discountAmount = c.tableDiscount->second;
            ASSERT_TRUE(runTask(tableSessions.updateMeta(withItems.id, change)).ok());
        }
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return floorPage.cardOf(3) && floorPage.cardOf(3)->isOccupied(); }));
        ASSERT_TRUE(processEventsUntil([&] { return floorPage.runningFlows() == 0; }));

        const std::size_t printed = counter.tickets().size();
        QWidget *sheet = openSheet(floorPage, 3);
        ASSERT_NE(sheet, nullptr);
        click(sheet, QStringLiteral("tilePrint"));
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }, 10s));
        const DecodedTicket check = decodeEscPos(counter.tickets().back());
        if (&c == &cases.front())
            check.saveTo(testArtifactPath(QStringLiteral("table_check_with_modifier.png")));
        if (&c == &cases[1])
            check.saveTo(testArtifactPath(QStringLiteral("table_check_with_a_table_discount.png")));
        const QByteArray checkTotal = qrCodeFields(check)[4];
        EXPECT_NEAR(checkTotal.toDouble(), c.total, 0.005 + 1e-9) << "the check";

        ASSERT_TRUE(processEventsUntil([&] { return floorPage.runningFlows() == 0; }));
        sheet = openSheet(floorPage, 3);
        ASSERT_NE(sheet, nullptr);
        click(sheet, QStringLiteral("sheetPay"));
        ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; }));
        auto *checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
        ASSERT_NE(checkout, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return checkout->lineTexts().size() == 3u; }))
            << "two lines and a modifier";
        settle();
        EXPECT_EQ(checkout->priceInfo()->grandTotalText().toStdString(),
                  AppHelpers::formatCurrency(checkTotal.toDouble()).toStdString())
            << "the check says " << checkTotal.toStdString();
        press(checkout->form()->saveButton());
        ASSERT_TRUE(waitForTheAction(sale));
        const std::vector<Json> paid = invoices();
        ASSERT_EQ(paid.size(), std::size_t(&c - &cases.front()) + 1) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(paid.back()["total"].get<double>(), c.total, 1e-9);
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 2; }, 10s));
        EXPECT_EQ(qrCodeFields(decodeEscPos(counter.tickets().back()))[4].toStdString(), checkTotal.toStdString())
            << "the paid sale's ticket";
        ASSERT_TRUE(processEventsUntil([&] { return serverStatus(withItems.id) == "closed"; }));
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return !floorPage.cardOf(3)->isOccupied(); }));
    }
}

// Both registers save the same table's bill within a moment: the other register's payment, or its change of the order,
// lands after this register read the order again for its save and before it takes the money. The order's close is
// asked first, on the version read: refused, nothing is charged or stored. Closed there for its payment, the order
// leaves the cart, and the cashier hears that it is being paid there while the server holds no sale of that close
// (its card may still be declined), that it was paid once its sale reached the server; changed there, the bill is
// brought to the order and the next press pays what the server holds.
TEST_F(TablePaymentTest, anotherRegistersPaymentOrChangeBetweenTheReadAndTheCloseIsCaughtBeforeAnyMoneyIsTaken) {
    link.purchase = approveAndCount;
    useSettings(1, 0, [](Setting &setting) { setting.paymentTerminalEnabled = 1; });
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    enum class There { paying, paid, adds };
    const struct {
        const char *name;
        There there;
        std::int64_t tableId;
        const char *number;
    } rows[] = {{"the other register closes the order for its payment", There::paying, 2, "INV-2-000009"},
                {"the other register pays and its sale reaches the server", There::paid, 1, "INV-2-000010"},
                {"the other register adds a tea", There::adds, 3, ""}};
    for (const auto &row : rows) {
        const bool pays = row.there != There::adds;
        SCOPED_TRACE(row.name);
        cardCharges = 0;
        toasts.clear();
        const std::size_t stored = invoices().size();
        const TableSession session = openTableWithLines(row.tableId);
        OrderCalculate *checkout = payFromFloor(sale, floorPage, row.tableId, QStringLiteral("46.00"));
        ASSERT_NE(checkout, nullptr);
        OrderInformation &form = *checkout->form();
        click(&form, QStringLiteral("payment_2"));
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == QStringLiteral("46.00"); }))
            << form.cardField()->text().toStdString();

        // The read of the order for the save is answered as the server held it; the other register's move lands
        // right after it.
        std::promise<void> go;
        const std::shared_future<void> released = go.get_future().share();
        const auto release = qScopeGuard([&go] {
            try {
                go.set_value();
            } catch (const std::future_error &) {
            }
        });
        auto held = std::make_shared<std::atomic<bool>>(false);
        server.failWith(localserver::FailureRule::editing(
            "/api/table-sessions/" + std::to_string(session.id),
            [held, released](localserver::Json &) {
                *held = true;
                released.wait();
            },
            1));
        press(form.saveButton());
        ASSERT_TRUE(processEventsUntil([&] { return held->load(); }));
        const TableSession there = sessionOf(otherRegister.getSession(session.id));
        if (pays) {
            ASSERT_FALSE(sessionOf(otherRegister.closeSession(newId(), there.version, session.id,
                                                              QString::fromLatin1(row.number)))
                             .isOpen());
        } else {
            ASSERT_TRUE(sessionOf(otherRegister.addItems(there.version, {oneMoreTea()}, session.id)).isOpen());
        }
        if (row.there == There::paid) {
            // Its sale, uploaded as the other register's upload sends it: numbered and naming the order.
            const Json sold{{"ref_no", row.number},
                            {"table_id", row.tableId},
                            {"table_session_id", session.id},
                            {"final_total", 46.0}};
            ASSERT_TRUE(
                runTask(otherHttp.client(true).post(QStringLiteral("/api/sell"), {},
                                                    Json{{"device_id", "dev-2"}, {"invoices", Json::array({sold})}}))
                    .ok());
        }
        go.set_value();
        ASSERT_TRUE(waitForTheAction(sale));
        EXPECT_EQ(invoices().size(), stored) << "the order is billed twice";
        EXPECT_EQ(cardCharges, 0) << "the card was charged for an order paid elsewhere";
        if (pays) {
            EXPECT_EQ(toasts,
                      QStringList{localized(row.there == There::paid ? "tables_checkout_order_paid_elsewhere"
                                                                     : "tables_checkout_order_being_paid_elsewhere")});
            EXPECT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() == nullptr; })) << "the checkout closed";
            EXPECT_TRUE(cartLines().empty()) << "the order's lines left the cart";
            EXPECT_FALSE(container.read(activeTableSessionProvider).state().session) << "no table is bound";
            EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()), row.number);
            EXPECT_EQ(serverCloses(session.id), 1);
            continue;
        }
        EXPECT_EQ(toasts, QStringList{localized("tables_checkout_order_changed_elsewhere")});
        EXPECT_EQ(serverStatus(session.id), "open");
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == QStringLiteral("57.50"); }))
            << "the bill is brought to the order: " << form.cardField()->text().toStdString();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(sale));
        const std::vector<Json> now = invoices();
        ASSERT_EQ(now.size(), stored + 1);
        EXPECT_EQ(now.back()["total"], 57.5);
        EXPECT_EQ(cardCharges, 1);
        EXPECT_EQ(serverStatus(session.id), "closed");
        EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()),
                  now.back()["invoiceId"].get<std::string>());
    }
}

// Another register adds a tea after the save read the order, and a poll brings it into the bound order while the
// save is on its way to the close: the close is made only on the lines billed, so the tea is never closed unpaid.
// Where the other register also closed the order for its payment, the closed copy the poll brought is sent to the
// server as a close, which answers that it is being paid elsewhere.
TEST_F(TablePaymentTest, aLineAddedElsewhereThatAPollBroughtBeforeTheCloseIsNeverClosedUnbilled) {
    link.purchase = approveAndCount;
    useSettings(1, 0, [](Setting &setting) { setting.paymentTerminalEnabled = 1; });
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    // Each read of the order is answered as the server held it when it came, and waits for its release.
    struct Held {
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        std::shared_ptr<std::atomic<bool>> reached = std::make_shared<std::atomic<bool>>(false);
        void release() {
            try {
                go.set_value();
            } catch (const std::future_error &) {
            }
        }
    };
    const auto holding = [](Held &held) {
        return [reached = held.reached, released = held.released](localserver::Json &) {
            *reached = true;
            released.wait();
        };
    };
    const struct {
        const char *name;
        bool alsoPays;
        std::int64_t tableId;
    } rows[] = {{"the other register adds a tea", false, 2}, {"the other register adds a tea and pays", true, 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        cardCharges = 0;
        const std::size_t stored = invoices().size();
        const TableSession session = openTableWithLines(row.tableId);
        OrderCalculate *checkout = payFromFloor(sale, floorPage, row.tableId, QStringLiteral("46.00"));
        ASSERT_NE(checkout, nullptr);
        OrderInformation &form = *checkout->form();
        click(&form, QStringLiteral("payment_2"));
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == QStringLiteral("46.00"); }));
        toasts.clear();

        Held saveRead, pollRead;
        const auto release = qScopeGuard([&] {
            saveRead.release();
            pollRead.release();
        });
        const std::string path = "/api/table-sessions/" + std::to_string(session.id);
        server.failWith(localserver::FailureRule::editing(path, holding(saveRead), 1));
        press(form.saveButton());
        ASSERT_TRUE(processEventsUntil([&] { return saveRead.reached->load(); }));
        const TableSession added = sessionOf(otherRegister.addItems(session.version, {oneMoreTea()}, session.id));
        ASSERT_TRUE(added.isOpen());
        if (row.alsoPays) {
            ASSERT_FALSE(sessionOf(otherRegister.closeSession(newId(), added.version, session.id,
                                                              QStringLiteral("INV-2-000009")))
                             .isOpen());
        }
        server.failWith(localserver::FailureRule::editing(path, holding(pollRead), 1));
        // The poll that saw the newer order reads it again, in turn after the save's read.
        ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
        spawn(table.refreshSession(), QStringLiteral("the poll's read"));
        saveRead.release();
        ASSERT_TRUE(processEventsUntil([&] {
            return pollRead.reached->load() && storage.preferences()->contains(TableOrderClaimStore::key);
        })) << "the save reached its close behind the poll's read";
        pollRead.release();
        ASSERT_TRUE(waitForTheAction(sale));

        EXPECT_EQ(invoices().size(), stored) << "a sale whose order holds a line it does not bill";
        EXPECT_EQ(cardCharges, 0);
        if (row.alsoPays) {
            EXPECT_EQ(toasts, QStringList{localized("tables_checkout_order_being_paid_elsewhere")});
            EXPECT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() == nullptr; })) << "the checkout closed";
            EXPECT_EQ(serverCloses(session.id), 1);
            EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()), "INV-2-000009");
            continue;
        }
        EXPECT_EQ(serverStatus(session.id), "open") << "the order was closed with the tea unpaid";
        EXPECT_EQ(serverCloses(session.id), 0);
        EXPECT_EQ(toasts, QStringList{localized("tables_checkout_order_changed_elsewhere")});
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == QStringLiteral("57.50"); }))
            << "the bill is brought to the order: " << form.cardField()->text().toStdString();

        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(sale));
        const std::vector<Json> now = invoices();
        ASSERT_EQ(now.size(), stored + 1) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(now.back()["total"], 57.5);
        EXPECT_EQ(cardCharges, 1);
        EXPECT_EQ(serverStatus(session.id), "closed");
        EXPECT_EQ(serverCloses(session.id), 1);
        main().changeIndex(4);
    }
}

// The close is made on the server but its answer is lost: nothing is charged or stored, the cashier is told, and the
// next press sends the same close id, which the server answers as this register's: the sale is stored once and the
// order was closed once.
TEST_F(TablePaymentTest, aCloseWhoseAnswerWasLostIsThisRegistersAtTheNextPress) {
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    OrderCalculate *checkout = payFromFloor(sale, floorPage, 2, QStringLiteral("46.00"));
    ASSERT_NE(checkout, nullptr);
    localserver::FailureRule lost =
        localserver::FailureRule::answering("/api/table-sessions/" + std::to_string(session.id) + "/close", 500);
    lost.afterHandling = true;
    lost.times = 1;
    server.failWith(lost);
    toasts.clear();

    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    EXPECT_TRUE(invoices().empty()) << "a sale whose order's close was not confirmed";
    EXPECT_EQ(toasts, QStringList{localized("tables_close_not_confirmed")});
    EXPECT_EQ(serverStatus(session.id), "closed") << "the close went through";
    ASSERT_EQ(sale.checkoutScreen(), checkout) << "the bill waits for the next press";

    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    const std::vector<Json> rows = invoices();
    ASSERT_EQ(rows.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows[0]["paidAmount"], 46.0);
    EXPECT_EQ(serverCloses(session.id), 1);
    EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()),
              rows[0]["invoiceId"].get<std::string>());
    EXPECT_TRUE(cartLines().empty());
    EXPECT_FALSE(storage.preferences()->contains(TableOrderClaimStore::key)) << "the paid order's claim is kept";
}

// "Call invoice" at a table's checkout would make a second document of the order, printed to the kitchen again while
// the table stays open with the same items. It is refused with why: nothing is stored or printed, and the table is
// paid as usual.
TEST_F(TablePaymentTest, aTablesCheckoutMakesNoCallInvoiceOfTheOrder) {
    useSettings(1, 1, [](Setting &setting) { setting.call_invoice = 1; });
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    OrderCalculate *checkout = payFromFloor(sale, floorPage, 2, QStringLiteral("46.00"));
    ASSERT_NE(checkout, nullptr);
    ASSERT_TRUE(checkout->form()->callButton()->isVisible());
    toasts.clear();

    press(checkout->form()->callButton());
    // Today's register asks the caller's name first, as for any call.
    ASSERT_TRUE(processEventsUntil([&] {
        if (QWidget *asked = openDialog(QStringLiteral("callerNameDialog"))) {
            QTest::keyClicks(asked->findChild<QLineEdit *>(QStringLiteral("callerNameField")), QStringLiteral("Sara"));
            press(asked->findChild<LoginButton *>(QStringLiteral("callerNameOk")));
        }
        return !toasts.isEmpty();
    }));
    ASSERT_TRUE(waitForTheAction(sale));
    EXPECT_EQ(toasts.front(), localized("tables_call_invoice_refused"));
    EXPECT_TRUE(invoices().empty()) << "a waiting call of the table's order";
    processEventsFor(300ms);
    EXPECT_TRUE(kitchen.tickets().empty()) << "the order printed to the kitchen again";
    EXPECT_EQ(serverStatus(session.id), "open");
    EXPECT_EQ(sale.checkoutScreen(), checkout) << "the bill stays for its payment";
    EXPECT_EQ(cartLines().size(), 2u);

    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices()[0]["status"], 1);
    EXPECT_EQ(serverStatus(session.id), "closed");
}

// A coupon applied at a table's checkout is the sale's, never the order's plain discount: the order on the server
// keeps no discount of it, and the cart going back to the table takes it off with why. Applied again when the table
// pays, the sale stores the coupon and counts its use.
TEST_F(TablePaymentTest, aCouponOnATablesBillIsStoredAndCountedWithItsSaleAndNeverBecomesTheOrdersDiscount) {
    Permission rights;
    rights.canDiscountInvoice = 1;
    loadRights(rights);
    ASSERT_TRUE(runTask(coupons.syncCoupons()).ok());
    const auto usedCounter = [] {
        auto reading = runTask(CouponDatabase::instance().readCoupon(2));
        return reading.ok() && *reading.value ? (*reading.value)->usedCounter.value_or(0) : -1;
    };
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    const auto applyCoupon = [&](OrderInformation &form) {
        click(&form, QStringLiteral("couponChip"));
        auto *dialog = static_cast<CouponDialog *>(waitForDialog(QStringLiteral("CouponDialog")));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy(); }));
        QTest::keyClicks(dialog->codeField(), QStringLiteral("SAVE10"));
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy() && dialog->validated(); }))
            << dialog->error().toStdString();
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return this->sale().state().couponCode == QStringLiteral("SAVE10"); }));
        ASSERT_TRUE(processEventsUntil([&] { return form.cashField()->text() == QStringLiteral("36.00"); }))
            << form.cashField()->text().toStdString();
    };

    OrderCalculate *checkout = payFromFloor(sale, floorPage, 2, QStringLiteral("46.00"));
    ASSERT_NE(checkout, nullptr);
    applyCoupon(*checkout->form());
    processEventsUntil([&] { return table.settled() && serverSession(session.id).value("discount_value", 0.0) > 0; },
                       500ms);
    EXPECT_EQ(serverSession(session.id).value("discount_value", 0.0), 0.0) << "the coupon became the order's discount";

    toasts.clear();
    click(checkout, QStringLiteral("checkoutBack"));
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() == nullptr; }));
    EXPECT_EQ(toasts, QStringList{localized("tables_coupon_at_checkout")});
    EXPECT_FALSE(this->sale().state().couponCode);
    auto *panel = qobject_cast<RightSide *>(sale.cartPanel());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->currentPage()->footer()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !table.state().session && main().state().selectIndex == 4; }, 20s));
    EXPECT_EQ(serverSession(session.id).value("discount_value", 0.0), 0.0) << "handed back as the order's discount";

    checkout = payFromFloor(sale, floorPage, 2, QStringLiteral("46.00"));
    ASSERT_NE(checkout, nullptr);
    applyCoupon(*checkout->form());
    press(checkout->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(sale));
    const std::vector<Json> rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["couponCode"], "SAVE10");
    EXPECT_NEAR(rows[0]["total"].get<double>(), 36.0, 1e-9);
    EXPECT_EQ(usedCounter(), 1) << "the coupon's use is counted";
    EXPECT_EQ(serverStatus(session.id), "closed");
    EXPECT_EQ(serverSession(session.id).value("discount_value", 0.0), 0.0);
}

// The order was closed for this register and its card then declined: the bag stays as the order's bill, whatever the
// cart is asked meanwhile. Its clear asks first, naming the table and the amount, and the cashier may keep it; the
// floor opens no other table over it; its continue goes to its checkout, not away as a table bag nobody is bound to;
// and its next payment saves it once, under the number the order's close names, with no second close.
TEST_F(TablePaymentTest, anOrderClosedForThisRegisterWhoseCardWasDeclinedStaysItsBillUntilPaid) {
    link.purchase = approveAndCount;
    cardCharges = 0;
    cardsApproved = false;
    useSettings(1, 0, [](Setting &setting) { setting.paymentTerminalEnabled = 1; });
    const TableSession session = openTableWithLines(2);
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    QObject::connect(&floorPage, &TablesFloorPage::messageShown, &floorPage,
                     [this](const QString &text) { toasts << text; });
    const auto payByCard = [&](OrderCalculate &checkout) {
        OrderInformation &form = *checkout.form();
        click(&form, QStringLiteral("payment_2"));
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == QStringLiteral("46.00"); }));
        press(form.saveButton());
        ASSERT_TRUE(processEventsUntil([&] {
            if (auto *ok = window->findChild<LoginButton *>(QStringLiteral("okButton")); ok && ok->isVisible())
                QTest::mouseClick(ok, Qt::LeftButton);
            return !this->sale().state().isOrderLoading && (!sale.checkoutScreen() || !form.isBusy());
        }));
    };
    OrderCalculate *checkout = payFromFloor(sale, floorPage, 2, QStringLiteral("46.00"));
    ASSERT_NE(checkout, nullptr);
    payByCard(*checkout);
    EXPECT_EQ(cardCharges, 1);
    EXPECT_TRUE(invoices().empty());
    EXPECT_EQ(serverStatus(session.id), "closed") << "closed for this register before the card was asked";
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().session);
    EXPECT_EQ(cartLines().size(), 2u) << "the order's bill left the cart";

    QTest::mouseClick(checkout->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() == nullptr; }));
    auto *panel = qobject_cast<RightSide *>(sale.cartPanel());
    ASSERT_NE(panel, nullptr);
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        click(panel->currentPage(), QStringLiteral("clearBagButton"));
        ChangeDialog *asked = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (AppDialog *dialog : window->findChildren<AppDialog *>())
                if (dialog->isVisible())
                    asked = qobject_cast<ChangeDialog *>(dialog->content());
            return asked != nullptr;
        }));
        EXPECT_TRUE(asked->question().contains(QStringLiteral("T2"))) << asked->question().toStdString();
        EXPECT_TRUE(asked->question().contains(AppHelpers::formatCurrency(46))) << asked->question().toStdString();
        UiTest::saveScreenshot(*window, QStringLiteral("table_closed_order_drop_question_") + locale);
        press(asked->cancelButton());
        ASSERT_TRUE(processEventsUntil([&] { return !asked || !asked->isVisible(); }));
        EXPECT_EQ(cartLines().size(), 2u) << "kept as the cashier chose";
    }
    UiTest::useLocale(QStringLiteral("en"));

    // Its lines are the order's bill: a line's "−" takes nothing off it, and says why.
    const auto quantities = [&] {
        std::vector<double> held;
        for (const BagProductData &line : cartLines())
            held.push_back(line.quantity.value_or(0));
        return held;
    };
    const std::vector<double> billed = quantities();
    toasts.clear();
    for (CartOrderItem *line : linesOf(*panel))
        QTest::mouseClick(line->decreaseButton(), Qt::LeftButton);
    processEventsFor(200ms);
    EXPECT_EQ(quantities(), billed) << "the bill of an order closed for this register lost a line";
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(toasts.back().contains(QStringLiteral("T2"))) << toasts.back().toStdString();

    toasts.clear();
    main().changeIndex(4);
    ASSERT_TRUE(processEventsUntil([&] { return floorPage.runningFlows() == 0; }));
    QTest::mouseClick(floorPage.cardOf(3), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty() && floorPage.runningFlows() == 0; }));
    EXPECT_TRUE(toasts.front().contains(QStringLiteral("T2"))) << toasts.front().toStdString();
    EXPECT_EQ(cartLines().size(), 2u) << "replaced by another table's order";
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().session);

    main().changeIndex(0);
    QTest::mouseClick(panel->currentPage()->footer()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale.checkoutScreen() != nullptr; })) << "the bill left the cart";
    checkout = qobject_cast<OrderCalculate *>(sale.checkoutScreen());
    ASSERT_NE(checkout, nullptr);
    cardsApproved = true;
    payByCard(*checkout);
    const std::vector<Json> rows = invoices();
    ASSERT_EQ(rows.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(cardCharges, 2);
    EXPECT_EQ(serverCloses(session.id), 1);
    EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()),
              rows[0]["invoiceId"].get<std::string>());
    EXPECT_TRUE(cartLines().empty());
    EXPECT_FALSE(storage.preferences()->contains(TableOrderClaimStore::key));
}

// The bill of an order closed for this register whose card was then declined is paid as it was closed, whatever
// changed since: the coupon it was closed with, withdrawn by a later pull, and the invoice discount a cashier who
// may give it gave, paid by a user who may give none, are stored with it, at the amount the order was closed for.
TEST_F(TablePaymentTest, aHeldBillIsStoredWithTheCouponAndDiscountItsOrderWasClosedWith) {
    link.purchase = approveAndCount;
    useSettings(1, 0, [](Setting &setting) { setting.paymentTerminalEnabled = 1; });
    ASSERT_TRUE(runTask(coupons.syncCoupons()).ok());
    Permission giver;
    giver.canDiscountInvoice = 1;
    giver.allowedDiscountPercent = 100;
    PostPage &sale = show(new PostPage(container, nullptr));
    main().changeIndex(4);
    TablesFloorPage &floorPage = show(new TablesFloorPage(container));
    const auto applyCoupon = [&](OrderInformation &form) {
        click(&form, QStringLiteral("couponChip"));
        auto *dialog = static_cast<CouponDialog *>(waitForDialog(QStringLiteral("CouponDialog")));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy(); }));
        QTest::keyClicks(dialog->codeField(), QStringLiteral("SAVE10"));
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->isBusy() && dialog->validated(); }))
            << dialog->error().toStdString();
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
    };
    const auto giveTenPercent = [&](OrderInformation &form) {
        click(&form, QStringLiteral("discountChip"));
        auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
        QTest::keyClicks(dialog->field(), QStringLiteral("10"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    };
    const struct {
        const char *name;
        std::int64_t tableId;
        std::function<void(OrderInformation &)> give;
        std::function<void()> since;
        QString due;
        Json coupon;
    } cases[] = {
        {"a coupon a later pull withdraws", 2, applyCoupon,
         [&] {
             server.updateStore([](localserver::Json &store) {
                 for (localserver::Json &coupon : store["coupons"])
                     if (coupon["cupon_id"] == "SAVE10")
                         coupon["is_active"] = 0;
             });
             ASSERT_TRUE(runTask(coupons.syncCoupons()).ok());
         },
         QStringLiteral("36.00"), "SAVE10"},
        {"an invoice discount, paid by a user who may give none", 3, giveTenPercent, [&] { loadRights(Permission{}); },
         QStringLiteral("41.40"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadRights(giver);
        cardsApproved = false;
        const TableSession session = openTableWithLines(c.tableId);
        OrderCalculate *checkout = payFromFloor(sale, floorPage, c.tableId, QStringLiteral("46.00"));
        ASSERT_NE(checkout, nullptr);
        OrderInformation &form = *checkout->form();
        ASSERT_NO_FATAL_FAILURE(c.give(form));
        ASSERT_TRUE(processEventsUntil([&] { return form.cashField()->text() == c.due; }))
            << form.cashField()->text().toStdString();
        click(&form, QStringLiteral("payment_2"));
        ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text() == c.due; }));
        const int charges = cardCharges;
        press(form.saveButton());
        // The decline is told in a dialog the cashier closes.
        ASSERT_TRUE(processEventsUntil([&] {
            if (auto *ok = window->findChild<LoginButton *>(QStringLiteral("okButton")); ok && ok->isVisible())
                QTest::mouseClick(ok, Qt::LeftButton);
            return !this->sale().state().isOrderLoading && !form.isBusy();
        }));
        ASSERT_EQ(cardCharges, charges + 1);
        ASSERT_EQ(serverStatus(session.id), "closed");
        const std::size_t stored = invoices().size();

        ASSERT_NO_FATAL_FAILURE(c.since());
        toasts.clear();
        cardsApproved = true;
        click(&form, QStringLiteral("payment_1"));
        ASSERT_TRUE(processEventsUntil([&] { return form.cashField()->text() == c.due; }))
            << form.cashField()->text().toStdString();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(sale));
        const std::vector<Json> rows = invoices();
        ASSERT_EQ(rows.size(), stored + 1) << "said: " << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(rows.back()["total"].get<double>(), c.due.toDouble(), 1e-9);
        EXPECT_EQ(rows.back()["couponCode"], c.coupon);
        EXPECT_EQ(serverSession(session.id).value("invoice_ref", localserver::Json()),
                  rows.back()["invoiceId"].get<std::string>());
        EXPECT_EQ(serverCloses(session.id), 1);
        EXPECT_TRUE(cartLines().empty());
        main().changeIndex(4);
    }
}
} // namespace

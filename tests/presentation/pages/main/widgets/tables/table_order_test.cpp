#include "DB/halls_database.h"
#include "DB/printers_database.h"
#include "DB/products_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "core/services/invoice_ticket.h"
#include "core/services/kitchen_change_slip.h"
#include "core/services/print_service.h"
#include "core/services/table_session_mapper.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/app_widget.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/esc_pos_decoder.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;

namespace {

QString orderUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The table register with the waiter's orders, the cart, the floor's sheet and the kitchen's tickets at hand; a test
// sets the user's rights.
class TableOrderTest : public TableRegisterTest {
protected:
    void loadRights(std::optional<Permission> given) {
        rights = std::move(given);
        ASSERT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
    }
    static Permission addOnlyWaiter() {
        Permission permission;
        permission.waiterUserOnly = 1;
        permission.waiterAddOnly = 1;
        return permission;
    }

    // The waiter's order on the table: `quantity` of product `productId` at its catalogue price.
    TableSession orderOf(std::int64_t tableId, std::int64_t productId, double quantity) {
        const TableSession opened = sessionOf(waiter.openTable(orderUuid(), tableId));
        TableSessionItem item;
        item.client_item_uuid = orderUuid();
        item.product_id = productId;
        item.variation_id = catalogueProduct(productId).defaultVariation->id;
        item.unit_id = catalogueProduct(productId).defaultVariation->unitId;
        item.product_name = catalogueProduct(productId).name;
        item.quantity = quantity;
        item.unit_price = 5;
        return sessionOf(waiter.addItems(opened.version, {item}, opened.id));
    }

    // The floor's card of the table, then the sheet's "edit": the cart holds the table's order.
    void editTable(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TableCard *card = floor->cardOf(tableId);
                return card && card->isVisible() && card->isOccupied() && floor->runningFlows() == 0;
            },
            10s));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        QWidget *sheet = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (QWidget *content : root->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
                if (content->isVisible())
                    sheet = content;
            if (!sheet)
                for (QWidget *top : QApplication::topLevelWidgets())
                    for (QWidget *content : top->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
                        if (content->isVisible())
                            sheet = content;
            return sheet != nullptr;
        }));
        auto *edit = sheet->findChild<QAbstractButton *>(QStringLiteral("tileEdit"));
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] { return main().state().selectIndex == 0 && table().state().hasSession() && cartLineCount() > 0; },
            10s))
            << "tab " << main().state().selectIndex << ", bound " << table().state().hasSession() << ", lines "
            << cartLineCount();
        // Opening for editing sends the order's customer and price list: settled once every such request was
        // answered (the server records one before it handles it) and this register holds the server's version.
        const std::int64_t sessionId = table().state().session->id;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const auto meta = requestsTo(sessionPathOf(sessionId) + "/meta");
                const bool answered = !meta.empty() && std::all_of(meta.begin(), meta.end(), [](const auto &sent) {
                    return sent.answerStatus.has_value();
                });
                return floor->runningFlows() == 0 && answered && table().settled() && table().state().session &&
                       table().state().session->version == serverVersion(sessionId);
            },
            10s));
        server.clearRequests();
    }
    // The open action sheet of the floor; null while none is.
    QWidget *sheetShown() const {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *content : top->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
                if (content->isVisible())
                    return content;
        return nullptr;
    }
    // The floor's card of the table, its sheet's cancel and the cashier's yes.
    void cancelFromTheFloor(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TableCard *card = floor->cardOf(tableId);
                return card && card->isVisible() && card->isOccupied() && floor->runningFlows() == 0;
            },
            10s));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
        QTest::mouseClick(sheetShown()->findChild<QAbstractButton *>(QStringLiteral("tileCancel")), Qt::LeftButton);
        QWidget *confirm = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *content : top->findChildren<QWidget *>(QStringLiteral("CancelOrderConfirm")))
                    if (content->isVisible())
                        confirm = content;
            return confirm != nullptr;
        }));
        QTest::mouseClick(confirm->findChild<QAbstractButton *>(QStringLiteral("confirmYes")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sheetShown() == nullptr; }));
    }
    // The floor's card of a free table, tapped: the sale screen shows the table's new order, bound.
    void openFreeTable(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(tableId);
            return card && card->isVisible() && !card->isOccupied() && floor->runningFlows() == 0;
        }));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] { return main().state().selectIndex == 0 && table().state().hasSession() && cart(); }, 10s));
    }
    // The cart's new bag beside the table's, selected.
    void addSecondBag() {
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
        QTest::mouseClick(panel->bagTab(1), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
    }
    // The selected bag's page of the touch cart; null while there is none.
    PageViewItem *cart() {
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        return panel ? panel->currentPage() : nullptr;
    }
    std::size_t cartLineCount() { return cart() ? cart()->lines().size() : 0u; }
    CartOrderItem *cartLine(std::int64_t productId) {
        if (!cart())
            return nullptr;
        for (CartOrderItem *line : cart()->lines())
            if (line->line().productId == productId)
                return line;
        return nullptr;
    }
    void pressBackToTables() {
        ASSERT_NE(cart(), nullptr);
        LoginButton *action = cart()->footer()->actionButton();
        ASSERT_EQ(action->title(), localized("tables_back_to_tables"));
        QTest::mouseClick(action, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == MainPage::tablesTab; }, 20s));
    }
    bool toastShows(const char *key) {
        return processEventsUntil([&] { return toastText(*root) == localized(key); }, 10s);
    }
    // Whether a message of the window, a toast or a floor's snack bar, says `key`.
    bool anyToastSays(const char *key) const {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (const auto *label = toast->findChild<QLabel *>(QStringLiteral("toastText")))
                if (label->accessibleName() == localized(key) || label->text() == localized(key))
                    return true;
        return false;
    }
    // The cashier's cancel on the toast shown, so that the next one is seen anew.
    void dismissToast() {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        processEventsUntil([&] { return toastText(*root).isEmpty(); });
    }
    // The quantity of each product the cart shows.
    std::map<std::int64_t, double> cartQuantities() {
        std::map<std::int64_t, double> quantities;
        if (cart())
            for (CartOrderItem *line : cart()->lines())
                quantities[line->line().productId.value_or(0)] += line->line().quantity.value_or(0);
        return quantities;
    }
    double cartQuantity(std::int64_t productId) {
        const std::map<std::int64_t, double> quantities = cartQuantities();
        const auto found = quantities.find(productId);
        return found == quantities.end() ? 0 : found->second;
    }
    // A drag of the line towards its start reveals its delete action, which the cashier then presses.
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
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        ASSERT_TRUE(processEventsUntil([&] { return line->deleteRevealed() && line->deleteAction()->isVisible(); }));
        QTest::mouseClick(line->deleteAction(), Qt::LeftButton);
    }
    // The bin of the cart and, at a table, the cashier's answer to its question.
    void pressClear(bool confirm) {
        QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; })) << "the clear asks at a table";
        QTest::mouseClick(confirm ? question()->confirmButton() : question()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
    }

    static std::string reductionsOf(const TableSession &session) {
        return sessionPathOf(session.id) + "/reduce-quantity";
    }
    std::int64_t serverVersion(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session.at("version").get<std::int64_t>();
        return -1;
    }
    // The server's active quantity of a product in the session.
    double serverQuantity(std::int64_t sessionId, std::int64_t productId) const {
        double quantity = 0;
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                for (const auto &item : session.at("items"))
                    if (item.at("product_id") == productId && item.at("status") == "active")
                        quantity += item.at("quantity").get<double>();
        return quantity;
    }
    std::string serverStatus(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session.at("status").get<std::string>();
        return "missing";
    }

    // A row of a change slip: the quantity and the product's name with its unit, in the print language (the English
    // name unless told otherwise).
    QImage slipRow(double quantity, std::int64_t productId, std::int64_t printLang = 2) {
        KitchenChangeLine line;
        line.product = valueOf(ProductsDatabase::instance().readProductWithCategory(productId));
        QString unit;
        if (line.product && line.product->defaultVariation && line.product->defaultVariation->unit)
            unit = line.product->defaultVariation->unit->name.value_or(QString()).trimmed();
        if (unit.isEmpty())
            unit = valueOf(UnitsDatabase::instance().readUnit(*catalogueProduct(productId).defaultVariation->unitId))
                       .name.value_or(QString())
                       .trimmed();
        return TicketRenderer::arabicTextToImageRowFixedColumns(
            {100, 460}, {30, 30},
            {TicketRenderer::ltr(QStringLiteral("x ") + AppHelpers::formatNumber(quantity) + QStringLiteral(" x")),
             KitchenChangeSlip::lineName(line, unit, printLang)});
    }
    static QImage slipLabel(const char *text) {
        return TicketRenderer::arabicTextToImageRowFixedColumns({560}, {25}, {QString::fromUtf8(text)});
    }
    static constexpr const char *canceledLabel = "صنف ملغي من الطلب .↑. Canceled Item";
    static constexpr const char *oldValueLabel = "القيمة السابقة .↑. Old Value";
    static constexpr const char *newValueLabel = "القيمة الجديدة .↑. New Value";

    // What a kitchen ticket says of the product: the quantity the kitchen had and the one it is to have. A cancel
    // goes to none, a change from its old value to its new one, a ticket of added food from none. None when the
    // ticket does not name the product at quantities up to 5, in any print language (a pull of the settings may have
    // changed it since the ticket printed).
    struct Told {
        double from = 0;
        double to = 0;
    };
    std::optional<Told> toldOf(const DecodedTicket &ticket, std::int64_t productId) {
        const bool cancel = printsPicture(ticket, slipLabel(canceledLabel));
        const std::optional<std::size_t> oldLabel = pictureIndex(ticket, slipLabel(oldValueLabel));
        const std::optional<std::size_t> newLabel = pictureIndex(ticket, slipLabel(newValueLabel));
        const Product product = catalogueProduct(productId);
        std::optional<Told> told;
        for (const std::int64_t printLang : {1, 2, 3})
            for (const double quantity : {1.0, 2.0, 3.0, 4.0, 5.0}) {
                if (const std::optional<std::size_t> at =
                        pictureIndex(ticket, slipRow(quantity, productId, printLang))) {
                    if (!told)
                        told = Told{};
                    if (cancel || (oldLabel && *at < *oldLabel))
                        told->from = quantity;
                    else if (newLabel && *at < *newLabel)
                        told->to = quantity;
                }
                for (const std::optional<QString> &unit : {std::optional<QString>(), unitNameOf(productId)})
                    if (printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns(
                                                  {100, 460}, {30, 30},
                                                  {TicketRenderer::ltr(AppHelpers::formatNumber(quantity)),
                                                   InvoiceTicket::lineProductName(false, product.name, product.nameEn,
                                                                                  printLang, unit)})))
                        told = Told{0, quantity};
            }
        return told;
    }
    std::optional<QString> unitNameOf(std::int64_t productId) {
        return valueOf(UnitsDatabase::instance().readUnit(*catalogueProduct(productId).defaultVariation->unitId)).name;
    }
};

// The bin of the cart at a table: an add-only waiter is refused as for "−", before any question; anyone else is
// asked first, and cancelling keeps everything; confirmed, it takes every line off the table's order on the server,
// so the kitchen hears of what was really taken off and of nothing else.
TEST_F(TableOrderTest, clearingATableCartAsksThenTakesItsLinesOffTheOrderAndIsRefusedToAnAddOnlyWaiter) {
    MainPage &register1 = openRegister();
    const TableSession order = orderOf(1, 6, 2);

    loadRights(addOnlyWaiter());
    editTable(1);
    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShows("waiter_add_only_mode"));
    EXPECT_EQ(question(), nullptr) << "refused without a question";
    EXPECT_EQ(cartLineCount(), 1u) << "the cart keeps its line";
    processEventsFor(100ms);
    EXPECT_TRUE(requestsTo(reductionsOf(order)).empty()) << "nothing is taken off the order";
    pressBackToTables();
    processEventsFor(300ms);
    EXPECT_TRUE(kitchen.tickets().empty()) << "nothing changed";
    EXPECT_EQ(serverQuantity(order.id, 6), 2);

    // The cashier adds a new line and raises the first, then clears the cart.
    loadRights(std::nullopt);
    editTable(1);
    tapTile(8);
    ASSERT_TRUE(processEventsUntil([&] { return cartLine(8) != nullptr; }));
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return serverQuantity(order.id, 8) == 1 && serverQuantity(order.id, 6) == 3; }, 10s));
    pressClear(false);
    processEventsFor(100ms);
    EXPECT_EQ(cartQuantities(), (std::map<std::int64_t, double>{{6, 3}, {8, 1}})) << "cancel keeps the cart";
    EXPECT_TRUE(requestsTo(reductionsOf(order)).empty()) << "and the order";
    pressClear(true);
    ASSERT_TRUE(processEventsUntil([&] { return cart() && cart()->showsEmptyView(); }));
    EXPECT_TRUE(
        processEventsUntil([&] { return serverQuantity(order.id, 8) == 0 && serverQuantity(order.id, 6) == 0; }, 10s))
        << "the server keeps " << serverQuantity(order.id, 6) << " and " << serverQuantity(order.id, 8);

    // The emptied order is handed back by itself.
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == MainPage::tablesTab; }, 20s));
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u) << "one change slip, no ticket for the line added and cleared";
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(printsPicture(slip, slipRow(2, 6))) << "the two the kitchen had made";
    EXPECT_TRUE(printsPicture(slip, slipLabel(canceledLabel)));
    EXPECT_FALSE(printsPicture(slip, slipRow(1, 8)));
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }))
        << "the emptied order is closed";
    (void)register1;
}

// Changes of the order the server did not take, one for want of a connection and one it answered with an error: the
// cashier hears of each with its own reason, and the kitchen hears only of what the server holds.
TEST_F(TableOrderTest, aChangeTheServerDidNotTakeIsToldWithItsReasonAndNeverReachesTheKitchen) {
    openRegister();
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        useLocale(locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        const std::int64_t tableId = locale == QLatin1String("ar") ? 2 : 3;
        const TableSession order = orderOf(tableId, 6, 2);
        editTable(tableId);
        ASSERT_NE(cartLine(6), nullptr);
        QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));

        online = false;
        QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
        EXPECT_TRUE(toastShows("tables_change_not_saved_offline")) << toastText(*root).toStdString();
        processEventsFor(300ms); // the toast slides in
        saveScreenshot(*root, QStringLiteral("table_change_not_saved_offline_") + locale);
        online = true;
        server.failWith(
            FailureRule::answering("/api/table-sessions/" + std::to_string(order.id) + "/items", 500, std::nullopt, 1));
        QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
        EXPECT_TRUE(toastShows("tables_change_not_saved_refused")) << toastText(*root).toStdString();
        processEventsFor(300ms);
        saveScreenshot(*root, QStringLiteral("table_change_not_saved_refused_") + locale);
        EXPECT_EQ(serverQuantity(order.id, 6), 3);

        const std::size_t printed = kitchen.tickets().size();
        pressBackToTables();
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s));
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + 1) << "one change slip";
        const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
        EXPECT_TRUE(printsPicture(slip, slipRow(2, 6)));
        EXPECT_TRUE(printsPicture(slip, slipRow(3, 6))) << "the three the server holds";
        EXPECT_TRUE(printsPicture(slip, slipLabel(newValueLabel)));
        EXPECT_FALSE(printsPicture(slip, slipRow(5, 6))) << "not the two the server did not take";
        EXPECT_EQ(serverQuantity(order.id, 6), 3);
    }
}

// The waiter adds to the table from the other register while this one works on it, so this register's changes meet
// a newer order and are sent again: the kitchen hears of this register's changes only, the waiter's were printed
// where they were made.
TEST_F(TableOrderTest, theKitchenHearsOnlyOfThisRegistersChangesWhenTheOtherRegisterChangedTheTableMeanwhile) {
    openRegister();
    const TableSession order = orderOf(5, 6, 2);
    editTable(5);
    const auto waiterAdds = [&](std::int64_t productId) {
        const TableSession now = sessionOf(waiter.getSession(order.id));
        TableSessionItem item;
        item.client_item_uuid = orderUuid();
        item.product_id = productId;
        item.variation_id = catalogueProduct(productId).defaultVariation->id;
        item.unit_id = catalogueProduct(productId).defaultVariation->unitId;
        item.quantity = 1;
        item.unit_price = 3;
        sessionOf(waiter.addItems(now.version, {item}, order.id));
    };
    waiterAdds(8);
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));
    const std::string sessionPath = sessionPathOf(order.id);
    EXPECT_EQ(requestsTo(sessionPath + "/items").size(), 3u) << "the waiter's add, this one's refused, and again";
    waiterAdds(9);
    QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
    QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 1; }, 10s));
    EXPECT_EQ(requestsTo(sessionPath + "/reduce-quantity").size(), 3u) << "the first refused for the waiter's add";

    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u) << "the tea's change slip; no ticket of the waiter's coffee or sugar";
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(printsPicture(slip, slipRow(2, 6)));
    EXPECT_TRUE(printsPicture(slip, slipRow(1, 6)));
    EXPECT_EQ(serverQuantity(order.id, 8), 1);
    EXPECT_EQ(serverQuantity(order.id, 9), 1);
}

// The other register moves the order to another table while this one works on it: the kitchen's slip names the
// table the order is at, not the one it was opened from.
TEST_F(TableOrderTest, theKitchenSlipNamesTheTableTheOtherRegisterMovedTheOrderTo) {
    openRegister();
    const TableSession order = orderOf(1, 6, 2);
    editTable(1);
    const TableSession current = sessionOf(waiter.getSession(order.id));
    ASSERT_EQ(sessionOf(waiter.transferTable(current.version, order.id, 3)).table_id, 3);
    ASSERT_NE(cartLine(6), nullptr);
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));

    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    const auto tableRow = [](const char *name) {
        return TicketRenderer::arabicTextToImageRowFixedColumns({560}, {36}, {QString::fromUtf8(name)});
    };
    EXPECT_TRUE(printsPicture(slip, slipRow(3, 6)));
    EXPECT_TRUE(printsPicture(slip, tableRow("طاولة 3")));
    EXPECT_FALSE(printsPicture(slip, tableRow("طاولة 1"))) << "the table the order left";
}

// This register adds a juice to table 3, where the kitchen already made a tea and a bread; the other register moves
// the tea and the juice to table 6's order. This register learns of it from the floor's next poll, from its own next
// change, or only when it goes back to the tables (the register stopped and started again meanwhile): its cart then
// holds what table 3 still has, and the kitchen's ticket of the juice names table 6, where the juice is on the bill.
TEST_F(TableOrderTest, anItemMovedToAnotherTableIsPrintedUnderThatTableAndLeavesTheCart) {
    openRegister();
    enum Learns { byPoll, byChange, onTheWayBack };
    const struct {
        const char *name;
        std::int64_t from;
        std::int64_t to;
        Learns learns;
        bool restarts;
    } rows[] = {{"told by a poll", 3, 6, byPoll, false},
                {"told by the next change", 5, 1, byChange, false},
                {"told on the way back, after a restart", 7, 2, onTheWayBack, true}};
    TablesFloorNotifier otherRegister(waiter, connectivity);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.from, 6, 1);
        TableSessionItem bread;
        bread.client_item_uuid = orderUuid();
        bread.product_id = 8;
        bread.variation_id = catalogueProduct(8).defaultVariation->id;
        bread.unit_id = catalogueProduct(8).defaultVariation->unitId;
        bread.product_name = catalogueProduct(8).name;
        bread.quantity = 1;
        bread.unit_price = 3;
        sessionOf(waiter.addItems(order.version, {bread}, order.id));
        const TableSession target = orderOf(row.to, 6, 1);
        editTable(row.from);
        const std::size_t printed = kitchen.tickets().size();
        tapTile(9);
        ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 1; }, 10s));
        if (row.restarts) {
            restartRegister();
            ASSERT_TRUE(processEventsUntil([&] { return cart() && table().state().hasSession(); }));
        }

        ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
        const TableSession source = sessionOf(waiter.getSession(order.id));
        std::vector<std::int64_t> moving;
        for (const TableSessionItem &item : source.items)
            if (item.product_id != 8 && item.status == QLatin1String("active"))
                moving.push_back(*item.id);
        ASSERT_EQ(moving.size(), 2u);
        ASSERT_TRUE(runTask(otherRegister.transferItemsToSession(source, target.id, moving)).value.value_or(false));
        ASSERT_EQ(serverQuantity(target.id, 9), 1);
        ASSERT_EQ(serverStatus(order.id), "open");

        if (row.learns == byPoll)
            timers.advance(TablesFloorNotifier::pollPeriod);
        if (row.learns == byChange) {
            ASSERT_NE(cartLine(8), nullptr);
            QTest::mouseClick(cartLine(8)->increaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 8) == 2; }, 10s));
        }
        if (row.learns != onTheWayBack) {
            const std::map<std::int64_t, double> held{{8, row.learns == byChange ? 2.0 : 1.0}};
            EXPECT_TRUE(processEventsUntil([&] { return cartQuantities() == held; }, 10s))
                << "the cart shows " << cartQuantity(6) << " tea, " << cartQuantity(9) << " juice";
            if (row.learns == byPoll)
                saveScreenshot(*root, QStringLiteral("table_cart_after_a_move_en"));
        }

        pressBackToTables();
        const std::size_t expected = row.learns == byChange ? 2 : 1;
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + expected; }, 20s));
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + expected);
        const auto tableRow = [](std::int64_t tableId) {
            return TicketRenderer::arabicTextToImageRowFixedColumns(
                {560}, {36}, {QStringLiteral("طاولة ") + QString::number(tableId)});
        };
        bool juiceTold = false;
        for (std::size_t index = printed; index < kitchen.tickets().size(); ++index) {
            const DecodedTicket ticket = decodeEscPos(kitchen.tickets()[index]);
            // The bread's raise is a change slip; the juice, new to the kitchen, a ticket of added food.
            const bool slip = pictureIndex(ticket, slipLabel(oldValueLabel)).has_value();
            juiceTold = juiceTold || !slip;
            EXPECT_TRUE(printsPicture(ticket, tableRow(slip ? row.from : row.to)))
                << (slip ? "the bread's change under the table it is on" : "the juice under the table it is on");
            EXPECT_FALSE(printsPicture(ticket, tableRow(slip ? row.to : row.from))) << "under another table";
            EXPECT_FALSE(toldOf(ticket, 6)) << "the tea the kitchen made";
        }
        EXPECT_TRUE(juiceTold) << "the kitchen never hears of the juice";
        EXPECT_EQ(serverQuantity(target.id, 9), 1);
    }
}

// This register adds two juices and takes one off again: the server takes the "−" from the newest juice, this
// register's own. That juice went nowhere, so the way back to the tables does not look for it among the other open
// orders, and the kitchen hears of the one juice the order holds.
TEST_F(TableOrderTest, anItemThisRegisterAddedAndTookOffIsNotLookedForOnOtherOrders) {
    openRegister();
    const TableSession order = orderOf(1, 6, 1);
    editTable(1);
    tapTile(9);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 1; }, 10s));
    ASSERT_NE(cartLine(9), nullptr);
    QTest::mouseClick(cartLine(9)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 2; }, 10s));
    QTest::mouseClick(cartLine(9)->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 1 && table().settled(); }, 10s));
    server.clearRequests();

    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const std::optional<Told> juice = toldOf(decodeEscPos(kitchen.tickets().front()), 9);
    ASSERT_TRUE(juice);
    EXPECT_EQ(juice->to, 1);
    EXPECT_TRUE(requestsTo("/api/table-sessions").empty()) << "the open orders were read for the juice taken off";
}

// This register adds a juice to a table whose tea the kitchen made, and the other register moves the juice to another
// table's order. On the way back to the tables the kitchen hears of the juice under the table whose bill holds it:
// that order's table also once it was paid (while this register worked, or while it was stopped), no table at all
// once that order was cancelled; and a juice this register adds again on its own table afterwards (from the tile, or
// with "+" on the line before the cart learnt of the move) is its own table's.
TEST_F(TableOrderTest, aMovedItemPrintsUnderTheTableWhoseBillHoldsItAndTheSameProductAddedAgainUnderItsOwn) {
    openRegister();
    TablesFloorNotifier otherRegister(waiter, connectivity);
    enum Then { paid, paidWhileStopped, cancelled, addedAgainByTile, raisedAtOnce };
    const struct {
        const char *name;
        std::int64_t from;
        std::int64_t to;
        Then then;
        std::set<std::int64_t> juiceFor; // the tables a ticket of one juice names
    } rows[] = {
        {"its new order paid", 5, 1, paid, {1}},
        {"its new order paid while this register was stopped", 6, 2, paidWhileStopped, {2}},
        {"its new order cancelled", 7, 3, cancelled, {}},
        {"a juice added again from the tile", 1, 5, addedAgainByTile, {5, 1}},
        {"\"+\" on the juice line before the cart learnt of the move", 2, 6, raisedAtOnce, {6, 2}},
    };
    const auto tableOfTicket = [](const DecodedTicket &ticket) -> std::optional<std::int64_t> {
        for (std::int64_t tableId = 1; tableId <= 24; ++tableId)
            if (printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns(
                                          {560}, {36}, {QStringLiteral("طاولة ") + QString::number(tableId)})))
                return tableId;
        return std::nullopt;
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.from, 6, 1);
        const TableSession target = orderOf(row.to, 6, 1);
        editTable(row.from);
        const std::size_t printed = kitchen.tickets().size();
        tapTile(9);
        ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 1 && table().settled(); }, 10s));

        ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
        const TableSession source = sessionOf(waiter.getSession(order.id));
        std::vector<std::int64_t> moving;
        for (const TableSessionItem &item : source.items)
            if (item.product_id == 9 && item.status == QLatin1String("active"))
                moving.push_back(*item.id);
        ASSERT_EQ(moving.size(), 1u);
        ASSERT_TRUE(runTask(otherRegister.transferItemsToSession(source, target.id, moving)).value.value_or(false));
        const auto payTarget = [&] {
            const TableSession now = sessionOf(waiter.getSession(target.id));
            sessionOf(waiter.closeSession(orderUuid(), now.version, target.id, QStringLiteral("INV-2-000040")));
        };
        const std::map<std::int64_t, double> teaOnly{{6, 1}};
        switch (row.then) {
        case paid:
            payTarget();
            timers.advance(TablesFloorNotifier::pollPeriod);
            ASSERT_TRUE(processEventsUntil([&] { return cartQuantities() == teaOnly; }, 10s));
            break;
        case paidWhileStopped:
            restartRegister(payTarget);
            ASSERT_TRUE(processEventsUntil([&] { return cart() && table().state().hasSession(); }));
            ASSERT_TRUE(processEventsUntil([&] { return cartQuantities() == teaOnly && table().settled(); }, 10s));
            break;
        case cancelled:
            ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
            ASSERT_TRUE(
                runTask(otherRegister.cancelSession(sessionOf(waiter.getSession(target.id)))).value.value_or(false));
            timers.advance(TablesFloorNotifier::pollPeriod);
            ASSERT_TRUE(processEventsUntil([&] { return cartQuantities() == teaOnly; }, 10s));
            break;
        case addedAgainByTile:
            timers.advance(TablesFloorNotifier::pollPeriod);
            ASSERT_TRUE(processEventsUntil([&] { return cartQuantities() == teaOnly; }, 10s));
            tapTile(9);
            break;
        case raisedAtOnce:
            ASSERT_NE(cartLine(9), nullptr);
            QTest::mouseClick(cartLine(9)->increaseButton(), Qt::LeftButton);
            break;
        }
        ASSERT_TRUE(processEventsUntil(
            [&] { return serverQuantity(order.id, 9) == double(row.juiceFor.count(row.from)) && table().settled(); },
            10s));

        pressBackToTables();
        EXPECT_TRUE(processEventsUntil(
            [&] { return !storage.preferences()->contains(ActiveTableSessionNotifier::kitchenKey); }, 20s));
        EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() >= printed + row.juiceFor.size(); }, 20s));
        processEventsFor(300ms);
        std::set<std::int64_t> juiceFor;
        for (std::size_t index = printed; index < kitchen.tickets().size(); ++index) {
            const DecodedTicket ticket = decodeEscPos(kitchen.tickets()[index]);
            const std::optional<Told> juice = toldOf(ticket, 9);
            EXPECT_TRUE(juice && juice->from == 0 && juice->to == 1) << "ticket " << index - printed;
            EXPECT_FALSE(toldOf(ticket, 6)) << "the tea the kitchen made";
            juiceFor.insert(tableOfTicket(ticket).value_or(0));
        }
        EXPECT_EQ(kitchen.tickets().size() - printed, row.juiceFor.size());
        EXPECT_EQ(juiceFor, row.juiceFor);
        // The tables are free for the next row.
        for (const TableSession &left : {order, target})
            if (serverStatus(left.id) == "open")
                sessionOf(waiter.closeSession(orderUuid(), serverVersion(left.id), left.id));
    }
}

// The other register moves every item of the order this register works on to another table's order, which closes the
// emptied one: the cart says so and names the table they went to, not a close elsewhere, and lets the order go.
TEST_F(TableOrderTest, anOrderWhoseItemsAnotherRegisterMovedAwaySaysWhereTheyWent) {
    openRegister();
    TablesFloorNotifier otherRegister(waiter, connectivity);
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        useLocale(locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        const bool arabic = locale == QLatin1String("ar");
        const std::int64_t from = arabic ? 5 : 6;
        const std::int64_t to = arabic ? 1 : 2;
        const TableSession order = orderOf(from, 6, 2);
        const TableSession target = orderOf(to, 8, 1);
        editTable(from);
        const std::size_t printed = kitchen.tickets().size();

        ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
        const TableSession source = sessionOf(waiter.getSession(order.id));
        std::vector<std::int64_t> moving;
        for (const TableSessionItem &item : source.items)
            if (item.status == QLatin1String("active"))
                moving.push_back(*item.id);
        ASSERT_TRUE(runTask(otherRegister.transferItemsToSession(source, target.id, moving)).value.value_or(false));
        ASSERT_EQ(serverStatus(order.id), "closed") << "the emptied order is closed";
        timers.advance(TablesFloorNotifier::pollPeriod);

        const QString told = localized("tables_cart_order_moved")
                                 .arg(QChar(0x2068) + QStringLiteral("طاولة ") + QString::number(to) + QChar(0x2069));
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == told; }, 10s))
            << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return !table().state().session && cart() && cart()->showsEmptyView(); }))
            << "the order left the cart";
        processEventsFor(300ms); // the toast slides in
        saveScreenshot(*root, QStringLiteral("table_items_moved_away_") + locale);
        EXPECT_EQ(kitchen.tickets().size(), printed) << "nothing of this register's was untold";
        EXPECT_EQ(serverQuantity(target.id, 6), 2);
        dismissToast();
        sessionOf(waiter.closeSession(orderUuid(), serverVersion(target.id), target.id));
    }
}

// A raise the server refused goes back out of the cart: a "−" pressed once the cashier was told takes off a tea the
// cart shows, and one pressed while the raise was still on its way, built on it, is never sent. The cart, the server
// and the kitchen agree.
TEST_F(TableOrderTest, aQuantityChangeTheServerDidNotTakeGoesBackOutOfTheCartWithTheChangesBuiltOnIt) {
    openRegister();
    const TableSession order = orderOf(1, 6, 3);
    editTable(1);
    const std::string adds = sessionPathOf(order.id) + "/items";

    server.failWith(FailureRule::answering(adds, 500, std::nullopt, 1));
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShows("tables_change_not_saved_refused"));
    EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 3; })) << "the cart shows " << cartQuantity(6);
    QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 2; }, 10s));
    EXPECT_EQ(cartQuantity(6), 2);
    EXPECT_TRUE(processEventsUntil([&] { return toastText(*root).isEmpty(); })) << "the later change went through";

    FailureRule slowRefusal = FailureRule::answering(adds, 500, std::nullopt, 1);
    slowRefusal.delay = 300ms;
    server.failWith(slowRefusal);
    server.clearRequests();
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !requestsTo(adds).empty(); }, 10s));
    QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
    EXPECT_EQ(cartQuantity(6), 2) << "the raise and the cut, as pressed";
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(adds).front().answerStatus.has_value(); }, 10s));
    processEventsFor(200ms);
    EXPECT_EQ(cartQuantity(6), 2);
    EXPECT_EQ(serverQuantity(order.id, 6), 2) << "the cut was built on the raise the server refused";
    EXPECT_TRUE(requestsTo(reductionsOf(order)).empty());

    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(printsPicture(slip, slipRow(3, 6)));
    EXPECT_TRUE(printsPicture(slip, slipRow(2, 6))) << "the one tea the cashier took off";
    EXPECT_TRUE(printsPicture(slip, slipLabel(newValueLabel)));
    EXPECT_FALSE(printsPicture(slip, slipRow(1, 6)));
}

// Offline no change of the cart reaches the order: a new line, a raise, a deleted line and a cleared cart each go
// back to what the server holds, and the kitchen hears of nothing.
TEST_F(TableOrderTest, offlineEachQuantityChangeOfTheCartGoesBackToWhatTheServerHolds) {
    openRegister();
    const TableSession order = orderOf(2, 6, 2);
    editTable(2);
    online = false;
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"a new line", [&] { tapTile(8); }},
        {"a raise", [&] { QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton); }},
        {"a delete", [&] { swipeToDelete(cartLine(6)); }},
        {"a clear", [&] { pressClear(true); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        dismissToast();
        change();
        EXPECT_TRUE(toastShows("tables_change_not_saved_offline")) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] {
            return cartQuantities() == std::map<std::int64_t, double>{{6, 2}};
        })) << "the cart shows "
            << cartQuantity(6) << " and " << cartQuantity(8);
    }
    EXPECT_TRUE(requestsTo(sessionPathOf(order.id) + "/items").empty());
    EXPECT_TRUE(requestsTo(sessionPathOf(order.id)).empty()) << "offline a failed add is not read again";
    online = true;
    pressBackToTables();
    processEventsFor(300ms);
    EXPECT_TRUE(kitchen.tickets().empty());
    EXPECT_EQ(serverQuantity(order.id, 6), 2);
    EXPECT_EQ(serverQuantity(order.id, 8), 0);
}

// A kitchen ticket that cannot print is told when the cashier is back on the floor, by the floor's own snack bar,
// which goes after a few seconds instead of staying over the floor as a toast.
TEST_F(TableOrderTest, aKitchenTicketThatCannotPrintIsToldOnTheFloorAndTheMessageGoes) {
    openRegister();
    const TableSession order = orderOf(5, 6, 2);
    editTable(5);
    sql("UPDATE printers SET address = '' WHERE _id = ?", {kitchenPrinterId});
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));
    auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
    ASSERT_NE(floor, nullptr);
    QStringList told;
    QObject::connect(floor, &TablesFloorPage::messageShown, floor, [&told](const QString &text) { told << text; });

    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return !told.isEmpty(); }, 20s)) << "told on the floor";
    EXPECT_EQ(toastText(*root), told.last());
    timers.advance(5s);
    EXPECT_TRUE(processEventsUntil([&] { return toastText(*root).isEmpty(); })) << toastText(*root).toStdString();
    EXPECT_TRUE(kitchen.tickets().empty());
}

// Going back to the tables re-sends the cart's notes, discounts, prices and header. Offline, nobody changed them or
// the cart already told of them, so nothing is told; online the server takes them, and a "not saved" the cart showed
// earlier goes. Either way no message stays over the floor.
TEST_F(TableOrderTest, goingBackToTheTablesLeavesNoNotSavedMessageOverTheFloor) {
    openRegister();
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        const bool changed = locale == QLatin1String("en");
        SCOPED_TRACE(changed ? "online after a change not saved" : "offline");
        useLocale(locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        const std::int64_t tableId = changed ? 5 : 3;
        const TableSession order = orderOf(tableId, 6, 2);
        editTable(tableId);
        online = false;
        if (changed) {
            QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
            EXPECT_TRUE(toastShows("tables_change_not_saved_offline")) << "told in the cart";
            online = true;
        }
        pressBackToTables();
        if (changed) {
            EXPECT_TRUE(processEventsUntil([&] { return !requestsTo(sessionPathOf(order.id) + "/meta").empty(); }))
                << "the header is sent again";
        }
        processEventsFor(300ms);
        for (const char *key :
             {"tables_change_not_saved_offline", "tables_change_not_saved_refused", "tables_session_updated_conflict"})
            EXPECT_FALSE(anyToastSays(key)) << key;
        saveScreenshot(*root, QStringLiteral("table_back_") + locale);
        online = true;
    }
}

// The server takes a "−" from the newest items of the product, here a tea the waiter added from the other register
// as a line of its own (a note, or a modifier): the kitchen hears of that tea's cancel, though this register never
// held that line.
TEST_F(TableOrderTest, aReductionTheServerTookFromAnotherRegistersLineIsPrintedAsThatLinesCancel) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        std::optional<QString> note;
        std::optional<std::vector<Json>> modifiers;
    } rows[] = {
        {"another note", 6, QStringLiteral("بدون سكر"), std::nullopt},
        {"another modifier", 1, std::nullopt,
         std::vector<Json>{{{"id", 41}, {"product_id", 9}, {"quantity", 1}, {"price", 0}, {"product_name", "Lemon"}}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.tableId, 6, 2);
        editTable(row.tableId);
        const TableSession now = sessionOf(waiter.getSession(order.id));
        TableSessionItem other;
        other.client_item_uuid = orderUuid();
        other.product_id = 6;
        other.variation_id = catalogueProduct(6).defaultVariation->id;
        other.unit_id = catalogueProduct(6).defaultVariation->unitId;
        other.product_name = catalogueProduct(6).name;
        other.quantity = 1;
        other.unit_price = 5;
        other.note = row.note;
        other.modifiers = row.modifiers;
        sessionOf(waiter.addItems(now.version, {other}, order.id));
        ASSERT_EQ(serverQuantity(order.id, 6), 3);
        const std::size_t printed = kitchen.tickets().size();

        QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 2; }, 10s));
        pressBackToTables();
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s))
            << "the cancel the server holds is printed";
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + 1);
        const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
        EXPECT_TRUE(printsPicture(slip, slipLabel(canceledLabel)));
        EXPECT_FALSE(printsPicture(slip, slipRow(2, 6))) << "the two plain teas stay as they were";
        if (row.note) {
            EXPECT_TRUE(printsPicture(slip, slipRow(1, 6)));
        }
    }
}

// A "−" whose answer never came is read again from the server before anything is told or printed: made there, it
// counts as saved, nothing is told and the kitchen hears of it; never made, it goes back out of the cart and the
// kitchen hears of nothing.
TEST_F(TableOrderTest, aReductionWhoseAnswerWasLostIsReadAgainBeforeTheKitchenHearsOfIt) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool made;
    } rows[] = {{"made by the server", 7, true}, {"never made", 5, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.tableId, 6, 2);
        editTable(row.tableId);
        FailureRule lost;
        lost.path = reductionsOf(order);
        lost.afterHandling = row.made;
        lost.cutOffBody = true;
        lost.times = 1;
        server.failWith(lost);
        const std::size_t printed = kitchen.tickets().size();

        QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !requestsTo(reductionsOf(order)).empty(); }, 10s));
        ASSERT_TRUE(processEventsUntil([&] { return !requestsTo(sessionPathOf(order.id)).empty(); }, 10s))
            << "the session is read again";
        EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(6) == (row.made ? 1 : 2); }))
            << "the cart shows " << cartQuantity(6);
        processEventsFor(200ms);
        EXPECT_EQ(serverQuantity(order.id, 6), row.made ? 1 : 2);
        EXPECT_EQ(toastText(*root).isEmpty(), row.made) << toastText(*root).toStdString();

        pressBackToTables();
        if (!row.made) {
            processEventsFor(300ms);
            EXPECT_EQ(kitchen.tickets().size(), printed) << "nothing was taken off";
            dismissToast();
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s));
        const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
        EXPECT_TRUE(printsPicture(slip, slipRow(2, 6)));
        EXPECT_TRUE(printsPicture(slip, slipRow(1, 6)));
        EXPECT_TRUE(printsPicture(slip, slipLabel(newValueLabel)));
    }
}

// A "+" whose connection closed before any answer came is read again from the server, as a lost "−" is: taken
// there, it stays in the cart, nothing is told and the kitchen hears of it; never taken, it goes back out of the cart
// as a change without a connection and the kitchen hears of nothing.
TEST_F(TableOrderTest, anAddWhoseConnectionClosedBeforeAnyAnswerIsReadAgainBeforeItIsUndone) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool made;
    } rows[] = {{"taken by the server", 7, true}, {"never taken", 5, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.tableId, 6, 2);
        editTable(row.tableId);
        const std::string adds = sessionPathOf(order.id) + "/items";
        FailureRule dropped;
        dropped.path = adds;
        dropped.afterHandling = row.made;
        dropped.dropConnection = true;
        dropped.times = 1;
        server.failWith(dropped);
        const std::size_t printed = kitchen.tickets().size();

        ASSERT_NE(cartLine(6), nullptr);
        QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !requestsTo(adds).empty(); }, 10s));
        EXPECT_TRUE(processEventsUntil([&] { return !requestsTo(sessionPathOf(order.id)).empty(); }, 10s))
            << "the session is read again";
        if (row.made) {
            processEventsFor(300ms);
        } else {
            EXPECT_TRUE(toastShows("tables_change_not_saved_offline")) << toastText(*root).toStdString();
        }
        EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(6) == (row.made ? 3 : 2); }))
            << "the cart shows " << cartQuantity(6);
        EXPECT_EQ(serverQuantity(order.id, 6), row.made ? 3 : 2);
        EXPECT_EQ(requestsTo(adds).size(), 1u) << "the add is never sent twice";
        EXPECT_EQ(toastText(*root).isEmpty(), row.made) << toastText(*root).toStdString();

        pressBackToTables();
        if (!row.made) {
            processEventsFor(300ms);
            EXPECT_EQ(kitchen.tickets().size(), printed) << "nothing was added";
            dismissToast();
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s))
            << "the tea the server holds is printed";
        const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
        EXPECT_TRUE(printsPicture(slip, slipRow(2, 6)));
        EXPECT_TRUE(printsPicture(slip, slipRow(3, 6)));
        EXPECT_TRUE(printsPicture(slip, slipLabel(newValueLabel)));
    }
}

// The other register cancels or pays the order this register is working on in the cart. However this register
// learns of it (the server refuses its next change, the floor's poll no longer lists the order, or the way back to
// the tables reads it again), the cart says so (an order closed under an invoice whose sale the server does not name
// yet is still being paid there) and takes the order's lines out: they are nobody's sale now, neither
// the table's nor a walk-in customer's, and the kitchen hears nothing of them from here. With no table bound the
// banner goes and the add-only rule no longer binds, and nothing more reaches the order.
TEST_F(TableOrderTest, anOrderTheOtherRegisterClosedLeavesTheCartOnceThisRegisterLearnsOfIt) {
    openRegister();
    TablesFloorNotifier otherRegister(waiter, connectivity);
    const auto cancelElsewhere = [&](const TableSession &order) {
        ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
        ASSERT_TRUE(runTask(otherRegister.cancelSession(sessionOf(waiter.getSession(order.id)))).value.value_or(false));
    };
    const auto payElsewhere = [&](const TableSession &order) {
        const TableSession now = sessionOf(waiter.getSession(order.id));
        sessionOf(waiter.closeSession(orderUuid(), now.version, order.id, QStringLiteral("INV-2-000017")));
    };
    // The other register's sale of it has reached the server, which names it for the close.
    const auto paidAndUploadedElsewhere = [&](const TableSession &order) {
        payElsewhere(order);
        server.updateStore([id = order.id](localserver::Json &store) {
            for (localserver::Json &session : store["table_sessions"])
                if (session.at("id") == id)
                    session["sale_id"] = 41;
        });
    };
    const struct {
        const char *name;
        QString locale;
        std::int64_t tableId;
        bool addOnlyWaiter;
        std::function<void(const TableSession &)> closeElsewhere;
        std::function<void()> learn;
        const char *told;
    } rows[] = {
        {"cancelled, then an add of an add-only waiter", QStringLiteral("ar"), 5, true, cancelElsewhere,
         [&] { tapTile(8); }, "tables_cart_order_cancelled_elsewhere"},
        {"cancelled, then the floor's poll", QStringLiteral("en"), 6, false, cancelElsewhere,
         [&] { timers.advance(TablesFloorNotifier::pollPeriod); }, "tables_cart_order_cancelled_elsewhere"},
        {"being paid, then a reduction", QStringLiteral("ar"), 7, false, payElsewhere,
         [&] { QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton); },
         "tables_cart_order_being_paid_elsewhere"},
        {"being paid, then the floor's poll", QStringLiteral("en"), 2, false, payElsewhere,
         [&] { timers.advance(TablesFloorNotifier::pollPeriod); }, "tables_cart_order_being_paid_elsewhere"},
        {"paid and its sale on the server, then the floor's poll", QStringLiteral("en"), 1, false,
         paidAndUploadedElsewhere, [&] { timers.advance(TablesFloorNotifier::pollPeriod); },
         "tables_cart_order_closed_elsewhere"},
        {"raised here, cancelled, then back to the tables", QStringLiteral("en"), 3, false,
         [&](const TableSession &order) {
             QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));
             cancelElsewhere(order);
         },
         [&] { QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton); },
         "tables_cart_order_cancelled_elsewhere"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        useLocale(row.locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        loadRights(row.addOnlyWaiter ? std::optional<Permission>(addOnlyWaiter()) : std::nullopt);
        const TableSession order = orderOf(row.tableId, 6, 2);
        editTable(row.tableId);
        ASSERT_EQ(cartQuantity(6), 2);
        row.closeElsewhere(order);
        const std::size_t printed = kitchen.tickets().size();

        row.learn();
        EXPECT_TRUE(toastShows(row.told)) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return cart() && cart()->showsEmptyView(); }))
            << "the cart still shows " << cartQuantity(6) << " of the order's tea";
        EXPECT_FALSE(table().state().session) << "no table is bound";
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->banner()->isVisible());
        EXPECT_EQ(main().state().selectIndex, MainPage::saleTab);
        processEventsFor(300ms); // the toast slides in
        EXPECT_EQ(kitchen.tickets().size(), printed) << "the kitchen hears nothing of a closed order from here";
        if (row.locale == QLatin1String("ar") || std::string(row.name).find("poll") != std::string::npos)
            saveScreenshot(*root, QStringLiteral("table_%1_%2").arg(QString::fromLatin1(row.told), row.locale));

        // A line added now is a new sale of this register's own: the add-only rule lets it be lowered, and the
        // closed order hears of nothing.
        server.clearRequests();
        tapTile(8);
        ASSERT_TRUE(processEventsUntil([&] { return cartLine(8) != nullptr; }));
        QTest::mouseClick(cartLine(8)->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(8) == 2; }));
        dismissToast();
        QTest::mouseClick(cartLine(8)->decreaseButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(8) == 1; })) << toastText(*root).toStdString();
        EXPECT_FALSE(anyToastSays("waiter_add_only_mode"));
        EXPECT_TRUE(requestsTo(sessionPathOf(order.id) + "/items").empty());
        EXPECT_EQ(serverStatus(order.id), "closed");
        EXPECT_EQ(serverQuantity(order.id, 8), 0);
        QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cart()->showsEmptyView(); }));
        dismissToast();
    }
}

// Another register pays the order before this register's changes of it reached the kitchen: they are on the bill, so
// the kitchen hears of them once this register learns of the payment, from the floor's poll, at its next change, at
// the way back to the tables or at its next start (the payment made while it was stopped). A change the paid order
// refused is not among them. Cancelled instead, the order's cancel slip (printed where it was cancelled, of what the
// server held) leaves the kitchen what this register took off and never told it: that is cancelled from here, and
// what this register added and another register moved to another open order is still made, for that order's table.
TEST_F(TableOrderTest, whatThisRegisterChangedReachesTheKitchenWhenAnotherRegisterPaysOrCancelsTheOrder) {
    openRegister();
    TablesFloorNotifier otherRegister(waiter, connectivity);
    using Close = std::function<void()>;
    const struct {
        const char *name;
        QString locale;
        std::int64_t tableId;
        double teas;   // on the order, and told to the kitchen, before this register opened it
        bool addWater; // else a tea taken off
        bool cancel;   // else paid
        std::function<void(const Close &)> closeAndLearn;
        std::optional<Told> tea;
        std::optional<Told> water;
        std::optional<std::int64_t> waterMovedTo{}; // the table of another open order the water went to first
    } rows[] = {
        {"water added, the floor's poll", QStringLiteral("en"), 5, 1, true, false,
         [&](const Close &close) {
             close();
             timers.advance(TablesFloorNotifier::pollPeriod);
         },
         std::nullopt, Told{0, 1}},
        {"a tea taken off, the way back to the tables", QStringLiteral("ar"), 3, 2, false, false,
         [&](const Close &close) {
             close();
             QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
         },
         Told{2, 1}, std::nullopt},
        {"water added, a second water the paid order refuses", QStringLiteral("en"), 7, 1, true, false,
         [&](const Close &close) {
             close();
             tapTile(8);
         },
         std::nullopt, Told{0, 1}},
        {"water added, paid while this register was stopped", QStringLiteral("ar"), 6, 1, true, false,
         [&](const Close &close) { restartRegister(close); }, std::nullopt, Told{0, 1}},
        {"a tea taken off, cancelled, the floor's poll", QStringLiteral("en"), 1, 2, false, true,
         [&](const Close &close) {
             close();
             timers.advance(TablesFloorNotifier::pollPeriod);
         },
         Told{1, 0}, std::nullopt},
        {"water added and moved to another order, cancelled, the floor's poll", QStringLiteral("en"), 2, 1, true, true,
         [&](const Close &close) {
             close();
             timers.advance(TablesFloorNotifier::pollPeriod);
         },
         std::nullopt, Told{0, 1}, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        useLocale(row.locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        const TableSession order = orderOf(row.tableId, 6, row.teas);
        editTable(row.tableId);
        if (row.addWater) {
            tapTile(8);
            ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 8) == 1; }, 10s));
        } else {
            QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == row.teas - 1; }, 10s));
        }
        ASSERT_TRUE(processEventsUntil([&] { return table().state().session->version == serverVersion(order.id); }));
        const std::size_t printed = kitchen.tickets().size();
        if (row.waterMovedTo) {
            const TableSession target = orderOf(*row.waterMovedTo, 6, 1);
            ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
            const TableSession source = sessionOf(waiter.getSession(order.id));
            std::vector<std::int64_t> moving;
            for (const TableSessionItem &item : source.items)
                if (item.product_id == 8 && item.status == QLatin1String("active"))
                    moving.push_back(*item.id);
            ASSERT_EQ(moving.size(), 1u);
            ASSERT_TRUE(runTask(otherRegister.transferItemsToSession(source, target.id, moving)).value.value_or(false));
            ASSERT_EQ(serverQuantity(target.id, 8), 1);
        }

        row.closeAndLearn([&] {
            const TableSession now = sessionOf(waiter.getSession(order.id));
            if (row.cancel) {
                ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
                ASSERT_TRUE(runTask(otherRegister.cancelSession(now)).value.value_or(false));
            } else {
                sessionOf(waiter.closeSession(orderUuid(), now.version, order.id, QStringLiteral("INV-2-000021")));
            }
        });
        EXPECT_TRUE(
            toastShows(row.cancel ? "tables_cart_order_cancelled_elsewhere" : "tables_cart_order_being_paid_elsewhere"))
            << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return !table().state().session && cart() && cart()->showsEmptyView(); }))
            << "the closed order left the cart";
        EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() > printed; }, 20s))
            << "the kitchen never hears of this register's change";
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + 1);
        const DecodedTicket ticket = decodeEscPos(kitchen.tickets().back());
        for (const auto &[productId, expected] : {std::pair{6, row.tea}, std::pair{8, row.water}}) {
            const std::optional<Told> told = toldOf(ticket, productId);
            ASSERT_EQ(told.has_value(), expected.has_value()) << "product " << productId;
            if (told) {
                EXPECT_EQ(told->from, expected->from) << "product " << productId;
                EXPECT_EQ(told->to, expected->to) << "product " << productId;
            }
        }
        if (row.waterMovedTo) {
            const auto tableRow = [](std::int64_t tableId) {
                return TicketRenderer::arabicTextToImageRowFixedColumns(
                    {560}, {36}, {QStringLiteral("طاولة ") + QString::number(tableId)});
            };
            EXPECT_TRUE(printsPicture(ticket, tableRow(*row.waterMovedTo))) << "the water under the table it is on";
            EXPECT_FALSE(printsPicture(ticket, tableRow(row.tableId)));
        } else {
            EXPECT_EQ(serverQuantity(order.id, 8), row.addWater ? 1 : 0);
        }
        if (row.tableId == 5 || row.tableId == 6)
            saveScreenshot(*root, QStringLiteral("table_paid_elsewhere_") + row.locale);
        dismissToast();
    }
}

// A server that refuses the connection (it stopped) is told as no connection, not as a refusal: the "+" goes back
// out of the cart and the kitchen hears of nothing.
TEST_F(TableOrderTest, aChangeWhileTheServerRefusesConnectionsIsToldAsNoConnection) {
    openRegister();
    const TableSession order = orderOf(3, 6, 2);
    editTable(3);
    server.stop();
    const std::size_t received = server.requestCount();

    ASSERT_NE(cartLine(6), nullptr);
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShows("tables_change_not_saved_offline")) << toastText(*root).toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 2; })) << "the cart shows " << cartQuantity(6);
    EXPECT_EQ(server.requestCount(), received) << "nothing reached the server";

    pressBackToTables();
    processEventsFor(300ms);
    EXPECT_TRUE(kitchen.tickets().empty());
    EXPECT_EQ(serverQuantity(order.id, 6), 2);
}

// A table order cancelled from the floor's sheet: the kitchen gets the cancel slip of the lines it was told of, on
// their kitchen printers, as when they are cleared at the register. With the kitchen split off it hears nothing.
TEST_F(TableOrderTest, cancellingATableOrderFromTheFloorSendsTheKitchenTheCancelOfWhatItWasTold) {
    openRegister();
    // The waiter's two teas and a line of its own, printed where they were taken.
    const TableSession order = orderOf(7, 6, 2);
    TableSessionItem other;
    other.client_item_uuid = orderUuid();
    other.product_id = 8;
    other.variation_id = catalogueProduct(8).defaultVariation->id;
    other.unit_id = catalogueProduct(8).defaultVariation->unitId;
    other.product_name = catalogueProduct(8).name;
    other.quantity = 1;
    other.unit_price = 3;
    sessionOf(waiter.addItems(order.version, {other}, order.id));
    ASSERT_EQ(serverQuantity(order.id, 8), 1);

    cancelFromTheFloor(7);
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }));
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s)) << "no cancel slip";
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
    EXPECT_TRUE(printsPicture(slip, slipRow(2, 6)));
    EXPECT_TRUE(printsPicture(slip, slipRow(1, 8)));
    EXPECT_TRUE(printsPicture(slip, slipLabel(canceledLabel)));

    // The kitchen split off: nothing was printed for the order, and its cancel prints nothing either.
    Setting setting = *storage.getSettingsList();
    setting.invoiceSplit = 0;
    storage.setSettingsList(setting);
    const TableSession unsplit = orderOf(6, 6, 1);
    cancelFromTheFloor(6);
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(unsplit.id) == "closed"; }));
    processEventsFor(300ms);
    EXPECT_EQ(kitchen.tickets().size(), 1u);
}

// The cart of this register works on the table when the order is cancelled from the floor: the kitchen's cancel is
// of what it was told, the order as it was bound, not the tea taken off nor the line added since and never sent.
TEST_F(TableOrderTest, theCancelOfAnOrderTheCartWorksOnIsOfWhatTheKitchenWasTold) {
    openRegister();
    const TableSession order = orderOf(5, 6, 3);
    editTable(5);
    tapTile(8);
    QTest::mouseClick(cartLine(6)->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return serverQuantity(order.id, 8) == 1 && serverQuantity(order.id, 6) == 2; }, 10s));
    main().changeIndex(MainPage::tablesTab);
    processEventsFor(300ms);
    // Whatever the kitchen heard on the way to the floor counts as told.
    const bool heard = !kitchen.tickets().empty();
    const std::size_t printed = kitchen.tickets().size();

    cancelFromTheFloor(5);
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }));
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s)) << "no cancel slip";
    processEventsFor(300ms);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().back());
    EXPECT_TRUE(printsPicture(slip, slipLabel(canceledLabel)));
    EXPECT_TRUE(printsPicture(slip, slipRow(heard ? 2 : 3, 6)));
    EXPECT_EQ(printsPicture(slip, slipRow(1, 8)), heard) << "a line the kitchen never heard of";
}

// A double tap on a table card acts once. A free table opens in the sale screen, and the second tap, landing on the
// product tile now under the finger, adds nothing; an occupied table's sheet stays open under the second tap.
TEST_F(TableOrderTest, aDoubleTapOnATableCardActsOnceAndItsSecondTapReachesNothingUnderIt) {
    openRegister();
    main().changeIndex(MainPage::tablesTab);
    auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
    QWindow *window = root->windowHandle();
    ASSERT_NE(window, nullptr);
    // Presses as the window system gives them, a moment apart: Qt makes the second one a double click.
    int at = QTest::lastMouseTimestamp + 10000;
    const auto press = [&](QWindow *target, QPoint global, QEvent::Type type) {
        at += 60;
        const QPointF local = target->mapFromGlobal(QPointF(global));
        qt_handleMouseEvent(target, local, QPointF(global),
                            type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton,
                            Qt::LeftButton, type, Qt::NoModifier, at);
        QTest::lastMouseTimestamp = at + 1000;
    };
    const auto onTopAt = [&]() -> QWindow * {
        QWidget *modal = QApplication::activeModalWidget();
        return modal ? modal->windowHandle() : window;
    };
    const auto cardCentre = [&](std::int64_t tableId) {
        TableCard *card = floor->cardOf(tableId);
        return card->mapToGlobal(card->rect().center());
    };
    ASSERT_TRUE(processEventsUntil(
        [&] { return floor->cardOf(1) && floor->cardOf(1)->isVisible() && floor->runningFlows() == 0; }));

    // An occupied table: one sheet, and it stays open under the second tap.
    const TableSession order = orderOf(2, 6, 1);
    ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
    ASSERT_TRUE(processEventsUntil(
        [&] { return floor->cardOf(2)->isVisible() && floor->cardOf(2)->isOccupied() && floor->runningFlows() == 0; }));
    const QPoint busy = cardCentre(2);
    press(window, busy, QEvent::MouseButtonPress);
    press(window, busy, QEvent::MouseButtonRelease);
    ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }, 10s));
    press(onTopAt(), busy, QEvent::MouseButtonPress);
    press(onTopAt(), busy, QEvent::MouseButtonRelease);
    processEventsFor(300ms);
    EXPECT_NE(sheetShown(), nullptr) << "the second tap closed the sheet";
    EXPECT_EQ(serverStatus(order.id), "open");
    EXPECT_EQ(main().state().selectIndex, MainPage::tablesTab);
    if (QWidget *shown = sheetShown())
        shown->window()->close();
    ASSERT_TRUE(processEventsUntil([&] { return sheetShown() == nullptr && floor->runningFlows() == 0; }));

    // A free table: it opens in the sale screen, and the product tile now under the finger takes nothing.
    at += 5000; // a tap of its own
    const QPoint free = cardCentre(1);
    press(window, free, QEvent::MouseButtonPress);
    press(window, free, QEvent::MouseButtonRelease);
    ASSERT_TRUE(
        processEventsUntil([&] { return main().state().selectIndex == 0 && table().state().hasSession(); }, 10s));
    ASSERT_TRUE(processEventsUntil([&] { return salePage().isVisible(); }));
    const std::int64_t sessionId = table().state().session->id;
    QWidget *under = QApplication::widgetAt(free);
    ASSERT_NE(under, nullptr);
    ProductGridItem *tile = qobject_cast<ProductGridItem *>(under);
    for (QWidget *up = under; !tile && up; up = up->parentWidget())
        tile = qobject_cast<ProductGridItem *>(up);
    ASSERT_NE(tile, nullptr) << "a product tile is under the finger: " << under->metaObject()->className();
    server.clearRequests();
    press(onTopAt(), free, QEvent::MouseButtonPress);
    press(onTopAt(), free, QEvent::MouseButtonRelease);
    processEventsFor(300ms);
    EXPECT_EQ(cartLineCount(), 0u) << "the second tap added the product under it";
    EXPECT_TRUE(requestsTo(sessionPathOf(sessionId) + "/items").empty());
    EXPECT_EQ(main().state().selectIndex, 0);
}

// The waiter, in Arabic, works on table 3 in the first bag (a tea the kitchen has not heard of) and has a second bag
// added and selected. A tap on free table 7 does not offer to replace the cart, which would drop table 3's order
// unhanded: the floor says the cart still works on table 3, and nothing is opened. Handed back from its bag, table 3's
// tea reaches the kitchen, and table 7 then opens.
TEST_F(TableOrderTest, aTableTappedWhileTheCartWorksOnAnotherIsRefusedWithWhyAndNotReplacedUnhanded) {
    useLocale(QStringLiteral("ar"));
    token = waiterToken;
    ASSERT_TRUE(runTask(storage.setToken(QString::fromStdString(waiterToken))).ok());
    ASSERT_TRUE(runTask(storage.setUser(
                            UserData::fromJson(tallyra::Json{{"_id", 3}, {"username", "waiter"}, {"language", "0"}})))
                    .ok());
    openRegister();
    Permission waiterRights = addOnlyWaiter();
    waiterRights.waiterManageOthersOrders = 0;
    waiterRights.waiterCloseOrder = 0;
    loadRights(waiterRights);
    openFreeTable(3);
    const std::int64_t table3 = table().state().session->id;
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(table3, 6) == 1; }, 10s));
    ASSERT_NO_FATAL_FAILURE(addSecondBag());
    auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());

    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        if (locale != Localization::instance().locale()) {
            useLocale(locale);
            root->router().rebuildCurrent();
            ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        }
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("navItem4")), Qt::LeftButton);
        auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(7);
            return card && card->isVisible() && !card->isOccupied() && !card->isReadOnly() &&
                   floor->runningFlows() == 0;
        }));
        QStringList said;
        const QMetaObject::Connection listening =
            QObject::connect(floor, &TablesFloorPage::messageShown, [&said](const QString &text) { said << text; });
        QTest::mouseClick(floor->cardOf(7), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() || (floor->runningFlows() == 0 && !said.empty()); }));
        QObject::disconnect(listening);
        EXPECT_EQ(question(), nullptr) << "asked to replace the cart: " << question()->question().toStdString();
        if (question()) {
            QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
            processEventsUntil([&] { return question() == nullptr && floor->runningFlows() == 0; }, 10s);
        }
        EXPECT_EQ(said, QStringList{localized("tables_cart_holds_another_table")
                                        .arg(QChar(0x2068) + QStringLiteral("طاولة 3") + QChar(0x2069))});
        processEventsFor(300ms);
        saveScreenshot(*root, QStringLiteral("tables_cart_holds_another_table_") + locale);
        EXPECT_EQ(main().state().selectIndex, MainPage::tablesTab);
        ASSERT_TRUE(table().state().session);
        EXPECT_EQ(table().state().session->id, table3) << "the cart lets table 3 go unhanded";
        EXPECT_EQ(serverStatus(table3), "open");
        EXPECT_FALSE(container().read(tablesFloorProvider).state().openSessionsByTableId.contains(7));
    }

    main().changeIndex(MainPage::saleTab);
    // The screens were built again in English.
    panel = qobject_cast<RightSide *>(salePage().cartPanel());
    ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
    QTest::mouseClick(panel->bagTab(0), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 1; }));
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s)) << "table 3's tea";
    EXPECT_TRUE(printsPicture(decodeEscPos(kitchen.tickets().front()), TicketRenderer::arabicTextToImageRowFixedColumns(
                                                                           {560}, {36}, {QStringLiteral("طاولة 3")})));
    openFreeTable(7);
    EXPECT_EQ(table().state().session->table_id, 7);
}

// The cart works on table 3 (a tea the kitchen has not heard of) with a second, empty bag selected; table 3 edited
// again from the floor is the cart's own order: nothing is asked about its bag, and the kitchen still hears of the
// tea when the table is handed back.
TEST_F(TableOrderTest, theCartsOwnTableEditedAgainFromAnotherBagAsksNothingAndKeepsWhatTheKitchenIsToHear) {
    openRegister();
    openFreeTable(3);
    const std::int64_t table3 = table().state().session->id;
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(table3, 6) == 1; }, 10s));
    ASSERT_NO_FATAL_FAILURE(addSecondBag());

    main().changeIndex(MainPage::tablesTab);
    auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
    ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return floor->cardOf(3)->isOccupied() && floor->runningFlows() == 0; }));
    QTest::mouseClick(floor->cardOf(3), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
    QTest::mouseClick(sheetShown()->findChild<QAbstractButton *>(QStringLiteral("tileEdit")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return question() || main().state().selectIndex == MainPage::saleTab; }, 10s));
    EXPECT_EQ(question(), nullptr) << "asked about the table's own bag";
    if (question())
        QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return main().state().selectIndex == MainPage::saleTab && cartQuantity(6) == 1 &&
                   floor->runningFlows() == 0;
        },
        10s));
    EXPECT_EQ(table().state().session->id, table3);

    pressBackToTables();
    EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s))
        << "the kitchen never hears of the tea";
}

// The cart works on a table in its first bag (a tea the kitchen has not heard of) while a second, empty bag is
// selected. The table banner's cancel hands back the table's own bag, and an order the other register paid leaves
// the cart with its own bag: either way the kitchen hears of the tea under its table, and the cart keeps the second
// bag only, unbound.
TEST_F(TableOrderTest, aTableOrderInABagThatIsNotSelectedIsHandedBackOrLeftWithItsOwnBag) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool paidElsewhere; // else the banner's cancel
    } rows[] = {{"the banner's cancel", 3, false}, {"paid elsewhere, told by the floor's poll", 5, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        openFreeTable(row.tableId);
        const std::int64_t sessionId = table().state().session->id;
        const QString label = table().state().tableLabel();
        const std::size_t printed = kitchen.tickets().size();
        tapTile(6);
        ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(sessionId, 6) == 1; }, 10s));
        ASSERT_NO_FATAL_FAILURE(addSecondBag());
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        ASSERT_TRUE(processEventsUntil([&] { return table().settled(); }, 10s));

        if (row.paidElsewhere) {
            const TableSession now = sessionOf(waiter.getSession(sessionId));
            sessionOf(waiter.closeSession(orderUuid(), now.version, sessionId, QStringLiteral("INV-2-000031")));
            timers.advance(TablesFloorNotifier::pollPeriod);
            EXPECT_TRUE(toastShows("tables_cart_order_being_paid_elsewhere")) << toastText(*root).toStdString();
        } else {
            ASSERT_TRUE(panel->banner()->isVisible());
            QTest::mouseClick(panel->bannerCancel(), Qt::LeftButton);
        }
        EXPECT_TRUE(processEventsUntil([&] { return !table().state().session; })) << "the cart is still bound";
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s))
            << "the kitchen never hears of the tea";
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + 1);
        const DecodedTicket ticket = decodeEscPos(kitchen.tickets().back());
        EXPECT_TRUE(printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns({560}, {36}, {label})));
        const std::optional<Told> told = toldOf(ticket, 6);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->to, 1);
        const std::vector<BagData> bags = storage.getBags();
        ASSERT_EQ(bags.size(), 1u) << "the table's bag stays in the cart";
        EXPECT_FALSE(bags.front().table_session_id);
        EXPECT_TRUE(bags.front().bag_products.value_or(std::vector<BagProductData>{}).empty());
        EXPECT_EQ(serverStatus(sessionId), row.paidElsewhere ? "closed" : "open");
        EXPECT_EQ(serverQuantity(sessionId, 6), 1);
        dismissToast();
    }
}

// The table's order holds a croissant; a second bag added beside the table's bag and selected is a walk-in sale.
// There a croissant's tile, "+" and "−" on its line, its note, discount and price, a swipe that deletes it and the bin
// change the sale and nothing of the order: the bin asks nothing and hands nothing back. The table's bag, selected
// again, goes back to the tables with its own juice only, and the walk-in sale stays in the cart.
TEST_F(TableOrderTest, aWalkInBagBesideTheBoundTableChangesNothingOfTheTablesOrder) {
    openRegister();
    Permission cashier;
    cashier.canEditProductPrice = 1;
    cashier.canDiscountProduct = 1;
    loadRights(cashier);
    const TableSession order = orderOf(3, 8, 1);
    editTable(3);
    ASSERT_NO_FATAL_FAILURE(addSecondBag());
    auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
    const std::size_t printed = kitchen.tickets().size();
    server.clearRequests();

    const auto dialogNamed = [&](const char *name) -> QWidget * {
        QWidget *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (AppDialog *dialog : root->findChildren<AppDialog *>())
                if (dialog->isVisible() && dialog->content()->objectName() == QLatin1String(name))
                    found = dialog->content();
            return found != nullptr;
        })) << name;
        return found;
    };
    const auto retype = [](QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    };
    // Every change of the order is a POST under its path.
    const auto changesOfTheOrder = [&] {
        std::vector<std::string> sent;
        for (const localserver::ReceivedRequest &request : server.requests())
            if (request.method == "POST" && request.path.rfind(sessionPathOf(order.id) + "/", 0) == 0)
                sent.push_back(request.path.substr(sessionPathOf(order.id).size()));
        return sent;
    };
    const struct {
        const char *name;
        std::function<void()> act;
        std::function<bool()> done;
    } steps[] = {
        {"a tile", [&] { tapTile(8); }, [&] { return cartQuantity(8) == 1; }},
        {"\"+\"", [&] { QTest::mouseClick(cartLine(8)->increaseButton(), Qt::LeftButton); },
         [&] { return cartQuantity(8) == 2; }},
        {"\"−\"", [&] { QTest::mouseClick(cartLine(8)->decreaseButton(), Qt::LeftButton); },
         [&] { return cartQuantity(8) == 1; }},
        {"a note",
         [&] {
             QTest::mouseClick(cartLine(8)->noteButton(), Qt::LeftButton);
             auto *dialog = static_cast<ProductNoteDialog *>(dialogNamed("ProductNoteDialog"));
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->noteField()->field(), QStringLiteral("warm"));
             QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
         },
         [&] { return cartLine(8) && cartLine(8)->line().note == QStringLiteral("warm"); }},
        {"a discount",
         [&] {
             QTest::mouseClick(cartLine(8)->discountButton(), Qt::LeftButton);
             auto *dialog = static_cast<DiscountDialog *>(dialogNamed("DiscountDialog"));
             ASSERT_NE(dialog, nullptr);
             retype(dialog->field(), QStringLiteral("1"));
             QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
         },
         [&] { return cartLine(8) && cartLine(8)->line().discount == 1.0; }},
        {"a price",
         [&] {
             QTest::mouseClick(cartLine(8)->priceLabel(), Qt::LeftButton);
             auto *dialog = static_cast<OpenPriceDialog *>(dialogNamed("OpenPriceDialog"));
             ASSERT_NE(dialog, nullptr);
             retype(dialog->priceField()->field(), QStringLiteral("4"));
             QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("priceConfirm")), Qt::LeftButton);
         },
         [&] { return cartLine(8) && cartLine(8)->line().price == 4.0; }},
        {"a swipe's delete", [&] { swipeToDelete(cartLine(8)); }, [&] { return cartQuantity(8) == 0; }},
        {"the bin",
         [&] {
             tapTile(8);
             ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(8) == 1; }));
             QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
         },
         [&] { return cartQuantity(8) == 0; }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        server.clearRequests();
        step.act();
        ASSERT_TRUE(processEventsUntil(step.done, 10s));
        processEventsFor(300ms);
        EXPECT_EQ(question(), nullptr) << "nothing to ask of a walk-in sale";
        EXPECT_EQ(changesOfTheOrder(), std::vector<std::string>{});
        EXPECT_EQ(serverQuantity(order.id, 8), 1);
        EXPECT_EQ(main().state().selectIndex, MainPage::saleTab) << "nothing was handed back";
        EXPECT_TRUE(table().state().hasSession());
    }
    const TableSession held = sessionOf(waiter.getSession(order.id));
    ASSERT_EQ(held.items.size(), 1u);
    EXPECT_FALSE(held.items.front().note) << "the order's croissant got the walk-in line's note";
    EXPECT_EQ(held.items.front().discount_value, 0);
    EXPECT_EQ(held.items.front().unit_price, 5);

    // The walk-in sale keeps a water; the table's bag gets a juice and goes back.
    tapTile(4);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(4) == 1; }));
    QTest::mouseClick(panel->bagTab(0), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return container().read(rightSideProvider).state().selectedBagIndex == 0; }));
    tapTile(9);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 9) == 1 && table().settled(); }, 10s));
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), printed + 1);
    const DecodedTicket ticket = decodeEscPos(kitchen.tickets().back());
    EXPECT_TRUE(toldOf(ticket, 9));
    EXPECT_FALSE(toldOf(ticket, 8));
    EXPECT_FALSE(toldOf(ticket, 4));
    EXPECT_EQ(serverQuantity(order.id, 4), 0);
    const std::vector<BagData> bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_FALSE(bags.front().table_session_id);
    ASSERT_EQ(bags.front().bag_products.value_or(std::vector<BagProductData>{}).size(), 1u) << "the walk-in sale";
    EXPECT_EQ(bags.front().bag_products->front().productId, 4);
}

// "Back to tables" while the server takes the requests and does not answer: the button shows that it waits, and a
// second press does not hand back the next cart.
TEST_F(TableOrderTest, backToTablesShowsThatItWaitsForAServerThatDoesNotAnswer) {
    openRegister();
    const TableSession order = orderOf(3, 6, 2);
    editTable(3);
    FailureRule hung;
    hung.path = sessionPathOf(order.id) + "/*";
    hung.delay = 2s;
    hung.answerNormally = true;
    server.failWith(hung);
    LoginButton *action = cart()->footer()->actionButton();
    ASSERT_EQ(action->title(), localized("tables_back_to_tables"));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !requestsTo(sessionPathOf(order.id) + "/meta").empty(); }, 10s));
    EXPECT_TRUE(action->isLoading()) << "no sign that it waits";
    EXPECT_EQ(main().state().selectIndex, 0);
    saveScreenshot(*root, QStringLiteral("table_back_waiting_en"));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == MainPage::tablesTab; }, 20s));
    EXPECT_EQ(requestsTo(sessionPathOf(order.id) + "/meta").size(), 1u) << "handed back once";
    EXPECT_EQ(serverQuantity(order.id, 6), 2);
}

// Both registers show one tea on the table. The waiter's register changes it first; this one, still holding the
// order from before, changes it the other way, and its change is worked out again on the waiter's. Each register's
// slip says what the server held before and after its own change, so the kitchen, reading the slips in order, ends
// at what the server holds.
TEST_F(TableOrderTest, twoRegistersChangingOneLineAtOnceSendSlipsThatEndAtWhatTheServerHolds) {
    openRegister();
    // The catalogue read again: its products carry their main categories' kitchen printer.
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    TableSessionRepositoryImpl waiterSessions{waiterHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
    ActiveTableSessionNotifier waiterRegister(waiterSessions);
    ActiveTableSessionScope thisRegister(table());
    const struct {
        const char *name;
        std::int64_t tableId;
        bool waiterAdds;
    } rows[] = {{"the waiter's + then this register's -", 5, true},
                {"the waiter's - then this register's +", 6, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = orderOf(row.tableId, 6, 1);
        TableSessionItem bread;
        bread.client_item_uuid = orderUuid();
        bread.product_id = 8;
        bread.variation_id = catalogueProduct(8).defaultVariation->id;
        bread.unit_id = catalogueProduct(8).defaultVariation->unitId;
        bread.product_name = catalogueProduct(8).name;
        bread.quantity = 1;
        bread.unit_price = 3;
        sessionOf(waiter.addItems(order.version, {bread}, order.id));
        editTable(row.tableId);
        waiterRegister.setSession(*table().state().session, QStringLiteral("T"));
        const std::size_t printed = kitchen.tickets().size();

        BagProductData tea;
        tea.product = catalogueProduct(6);
        tea.productId = 6;
        tea.variantId = catalogueProduct(6).defaultVariation->id;
        tea.unitId = catalogueProduct(6).defaultVariation->unitId;
        tea.price = 5;
        tea.quantity = row.waiterAdds ? 2 : 0;
        const auto changed = row.waiterAdds ? runTask(waiterRegister.syncAddedProduct(tea, std::nullopt, 1, {}))
                                            : runTask(waiterRegister.syncRemovedQuantity(6, tea.variantId, 1, {}));
        ASSERT_TRUE(changed.ok() && *changed.value);
        // The waiter goes back to the tables: its register prints what changed since it opened the order.
        auto held = runTask(TableSessionMapper::linesAsHeld(waiterRegister.confirmedSession(), {}));
        ASSERT_TRUE(held.ok());
        auto changes = runTask(TableSessionMapper::buildKitchenOrderChanges(waiterRegister.kitchenBaseline(),
                                                                            *held.value, std::nullopt, "T"));
        ASSERT_TRUE(changes.ok() && changes.value->hasChangeSlip());
        ASSERT_TRUE(runTask(PrintService::tableKitchenChangePrint(*changes.value)).ok());
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s));

        const std::int64_t before = serverVersion(order.id);
        QTest::mouseClick(row.waiterAdds ? cartLine(6)->decreaseButton() : cartLine(6)->increaseButton(),
                          Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return serverVersion(order.id) > before; }, 10s));
        processEventsFor(200ms);
        ASSERT_EQ(serverQuantity(order.id, 6), 1);
        pressBackToTables();
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 2; }, 20s));
        processEventsFor(300ms);
        ASSERT_EQ(kitchen.tickets().size(), printed + 2) << "one ticket of each register";

        double kitchenHas = 1;
        for (std::size_t index = printed; index < kitchen.tickets().size(); ++index) {
            const std::optional<Told> told = toldOf(decodeEscPos(kitchen.tickets()[index]), 6);
            ASSERT_TRUE(told) << "ticket " << index - printed << " says nothing of the tea";
            EXPECT_EQ(told->from, kitchenHas) << "ticket " << index - printed << " starts from another count";
            kitchenHas = told->to;
        }
        EXPECT_EQ(kitchenHas, serverQuantity(order.id, 6)) << "the kitchen ends where the server is";
        EXPECT_EQ(serverQuantity(order.id, 8), 1);
    }
}

// Tea × 1 on the table; this register presses "+" or "−" while the waiter's register changes the tea the other way.
// Whichever reached the server first, the server ends at one tea, and so does this register's cart: it learns of
// the waiter's change from its own change's conflict, or from the floor's next poll. An emptied cart that gets the
// tea back gets its way back to the tables too.
TEST_F(TableOrderTest, afterALineChangedOnTwoRegistersAtOnceTheCartShowsWhatTheServerHolds) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool thisAdds;
        bool waiterFirst;
    } rows[] = {{"the waiter's - then this register's +", 5, true, true},
                {"the waiter's + then this register's -", 6, false, true},
                {"this register's + then the waiter's -, told by a poll", 7, true, false},
                {"this register's - then the waiter's +, told by a poll", 2, false, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The last case in Arabic.
        const bool arabic = &row == &rows[std::size(rows) - 1];
        if (arabic) {
            useLocale(QStringLiteral("ar"));
            root->router().rebuildCurrent();
            ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
        }
        const TableSession order = orderOf(row.tableId, 6, 1);
        editTable(row.tableId);
        // Sent again on the version a conflict answers, as the waiter's register would.
        const auto waiterChanges = [&] {
            TableSessionItem tea;
            tea.client_item_uuid = orderUuid();
            tea.product_id = 6;
            tea.variation_id = catalogueProduct(6).defaultVariation->id;
            tea.unit_id = catalogueProduct(6).defaultVariation->unitId;
            tea.product_name = catalogueProduct(6).name;
            tea.quantity = 1;
            tea.unit_price = 5;
            for (int attempt = 0; attempt < 5; ++attempt) {
                const TableSession now = sessionOf(waiter.getSession(order.id));
                auto answer =
                    runTask(row.thisAdds ? waiter.reduceQuantity(now.version, 6, order.id, tea.variation_id, 1)
                                         : waiter.addItems(now.version, {tea}, order.id));
                if (answer.ok() && answer.value->data() && !answer.value->data()->versionConflict)
                    return;
            }
            ADD_FAILURE() << "the waiter's change never went through";
        };
        if (row.waiterFirst)
            waiterChanges();
        const std::int64_t before = serverVersion(order.id);
        QTest::mouseClick(row.thisAdds ? cartLine(6)->increaseButton() : cartLine(6)->decreaseButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return serverVersion(order.id) > before && table().state().session &&
                       table().state().session->version == serverVersion(order.id);
            },
            10s));
        if (!row.waiterFirst) {
            waiterChanges();
            timers.advance(TablesFloorNotifier::pollPeriod);
        }
        ASSERT_EQ(serverQuantity(order.id, 6), 1);
        EXPECT_TRUE(processEventsUntil([&] { return cartQuantity(6) == 1; }, 10s))
            << "the cart shows " << cartQuantity(6) << " tea";
        EXPECT_TRUE(processEventsUntil([&] { return cart()->footer()->isVisible(); })) << "no way back to the tables";
        if (!row.waiterFirst)
            saveScreenshot(*root, QStringLiteral("table_cart_follows_the_server_") +
                                      (arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        pressBackToTables();
        EXPECT_EQ(serverQuantity(order.id, 6), 1);
    }
}

// A confirmed clear at a table hands the emptied order back at once: the kitchen gets the cancel of what it had,
// the order left with no items is closed and the table is free on both registers, and the cart holds nothing of it.
// The tea ordered again at that table afterwards is new food for the kitchen.
TEST_F(TableOrderTest, aConfirmedClearHandsTheEmptiedOrderBackAndTheKitchenHearsOfIt) {
    openRegister();
    // The catalogue read again: its products carry their main categories' kitchen printer.
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    TablesFloorNotifier otherRegister(waiter, connectivity);
    const TableSession order = orderOf(2, 6, 1);
    TableSessionItem burger;
    burger.client_item_uuid = orderUuid();
    burger.product_id = 8;
    burger.variation_id = catalogueProduct(8).defaultVariation->id;
    burger.unit_id = catalogueProduct(8).defaultVariation->unitId;
    burger.product_name = catalogueProduct(8).name;
    burger.quantity = 1;
    burger.unit_price = 3;
    sessionOf(waiter.addItems(order.version, {burger}, order.id));
    editTable(2);

    pressClear(true);
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s)) << "no cancel slip";
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }, 10s))
        << "the emptied order stays " << serverStatus(order.id);
    EXPECT_TRUE(processEventsUntil([&] { return main().state().selectIndex == MainPage::tablesTab; }, 10s))
        << "handed back to the floor";
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(printsPicture(slip, slipRow(1, 6)));
    EXPECT_TRUE(printsPicture(slip, slipRow(1, 8)));
    EXPECT_TRUE(printsPicture(slip, slipLabel(canceledLabel)));
    EXPECT_FALSE(table().state().session) << "the cart is still bound";
    EXPECT_EQ(cartLineCount(), 0u);
    ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
    ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
    EXPECT_FALSE(container().read(tablesFloorProvider).state().openSessionsByTableId.contains(2));
    EXPECT_FALSE(otherRegister.state().openSessionsByTableId.contains(2)) << "occupied on the other register";

    // Tea again at the table: a new order, and the kitchen hears of one tea after its cancel.
    auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        TableCard *card = floor->cardOf(2);
        return card && card->isVisible() && !card->isOccupied() && floor->runningFlows() == 0;
    }));
    QTest::mouseClick(floor->cardOf(2), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return main().state().selectIndex == 0 && table().state().hasSession(); }, 10s));
    const std::int64_t again = table().state().session->id;
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(again, 6) == 1; }, 10s));
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 2; }, 20s));
    processEventsFor(300ms);
    double kitchenHas = 1;
    for (std::size_t index = 0; index < kitchen.tickets().size(); ++index) {
        const std::optional<Told> told = toldOf(decodeEscPos(kitchen.tickets()[index]), 6);
        ASSERT_TRUE(told) << "ticket " << index << " says nothing of the tea";
        EXPECT_EQ(told->from, kitchenHas) << "ticket " << index;
        kitchenHas = told->to;
    }
    EXPECT_EQ(kitchenHas, 1) << "the one tea the new order holds";
}

// A product tapped while the bin's clear hands the emptied order back, its close on the server under way: the tap
// is refused with why. It never goes into the cart as a walk-in line of what the cashier meant for the table, and the
// order closes empty as the clear left it.
TEST_F(TableOrderTest, aProductTappedWhileTheClearHandsTheEmptiedOrderBackIsRefusedAndNeverSoldAsAWalkIn) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    const TableSession order = orderOf(2, 6, 1);
    editTable(2);
    // The close of the emptied order is made on the server; its answer waits.
    std::promise<void> go;
    const std::shared_future<void> released = go.get_future().share();
    auto reached = std::make_shared<std::atomic<bool>>(false);
    server.failWith(FailureRule::editing(
        sessionPathOf(order.id) + "/close",
        [reached, released](localserver::Json &) {
            *reached = true;
            released.wait();
        },
        1));
    bool goneOn = false;
    const auto release = qScopeGuard([&] {
        if (!goneOn)
            go.set_value();
    });

    pressClear(true);
    ASSERT_TRUE(processEventsUntil([&] { return reached->load(); }, 20s)) << "the emptied order is not closed";
    ASSERT_EQ(main().state().selectIndex, MainPage::saleTab);
    dismissToast();
    tapTile(8);
    const bool refused =
        processEventsUntil([&] { return toastText(*root) == localized("tables_order_going_back"); }, 5s);
    processEventsFor(300ms);
    goneOn = true;
    go.set_value();
    ASSERT_TRUE(processEventsUntil(
        [&] { return main().state().selectIndex == MainPage::tablesTab && !table().state().session; }, 20s))
        << "the hand-back did not end";
    EXPECT_TRUE(refused) << "said: " << toastText(*root).toStdString();
    for (const BagData &bag : storage.getBags())
        for (const BagProductData &line : bag.bag_products.value_or(std::vector<BagProductData>{}))
            EXPECT_NE(line.productId, 8) << "the tap meant for the table is a walk-in line";
    EXPECT_EQ(serverStatus(order.id), "closed");
    EXPECT_EQ(serverQuantity(order.id, 8), 0);
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s)) << "no cancel slip";
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    EXPECT_FALSE(toldOf(decodeEscPos(kitchen.tickets().front()), 8));
}

// A coupon in the cart of a table's bag (the checkout's Back takes it off; should one be there all the same) goes back
// to the tables as nothing: the order never takes it as its own discount.
TEST_F(TableOrderTest, goingBackToTheTablesSendsNoCouponAsTheOrdersDiscount) {
    openRegister();
    const TableSession order = orderOf(5, 8, 2);
    editTable(5);
    sale().setInvoiceDiscount(1, 10,
                              {.code = QStringLiteral("SAVE10"), .calcType = 1, .value = 10.0, .note = std::nullopt});
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().couponCode && table().settled(); }));
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return !table().state().session; }, 20s));
    const TableSession held = sessionOf(waiter.getSession(order.id));
    EXPECT_EQ(held.discount_value, 0) << "the coupon became the order's discount";
    EXPECT_EQ(held.discount, 0);
}

// A bag naming another table's order (what a stop between that order's opening and its binding leaves beside the
// order the cart is bound to): a discount given on its line is nothing of the bound order, which hears nothing.
TEST_F(TableOrderTest, aDiscountInABagNamingAnotherOrderChangesNothingOfTheBoundOrder) {
    openRegister();
    Permission cashier;
    cashier.canDiscountProduct = 1;
    loadRights(cashier);
    const TableSession bound = orderOf(3, 8, 1);
    const TableSession other = orderOf(4, 8, 1);
    editTable(3);
    ASSERT_NO_FATAL_FAILURE(addSecondBag());
    auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
    tapTile(8);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantity(8) == 1; }));

    restartRegister([&] {
        std::vector<BagData> bags = storage.getBags();
        ASSERT_EQ(bags.size(), 2u);
        bags[1].table_session_id = other.id;
        storage.setBags(std::move(bags));
    });
    ASSERT_TRUE(processEventsUntil([&] { return table().state().hasSession() && table().settled(); }, 10s))
        << "bound again";
    ASSERT_EQ(table().sessionId(), bound.id);
    panel = qobject_cast<RightSide *>(salePage().cartPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
    QTest::mouseClick(panel->bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1 && cartLine(8); }));
    server.clearRequests();

    QTest::mouseClick(cartLine(8)->discountButton(), Qt::LeftButton);
    DiscountDialog *dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (AppDialog *shown : root->findChildren<AppDialog *>())
            if (shown->isVisible() && shown->content()->objectName() == QLatin1String("DiscountDialog"))
                dialog = static_cast<DiscountDialog *>(shown->content());
        return dialog != nullptr;
    }));
    dialog->field()->selectAll();
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->field(), QStringLiteral("1"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLine(8) && cartLine(8)->line().discount == 1.0; }));
    processEventsFor(500ms);
    for (const localserver::ReceivedRequest &request : server.requests())
        EXPECT_FALSE(request.method == "POST" && request.path.rfind(sessionPathOf(bound.id) + "/", 0) == 0)
            << "the bound order heard " << request.path;
    const TableSession held = sessionOf(waiter.getSession(bound.id));
    ASSERT_EQ(held.items.size(), 1u);
    EXPECT_EQ(held.items.front().discount_value, 0) << "the bound order's croissant took the other bag's discount";
}

// This register cancels, from the floor's sheet, the very order its own cart works on: the cart lets the order go,
// its lines gone and no table bound, so they can be sold to nobody.
TEST_F(TableOrderTest, cancellingFromTheFloorTheOrderTheCartWorksOnLeavesTheCart) {
    openRegister();
    const TableSession order = orderOf(6, 6, 2);
    editTable(6);
    cancelFromTheFloor(6);
    EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }));
    EXPECT_TRUE(processEventsUntil([&] { return !table().state().session; })) << "the cart is still bound";
    main().changeIndex(MainPage::saleTab);
    EXPECT_TRUE(processEventsUntil([&] { return cart() && cart()->showsEmptyView(); }))
        << "the cart still shows " << cartQuantity(6) << " of the cancelled tea";
    EXPECT_EQ(cartLineCount(), 0u);
}

// The banner's cancel ends the cart's work on the table as the way back to the tables does: the table's lines leave
// the cart, so none can go to a walk-in checkout, and the kitchen hears of the change the server holds.
TEST_F(TableOrderTest, theBannersCancelLeavesNoTableLinesInTheCartAndTellsTheKitchen) {
    openRegister();
    const TableSession order = orderOf(3, 6, 2);
    editTable(3);
    QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(order.id, 6) == 3; }, 10s));
    auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->banner()->isVisible());
    QTest::mouseClick(panel->bannerCancel(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !table().state().session; }));
    EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s))
        << "the kitchen never hears of the third tea";
    main().changeIndex(MainPage::saleTab);
    EXPECT_TRUE(processEventsUntil([&] { return cart() && cart()->showsEmptyView(); }))
        << "the cart still shows " << cartQuantity(6) << " of the table's tea";
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const std::optional<Told> told = toldOf(decodeEscPos(kitchen.tickets().front()), 6);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->from, 2);
    EXPECT_EQ(told->to, 3);
    EXPECT_EQ(serverStatus(order.id), "open") << "the order stays at its table";
    EXPECT_EQ(serverQuantity(order.id, 6), 3);
}

// A stop came right after a hand-back kept its kitchen changes, before the ticket reached the kitchen and before the
// binding went. The main screen's start prints that ticket once and does not take the order up again.
TEST_F(TableOrderTest, aHandBackAStopCutShortIsPrintedOnceAtTheNextStartAndNotTakenUpAgain) {
    openRegister();
    openFreeTable(5);
    const std::int64_t sessionId = table().state().session->id;
    const QString label = table().state().tableLabel();
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(sessionId, 6) == 1; }, 10s));
    // What the disk holds as the table's bag leaves the cart.
    std::optional<tallyra::Json> kept;
    std::optional<tallyra::Json> bound;
    QObject::connect(&container().read(rightSideProvider), &NotifierBase::changed, [&] {
        const std::shared_ptr<KeyValueStore> stored = storage.preferences();
        if (kept || !stored->find(ActiveTableSessionNotifier::kitchenKey))
            return;
        kept = *stored->find(ActiveTableSessionNotifier::kitchenKey);
        if (const tallyra::Json *binding = stored->find(ActiveTableSessionNotifier::storedKey))
            bound = *binding;
    });
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    ASSERT_TRUE(kept && bound) << "kept " << kept.has_value() << ", bound " << bound.has_value();

    restartRegister([&] {
        storage.preferences()->set(ActiveTableSessionNotifier::kitchenKey, *kept);
        storage.preferences()->set(ActiveTableSessionNotifier::storedKey, *bound);
    });
    EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 2; }, 20s))
        << "the ticket left by the stop is not printed";
    processEventsFor(500ms);
    ASSERT_EQ(kitchen.tickets().size(), 2u);
    const DecodedTicket ticket = decodeEscPos(kitchen.tickets().back());
    EXPECT_TRUE(printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns({560}, {36}, {label})));
    const std::optional<Told> tea = toldOf(ticket, 6);
    ASSERT_TRUE(tea);
    EXPECT_EQ(tea->to, 1);
    EXPECT_FALSE(table().state().session) << "the order handed back is bound again";
    EXPECT_TRUE(processEventsUntil([&] {
        return !storage.preferences()->contains(ActiveTableSessionNotifier::kitchenKey);
    })) << "the printed changes are still kept";
    EXPECT_EQ(serverStatus(sessionId), "open");
}

} // namespace

// The cashier opens a free table, adds a product (the server takes it; its kitchen ticket prints on the way back to
// the tables) and the register stops. Started again, the cart is that table's, "back to tables" prints the ticket of
// the product, and the table's lines are never a walk-in sale: a bag of a table whose binding was not kept (a stop
// between the two) leaves the cart instead of going to checkout.
TEST_F(TableOrderTest, aRegisterStoppedWithATableInTheCartStartsAgainBoundToItAndTheKitchenHearsOfItsLines) {
    openRegister();
    const auto openFreeTable = [&](std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        auto *floor = qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab));
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(tableId);
            return card && card->isVisible() && !card->isOccupied() && floor->runningFlows() == 0;
        }));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] { return main().state().selectIndex == 0 && table().state().hasSession() && cart(); }, 10s));
    };

    openFreeTable(7);
    const std::int64_t sessionId = table().state().session->id;
    const QString label = table().state().tableLabel();
    tapTile(8);
    ASSERT_TRUE(processEventsUntil([&] { return serverQuantity(sessionId, 8) == 1; }, 10s));
    processEventsFor(100ms);
    EXPECT_TRUE(kitchen.tickets().empty());

    restartRegister();
    ASSERT_TRUE(processEventsUntil([&] {
        return cart() && table().state().hasSession() && table().state().session->version == serverVersion(sessionId);
    })) << "the cart is bound to its table again";
    EXPECT_EQ(table().state().session->id, sessionId);
    EXPECT_EQ(table().state().tableLabel(), label);
    EXPECT_EQ(cartQuantity(8), 1);
    ASSERT_TRUE(processEventsUntil([&] {
        return cart()->footer()->actionButton()->title() == localized("tables_back_to_tables");
    })) << "not a continue to a walk-in checkout: "
        << cart()->footer()->actionButton()->title().toStdString();
    pressBackToTables();
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, 20s));
    processEventsFor(300ms);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket ticket = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns({560}, {36}, {label})))
        << "the ticket of the table's new line";
    EXPECT_FALSE(printsPicture(ticket, slipLabel(canceledLabel)));
    EXPECT_EQ(serverQuantity(sessionId, 8), 1);

    // The waiter's order on table 6 opened for editing, and a stop after its lines reached the bag and before its
    // binding was kept.
    const TableSession order = orderOf(6, 6, 2);
    editTable(6);
    restartRegister([this] { storage.preferences()->remove("boundTableOrder"); });
    ASSERT_TRUE(processEventsUntil([&] { return cart() && cartQuantity(6) == 2; }));
    EXPECT_FALSE(table().state().session.has_value());
    QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShows("tables_cart_order_not_bound"));
    EXPECT_TRUE(processEventsUntil([&] { return cartLineCount() == 0; })) << "the table's lines left the cart";
    EXPECT_FALSE(main().state().priceDate.has_value()) << "no checkout of the table's lines";
    EXPECT_EQ(serverQuantity(order.id, 6), 2) << "they stay on the table's bill";
    EXPECT_EQ(kitchen.tickets().size(), 1u);
}

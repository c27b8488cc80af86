// A cart bound to a table order follows the order as the server holds it: a bill on the checkout is saved only as
// the server holds it, a change learnt while the checkout was open reaches the cart once it closes, a register
// started again watches its bound order without the floor being opened, and a confirmed open of a table ends with
// the table open when the floor is built again meanwhile.
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/tables_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/app_widget.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>

#include <functional>
#include <map>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;

namespace {

// The table register with its checkout, payment ways and tax, which can be stopped and started again.
class TableFollowTest : public TableRegisterTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        storePaymentMethods();
        ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                                {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                        .ok());
    }
    Setting storedSettings() const override {
        Setting setting = TableRegisterTest::storedSettings();
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        return setting;
    }
    RightSideNotifier::Repositories cartRepositories() override { return {&users, &payments, &orders}; }
    void wireMore(ProviderContainer &owner) override {
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    void addSlots(PostPageSlots &pageSlots) override {
        pageSlots.checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
            return new OrderCalculate(owner);
        };
    }

    // The app bar's language button: the root view builds the main screen again in the other language.
    void switchLanguage() {
        const QString before = Localization::instance().locale();
        const QPointer<MainPage> shown(page());
        page()->findChild<QToolButton *>(QStringLiteral("languageToggle"))->click();
        ASSERT_TRUE(processEventsUntil([&] {
            // As the running event loop does with the page that left.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return Localization::instance().locale() != before && !shown && page() && page()->isBootstrapDone();
        })) << "the main screen is built again";
        processEventsFor(100ms);
    }
    TablesFloorPage *floorPage() { return qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab)); }
    PageViewItem *cart() {
        auto *sale = qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab));
        auto *panel = sale ? qobject_cast<RightSide *>(sale->cartPanel()) : nullptr;
        return panel ? panel->currentPage() : nullptr;
    }
    // The quantity of each product of the selected bag, which the cart and its checkout show.
    std::map<std::int64_t, double> cartQuantities() {
        std::map<std::int64_t, double> quantities;
        if (const BagData *bag = sale().state().selectedBag())
            for (const BagProductData &line : bag->bag_products.value_or(std::vector<BagProductData>{}))
                quantities[line.productId.value_or(0)] += line.quantity.value_or(0);
        return quantities;
    }
    // The table banner's cancel: the cart hands its table order back.
    void handBack() {
        main().changeIndex(MainPage::saleTab);
        auto *shown = qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab));
        auto *panel = shown ? qobject_cast<RightSide *>(shown->cartPanel()) : nullptr;
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return panel->bannerCancel()->isVisible(); }));
        QTest::mouseClick(panel->bannerCancel(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !table().state().session; }, 20s)) << "handed back";
    }
    QWidget *sheetShown() const {
        for (QWidget *content : root->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
            if (content->isVisible())
                return content;
        return nullptr;
    }
    // The floor shown, polled, with the table's card ready for a tap.
    TablesFloorPage *floorWithCard(std::int64_t tableId, bool occupied) {
        main().changeIndex(MainPage::tablesTab);
        TablesFloorPage *floor = floorPage();
        EXPECT_NE(floor, nullptr);
        if (!floor)
            return nullptr;
        EXPECT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        EXPECT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(tableId);
            return card && card->isVisible() && card->isOccupied() == occupied && !card->isReadOnly() &&
                   floor->runningFlows() == 0;
        }));
        return floor;
    }
    // The occupied table's card, then a tile of its sheet.
    void pressSheetTile(std::int64_t tableId, const char *tile) {
        TablesFloorPage *floor = floorWithCard(tableId, true);
        ASSERT_NE(floor, nullptr);
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
        auto *button = sheetShown()->findChild<QAbstractButton *>(QString::fromLatin1(tile));
        ASSERT_NE(button, nullptr) << tile;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The sheet's edit: the cart holds the table's order, bound, and every request of the opening is answered.
    void editTable(std::int64_t tableId) {
        pressSheetTile(tableId, "tileEdit");
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return main().state().selectIndex == 0 && table().state().hasSession() && !cartQuantities().empty();
            },
            10s));
        const std::int64_t sessionId = table().state().session->id;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const auto metas = requestsTo(sessionPathOf(sessionId) + "/meta");
                const bool answered = !metas.empty() && std::all_of(metas.begin(), metas.end(), [](const auto &meta) {
                    return meta.answerStatus.has_value();
                });
                return answered && table().settled() && floorPage()->runningFlows() == 0 &&
                       table().state().session->version == serverVersion(sessionId);
            },
            10s));
    }
    // The sheet's pay: the checkout of the table's bill, its amount in the cash field.
    OrderInformation *payFromTheFloor(std::int64_t tableId) {
        pressSheetTile(tableId, "sheetPay");
        OrderCalculate *checkout = nullptr;
        EXPECT_TRUE(processEventsUntil(
            [&] {
                checkout = qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
                return checkout && table().state().hasSession() && table().settled() &&
                       !checkout->form()->cashField()->text().isEmpty();
            },
            10s));
        processEventsFor(100ms);
        return checkout ? checkout->form() : nullptr;
    }
    bool saveEnded() {
        return processEventsUntil(
            [&] {
                auto *checkout = qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
                return !sale().state().isOrderLoading && (!checkout || !checkout->form()->isBusy());
            },
            30s);
    }

    // The waiter's order on the table: each product at its quantity, one item each, at 5.
    TableSession waiterOrder(std::int64_t tableId, const std::map<std::int64_t, double> &lines) {
        const TableSession opened = sessionOf(waiter.openTable(newUuid(), tableId));
        std::vector<TableSessionItem> items;
        for (const auto &[productId, quantity] : lines)
            items.push_back(itemOf(productId, quantity));
        return sessionOf(waiter.addItems(opened.version, items, opened.id));
    }
    TableSessionItem itemOf(std::int64_t productId, double quantity) {
        TableSessionItem item;
        item.client_item_uuid = newUuid();
        item.product_id = productId;
        for (const Product &product : main().state().products)
            if (product.id == productId) {
                item.variation_id = product.defaultVariation->id;
                item.unit_id = product.defaultVariation->unitId;
                item.product_name = product.name;
            }
        item.quantity = quantity;
        item.unit_price = 5;
        return item;
    }
    // The waiter adds to the order as it now stands.
    void waiterAdds(std::int64_t sessionId, std::int64_t productId, double quantity) {
        const TableSession now = sessionOf(waiter.getSession(sessionId));
        sessionOf(waiter.addItems(now.version, {itemOf(productId, quantity)}, sessionId));
    }
    std::int64_t serverVersion(std::int64_t sessionId) const {
        const localserver::Json session = serverSession(sessionId);
        return session.contains("version") ? session.at("version").get<std::int64_t>() : -1;
    }
    // The polls of the floor the server received.
    std::size_t polls() const {
        std::size_t count = 0;
        for (const auto &request : requestsTo("/api/table-sessions"))
            count += request.method == "GET" ? 1 : 0;
        return count;
    }
    bool pollsAnswered() const {
        const auto requests = requestsTo("/api/table-sessions");
        return std::all_of(requests.begin(), requests.end(),
                           [](const auto &request) { return request.answerStatus.has_value(); });
    }

    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()}};
};

// The table's bill is on the checkout (tea x 2, bread x 1) when the other register adds a juice, or moves the bread
// to table 6's order; the floor's poll tells this register. The cashier's save bills nothing the server does not
// hold: it is refused with a word, the cart and the checkout show the order as the server holds it, and the next
// save bills that. A cashier who goes back from the checkout instead finds the order as the server holds it in the
// cart, without waiting for another change.
TEST_F(TableFollowTest, aTablesBillIsSavedOnlyAsTheServerHoldsItAndTheCartFollowsOnceTheCheckoutCloses) {
    openRegister();
    enum Change { adds, movesAway };
    const struct {
        const char *name;
        std::int64_t tableId;
        Change change;
        bool saves;
        const char *locale;
    } rows[] = {{"the other register adds, the cashier saves", 5, adds, true, "en"},
                {"the other register moves an item away, the cashier saves, in Arabic", 2, movesAway, true, "ar"},
                {"the other register adds, the cashier goes back", 7, adds, false, "en"}};
    TablesFloorNotifier otherRegister(waiter, connectivity);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (Localization::instance().locale() != QLatin1String(row.locale))
            switchLanguage();
        const TableSession order = waiterOrder(row.tableId, {{6, 2}, {8, 1}});
        const TableSession target = waiterOrder(row.tableId + 1, {{10, 1}});
        const QPointer<OrderInformation> form = payFromTheFloor(row.tableId);
        ASSERT_TRUE(form);
        ASSERT_EQ(cartQuantities(), (std::map<std::int64_t, double>{{6, 2}, {8, 1}}));
        const QString billShown = form->cashField()->text();

        if (row.change == adds) {
            waiterAdds(order.id, 9, 1);
        } else {
            ASSERT_TRUE(runTask(otherRegister.refresh(true)).ok());
            const TableSession source = sessionOf(waiter.getSession(order.id));
            std::vector<std::int64_t> bread;
            for (const TableSessionItem &item : source.items)
                if (item.product_id == 8)
                    bread.push_back(*item.id);
            ASSERT_TRUE(runTask(otherRegister.transferItemsToSession(source, target.id, bread)).value.value_or(false));
        }
        const std::map<std::int64_t, double> held = serverQuantities(order.id);
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] {
            return table().state().session && table().state().session->version == serverVersion(order.id) &&
                   table().settled();
        })) << "the poll tells this register";
        processEventsFor(100ms);

        if (!row.saves) {
            auto *checkout = qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
            ASSERT_NE(checkout, nullptr);
            QTest::mouseClick(checkout->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return salePage().checkoutScreen() == nullptr; }));
            EXPECT_TRUE(processEventsUntil([&] { return cartQuantities() == held; }, 10s))
                << "the cart shows tea x " << cartQuantities()[6] << ", bread x " << cartQuantities()[8] << ", juice x "
                << cartQuantities()[9];
            saveScreenshot(*root, QStringLiteral("table_cart_follows_after_the_checkout_") + row.locale);
            continue;
        }

        const std::size_t sales = sql("SELECT _id FROM invoices").size();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(saveEnded());
        EXPECT_EQ(sql("SELECT _id FROM invoices").size(), sales) << "a bill of what the server does not hold";
        EXPECT_EQ(serverStatus(order.id), "open");
        EXPECT_TRUE(processEventsUntil(
            [&] { return toastText(*root) == localized("tables_checkout_order_changed_elsewhere"); }, 10s))
            << "said: " << toastText(*root).toStdString();
        EXPECT_EQ(cartQuantities(), held) << "the cart shows what the server holds";
        ASSERT_TRUE(form) << "the checkout closed";
        ASSERT_TRUE(processEventsUntil([&] { return form->cashField()->text() != billShown; }, 10s))
            << "the checkout still asks for " << billShown.toStdString();
        saveScreenshot(*root, QStringLiteral("table_checkout_order_changed_elsewhere_") + row.locale);

        const double asked = form->cashField()->text().toDouble();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(saveEnded());
        const std::vector<Json> saved = sql("SELECT _id, paidAmount FROM invoices ORDER BY _id");
        ASSERT_EQ(saved.size(), sales + 1) << "the save as the server holds it";
        EXPECT_NEAR(saved.back()["paidAmount"].get<double>(), asked, 1e-9);
        EXPECT_EQ(billed(saved.back()["_id"].get<std::int64_t>()), held);
        EXPECT_TRUE(processEventsUntil([&] { return serverStatus(order.id) == "closed"; }));
        EXPECT_EQ(serverQuantities(target.id).count(8), row.change == movesAway ? 1u : 0u);
    }
}

// A register started again with table 5 in its cart opens on the sale tab: the floor is not shown, yet the other
// register's add or payment is known within a poll period or two, one poll a period; opening the floor afterwards
// still polls once a period.
TEST_F(TableFollowTest, aRegisterStartedAgainWithABoundOrderLearnsOfOtherRegistersWithoutOpeningTheFloor) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool pays;
    } rows[] = {{"the other register adds a tea", 5, false}, {"the other register takes the payment", 3, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = waiterOrder(row.tableId, {{6, 1}});
        editTable(row.tableId);
        restartRegister();
        ASSERT_TRUE(processEventsUntil([&] {
            return cart() && table().state().hasSession() &&
                   table().state().session->version == serverVersion(order.id) && table().settled();
        })) << "bound again";
        ASSERT_EQ(main().state().selectIndex, MainPage::saleTab);
        ASSERT_EQ(floorPage(), nullptr) << "the floor was not opened";
        processEventsFor(200ms);
        ASSERT_TRUE(processEventsUntil([&] { return pollsAnswered(); }));
        server.clearRequests();

        if (row.pays) {
            const TableSession now = sessionOf(waiter.getSession(order.id));
            sessionOf(waiter.closeSession(newUuid(), now.version, order.id, QStringLiteral("INV-7")));
        } else {
            waiterAdds(order.id, 6, 1);
        }
        const auto learnt = [&] {
            return row.pays ? !table().state().session && cartQuantities().empty() : cartQuantities()[6] == 2;
        };
        for (int period = 0; period < 2 && !learnt(); ++period) {
            timers.advance(TablesFloorNotifier::pollPeriod);
            processEventsUntil(learnt, 2s);
        }
        EXPECT_TRUE(learnt()) << "the cart shows tea x " << cartQuantities()[6];
        EXPECT_LE(polls(), 2u) << "one poll a period";
        if (row.pays) {
            EXPECT_TRUE(processEventsUntil(
                [&] { return toastText(*root) == localized("tables_cart_order_being_paid_elsewhere"); }));
            continue;
        }
        server.clearRequests();
        main().changeIndex(MainPage::tablesTab);
        ASSERT_TRUE(processEventsUntil([&] { return floorPage() && polls() >= 1 && pollsAnswered(); }))
            << "the floor's first poll";
        processEventsFor(200ms);
        server.clearRequests();
        timers.advance(TablesFloorNotifier::pollPeriod);
        processEventsUntil([&] { return polls() >= 1 && pollsAnswered(); }, 2s);
        processEventsFor(200ms);
        EXPECT_EQ(polls(), 1u) << "one poll a period with the floor open";
        handBack();
    }
}

// The cart holds a walk-in sale; a tap on free table 7 asks whether it may be replaced. The floor is built again (the
// language switched) while the question is open, or after the confirm while table 7's order is read: the confirm
// still ends with table 7 open in the sale screen, bound, and nothing else of it on the server.
TEST_F(TableFollowTest, aConfirmedOpenOfATableEndsWithTheTableOpenWhenTheFloorIsBuiltAgainMeanwhile) {
    openRegister();
    const struct {
        const char *name;
        std::int64_t tableId;
        bool whileAsking;
    } rows[] = {{"built again while the question is open", 7, true},
                {"built again while the table's order is read", 2, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        main().changeIndex(MainPage::saleTab);
        ASSERT_TRUE(processEventsUntil([&] { return cart() != nullptr; }));
        tapTile(12);
        ASSERT_TRUE(processEventsUntil([&] { return cartQuantities()[12] == 1; }));
        TablesFloorPage *floor = floorWithCard(row.tableId, false);
        ASSERT_NE(floor, nullptr);
        QTest::mouseClick(floor->cardOf(row.tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; })) << "the walk-in sale is asked about";

        const QPointer<TablesFloorPage> asked(floor);
        if (row.whileAsking) {
            switchLanguage();
            ASSERT_FALSE(asked) << "the floor that asked is gone";
            ASSERT_NE(question(), nullptr) << "the question stays open over the window";
            QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
        } else {
            // The table's order, read again before it is loaded, is answered late.
            FailureRule slow;
            slow.method = "GET";
            slow.path = "/api/table-sessions/*";
            slow.delay = 1500ms;
            slow.answerNormally = true;
            slow.times = 1;
            server.failWith(slow);
            QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] {
                for (const auto &request : server.requests())
                    if (request.method == "GET" && request.path.starts_with("/api/table-sessions/"))
                        return true;
                return false;
            }));
            switchLanguage();
            ASSERT_FALSE(asked) << "the floor that asked is gone";
        }
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return main().state().selectIndex == MainPage::saleTab && table().state().session &&
                       table().state().session->table_id == row.tableId && table().settled();
            },
            10s))
            << "tab " << main().state().selectIndex << ", bound to table "
            << (table().state().session ? table().state().session->table_id : 0);
        EXPECT_TRUE(processEventsUntil([&] { return cart() && cartQuantities().empty(); }))
            << "the walk-in sale was replaced";
        std::size_t open = 0;
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            open += session.at("table_id") == row.tableId && session.at("status") == "open" ? 1 : 0;
        EXPECT_EQ(open, 1u) << "one order on the table";
        if (table().state().session) {
            saveScreenshot(*root, QStringLiteral("table_opened_across_a_rebuild_") + Localization::instance().locale());
            handBack();
        }
    }
}

} // namespace

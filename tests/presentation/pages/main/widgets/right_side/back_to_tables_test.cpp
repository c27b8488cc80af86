/*
 * Tests the cart panel of the main page against a test server and the local SQLite database: first
 * handing a cart back to its restaurant table, then resuming or cancelling waiting call invoices.
 * A table session opened on the server is bound to the cart through activeTableSessionProvider, a
 * button is clicked, and the event loop is turned until the main page or the dialogs reach the
 * expected state. Results are read from the places the flow must change or leave alone: the stored
 * bags, the server's request log and store, the database, the tickets caught by a listener and the
 * toasts. The order of binding the session and opening the panel differs between tests and matters
 * to what they prove.
 */
#include "DB/config_db.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "support/printer_listener.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QUuid>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Makes a new UUID at each call, so two openings or two items never share an id within a test.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Adds the table side to the cart panel fixture: opening and binding a session, linking a kitchen
// printer, and pressing the footer button. The helpers act on the client, server and container of
// the base fixture, so their order within a test counts.
class BackToTablesTest : public CartPanelTest {
protected:
    // Opens the table on the server, with one active item when asked, and binds its session to the cart.
    TableSession openTable(std::int64_t tableId, bool withItem) {
        auto opening = runTask(tableSessions.openTable(newId(), tableId));
        EXPECT_TRUE(opening.ok());
        TableSession session = *opening.value->data();
        if (withItem) {
            TableSessionItem item;
            item.client_item_uuid = newId();
            item.product_id = 6;
            item.unit_id = 1;
            item.product_name = QStringLiteral("Tea");
            item.quantity = 1;
            item.unit_price = 4;
            // Items are added under the version that opening returned. The session in the answer
            // then replaces the first one, so the cart is bound to the table as it stands after
            // the item went in.
            auto adding = runTask(tableSessions.addItems(session.version, {item}, session.id));
            session = *adding.value->data();
        }
        // The label is built from the table's number, so table 3 is bound as "T3".
        container.read(activeTableSessionProvider).setSession(session, QStringLiteral("T%1").arg(tableId));
        // Requests made while setting up are dropped, so a test that counts requests starts from
        // zero after this helper.
        server.clearRequests();
        return session;
    }
    // Runs one statement on the ConfigDB connection, waits for it and returns its rows. A failing
    // statement fails the test with its own text and gives an empty vector, so callers that ignore
    // the rows still notice the failure.
    static std::vector<tallyra::Json> sql(const std::string &statement, const std::vector<SqlValue> &binds = {}) {
        auto outcome =
            runTask(ConfigDB::run([statement, binds](SqliteConnection &db) { return db.query(statement, binds); }));
        EXPECT_TRUE(outcome.ok()) << statement << ": " << outcome.error.value_or("");
        return outcome.value.value_or(std::vector<tallyra::Json>{});
    }
    // Kitchen tickets split by main category, each main category printing on the network printer `address`.
    void printKitchenTicketsOn(const QString &address) {
        // OR REPLACE lets this run whether or not a printer with id 1 exists already. The next
        // statement links the main categories to that same id.
        sql("INSERT OR REPLACE INTO printers (_id, deviceName, address, printerType, status, isDefault) VALUES "
            "(1, 'Kitchen', ?, 'network', 1, 0)",
            {address.toStdString()});
        // Only rows with parentId 0 are linked, as those are the main categories. Products already
        // read do not change with this, so the tests call fetchProducts afterwards.
        sql("UPDATE categories SET printerId = 1 WHERE parentId = 0");
        // The split setting is written through the fixture's storage and through the LocalStorage
        // singleton, so code that reads either one finds it.
        Setting settings;
        settings.invoiceSplit = 1;
        storage.setSettingsList(settings);
        LocalStorage::instance().setSettingsList(settings);
    }
    // Presses the footer's "tables_back_to_tables" and waits for the floor.
    void pressBackToTables(RightSide &panel) {
        // An earlier hand-back leaves the index at 4. Going back to 0 first means the wait below
        // can only end because of this press.
        main().changeIndex(0);
        CartSummaryFooter *footer = panel.currentPage()->footer();
        // A failed ASSERT here leaves only this helper and the calling test goes on, so the tests
        // check the outcome themselves after the call.
        ASSERT_EQ(footer->actionButton()->title(), localized("tables_back_to_tables"));
        QTest::mouseClick(footer->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 4; }, std::chrono::seconds(20)));
    }
    // The line reaches the table's order as adding it to the cart sends it: the kitchen hears only of what the
    // server holds.
    void sendToTable(const BagProductData &line) {
        // The line must have a quantity, since it is dereferenced. The whole quantity is sent as
        // the added amount: a line of 2 reaches the server as 2 added. Success needs both a
        // finished task and a true answer.
        const auto sent = runTask(
            container.read(activeTableSessionProvider).syncAddedProduct(line, std::nullopt, *line.quantity, {}));
        ASSERT_TRUE(sent.ok() && *sent.value);
    }
    // Looks the session up in the server's own store, not in the client's state. An unknown id
    // gives "missing", which equals neither "open" nor "closed", so a comparison fails with a
    // readable text instead of throwing.
    std::string serverStatus(std::int64_t sessionId) const {
        const auto store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session.at("status").get<std::string>();
        return "missing";
    }
};

TEST_F(BackToTablesTest, theFooterSendsTheCartToItsTableAndOpensTheFloor) {
    loadCatalogue();
    // The session is bound before the panel opens, and the table has no items yet, so what keeps
    // it open at the end is the cart's own line.
    const TableSession session = openTable(1, false);
    RightSide &panel = openPanel({{lineOf(6, 20, 2)}});
    sale().setInvoiceDiscount(0, 5);
    settle();
    // Whatever the discount started gets time to reach the server before the log is cleared.
    // Without this pause a late request could be counted with those of the hand-back, and the
    // count of one below would not hold.
    processEventsFor(100ms);
    server.clearRequests();
    CartSummaryFooter *footer = panel.currentPage()->footer();
    ASSERT_EQ(footer->actionButton()->title(), localized("tables_back_to_tables"));
    QTest::mouseClick(footer->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 4; }, std::chrono::seconds(20)));

    const auto meta = requestsTo("/api/table-sessions/" + std::to_string(session.id) + "/meta");
    ASSERT_EQ(meta.size(), 1u);
    const tallyra::Json body = parseJson(meta.front().body);
    // The default of -1 makes a body without discount_value fail the comparison with 5.
    EXPECT_EQ(body.value("discount_value", -1.0), 5.0) << meta.front().body;
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().session) << "the cart is no longer bound";
    EXPECT_FALSE(main().state().priceDate);
    // The bag handed back does not stay behind with its lines: one bag remains in storage and it
    // is empty, ready for the next customer.
    ASSERT_EQ(storage.getBags().size(), 1u);
    EXPECT_TRUE(storage.getBags().front().bag_products.value_or(std::vector<BagProductData>{}).empty());
    EXPECT_EQ(serverStatus(session.id), "open") << "a table with lines stays open";
}

TEST_F(BackToTablesTest, aSecondPressWhileHandingBackLeavesTheNextCartAlone) {
    loadCatalogue();
    openTable(1, false);
    // Two bags with the same product are told apart by quantity: 2 belongs to the table, 7 to
    // another customer.
    RightSide &panel = openPanel({{lineOf(6, 20, 2)}, {lineOf(6, 20, 7)}});
    CartSummaryFooter *footer = panel.currentPage()->footer();
    ASSERT_EQ(footer->actionButton()->title(), localized("tables_back_to_tables"));
    QTest::mouseClick(footer->actionButton(), Qt::LeftButton);
    // The second click follows at once, with no wait in between, so it lands while the first
    // hand-back is still under way. If it were taken as a new hand-back, it would act on the cart
    // that had moved up, the one holding 7.
    QTest::mouseClick(footer->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 4; }, std::chrono::seconds(20)));
    // The floor shows as soon as the first hand-back ends. The extra time lets a wrongly started
    // second one do its damage before the bags are read.
    processEventsFor(300ms);

    const std::vector<BagData> bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    const std::vector<BagProductData> kept = bags.front().bag_products.value_or(std::vector<BagProductData>{});
    ASSERT_EQ(kept.size(), 1u) << "the other customer's cart is kept";
    EXPECT_EQ(kept.front().quantity, 7);
}

TEST_F(BackToTablesTest, theKitchenGetsWhatWasAddedAndATicketWithoutPrinterIsTold) {
    loadCatalogue();
    // The UPDATE that links the printer would also succeed with no matching rows, and the test
    // would then wait in vain for a ticket. This stops it earlier with a clear reason.
    ASSERT_FALSE(sql("SELECT _id FROM categories WHERE parentId = 0").empty()) << "the catalogue has categories";
    PrinterListener kitchen;
    printKitchenTicketsOn(kitchen.address());
    // The cart's products carry their categories' printers as the catalogue read them.
    ASSERT_TRUE(runTask(main().fetchProducts(false), std::chrono::seconds(60)).ok());
    openTable(5, false);
    RightSide &panel = openPanel({{lineOf(6, 20, 2)}});
    sendToTable(lineOf(6, 20, 2));
    pressBackToTables(panel);
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1; }, std::chrono::seconds(20)));
    // The wait above ends at the first ticket, so a surplus one could still be on its way. This
    // pause gives it time to arrive before the count is checked.
    processEventsFor(200ms);
    EXPECT_EQ(kitchen.tickets().size(), 1u) << "one main category, one ticket";
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();

    // The same with no printer for any main category: the ticket goes nowhere and the waiter is told, at every
    // hand-back, how to link the printers.
    sql("UPDATE categories SET printerId = NULL");
    ASSERT_TRUE(runTask(main().fetchProducts(false), std::chrono::seconds(60)).ok());
    const TableSession second = openTable(6, false);
    // The panel is not opened a second time, so the bag for the second table is made by hand and
    // marked with that session's id. Reading bags and carts again then brings the sale's state in
    // line with storage.
    storage.setBags({[&] {
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = std::vector<BagProductData>{lineOf(6, 20, 1)};
        bag.table_session_id = second.id;
        return bag;
    }()});
    sale().fetchBags();
    ASSERT_TRUE(runTask(sale().fetchCarts({})).ok());
    settle();
    sendToTable(lineOf(6, 20, 1));
    pressBackToTables(panel);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(toasts.front(), localized("kitchen_printers_not_linked"));
    // The listener is still running, so the count of 1 is the ticket of the first hand-back, and a
    // second ticket would raise it to 2.
    EXPECT_EQ(kitchen.tickets().size(), 1u) << "nothing more reached the printer";
}

TEST_F(BackToTablesTest, fromAnEmptyCartOnlyASessionWithoutActiveItemsIsClosed) {
    loadCatalogue();
    RightSide &panel = openPanel({{}});
    // The cart is empty in both rounds and only the server's side differs: table 2 has no item and
    // its session is closed, table 3 has one active item and its session stays open. Closing the
    // second would lose an order the table still has.
    for (const bool withItem : {false, true}) {
        const TableSession session = openTable(withItem ? 3 : 2, withItem);
        std::vector<BagData> bags = storage.getBags();
        ASSERT_FALSE(bags.empty());
        bags.front().table_session_id = session.id; // as opening the table marks its bag
        storage.setBags(bags);
        sale().fetchBags();
        settle();
        // Called directly instead of through the button, so the task itself can be awaited and its
        // result checked.
        ASSERT_TRUE(runTask(backToTables(container, &panel), std::chrono::seconds(20)).ok());
        EXPECT_EQ(serverStatus(session.id), withItem ? "open" : "closed") << withItem;
        EXPECT_EQ(main().state().selectIndex, 4);
        EXPECT_FALSE(container.read(activeTableSessionProvider).state().session);
        // Back to the cart page, so that index 4 in the next round is reached by that round's own
        // hand-back.
        main().changeIndex(0);
    }
}

// Bound again after a restart to an order whose bag is gone (its sale saved before the order closed): the cart's
// walk-in sale neither goes to the table nor leaves the cart.
TEST_F(BackToTablesTest, aWalkInBagSelectedWhileAnOrderIsBoundStaysOutOfTheTable) {
    loadCatalogue();
    PrinterListener kitchen;
    printKitchenTicketsOn(kitchen.address());
    ASSERT_TRUE(runTask(main().fetchProducts(false), std::chrono::seconds(60)).ok());
    RightSide &panel = openPanel({{lineOf(6, 20, 3)}});
    // The panel is opened before the session is bound and the bag is not marked with the session's
    // id, unlike in the tests where the cart belongs to the table. The table has an item of its
    // own, so its order is a real one.
    const TableSession session = openTable(4, true);
    pressBackToTables(panel);
    // The checks below expect that something did not happen, so a wrong request or ticket first
    // gets time to show up.
    processEventsFor(300ms);
    EXPECT_TRUE(requestsTo("/api/table-sessions/" + std::to_string(session.id) + "/meta").empty());
    EXPECT_TRUE(requestsTo("/api/table-sessions/" + std::to_string(session.id) + "/items").empty());
    const std::vector<BagData> bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    ASSERT_EQ(bags.front().bag_products.value_or(std::vector<BagProductData>{}).size(), 1u) << "the sale is kept";
    EXPECT_EQ(bags.front().bag_products->front().quantity, 3);
    EXPECT_FALSE(container.read(activeTableSessionProvider).state().session);
    EXPECT_EQ(kitchen.tickets().size(), 0u);
}

// Three waiting call invoices; the middle one is cancelled on another register after the list was read.
TEST_F(BackToTablesTest, callInvoiceRowsPairWithTheirOwnInvoiceEvenWhenTheListChanged) {
    loadCatalogue();
    storage.setSettingsList(Setting::fromJson(tallyra::Json{{"_id", 1}, {"call_invoice", 1}}));
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 3; ++i) {
        Invoice waiting;
        waiting.invoiceId = QStringLiteral("CALL-%1").arg(i);
        waiting.status = 0;
        waiting.isCall = 1;
        waiting.customerName = QStringLiteral("Caller %1").arg(i);
        waiting.invoiceDateTime = QStringLiteral("2026-01-0%1 10:00:00").arg(i);
        waiting.invoiceDetails = oneLine();
        const auto saved = runTask(InvoicesDatabase::instance().createAllInvoice(waiting));
        ASSERT_TRUE(saved.ok()) << saved.error.value_or("timed out");
    }
    ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
    ASSERT_EQ(sale().state().callInvoiceIds.size(), 3u);
    // The ids are taken from the state and not from the saving calls, because a row of the dialog
    // is matched by its place in this list.
    for (std::int64_t id : sale().state().callInvoiceIds)
        ids.push_back(id);
    RightSide &panel = openPanel({{}});
    ASSERT_TRUE(panel.callInvoicesButton()->isVisible());

    // Cancelled elsewhere: the list in the state still shows it.
    Invoice middle = runTask(InvoicesDatabase::instance().readInvoice(ids[1])).value.value();
    // Status 0 is waiting and 2 is cancelled. The change goes straight to the database and the
    // list is not fetched again, so the state still holds three ids while only two invoices wait.
    middle.status = 2;
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().update(middle)).ok());
    // Reads the invoice from the database at each call. A null status becomes -1, which matches
    // neither 0 nor 2.
    const auto statusOf = [](std::int64_t id) {
        return runTask(InvoicesDatabase::instance().readInvoice(id)).value.value().status.value_or(-1);
    };

    // Rows are numbered from 0, so row 1 is the cancelled middle invoice and row 2 is the third.
    // If the rows were numbered over the remaining invoices instead, row 1 would cancel the third
    // one and row 2 would not exist.
    for (const int row : {1, 2}) {
        // The dialog is made anew at each tap: the first in English, the second in Arabic.
        const QString locale = row == 1 ? QStringLiteral("en") : QStringLiteral("ar");
        UiTest::useLocale(locale);
        QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
        QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
        ASSERT_NE(dialog, nullptr);
        UiTest::saveScreenshot(*window, QStringLiteral("call_invoices_dialog_") + locale);
        QWidget *rowWidget = dialog->findChild<QWidget *>(QStringLiteral("callInvoiceRow%1").arg(row));
        ASSERT_NE(rowWidget, nullptr);
        QTest::mouseClick(rowWidget->findChild<LoginButton *>(QStringLiteral("callInvoiceCancel")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("CallInvoicesDialog")) == nullptr; }));
        if (row == 1) {
            // Its invoice is no longer waiting: nothing else is touched.
            EXPECT_EQ(statusOf(ids[0]), 0);
            EXPECT_EQ(statusOf(ids[2]), 0);
        }
    }
    EXPECT_EQ(statusOf(ids[0]), 0);
    EXPECT_EQ(statusOf(ids[2]), 2) << "row 3 cancels the third invoice";
    // The locale outlives the test's dialogs, so it is set back to English after the Arabic round.
    UiTest::useLocale(QStringLiteral("en"));
}

// The panel over one empty bag, with one waiting call invoice listed.
class CallInvoicesTest : public BackToTablesTest {
protected:
    // The invoice is saved and fetched before the panel is built, so the list is already filled
    // when the button is first tapped. The bag is empty, which gives the invoice a place to be
    // loaded into.
    RightSide &panelWithAWaitingCallInvoice() {
        loadCatalogue();
        storage.setSettingsList(Setting::fromJson(tallyra::Json{{"_id", 1}, {"call_invoice", 1}}));
        Invoice waiting;
        waiting.invoiceId = QStringLiteral("CALL-1");
        waiting.status = 0;
        waiting.isCall = 1;
        waiting.customerName = QStringLiteral("Caller 1");
        waiting.invoiceDateTime = QStringLiteral("2026-01-01 10:00:00");
        waiting.invoiceDetails = oneLine();
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(waiting)).ok());
        EXPECT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
        return openPanel({{}});
    }
    // Returns the contents of all call invoice dialogs on screen, so that a second one can be
    // counted. Hidden dialogs are left out, as a closed one may remain among the window's children
    // for a while.
    std::vector<QWidget *> openCallInvoiceDialogs() {
        std::vector<QWidget *> open;
        for (AppDialog *dialog : window->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content()->objectName() == QStringLiteral("CallInvoicesDialog"))
                open.push_back(dialog->content());
        return open;
    }
    static LoginButton *continueIn(QWidget *dialog) {
        return dialog->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue"));
    }
    // Every open dialog's "continue" is pressed, then the loads run to their end; the invoice must be in one bag,
    // the empty one it was loaded into.
    void continueInEveryDialogThenExpectOneBag() {
        // The list is a copy, so a dialog that closes at the click does not disturb the loop. With
        // no dialog open nothing is pressed, and the helper only waits for a running load and
        // checks its result.
        for (QWidget *dialog : openCallInvoiceDialogs())
            QTest::mouseClick(continueIn(dialog), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return openCallInvoiceDialogs().empty(); }));
        ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isProductCalculateLoading; }));
        // The loading flag may fall after the first of two loads, so a little more time is given
        // before the bags are counted.
        processEventsFor(50ms);
        const std::vector<BagData> bags = storage.getBags();
        int holding = 0;
        // A bag without a product list counts as empty. An invoice loaded twice into two bags
        // would give 2 here.
        for (const BagData &bag : bags)
            holding += bag.bag_products.value_or(std::vector<BagProductData>{}).empty() ? 0 : 1;
        EXPECT_EQ(holding, 1) << "one bag holds the invoice";
        EXPECT_EQ(bags.size(), 1u) << "loaded into the empty bag, no second one";
    }
};

// A second tap on "continue" while the first one's load runs does nothing.
TEST_F(CallInvoicesTest, twoQuickTapsOnContinueLoadTheWaitingCallInvoiceOnce) {
    RightSide &panel = panelWithAWaitingCallInvoice();
    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(continueIn(dialog), Qt::LeftButton);
    // The helper presses the same dialog's button again before any wait, which makes it the second
    // tap, and then checks that a single bag was filled.
    continueInEveryDialogThenExpectOneBag();
}

// The dialog shows only after the waiting invoices are read: a second tap meanwhile opens no second dialog.
TEST_F(CallInvoicesTest, aDoubleTapOnTheButtonOpensOneDialog) {
    RightSide &panel = panelWithAWaitingCallInvoice();
    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    ASSERT_NE(waitForDialog(QStringLiteral("CallInvoicesDialog")), nullptr);
    // Reading the invoices twice could bring up the second dialog a little after the first, so the
    // count waits for it.
    processEventsFor(100ms);
    EXPECT_EQ(openCallInvoiceDialogs().size(), 1u);
    continueInEveryDialogThenExpectOneBag();
}

// A tap outside closes the dialog while its load runs; the button does nothing until the load has ended.
TEST_F(CallInvoicesTest, theDialogClosedWhileItsLoadRunsIsNotOpenedAgainBeforeTheLoadEnds) {
    RightSide &panel = panelWithAWaitingCallInvoice();
    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
    ASSERT_NE(dialog, nullptr);
    // A closed dialog window may be deleted, so it is held by a QPointer, which then turns null.
    // The check below accepts both a deleted and a hidden window.
    const QPointer<QWidget> shown = dialog->window();
    QTest::mouseClick(continueIn(dialog), Qt::LeftButton);
    // No event is handled in between, so the load is still running.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(!shown || !shown->isVisible()) << "the tap outside closed it";
    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    processEventsFor(100ms);
    EXPECT_TRUE(openCallInvoiceDialogs().empty());
    // No dialog is open at this point, so nothing is pressed here: the load started before the
    // dialog was closed must still put the invoice into the bag.
    continueInEveryDialogThenExpectOneBag();

    QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
    EXPECT_NE(waitForDialog(QStringLiteral("CallInvoicesDialog")), nullptr) << "once the load has ended, it opens";
}

} // namespace

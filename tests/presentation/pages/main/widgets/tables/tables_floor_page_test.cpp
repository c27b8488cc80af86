/*
 * Drives the tables floor page the way a cashier would, by clicks on cards, sheet tiles and
 * dialogs, and judges the outcome by the page, the bags, the bound table session, the printed
 * tickets and the server's store. The fixture seeds halls, tables, user and printer first;
 * openFloor() then builds the page and waits for its first answer. A second repository with its
 * own token changes orders behind the page's back. Polls are driven by timers.advance(), while
 * their answers come over real requests and have to be awaited. Requests and toasts pile up, so
 * tests clear them just before the step they judge, and settleFloor() separates one action from
 * the next.
 */
#include "DB/config_db.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/printers_database.h"
#include "DB/tables_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/pages/main/widgets/tables/transfer_dialogs.h"

#include "support/memory_secret_store.h"
#include "support/printer_listener.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;

namespace {

// Each call gives a fresh id, for an item's client id as well as for the first argument of
// openTable and closeSession, so no two operations of a test share one.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Hall hall(std::int64_t id, const QString &name) {
    Hall row;
    row.id = id;
    row.name = name;
    return row;
}

// The name is built from the id, so table(5, 2) is "T5". Tests count on that when they expect "T1"
// as the bound table's name, or "T3" and "T8" inside the message about a moved order.
Table table(std::int64_t id, std::int64_t hallId) {
    Table row;
    row.id = id;
    row.name = QStringLiteral("T%1").arg(id);
    row.hallId = hallId;
    row.peopleCount = 4;
    return row;
}

// Quantity comes before price and both are doubles, so swapped arguments still compile. item(6, 2,
// 12.5, "Tea") is two units at 12.5 each, the 25 that a card's summary is later expected to show.
TableSessionItem item(std::int64_t productId, double quantity, double price, const QString &name) {
    TableSessionItem line;
    line.client_item_uuid = newId();
    line.product_id = productId;
    line.unit_id = 1;
    line.product_name = name;
    line.quantity = quantity;
    line.unit_price = price;
    return line;
}

// The floor page on the real state holders against the local server, with tables 1 to 4 in hall 1 and 5 to 8 in hall 2,
// a receipt printer on a listener, and a second register signed in as the waiter.
class TablesFloorPageTest : public CartPanelTest {
protected:
    // The order matters: the base fixture comes first, and the process-wide storage has to be
    // opened before the user and the settings are put into it. Each database step is asserted,
    // because a test on half-seeded tables would fail later with a misleading message.
    void SetUp() override {
        CartPanelTest::SetUp();
        ASSERT_TRUE(runTask(HallsDatabase::instance().replaceAll(
                                {hall(1, QStringLiteral("الصالة الرئيسية")), hall(2, QStringLiteral("العائلات"))}))
                        .ok());
        ASSERT_TRUE(runTask(TablesDatabase::instance().replaceAll({table(1, 1), table(2, 1), table(3, 1), table(4, 1),
                                                                   table(5, 2), table(6, 2), table(7, 2), table(8, 2)}))
                        .ok());
        // Printing reads the signed-in user and the settings of the process-wide storage.
        ASSERT_TRUE(runTask(LocalStorage::instance().open(
                                std::make_shared<KeyValueStore>(tempPath(QStringLiteral("print_prefs"))),
                                std::make_shared<MemorySecretStore>()))
                        .ok());
        UserData user;
        user.id = 1;
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(user)).ok());
        Setting setting;
        setting.branchId = 1;
        LocalStorage::instance().setSettingsList(setting);
        Printer receipt;
        receipt.printerType = QStringLiteral("network");
        receipt.address = printer.address();
        receipt.isDefault = 1;
        receipt.status = 1;
        // The row is kept as the database returned it. Tests that need a dead printer copy it,
        // change the address alone and store it again, which turns this same default printer into
        // one that cannot be reached.
        printerRow = runTask(PrintersDatabase::instance().createOrUpdate(receipt)).value.value();
        // Index 4 is where each test starts, and index 0 is where a loaded order or the checkout
        // leads. That is why "selectIndex is still 4" serves throughout as the proof that an
        // action went nowhere.
        main().changeIndex(4);
    }

    // Read from the same container that the page is built with, so this is the state the page
    // draws from and not a second copy of it.
    TablesFloorNotifier &floor() { return container.read(tablesFloorProvider); }
    // Waits twice, since the notifier can be online before the cards are laid out: first for the
    // online status, then until there are as many cards as visible tables and each is shown. With
    // the default data that means 8 cards. Tests that replace the window call this again, and
    // floorPage then points to the new page.
    TablesFloorPage &openFloor() {
        floorPage = &show(new TablesFloorPage(container));
        // The floor's own snack bars, recorded with the register's other toasts.
        QObject::connect(floorPage, &TablesFloorPage::messageShown, floorPage,
                         [this](const QString &text) { toasts << text; });
        EXPECT_TRUE(processEventsUntil(
            [this] { return floor().state().connectionStatus == TablesConnectionStatus::online; }, 10s));
        // The cards of the first answer are placed.
        EXPECT_TRUE(processEventsUntil([this] {
            const auto cards = floorPage->visibleCards();
            return cards.size() == floor().state().visibleTables().size() &&
                   std::all_of(cards.begin(), cards.end(), [](TableCard *card) { return card->isVisible(); });
        }));
        return *floorPage;
    }
    // Opened on the server by the other register, with the given items.
    TableSession openElsewhere(std::int64_t tableId, std::vector<TableSessionItem> items = {}) {
        // Adding items needs the version that opening returned, and produces a newer session. The
        // later answer is the one handed back, so its version is current and callers can pass it
        // straight to closeSession or to a transfer. The floor page learns of none of this until
        // its next poll or read.
        TableSession session = *resultOf(otherRegister.openTable(newId(), tableId)).data();
        if (!items.empty())
            session = *resultOf(otherRegister.addItems(session.version, items, session.id)).data();
        return session;
    }
    template <typename T>
    static T resultOf(QCoro::Task<T> task) {
        // Runs the task to its end and reports its error, or "timed out" when there is none, as a
        // failure of the calling test. The value is moved out, so T need not be copyable.
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return std::move(*outcome.value);
    }
    void tap(TablesFloorPage &page, std::int64_t tableId) {
        // The assertions guard against clicking a card that is missing or filtered away. As in any
        // void helper, a failed ASSERT leaves this function and not the test, which is why callers
        // go on to assert that a sheet or dialog appeared.
        TableCard *card = page.cardOf(tableId);
        ASSERT_NE(card, nullptr) << tableId;
        ASSERT_TRUE(card->isVisible()) << tableId;
        QTest::mouseClick(card, Qt::LeftButton);
    }
    // The open action sheet's content; null when none is open.
    // Taps the table, then the sheet's `tile`, and answers the dialog that opens (null when none did).
    QWidget *sheetAction(TablesFloorPage &page, std::int64_t tableId, const QString &tile, const QString &dialog) {
        // Meant for actions that lead to a dialog. A null result covers both a sheet that did not
        // open and a dialog that did not follow, so callers assert on the result before using it.
        tap(page, tableId);
        if (!waitForSheet())
            return nullptr;
        click(sheet(), tile);
        return waitForDialog(dialog);
    }
    QWidget *sheet() {
        // Looks at visibility and not just at the name, because a sheet that was closed may still
        // be in the widget tree until it is deleted. Without the check, waiting for a sheet to go
        // could wait on a widget nobody sees.
        for (QWidget *content : window->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
            if (content->isVisible())
                return content;
        return nullptr;
    }
    QWidget *waitForSheet() {
        EXPECT_TRUE(processEventsUntil([&] { return sheet() != nullptr; }));
        return sheet();
    }
    void closeSheet() {
        ASSERT_NE(sheet(), nullptr);
        // Closes the window the content sits in, as a cashier's dismissal would. The wait after it
        // matters too: dismissing a sheet starts a full refresh, and a tap made while that flow
        // still runs would open nothing.
        sheet()->window()->close();
        ASSERT_TRUE(processEventsUntil([&] { return sheet() == nullptr; }));
        settleFloor();
    }
    bool waitForToast(const QString &key) {
        // Compares with the text in the current language and searches the whole list, so a toast
        // recorded earlier satisfies it at once. Where the same message may already have been
        // shown, the test has to clear toasts first.
        const QString text = localized(key.toUtf8().constData());
        return processEventsUntil([&] { return toasts.contains(text); }, 10s);
    }
    std::vector<localserver::ReceivedRequest> posts(const std::string &path) const {
        // The floor's polls read the same path that opening a table posts to, so counting requests
        // by path alone would mix the two. An empty result for "/api/table-sessions" therefore
        // means that no table was opened, however many polls ran.
        std::vector<localserver::ReceivedRequest> found;
        for (const auto &request : requestsTo(path))
            if (request.method == "POST")
                found.push_back(request);
        return found;
    }
    // The server's copy of a session.
    localserver::Json serverSession(std::int64_t sessionId) const {
        // Each call takes a fresh snapshot of the store, so a wait has to call this again in every
        // round; a session kept from an earlier call would not change. Comparing with the server's
        // copy shows what really happened, and not merely what the page believes.
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session;
        return {};
    }
    // Until the page's flows have ended: the tapped table's, the sheet's action and the full refresh after it.
    void settleFloor() {
        // Needed before the next tap as well as before checking that something did not happen:
        // while a flow runs, taps on the floor are ignored, and a request or toast of that flow
        // could still arrive after the check.
        ASSERT_NE(floorPage, nullptr);
        ASSERT_TRUE(processEventsUntil([this] { return floorPage->runningFlows() == 0; }));
    }
    // A bag of one walk-in line at `index`.
    static BagData walkInBag(std::int64_t index) {
        // The line has a product, a price and a quantity, so the bag counts as an unfinished sale
        // and the page asks before replacing it. An empty bag raises no such question.
        BagData bag = LocalStorage::emptyBag();
        BagProductData line;
        line.productId = 6;
        line.price = 10;
        line.quantity = 1;
        bag.bag_products = std::vector<BagProductData>{line};
        bag.index = index;
        return bag;
    }

    // A member and not a local of SetUp(), so it is listening before the printer row takes its
    // address and goes on listening until the test ends.
    PrinterListener printer;
    Printer printerRow;
    TablesFloorPage *floorPage = nullptr;
    // This member and the two below depend on each other in the order they are declared: the HTTP
    // service asks for this token through its callback, and the repository sends through that
    // service. The token is issued for 3, so sessions opened with it are not the till's own, which
    // the permission tests build on.
    std::string waiterToken = server.issueToken(3);
    HttpService waiterHttp{settingsFor(QString::fromStdString(server.baseUrl())),
                           [this] { return QString::fromStdString(waiterToken); }};
    TableSessionRepositoryImpl otherRegister{waiterHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
};

} // namespace

// Both languages run against one server and one set of timers; only the window and the page are
// new in the second pass. Table 3, opened in the Arabic pass, is still occupied in the English
// one, so the counts of a completely free floor are checked in the first pass alone.
TEST_F(TablesFloorPageTest, theFloorFollowsTheOtherRegisterAndShowsWhenTheServerFails) {
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        UiTest::useLocale(locale);
        window.reset(new QWidget);
        window->resize(1366, 768);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        TablesFloorPage &page = openFloor();
        if (locale == QLatin1String("ar")) {
            EXPECT_EQ(page.bannerText(), QString()) << "no banner while online";
            EXPECT_EQ(page.visibleCards().size(), 8u);
            EXPECT_EQ(page.availableCount(), 8);
            EXPECT_TRUE(page.hallChips()->isVisible());

            // Another register opens table 3: one poll later this floor shows it.
            openElsewhere(3, {item(6, 2, 12.5, QStringLiteral("Tea"))});
            // Makes the poll timer fire without waiting for real time to pass. The request it
            // sends still travels to the local server and back, so the change on the card has to
            // be awaited.
            timers.advance(TablesFloorNotifier::pollPeriod);
            ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(3)->isOccupied(); }));
            EXPECT_EQ(page.occupiedCount(), 1);
            EXPECT_EQ(page.availableCount(), 7);
            const TableSession &shown = floor().state().openSessionsByTableId.at(3);
            // Two units at 12.5 give 25, which is formatted as the app does it. The item count is
            // taken from the session the floor holds, and not typed in here, so the card is
            // checked against the state it draws.
            EXPECT_EQ(page.cardOf(3)->summary(), AppHelpers::formatNumber(25) + QStringLiteral("  ·  ") +
                                                     QString::number(shown.items_count) + QLatin1Char(' ') +
                                                     localized("items"));
            // Taken after the first poll and compared again after filtering to one hall and back.
            // An equal number shows that cards are reused; if they were rebuilt, a poll could
            // replace a card under the cashier's finger.
            const int cardsMade = page.cardsMade();

            // A hall chip filters; the counts follow the visible tables.
            QTest::mouseClick(page.hallChips()->findChild<QWidget *>(QStringLiteral("hallChip2")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return page.visibleCards().size() == 4u; }));
            // Hall 2 has tables 5 to 8, all free, so the count drops to 0 although table 3 in hall
            // 1 is still occupied.
            EXPECT_EQ(page.occupiedCount(), 0);
            QTest::mouseClick(page.hallChips()->findChild<QWidget *>(QStringLiteral("hallChipAll")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return page.visibleCards().size() == 8u; }));
            EXPECT_EQ(page.cardsMade(), cardsMade) << "polls and filters update the cards in place";
        }
        UiTest::saveScreenshot(*window, QStringLiteral("tables_floor_online_%1").arg(locale));
        tap(page, 3);
        ASSERT_NE(waitForSheet(), nullptr);
        UiTest::saveScreenshot(*window, QStringLiteral("tables_sheet_%1").arg(locale));
        closeSheet();

        // A poll answered 500: the banner says so, the map stays and free tables are refused.
        server.failWith(FailureRule::answering("/api/table-sessions", 500));
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.bannerText() == localized("tables_connection_problem"); }));
        EXPECT_TRUE(page.cardOf(3)->isOccupied()) << "the last known sessions stay";
        EXPECT_TRUE(page.cardOf(1)->isReadOnly());
        toasts.clear();
        // Table 3 was opened by a POST to this very path, so the log has to be emptied for the
        // count of 0 below to say something about this tap.
        server.clearRequests();
        tap(page, 1);
        EXPECT_TRUE(waitForToast("tables_readonly_action_blocked"));
        EXPECT_EQ(posts("/api/table-sessions").size(), 0u) << "nothing is opened";

        // No network at all: the offline banner, with the last synced time.
        online = false;
        // The 500 rule is still in force here, so this also shows that having no network takes
        // precedence over a failing server in the banner. For the same reason the recovery below
        // has to undo both before it polls.
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.bannerText() == localized("tables_offline_banner"); }));
        EXPECT_TRUE(page.banner()
                        ->findChild<QLabel *>(QStringLiteral("floorBannerSynced"))
                        ->text()
                        .startsWith(localized("tables_last_synced") + QStringLiteral(": ")));
        UiTest::saveScreenshot(*window, QStringLiteral("tables_floor_offline_%1").arg(locale));
        tap(page, 3);
        ASSERT_NE(waitForSheet(), nullptr);
        UiTest::saveScreenshot(*window, QStringLiteral("tables_sheet_readonly_%1").arg(locale));
        closeSheet();

        // The next good poll: online again, no banner.
        online = true;
        server.clearFailures();
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.bannerText().isEmpty(); }));
        EXPECT_FALSE(page.cardOf(1)->isReadOnly());
    }
}

// The widths come in pairs on both sides of each limit: 1401 gives 6 columns and 1400 gives 5,
// 1101 gives 5 and 1100 gives 4, 801 gives 4 and 800 gives 3, 601 gives 3 and 600 gives 2. An
// off-by-one in a comparison therefore fails on one of the pair.
TEST_F(TablesFloorPageTest, gridColumnsFollowTheWindowWidth) {
    TablesFloorPage &page = openFloor();
    for (const auto &[width, columns] : std::vector<std::pair<int, int>>{
             {1401, 6}, {1400, 5}, {1101, 5}, {1100, 4}, {801, 4}, {800, 3}, {601, 3}, {600, 2}}) {
        window->resize(width, 768);
        EXPECT_EQ(page.columns(), columns) << width;
        // The cards of the first row share it, once the grid has followed the window.
        const auto cards = page.visibleCards();
        // With 4 columns, cards[3] has to be level with cards[0] and cards[4] below it. The widest
        // case, 6 columns, looks at cards[6], which exists because the floor has 8 tables.
        // columns() is right as soon as the window is resized, but the cards move later, hence the
        // wait.
        EXPECT_TRUE(processEventsUntil([&] {
            return cards[std::size_t(columns - 1)]->y() == cards[0]->y() &&
                   cards[std::size_t(columns)]->y() > cards[0]->y();
        })) << width;
        // Card sizes are whole pixels, so the ratio can be met only approximately; the tolerance
        // absorbs that rounding.
        EXPECT_NEAR(double(cards[0]->width()) / cards[0]->height(), TablesFloorPage::cellRatio, 0.02) << width;
    }
}

// Needs no open page, since the count depends on the session alone. The active lines give 2.5 + 1
// = 3.5, shown as the whole number 4; counting the cancelled line would have made it 12.5. Once
// the server gives a count of its own, 7 here, that one is used and the lines no longer matter.
TEST_F(TablesFloorPageTest, theSheetCountsActiveQuantitiesWhenTheServerGivesNoCount) {
    TableSession session;
    session.items_count = 0;
    TableSessionItem cancelled = item(1, 9, 1, QStringLiteral("x"));
    cancelled.status = QStringLiteral("cancelled");
    session.items = {item(1, 2.5, 1, QStringLiteral("a")), item(2, 1, 1, QStringLiteral("b")), cancelled};
    EXPECT_EQ(TablesFloorPage::shownItemsCount(session), 4);
    session.items_count = 7;
    EXPECT_EQ(TablesFloorPage::shownItemsCount(session), 7);
}

TEST_F(TablesFloorPageTest, aFreeTableOpensIntoOneBoundBagAfterAskingAboutAWalkInBag) {
    TablesFloorPage &page = openFloor();
    const BagData walkIn = walkInBag(0);
    const BagProductData line = walkIn.bag_products->front();
    BagData second = LocalStorage::emptyBag();
    second.index = 1;
    // The second bag is empty and is there to be counted: after a cancel there must still be two
    // bags, and after a confirm just the one bound to the table.
    storage.setBags({walkIn, second});

    // The question comes first; cancelling keeps the walk-in bag and opens nothing.
    tap(page, 1);
    QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(static_cast<ChangeDialog *>(question)->question().contains(localized("tables_discard_open_bags")));
    click(question, QStringLiteral("changeCancel"));
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("changeDialog")) == nullptr; }));
    // The dialog can be gone before the flow that asked has ended. Waiting for that flow makes the
    // following checks final, and it is also what lets the second tap on the same card do
    // anything.
    settleFloor();
    EXPECT_EQ(posts("/api/table-sessions").size(), 0u);
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(main().state().selectIndex, 4);

    tap(page, 1);
    question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    click(question, QStringLiteral("changeConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 0; }, 10s));
    // The log was not cleared since the cancelled attempt, so exactly one POST covers both
    // attempts together.
    EXPECT_EQ(posts("/api/table-sessions").size(), 1u) << "one session opened";
    const ActiveTableSessionState &bound = container.read(activeTableSessionProvider).state();
    ASSERT_TRUE(bound.hasSession());
    EXPECT_EQ(bound.session->table_id, 1);
    EXPECT_EQ(bound.tableName, QStringLiteral("T1"));
    ASSERT_EQ(storage.getBags().size(), 1u);
    EXPECT_TRUE(storage.getBags().front().bag_products.value_or(std::vector<BagProductData>{}).empty());
    // The session's meta is sent after the sale screen is already showing, so it has to be awaited
    // rather than expected at once. The card, too, turns occupied only after a further update.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !requestsTo("/api/table-sessions/" + std::to_string(bound.session->id) + "/meta").empty(); }));
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(1)->isOccupied(); }));

    // Its own bag is the table's: opening it again asks nothing.
    BagData own = storage.getBags().front();
    // The bound bag is given a line, so that it would be asked about if the page looked at
    // contents alone. No question may appear, because this bag belongs to the very table being
    // opened.
    own.bag_products = std::vector<BagProductData>{line};
    storage.setBags({own});
    // Opening the table moved to the sale screen, so the test goes back to the floor first.
    // Without this, waiting for index 0 below would succeed before anything had happened.
    main().changeIndex(4);
    tap(page, 1);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tileEdit"));
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 0; }, 10s));
    EXPECT_EQ(openDialog(QStringLiteral("changeDialog")), nullptr);
    settleFloor();

    // Only the table's own bag is spared: a walk-in sale in another bag is asked about, and kept on cancel.
    own = storage.getBags().front();
    own.bag_products = std::vector<BagProductData>{line};
    // The table's bag and a walk-in bag stand side by side here, which differs from the step
    // before by the second bag alone; so it is that bag which brings the question up.
    storage.setBags({own, walkInBag(1)});
    main().changeIndex(4);
    tap(page, 1);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tileEdit"));
    question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(static_cast<ChangeDialog *>(question)->question().contains(localized("tables_discard_open_bags")));
    click(question, QStringLiteral("changeCancel"));
    settleFloor();
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(main().state().selectIndex, 4);
}

TEST_F(TablesFloorPageTest, aCheckIsMarkedPrintedOnlyWhenItsTicketPrinted) {
    // The order is opened before the page is, so the first answer already shows table 2 as
    // occupied and no poll is needed.
    const TableSession session = openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    const std::string markPath = "/api/table-sessions/" + std::to_string(session.id) + "/mark-check-printed";

    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tilePrint"));
    // The waits follow the order of the flow: ticket printed, request sent, mark stored. The last
    // one is separate because the server logs a request before its effect need be visible in the
    // store.
    ASSERT_TRUE(processEventsUntil([&] { return printer.tickets().size() == 1u; }, 10s));
    ASSERT_TRUE(processEventsUntil([&] { return !posts(markPath).empty(); }, 10s));
    ASSERT_TRUE(processEventsUntil([&] { return serverSession(session.id).value("check_printed", false); }));
    EXPECT_EQ(printer.tickets().size(), 1u);

    // The printer is down: the cashier hears it and the check stays unmarked.
    server.clearRequests();
    Printer down = printerRow;
    // A port of this machine that nothing listens on makes the connection fail without any outside
    // network. Storing the row again is enough, since the printer is looked up when the check is
    // printed.
    down.address = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    ASSERT_TRUE(runTask(PrintersDatabase::instance().createOrUpdate(down)).ok());
    settleFloor();
    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tilePrint"));
    ASSERT_TRUE(waitForToast("print_error"));
    // The error toast may come before the flow has ended. Only after this wait does an empty list
    // mean that no mark was sent, and not that it had yet to be sent.
    settleFloor();
    EXPECT_TRUE(posts(markPath).empty());
}

TEST_F(TablesFloorPageTest, transferTableMovesTheOrderAndAConflictIsNoSuccess) {
    const TableSession session = openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    QWidget *dialog = sheetAction(page, 2, QStringLiteral("tileTransferTable"), QStringLiteral("TransferTableDialog"));
    ASSERT_NE(dialog, nullptr);
    // Free tables of every hall, not this one.
    EXPECT_NE(dialog->findChild<QWidget *>(QStringLiteral("transferTile6")), nullptr) << "seven candidates";
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("transferTile7")), nullptr);
    // Tiles are numbered from 0 over the free tables. With table 2 occupied these are 1, 3, 4, 5,
    // 6, 7 and 8, so tile 3 is table 5, tile 6 is the last one, and a tile 7 would mean that table
    // 2 itself was offered.
    QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferTile3")), Qt::LeftButton); // table 5
    click(dialog, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(waitForToast("tables_transfer_success"));
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(5)->isOccupied() && !page.cardOf(2)->isOccupied(); }));
    EXPECT_EQ(serverSession(session.id).value("table_id", 0), 5);

    // The other register changes the session while this one chooses the table: the move is refused.
    settleFloor();
    toasts.clear();
    tap(page, 5);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tileTransferTable"));
    dialog = waitForDialog(QStringLiteral("TransferTableDialog"));
    ASSERT_NE(dialog, nullptr);
    const TableSession moved = *resultOf(otherRegister.getSession(session.id)).data();
    // The dialog is already open with the session as it was before this call. Adding an item
    // raises the version on the server, so the move that the dialog sends carries an outdated one
    // and is refused. Reading the session first is needed here as well, because the earlier move
    // changed its version.
    resultOf(otherRegister.addItems(moved.version, {item(7, 1, 3, QStringLiteral("Coffee"))}, moved.id));
    // The order now sits on table 5, so the free tables start with table 1 and tile 0 means that
    // one. The order staying on 5 at the end shows that the refused move had no effect.
    QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
    click(dialog, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(waitForToast("tables_connection_problem"));
    EXPECT_FALSE(toasts.contains(localized("tables_transfer_success")));
    EXPECT_EQ(serverSession(session.id).value("table_id", 0), 5);
}

TEST_F(TablesFloorPageTest, itemsChosenSevenThenThreeAreSentInThatOrder) {
    std::vector<TableSessionItem> items;
    for (int i = 1; i <= 7; ++i)
        items.push_back(item(i, 1, i, QStringLiteral("Item %1").arg(i)));
    // The source is opened before the target so that its lines get the server's item ids 1 to 7.
    // In the other order the Water line would take the first id, and the ids expected further down
    // would no longer match.
    const TableSession source = openElsewhere(1, items);
    const TableSession target = openElsewhere(4, {item(9, 1, 2, QStringLiteral("Water"))});
    TablesFloorPage &page = openFloor();
    QWidget *orders =
        sheetAction(page, 1, QStringLiteral("tileTransferItems"), QStringLiteral("TransferPickOrderDialog"));
    ASSERT_NE(orders, nullptr);
    // Table 4 holds the only other open order, so it is the one choice and has index 0.
    QTest::mouseClick(orders->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
    click(orders, QStringLiteral("transferConfirm"));
    QWidget *picker = waitForDialog(QStringLiteral("TransferPickItemsDialog"));
    ASSERT_NE(picker, nullptr);
    // Rows follow the session's items: ids 1 to 7.
    QTest::mouseClick(picker->findChild<QWidget *>(QStringLiteral("transferItem6")), Qt::LeftButton);
    QTest::mouseClick(picker->findChild<QWidget *>(QStringLiteral("transferItem2")), Qt::LeftButton);
    click(picker, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(waitForToast("tables_transfer_success"));
    const auto moves = posts("/api/table-sessions/" + std::to_string(source.id) + "/transfer-items");
    ASSERT_EQ(moves.size(), 1u);
    const tallyra::Json body = parseJson(moves.front().body);
    EXPECT_EQ(body.at("item_ids"), tallyra::Json::array({7, 3})) << moves.front().body;
    EXPECT_EQ(body.at("target_session_id"), target.id);
}

TEST_F(TablesFloorPageTest, payLoadsTheTableAndOpensTheCheckoutOnItsTotals) {
    // Without a stored invoice type there would be nothing for pay to select. The id 7 given here
    // is the one expected on the cart at the end.
    ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                            {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                    .ok());
    const TableSession session = openElsewhere(2, {item(6, 2, 5, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    // Set after the page has opened, so that pay meets an unfinished sale and has to ask before it
    // loads the table.
    storage.setBags({walkInBag(0)});

    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("sheetPay"));
    // The walk-in bag is asked about first; the sheet stays open meanwhile.
    QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_NE(sheet(), nullptr);
    click(question, QStringLiteral("changeConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 0; }, 10s));
    EXPECT_TRUE(processEventsUntil([&] { return sheet() == nullptr; }));
    // Pay must not bill from the copy the floor holds, since another register may have changed the
    // order; a request for this one session is the sign that it was read.
    const auto reads = requestsTo("/api/table-sessions/" + std::to_string(session.id));
    EXPECT_FALSE(reads.empty()) << "the session is read again";
    ASSERT_TRUE(main().state().priceDate);
    const RightSideState &cart = sale().state();
    ASSERT_TRUE(cart.paginateResponse);
    // The checkout has to work on the same totals that the cart shows, so the two are compared
    // with each other and not with a number written here.
    EXPECT_EQ(main().state().priceDate, *cart.paginateResponse);
    ASSERT_TRUE(cart.selectedInvoiceType);
    EXPECT_EQ(cart.selectedInvoiceType->id, 7);
    ASSERT_EQ(storage.getBags().size(), 1u);
    EXPECT_EQ(storage.getBags().front().bag_products.value_or(std::vector<BagProductData>{}).size(), 1u);
    const ActiveTableSessionState &bound = container.read(activeTableSessionProvider).state();
    ASSERT_TRUE(bound.hasSession());
    EXPECT_EQ(bound.session->id, session.id);
    EXPECT_TRUE(requestsTo("/api/table-sessions/" + std::to_string(session.id) + "/meta").empty())
        << "paying sends no session meta";
}

// Table 1 belongs to this till and table 2 to the other register. On table 2 several rights are
// missing at once, those to cancel and to close included, yet each tile must name the lack of
// rights over other people's orders. On table 1 that check passes, and the more specific refusal
// appears.
TEST_F(TablesFloorPageTest, denialsComeInOrderAndKeepTheSheetOpen) {
    const TableSession mine = *resultOf(tableSessions.openTable(newId(), 1)).data();
    const TableSession theirs = openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    resultOf(tableSessions.addItems(mine.version, {item(6, 1, 4, QStringLiteral("Tea"))}, mine.id));
    Permission waiter;
    waiter.waiterUserOnly = 1;
    waiter.waiterManageOthersOrders = 0;
    waiter.waiterCancelOrder = 0;
    waiter.waiterCloseOrder = 0;
    waiter.waiterTransferOrdersBetweenTables = 0;
    waiter.waiterTransferItemsBetweenOrders = 1;
    // Loaded before the page is opened, so the sheets are built with these rights. A missing right
    // to transfer tables removes its tile, while missing rights to cancel or to pay leave the tile
    // there and answer the tap with a message.
    loadRights(waiter);
    TablesFloorPage &page = openFloor();

    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);
    EXPECT_EQ(sheet()->findChild<QWidget *>(QStringLiteral("tileTransferTable")), nullptr);
    for (const char *tile : {"tilePrint", "tileCancel", "sheetPay", "tileEdit"}) {
        // Four tiles give the same message. Without clearing, the first refusal would satisfy the
        // wait for the other three.
        toasts.clear();
        click(sheet(), QString::fromLatin1(tile));
        EXPECT_TRUE(waitForToast("waiter_no_permission_others_orders")) << tile;
        EXPECT_NE(sheet(), nullptr) << tile;
    }
    closeSheet();

    tap(page, 1);
    ASSERT_NE(waitForSheet(), nullptr);
    for (const auto &[tile, key] : {std::pair{"tileCancel", "waiter_no_permission_cancel_order"},
                                    std::pair{"sheetPay", "waiter_no_permission_close_order"}}) {
        toasts.clear();
        click(sheet(), QString::fromLatin1(tile));
        EXPECT_TRUE(waitForToast(QString::fromLatin1(key))) << tile;
    }
    EXPECT_EQ(serverSession(theirs.id).value("status", ""), "open");
}

// The server's copy tells the two answers apart: after "no" the status is still open and the sheet
// remains for a second try, after "yes" it is closed. The success toast is awaited first, because
// the order is closed by a request that takes time.
TEST_F(TablesFloorPageTest, cancelAsksFirstAndClosesTheOrder) {
    const TableSession session = openElsewhere(3, {item(6, 1, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    QWidget *confirm = sheetAction(page, 3, QStringLiteral("tileCancel"), QStringLiteral("CancelOrderConfirm"));
    ASSERT_NE(confirm, nullptr);
    click(confirm, QStringLiteral("confirmNo"));
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("CancelOrderConfirm")) == nullptr; }));
    settleFloor(); // the sheet's tiles act again once the cancel has ended
    EXPECT_NE(sheet(), nullptr) << "no: the sheet stays";
    EXPECT_EQ(serverSession(session.id).value("status", ""), "open");

    click(sheet(), QStringLiteral("tileCancel"));
    confirm = waitForDialog(QStringLiteral("CancelOrderConfirm"));
    ASSERT_NE(confirm, nullptr);
    click(confirm, QStringLiteral("confirmYes"));
    ASSERT_TRUE(waitForToast("tables_cancel_order"));
    EXPECT_EQ(serverSession(session.id).value("status", ""), "closed");
    // The full read the closing sheet starts runs beside the close: answered by the server before the close but
    // arriving after it, it shows the order open until the next read (answers are applied as they arrive).
    settleFloor();
    // An explicit refresh gives the floor a read that starts after the close, so its answer has to
    // show the table as free. Waiting for the earlier read alone would depend on which answer
    // arrived last.
    click(&page, QStringLiteral("floorRefresh"));
    ASSERT_TRUE(processEventsUntil([&] { return !page.cardOf(3)->isOccupied(); }));
}

TEST_F(TablesFloorPageTest, readOnlySheetPrintsFromTheKnownSessionOnly) {
    TableSession session =
        openElsewhere(3, {item(6, 2.5, 4, QStringLiteral("Tea")), item(7, 1, 2, QStringLiteral("Cake"))});
    TablesFloorPage &page = openFloor();
    online = false;
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(3)->isReadOnly(); }));
    // Emptied once the floor is read-only, so a count of 0 after opening and closing the sheet
    // proves that neither step contacted the server.
    server.clearRequests();
    {
        tap(page, 3);
        ASSERT_NE(waitForSheet(), nullptr);
        QWidget *shown = sheet();
        EXPECT_NE(shown->findChild<QWidget *>(QStringLiteral("sheetReadOnly")), nullptr);
        // Two kinds of restriction are told apart here: edit and cancel stay visible but disabled,
        // whereas the transfer tile and the pay button are not there at all. Print stays enabled
        // because it can work from the known session.
        EXPECT_FALSE(shown->findChild<QAbstractButton *>(QStringLiteral("tileEdit"))->isEnabled());
        EXPECT_FALSE(shown->findChild<QAbstractButton *>(QStringLiteral("tileCancel"))->isEnabled());
        EXPECT_TRUE(shown->findChild<QAbstractButton *>(QStringLiteral("tilePrint"))->isEnabled());
        EXPECT_EQ(shown->findChild<QWidget *>(QStringLiteral("tileTransferTable")), nullptr);
        EXPECT_EQ(shown->findChild<QWidget *>(QStringLiteral("sheetPay")), nullptr);
        closeSheet();
    }
    EXPECT_EQ(server.requestCount(), 0u) << "read-only: the known session, no server call";

    // Print still works from the floor's copy; nothing is marked while the server is away.
    tap(page, 3);
    ASSERT_NE(waitForSheet(), nullptr);
    click(sheet(), QStringLiteral("tilePrint"));
    // The printer has its own connection and is reached although the server counts as offline.
    // Flows are then allowed to end, so that a late attempt to mark the check would be in the log.
    ASSERT_TRUE(processEventsUntil([&] { return printer.tickets().size() == 1u; }, 10s));
    settleFloor();
    EXPECT_TRUE(posts("/api/table-sessions/" + std::to_string(session.id) + "/mark-check-printed").empty());
}

TEST_F(TablesFloorPageTest, manyHallsScrollSidewaysByWheelAndTouchInBothDirections) {
    std::vector<Hall> halls;
    for (int id = 1; id <= 12; ++id)
        halls.push_back(hall(id, QStringLiteral("Hall number %1").arg(id)));
    ASSERT_TRUE(runTask(HallsDatabase::instance().replaceAll(halls)).ok());
    // One touch device serves both languages, since registering it belongs to the process and not
    // to a window.
    QPointingDevice *finger = QTest::createTouchDevice();
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        window.reset(new QWidget);
        window->resize(700, 600);
        window->setLayout(new QVBoxLayout);
        TablesFloorPage &page = openFloor();
        auto *row = static_cast<QScrollArea *>(page.hallChips());
        QScrollBar *bar = row->horizontalScrollBar();
        QWidget *last = row->findChild<QWidget *>(QStringLiteral("hallChip12"));
        ASSERT_NE(last, nullptr);
        // Maps the chip into the viewport and demands that its whole rectangle lies inside. A chip
        // that is partly cut off counts as not shown, which keeps the later click on its centre
        // from missing it.
        const auto shownInRow = [&](QWidget *chip) {
            const QRect place(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
            return row->viewport()->rect().contains(place);
        };
        ASSERT_GT(bar->maximum(), 0) << "the halls are wider than the page";
        // Zero is the start of the row in both languages. In a right-to-left layout that start is
        // at the right edge, so the checks on the bar's value hold for Arabic and English alike.
        EXPECT_EQ(bar->value(), 0);
        EXPECT_FALSE(shownInRow(last)) << locale.toStdString();
        EXPECT_GE(last->width(), last->sizeHint().width()) << "labels are not squeezed";

        // The wheel turned down over a chip moves the row towards its end, where the last hall can be tapped.
        const QPoint over = row->viewport()->rect().center();
        // One turn is a single notch, 120 units in Qt. The limit of 40 ends the loop if the row
        // does not move, so the test fails on the assertion after it and does not hang.
        for (int turn = 0; turn < 40 && !shownInRow(last); ++turn) {
            QWheelEvent wheel(over, row->viewport()->mapToGlobal(over), {}, QPoint(0, -120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(row->viewport(), &wheel);
        }
        ASSERT_TRUE(shownInRow(last)) << locale.toStdString();
        QTest::mouseClick(last, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return floor().state().selectedHallId == 12; }));
        UiTest::saveScreenshot(*window, QStringLiteral("tables_floor_halls_scrolled_%1").arg(locale));
        // And back up to the start.
        for (int turn = 0; turn < 40 && bar->value() > 0; ++turn) {
            QWheelEvent wheel(over, row->viewport()->mapToGlobal(over), {}, QPoint(0, 120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(row->viewport(), &wheel);
        }
        EXPECT_EQ(bar->value(), 0);

        // A finger dragged along the row from a chip, towards the row's start, moves it on and taps nothing.
        QWidget *first = row->findChild<QWidget *>(QStringLiteral("hallChip1"));
        ASSERT_TRUE(shownInRow(first));
        const QPoint from = first->mapTo(window.get(), first->rect().center());
        // In English the row starts on the left, so a finger moving towards the start goes to
        // smaller x; in Arabic it starts on the right and the finger goes to larger x. In both
        // cases the content follows the finger and the row moves on towards its end.
        const int towardsStart = locale == QLatin1String("ar") ? 1 : -1;
        QTest::touchEvent(window.get(), finger).press(0, from, window.get());
        // Ten steps of 20 pixels make a drag of 200. The check asks for more than 150 and not for
        // exactly 200, which leaves room for the first part of the drag that may pass before it
        // counts as scrolling.
        for (int step = 1; step <= 10; ++step)
            QTest::touchEvent(window.get(), finger).move(0, from + QPoint(towardsStart * step * 20, 0), window.get());
        QTest::touchEvent(window.get(), finger).release(0, from + QPoint(towardsStart * 200, 0), window.get());
        ASSERT_TRUE(processEventsUntil([&] { return bar->value() > 150; })) << bar->value();
        // Hall 12 was selected by the click above and the finger went down on hall 1. A release
        // treated as a tap would therefore show up as a change to 1.
        EXPECT_EQ(floor().state().selectedHallId, 12) << "the drag selected no hall";
        // Dragged back the other way, the row returns to its start.
        const QPoint back = row->viewport()->mapTo(window.get(), row->viewport()->rect().center());
        QTest::touchEvent(window.get(), finger).press(0, back, window.get());
        // Fifteen steps of 20 make 300 pixels, more than the 200 of the first drag, so the row
        // reaches its start even if some of the movement does not scroll. The bar stops at 0.
        for (int step = 1; step <= 15; ++step)
            QTest::touchEvent(window.get(), finger).move(0, back - QPoint(towardsStart * step * 20, 0), window.get());
        QTest::touchEvent(window.get(), finger).release(0, back - QPoint(towardsStart * 300, 0), window.get());
        ASSERT_TRUE(processEventsUntil([&] { return bar->value() == 0; })) << bar->value();
        QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("hallChipAll")), Qt::LeftButton);
        // The selected hall lives in the notifier, which outlasts the window. Going back to no
        // selection here lets the second language start on an unfiltered floor.
        ASSERT_TRUE(processEventsUntil([&] { return !floor().state().selectedHallId; }));
    }
}

TEST_F(TablesFloorPageTest, theSelectedHallChipStaysSelectedWhenTappedAgain) {
    TablesFloorPage &page = openFloor();
    QWidget *chips = page.hallChips();
    auto *all = chips->findChild<QAbstractButton *>(QStringLiteral("hallChipAll"));
    auto *second = chips->findChild<QAbstractButton *>(QStringLiteral("hallChip2"));
    // Each chip is tapped twice in a row. The first tap selects it, the second would switch it off
    // if the chips were plain toggles. Counting the checked buttons each time also shows that the
    // previously selected chip was released, so exactly one stays on.
    for (QAbstractButton *chip : {second, second, all, all}) {
        QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return chip->isChecked(); })) << chip->objectName().toStdString();
        const auto checked = chips->findChildren<QAbstractButton *>();
        EXPECT_EQ(std::count_if(checked.begin(), checked.end(), [](QAbstractButton *b) { return b->isChecked(); }), 1);
    }
    EXPECT_FALSE(floor().state().selectedHallId);
}

TEST_F(TablesFloorPageTest, aDoubleTapOpensOneTableAndOneSheet) {
    const TableSession session = openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    // The log is emptied after the page's first load and before the taps, so the single read and
    // the single POST counted below come from this test's taps and not from opening the order on
    // table 2.
    server.clearRequests();
    tap(page, 2);
    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);
    settleFloor();
    EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")).size(), 1);
    EXPECT_EQ(requestsTo("/api/table-sessions/" + std::to_string(session.id)).size(), 1u) << "one read";
    closeSheet();

    tap(page, 1);
    // Follows the first tap without any wait for its flow, which is the point: table 1 is free, so
    // a second flow would post a second session or add another bag.
    tap(page, 1);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 0; }, 10s));
    settleFloor();
    EXPECT_EQ(posts("/api/table-sessions").size(), 1u) << "one table opened";
    EXPECT_EQ(storage.getBags().size(), 1u);
}

// Another register takes the bill or cancels the order while this one has the sheet open: the closed session is
// neither loaded into the cart nor paid again.
TEST_F(TablesFloorPageTest, aSessionClosedElsewhereMeanwhileIsNotEditedOrPaid) {
    const TableSession edited = openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    const TableSession paid = openElsewhere(3, {item(6, 2, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    for (const auto &[session, tile] :
         {std::pair{edited, QStringLiteral("tileEdit")}, std::pair{paid, QStringLiteral("sheetPay")}}) {
        toasts.clear();
        tap(page, session.table_id);
        ASSERT_NE(waitForSheet(), nullptr);
        // The version from opening is still valid, because tapping the card and opening the sheet
        // only read the order. The close happens behind the sheet, so the tile that is clicked
        // next still works from a session that looks open.
        resultOf(otherRegister.closeSession(newId(), session.version, session.id));
        click(sheet(), tile);
        EXPECT_TRUE(waitForToast("tables_order_paid_elsewhere")) << tile.toStdString();
        settleFloor();
        EXPECT_FALSE(container.read(activeTableSessionProvider).state().hasSession()) << tile.toStdString();
        EXPECT_EQ(main().state().selectIndex, 4);
        EXPECT_FALSE(main().state().priceDate);
        for (const BagData &bag : storage.getBags())
            EXPECT_TRUE(bag.bag_products.value_or(std::vector<BagProductData>{}).empty()) << "nothing was loaded";
        // Whether the sheet is still there is not part of what is checked, but one left open would
        // be in the way of the next case and would delay the refresh that frees the card.
        if (sheet())
            closeSheet();
        ASSERT_TRUE(processEventsUntil([&] { return !page.cardOf(session.table_id)->isOccupied(); }));
    }
}

// The sheet is dismissed while pay reads the invoice types: the cart stays loaded and bound, but no type is chosen
// for it and the checkout does not open.
TEST_F(TablesFloorPageTest, payStopsWhenItsSheetGoesWhileTheInvoiceTypesAreRead) {
    ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                            {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                    .ok());
    const TableSession session = openElsewhere(2, {item(6, 2, 5, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    tap(page, 2);
    ASSERT_NE(waitForSheet(), nullptr);

    // The database is held from the moment the cart is bound, so the types' read waits behind it.
    std::promise<void> gate;
    // The shared future can be copied into the database job, which blocks on it until the promise
    // is fulfilled. This turns a short race between closing the sheet and reading the types into a
    // fixed sequence.
    std::shared_future<void> opened = gate.get_future().share();
    bool held = false;
    ActiveTableSessionNotifier &bound = container.read(activeTableSessionProvider);
    // Reacts to the cart being bound, since this comes before the invoice types are read. The
    // notifier may report several changes, so the flag lets just the first one with a session
    // queue the blocking job; a second would be pointless.
    QObject::connect(&bound, &NotifierBase::changed, &bound, [&] {
        if (held || !bound.state().hasSession())
            return;
        held = true;
        spawn(ConfigDB::run([opened](SqliteConnection &) { opened.wait(); }), QStringLiteral("hold the database"));
    });
    bool released = false;
    // A promise may be fulfilled once; a second set_value() throws. The flag makes this callable
    // both from the test's normal path and from the scope guard.
    const auto release = [&] {
        if (!std::exchange(released, true))
            gate.set_value();
    };
    // If an assertion returns early, the job would wait on the gate for good and the database with
    // it. The guard is declared after the promise and so runs before the promise is destroyed.
    const auto releaseOnFailure = qScopeGuard(release);
    click(sheet(), QStringLiteral("sheetPay"));
    ASSERT_TRUE(processEventsUntil([&] { return held; }, 10s));
    // The order of these steps is the scenario itself: the sheet is closed while the read is still
    // held back, and only then is the database released. Pay thus resumes with its sheet already
    // gone.
    sheet()->window()->close();
    ASSERT_TRUE(processEventsUntil([&] { return sheet() == nullptr; }));
    release();
    settleFloor();
    EXPECT_FALSE(sale().state().selectedInvoiceType) << "nothing is chosen after the sheet went";
    EXPECT_FALSE(main().state().priceDate);
    EXPECT_EQ(main().state().selectIndex, 4);
    ASSERT_TRUE(bound.state().hasSession()) << "the cart stays loaded and bound";
    EXPECT_EQ(bound.state().session->id, session.id);
}

// The other register moves an order to another table: this floor shows it on its new table only, whether it learns
// of the move from its next poll or from reading the old table it tapped.
TEST_F(TablesFloorPageTest, anOrderMovedByTheOtherRegisterLivesOnItsNewTableOnly) {
    const TableSession session = openElsewhere(1, {item(6, 2, 12.5, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    ASSERT_TRUE(page.cardOf(1)->isOccupied());
    // A second notifier on the other register's repository plays that register's floor. It has to
    // be refreshed before it moves anything, so that it knows the tables and the open orders it
    // works with.
    TablesFloorNotifier waiterFloor(otherRegister, connectivity);
    ASSERT_TRUE(runTask(waiterFloor.refresh(true)).ok());
    const auto moveTo = [&](std::int64_t tableId) {
        // Read again for every move, because a move raises the session's version and the second
        // one would be refused with the version of the first.
        const TableSession current = *resultOf(otherRegister.getSession(session.id)).data();
        auto moved = runTask(waiterFloor.transferSessionToTable(current, tableId));
        // Two things must hold: the call itself went through, and its value says the move was
        // made. Checking ok() alone would let a refused move pass.
        ASSERT_TRUE(moved.ok() && *moved.value) << tableId;
    };

    moveTo(3);
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(3)->isOccupied(); }));
    EXPECT_FALSE(page.cardOf(1)->isOccupied()) << "the incremental poll left the order on its old table too";
    EXPECT_EQ(page.occupiedCount(), 1);

    // Moved back before this floor polls: a tap on the old card reads it elsewhere and offers nothing to do there.
    moveTo(1);
    toasts.clear();
    // At this moment the floor still shows the order on table 3, while the server already has it
    // on table 1. The tap reads the session, and that single answer has to correct both cards
    // without a poll.
    tap(page, 3);
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(1)->isOccupied(); }));
    settleFloor();
    EXPECT_FALSE(page.cardOf(3)->isOccupied());
    EXPECT_EQ(sheet(), nullptr) << "no sheet for a table the order left";
    // U+2068 and U+2069 are Unicode isolation marks. They keep a Latin label such as "T1" together
    // and in place inside an Arabic sentence, and the expected text has to contain them to match.
    EXPECT_TRUE(
        toasts.contains(localized("tables_order_moved").arg(QChar(0x2068) + QStringLiteral("T1") + QChar(0x2069))))
        << "told where it went";
}

// The other register moves an order and takes its bill before this floor polls again: the order leaves its old
// table, whether this floor learns of it from its next poll or from a tap on the old card.
TEST_F(TablesFloorPageTest, anOrderMovedAndPaidElsewhereBetweenTwoPollsLeavesItsOldTable) {
    TablesFloorPage &page = openFloor();
    TablesFloorNotifier waiterFloor(otherRegister, connectivity);
    for (const bool byTap : {false, true}) {
        SCOPED_TRACE(byTap ? "a tap on the old card" : "the next poll");
        // Both passes use table 1, which works because the first pass leaves the order paid and
        // the table free again. The poll that follows has to show the order first, or its leaving
        // would prove nothing.
        const TableSession opened = openElsewhere(1, {item(6, 2, 12.5, QStringLiteral("Tea"))});
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(1)->isOccupied(); }));
        settleFloor();
        ASSERT_TRUE(runTask(waiterFloor.refresh(true)).ok());
        auto moved = runTask(waiterFloor.transferSessionToTable(opened, 3));
        ASSERT_TRUE(moved.ok() && *moved.value);
        // The move raised the version, so the close needs the session as it is after the move; the
        // one in `opened` is out of date by now.
        const TableSession atThree = *resultOf(otherRegister.getSession(opened.id)).data();
        resultOf(otherRegister.closeSession(newId(), atThree.version, atThree.id, QStringLiteral("INV-1")));

        toasts.clear();
        if (byTap)
            tap(page, 1);
        else
            timers.advance(TablesFloorNotifier::pollPeriod);
        EXPECT_TRUE(processEventsUntil([&] { return !page.cardOf(1)->isOccupied(); }))
            << "the paid order stays on its old table";
        settleFloor();
        EXPECT_FALSE(page.cardOf(3)->isOccupied());
        EXPECT_EQ(page.occupiedCount(), 0);
        // Checks the state behind the cards too. A session kept under table 1 or table 3 would
        // come back on the next redraw even if the cards looked right at this moment.
        EXPECT_TRUE(floor().state().openSessionsByTableId.empty());
        EXPECT_EQ(sheet(), nullptr) << "nothing offered for an order that left";
        if (sheet())
            closeSheet();
    }
}

// A sheet opened before another register moved its order: its print neither prints the check under the old table
// nor marks it printed.
TEST_F(TablesFloorPageTest, aCheckIsNotPrintedFromASheetWhoseOrderMovedMeanwhile) {
    const TableSession opened = openElsewhere(1, {item(6, 1, 4, QStringLiteral("Tea"))});
    TablesFloorPage &page = openFloor();
    tap(page, 1);
    ASSERT_NE(waitForSheet(), nullptr);
    // The move happens while the sheet is already open and no poll follows it, so the page can
    // learn of it only from the read that the print tile makes first.
    TablesFloorNotifier waiterFloor(otherRegister, connectivity);
    ASSERT_TRUE(runTask(waiterFloor.refresh(true)).ok());
    auto moved = runTask(waiterFloor.transferSessionToTable(opened, 3));
    ASSERT_TRUE(moved.ok() && *moved.value);
    server.clearRequests();

    click(sheet(), QStringLiteral("tilePrint"));
    const QString told = localized("tables_order_moved").arg(QChar(0x2068) + QStringLiteral("T3") + QChar(0x2069));
    EXPECT_TRUE(processEventsUntil([&] { return toasts.contains(told); })) << "the server answered: it was moved";
    EXPECT_FALSE(toasts.contains(localized("tables_connection_problem")));
    closeSheet();
    // A ticket travels over its own connection and could arrive a little later. The short wait
    // gives a wrongly printed one the time to show up before the list is checked.
    processEventsFor(50ms);
    EXPECT_TRUE(printer.tickets().empty()) << "printed under the table it left";
    EXPECT_TRUE(posts("/api/table-sessions/" + std::to_string(opened.id) + "/mark-check-printed").empty());
    EXPECT_FALSE(serverSession(opened.id).value("check_printed", false));
    EXPECT_TRUE(page.cardOf(3)->isOccupied()) << "the full refresh after the sheet";
}

// Pay runs from the sheet while the server is slow: a second press of pay (a double tap) or of any other tile
// meanwhile does nothing, so the table is paid once and nothing else starts.
TEST_F(TablesFloorPageTest, theSheetsTilesDoNothingWhilePayRunsFromIt) {
    TablesFloorPage &page = openFloor();
    // Moves up by one each pass, from 1 to 5, because paying here leads to the checkout and leaves
    // the order open. The earlier tables therefore stay occupied and cannot be opened again.
    std::int64_t table = 1;
    for (const char *second : {"sheetPay", "tileCancel", "tilePrint", "tileEdit", "tileTransferTable"}) {
        SCOPED_TRACE(second);
        const TableSession session = openElsewhere(table, {item(6, 1, 4, QStringLiteral("Tea"))});
        // The previous pass left its order in the bag. An empty bag makes sure that pay has no
        // sale to ask about, and returning to index 4 makes the later wait for 0 meaningful.
        storage.setBags({LocalStorage::emptyBag()});
        main().changeIndex(4);
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(table)->isOccupied(); }));
        settleFloor();
        tap(page, table);
        ASSERT_NE(waitForSheet(), nullptr);
        FailureRule slow;
        slow.path = "/api/table-sessions/*";
        slow.delay = std::chrono::milliseconds(300);
        // Requests are answered correctly, just 300 ms late. The rule is set after the sheet has
        // opened, so it slows down pay's own read, and that delay is the gap in which the second
        // press lands.
        slow.answerNormally = true;
        server.failWith(slow);
        server.clearRequests();

        click(sheet(), QStringLiteral("sheetPay"));
        ASSERT_NE(sheet(), nullptr) << "pay keeps the sheet while it reads";
        click(sheet(), QString::fromLatin1(second));
        // Long enough for a wrongly started action to put up its dialog, but well below the 300 ms
        // delay, so pay is still running when the two dialogs are looked for.
        processEventsFor(20ms);
        EXPECT_EQ(openDialog(QStringLiteral("CancelOrderConfirm")), nullptr);
        EXPECT_EQ(openDialog(QStringLiteral("TransferTableDialog")), nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == 0; }, 10s)) << "paid";
        settleFloor();
        server.clearFailures();
        EXPECT_EQ(requestsTo("/api/table-sessions/" + std::to_string(session.id)).size(), 1u) << "one read";
        EXPECT_TRUE(printer.tickets().empty());
        EXPECT_EQ(serverSession(session.id).value("status", ""), "open");
        EXPECT_EQ(serverSession(session.id).value("table_id", 0), table);
        const ActiveTableSessionState &bound = container.read(activeTableSessionProvider).state();
        ASSERT_TRUE(bound.hasSession());
        EXPECT_EQ(bound.session->id, session.id);
        ++table;
    }
}

// A tap that lands on the floor right after the one that confirmed a transfer, a check's print or a cancel (a
// double tap, the dialog gone under the finger) opens nothing while that flow still runs. The server is slow here.
TEST_F(TablesFloorPageTest, aTapWhileATransferPrintOrCancelRunsOpensNothing) {
    // Each case names the occupied table, the tile to press and how its dialog is confirmed. Print
    // has no dialog, so its step is empty.
    struct Case {
        std::int64_t table;
        const char *tile;
        std::function<void()> confirm;
    };
    const std::vector<Case> cases{
        {2, "tileTransferTable",
         [&] {
             QWidget *dialog = waitForDialog(QStringLiteral("TransferTableDialog"));
             ASSERT_NE(dialog, nullptr);
             QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferTile3")), Qt::LeftButton);
             click(dialog, QStringLiteral("transferConfirm")); // table 5
         }},
        {6, "tilePrint", [] {}},
        {7, "tileCancel",
         [&] {
             QWidget *confirm = waitForDialog(QStringLiteral("CancelOrderConfirm"));
             ASSERT_NE(confirm, nullptr);
             click(confirm, QStringLiteral("confirmYes"));
         }},
    };
    TablesFloorPage &page = openFloor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tile);
        openElsewhere(c.table, {item(6, 1, 4, QStringLiteral("Tea"))});
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(c.table)->isOccupied(); }));
        settleFloor();
        FailureRule slow;
        slow.path = "/api/table-sessions/*";
        slow.delay = std::chrono::milliseconds(300);
        slow.answerNormally = true;
        server.failWith(slow);
        server.clearRequests();
        tap(page, c.table);
        ASSERT_NE(waitForSheet(), nullptr);
        click(sheet(), QString::fromLatin1(c.tile));
        c.confirm();
        ASSERT_TRUE(processEventsUntil([&] { return sheet() == nullptr; }));
        // Shows that the tap below really falls into a running flow. Had the flow ended already, a
        // free table would be entitled to open and the test would check something else.
        ASSERT_GT(page.runningFlows(), 0);
        // Table 4 is free and none of the cases touches it, so a session on it could come from
        // this tap alone.
        tap(page, 4);
        settleFloor();
        server.clearFailures();
        EXPECT_TRUE(posts("/api/table-sessions").empty()) << "no table opened";
        EXPECT_EQ(main().state().selectIndex, 4);
        EXPECT_FALSE(page.cardOf(4)->isOccupied());
    }
    EXPECT_TRUE(page.cardOf(5)->isOccupied()) << "moved";
    // The loop printed in one case only, the one for table 6, and its ticket is still the single
    // one; neither the transfer nor the cancel produced a check.
    EXPECT_EQ(printer.tickets().size(), 1u);
    EXPECT_FALSE(page.cardOf(7)->isOccupied()) << "cancelled";

    // A flow quicker than the finger has ended before the second tap: Qt hands that tap to the card under the
    // finger as the second press of a double click, which opens nothing either.
    server.clearRequests();
    QTest::mouseDClick(page.cardOf(4), Qt::LeftButton);
    QTest::mouseRelease(page.cardOf(4), Qt::LeftButton);
    settleFloor();
    processEventsFor(20ms);
    EXPECT_TRUE(posts("/api/table-sessions").empty()) << "no table opened by a double click's second press";
    EXPECT_EQ(main().state().selectIndex, 4);
}

// The floor's messages are snack bars of its own: on the page (never over the window's frame or the banner), above
// an open sheet when they answer its tiles, one at a time, and gone after a few seconds.
TEST_F(TablesFloorPageTest, floorMessagesAreTimedSnackBarsOnThePageAndAboveAnOpenSheet) {
    // Elsewhere toasts go to a recording function, so no widget would appear. This test looks at
    // position, number and lifetime of the real bars and so needs the default way of showing them.
    AppToast::resetToastFunction(); // the messages the cashier sees
    const auto shown = [this] {
        std::vector<QWidget *> bars;
        for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("toast")))
            if (bar->isVisible())
                bars.push_back(bar);
        return bars;
    };
    // The accessible name wins when one is set, and the label's text is the fallback. A bar
    // without the label gives an empty text, which fails the comparison instead of crashing.
    const auto textOf = [](QWidget *bar) {
        const auto *label = bar->findChild<QLabel *>(QStringLiteral("toastText"));
        return !label ? QString() : label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    };
    Printer down = printerRow;
    down.address = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    ASSERT_TRUE(runTask(PrintersDatabase::instance().createOrUpdate(down)).ok());
    openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea"))});
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        // The previous language ended with a restricted waiter. Without lifting those rights, the
        // print in the second pass would be refused and the printer error would not appear.
        loadRights(std::nullopt);
        window.reset(new QWidget);
        window->resize(1366, 768);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        TablesFloorPage &page = openFloor();

        // A check that did not print: told on the floor page, then gone.
        tap(page, 2);
        ASSERT_NE(waitForSheet(), nullptr);
        click(sheet(), QStringLiteral("tilePrint"));
        ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1u; }, 10s));
        QWidget *bar = shown().front();
        EXPECT_EQ(textOf(bar), localized("print_error"));
        EXPECT_TRUE(page.isAncestorOf(bar)) << "on the floor's page";
        if (page.isAncestorOf(bar)) {
            // The bar's position is translated into the page's coordinates, whatever widget it
            // sits in, and the whole rectangle has to fit. A bar that hangs over an edge fails.
            EXPECT_TRUE(page.rect().contains(QRect(bar->mapTo(&page, QPoint(0, 0)), bar->size())));
        }
        settleFloor();
        UiTest::saveScreenshot(*window, QStringLiteral("tables_floor_message_%1").arg(locale));
        timers.advance(std::chrono::seconds(5));
        EXPECT_TRUE(processEventsUntil([&] { return shown().empty(); })) << "still shown after 5 s";

        // Refusals of the sheet's tiles show over the sheet, the newest replacing the one before.
        Permission waiter;
        waiter.waiterUserOnly = 1;
        waiter.waiterManageOthersOrders = 0;
        loadRights(waiter);
        tap(page, 2);
        ASSERT_NE(waitForSheet(), nullptr);
        click(sheet(), QStringLiteral("tileCancel"));
        ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 1u; }));
        click(sheet(), QStringLiteral("tilePrint"));
        processEventsFor(20ms);
        // Both refusals carry the same text, so the text cannot tell whether the second replaced
        // the first. The number of bars can: stacked messages would give 2.
        ASSERT_EQ(shown().size(), 1u) << "one message at a time";
        bar = shown().front();
        EXPECT_EQ(textOf(bar), localized("waiter_no_permission_others_orders"));
        EXPECT_EQ(bar->window(), sheet()->window()) << "above the open sheet";
        UiTest::saveScreenshot(*window, QStringLiteral("tables_sheet_refusal_%1").arg(locale));
        timers.advance(std::chrono::seconds(5));
        EXPECT_TRUE(processEventsUntil([&] { return shown().empty(); }));
        EXPECT_NE(sheet(), nullptr) << "the sheet stays";
        closeSheet();
    }
}

// A sheet whose order cannot be read again changes and bills nothing: its copy may be of an order another register
// moved, paid or cancelled meanwhile. It says that the server could not be reached. (A check still prints from the
// known copy, as on a read-only floor.)
TEST_F(TablesFloorPageTest, aSheetWhoseOrderCannotBeReadAgainDoesNothing) {
    TablesFloorPage &page = openFloor();
    const TableSession opened = openElsewhere(2, {item(6, 2, 12.5, QStringLiteral("Tea"))});
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(2)->isOccupied(); }));
    settleFloor();
    for (const char *tile : {"tileEdit", "tileTransferTable", "tileTransferItems", "tileCancel", "sheetPay"}) {
        SCOPED_TRACE(tile);
        tap(page, 2);
        ASSERT_NE(waitForSheet(), nullptr);
        // Set after the sheet is open, because opening it needs the same read. The rule covers GET
        // requests for this one session, so other calls would still succeed and a wrongly started
        // change would appear in the log as a POST.
        localserver::FailureRule unreadable =
            FailureRule::answering("/api/table-sessions/" + std::to_string(opened.id), 500);
        unreadable.method = "GET";
        server.failWith(unreadable);
        toasts.clear();
        server.clearRequests();
        click(sheet(), QString::fromLatin1(tile));
        EXPECT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }, 10s));
        processEventsFor(20ms);
        // Comparing the whole list demands exactly one message: neither a second toast nor a
        // success text beside the failure.
        EXPECT_EQ(toasts, QStringList{localized("tables_connection_problem")});
        for (const auto &request : server.requests())
            EXPECT_NE(request.method, "POST") << request.path;
        EXPECT_TRUE(printer.tickets().empty()) << "no check";
        EXPECT_FALSE(container.read(activeTableSessionProvider).state().session) << "nothing bound";
        EXPECT_EQ(main().state().selectIndex, 4) << "no sale screen";
        // Lifted before the next tile, since its tap on the card has to read the session normally
        // to open a sheet at all.
        server.clearFailures();
        if (sheet())
            closeSheet();
    }
}

// Another register moves the order, takes its bill or cancels it while this one has its sheet open, and this floor
// may have polled meanwhile: each action of the sheet reads the order again first, says what became of it, and does
// nothing, neither a new order on the old table, nor a check, a move, a cancel or a load. An order closed under an
// invoice is being paid there until the server names that invoice's sale, and paid once it does.
TEST_F(TablesFloorPageTest, anActionOfASheetWhoseOrderLeftItsTableSaysWhatHappenedAndDoesNothing) {
    // Paid under an invoice: `beingPaid` while the server names no sale for it yet, `paidUnderSale` once it does.
    enum class Happened { moved, paid, cancelled, beingPaid, paidUnderSale };
    struct Case {
        const char *tile;
        Happened happened;
    };
    TablesFloorNotifier waiterFloor(otherRegister, connectivity);
    const auto isolated = [](const QString &label) { return QChar(0x2068) + label + QChar(0x2069); };
    // The order on `tableId` goes to table 8 (or is paid, or cancelled) by the other register; this floor polls.
    const auto leave = [&](const TableSession &opened, Happened happened) {
        // Read afresh because the version has to be current for the move or the close, whichever
        // follows.
        const TableSession now = *resultOf(otherRegister.getSession(opened.id)).data();
        if (happened == Happened::moved) {
            ASSERT_TRUE(runTask(waiterFloor.refresh(true)).ok());
            auto moved = runTask(waiterFloor.transferSessionToTable(now, 8));
            ASSERT_TRUE(moved.ok() && *moved.value);
        } else {
            // The last argument of the close tells the outcomes apart: the word "cancelled", an
            // invoice number, or nothing for a plain payment. Both invoiced cases close in the
            // same way and differ only by the sale id that is written into the store afterwards.
            const bool invoiced = happened == Happened::beingPaid || happened == Happened::paidUnderSale;
            resultOf(otherRegister.closeSession(newId(), now.version, now.id,
                                                happened == Happened::cancelled
                                                    ? std::optional(QStringLiteral("cancelled"))
                                                : invoiced ? std::optional(QStringLiteral("INV-2-000044"))
                                                           : std::nullopt));
            if (happened == Happened::paidUnderSale)
                server.updateStore([id = now.id](localserver::Json &store) {
                    for (localserver::Json &session : store["table_sessions"])
                        if (session.at("id") == id)
                            session["sale_id"] = 77;
                });
        }
        timers.advance(TablesFloorNotifier::pollPeriod);
        // Waits until the floor itself has dropped the order from its old table. The open sheet is
        // then the last place that still holds it, which is the situation these cases are about.
        ASSERT_TRUE(
            processEventsUntil([&] { return !floor().state().openSessionsByTableId.contains(opened.table_id); }));
    };
    // Five outcomes lead to four messages: a plain payment and one whose sale is known read the
    // same. An invoice without a sale has its own text, since the payment is not finished then.
    const auto toldFor = [&](Happened happened) {
        switch (happened) {
        case Happened::moved:
            return localized("tables_order_moved").arg(isolated(QStringLiteral("T8")));
        case Happened::paid:
        case Happened::paidUnderSale:
            return localized("tables_order_paid_elsewhere");
        case Happened::cancelled:
            return localized("tables_order_cancelled_elsewhere");
        case Happened::beingPaid:
            return localized("tables_order_being_paid_elsewhere");
        }
        return QString();
    };
    const auto openDialogs = [&] {
        int open = 0;
        for (const char *name :
             {"TransferTableDialog", "TransferPickOrderDialog", "CancelOrderConfirm", "changeDialog"})
            open += openDialog(QString::fromLatin1(name)) != nullptr;
        return open;
    };

    TablesFloorPage &page = openFloor();
    // Without a second open order there would be no target for moving items, and that tile could
    // stop for the wrong reason. This order stays open through all cases, so the clean-up leaves
    // table 7 out.
    openElsewhere(7, {item(9, 1, 2, QStringLiteral("Water"))}); // an order that could take items
    const std::vector<Case> cases{
        {"tileEdit", Happened::moved},
        {"tilePrint", Happened::moved},
        {"tileTransferTable", Happened::moved},
        {"tileTransferItems", Happened::moved},
        {"tileCancel", Happened::moved},
        {"sheetPay", Happened::moved},
        {"tileEdit", Happened::paid},
        {"tilePrint", Happened::cancelled},
        {"tileCancel", Happened::paid},
        {"sheetPay", Happened::cancelled},
        {"tileEdit", Happened::beingPaid},
        {"sheetPay", Happened::beingPaid},
        {"tileCancel", Happened::paidUnderSale},
    };
    for (const Case &c : cases) {
        static constexpr const char *names[] = {" moved", " paid", " cancelled", " being paid", " paid under its sale"};
        // The names are indexed by the enum's value: moved is 0 and paidUnderSale is 4. A new
        // outcome therefore needs its name at the same position in the array.
        SCOPED_TRACE(std::string(c.tile) + names[int(c.happened)]);
        const TableSession opened = openElsewhere(2, {item(6, 2, 12.5, QStringLiteral("Tea"))});
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(2)->isOccupied(); }));
        settleFloor();
        tap(page, 2);
        ASSERT_NE(waitForSheet(), nullptr);
        leave(opened, c.happened);
        toasts.clear();
        server.clearRequests();
        // Tickets add up over the cases, so the number from before the click is the baseline and
        // not zero.
        const std::size_t printed = printer.tickets().size();

        click(sheet(), QString::fromLatin1(c.tile));
        EXPECT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }, 10s));
        settleFloor();
        processEventsFor(20ms);
        EXPECT_EQ(toasts, QStringList{toldFor(c.happened)});
        EXPECT_EQ(openDialogs(), 0);
        for (const auto &request : server.requests())
            EXPECT_NE(request.method, "POST") << request.path;
        EXPECT_EQ(printer.tickets().size(), printed) << "no check";
        EXPECT_FALSE(container.read(activeTableSessionProvider).state().session) << "nothing bound";
        EXPECT_EQ(main().state().selectIndex, 4);
        EXPECT_FALSE(main().state().priceDate);
        EXPECT_FALSE(page.cardOf(2)->isOccupied()) << "no new order on the table it left";
        if (sheet())
            closeSheet();
        // Whatever is still open is closed, and the cart is empty, for the next case.
        const localserver::Json store = server.store();
        // A moved order is still open on table 8 at this point and would block the next move
        // there. Each one is read again first, as closing needs its current version.
        for (const auto &left : store.at("table_sessions"))
            if (left.at("status") == "open" && left.at("table_id") != 7) {
                const TableSession open = *resultOf(otherRegister.getSession(left.at("id").get<std::int64_t>())).data();
                resultOf(otherRegister.closeSession(newId(), open.version, open.id));
            }
        // Cart, bag, totals and screen outlive a case. If they stayed, the next "nothing bound" or
        // "index still 4" could fail because of the case before it, or a left-over sale could
        // bring up the discard question.
        container.read(activeTableSessionProvider).clear();
        storage.setBags({LocalStorage::emptyBag()});
        main().setPriceDate(std::nullopt);
        main().changeIndex(4);
        timers.advance(TablesFloorNotifier::pollPeriod);
        settleFloor();
    }

    // The sheet that says the order moved, in both languages.
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        window.reset(new QWidget);
        window->resize(1366, 768);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        TablesFloorPage &page = openFloor();
        const TableSession opened = openElsewhere(1, {item(6, 2, 12.5, QStringLiteral("Tea"))});
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(1)->isOccupied(); }));
        settleFloor();
        tap(page, 1);
        ASSERT_NE(waitForSheet(), nullptr);
        leave(opened, Happened::moved);
        toasts.clear();
        click(sheet(), QStringLiteral("tileEdit"));
        ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }, 10s)) << "no message at all";
        settleFloor();
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts.front(), toldFor(Happened::moved));
        ASSERT_NE(sheet(), nullptr) << "the sheet stays and says it";
        processEventsFor(300ms); // the snack bar slides in
        UiTest::saveScreenshot(*window, QStringLiteral("tables_sheet_order_moved_%1").arg(locale));
        closeSheet();
        ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(8)->isOccupied(); }));
        // Table 8 has to be free again for the second language, whose order is moved there as
        // well. The version is fetched once more because the move has changed it.
        resultOf(otherRegister.closeSession(newId(), resultOf(otherRegister.getSession(opened.id)).data()->version,
                                            opened.id));
    }
}

// Moving every item of an order into another one leaves its table with nothing: the emptied order is closed and the
// table is free on every register.
TEST_F(TablesFloorPageTest, transferringEveryItemOutClosesTheEmptiedOrder) {
    const TableSession source =
        openElsewhere(1, {item(6, 1, 4, QStringLiteral("Tea")), item(7, 2, 3, QStringLiteral("Cake"))});
    const TableSession target = openElsewhere(4, {item(9, 1, 2, QStringLiteral("Water"))});
    TablesFloorPage &page = openFloor();
    QWidget *orders =
        sheetAction(page, 1, QStringLiteral("tileTransferItems"), QStringLiteral("TransferPickOrderDialog"));
    ASSERT_NE(orders, nullptr);
    QTest::mouseClick(orders->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
    click(orders, QStringLiteral("transferConfirm"));
    QWidget *picker = waitForDialog(QStringLiteral("TransferPickItemsDialog"));
    ASSERT_NE(picker, nullptr);
    click(picker, QStringLiteral("transferSelectAll"));
    click(picker, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(waitForToast("tables_transfer_success"));
    settleFloor();
    EXPECT_EQ(serverSession(source.id).value("status", ""), "closed") << "the emptied order stays open";
    // The count is of lines, not of units: Water plus the moved Tea and Cake make 3, whereas the
    // quantities 1 + 1 + 2 would add up to 4.
    EXPECT_EQ(serverSession(target.id).value("items_count", 0), 3);
    EXPECT_TRUE(processEventsUntil([&] { return !page.cardOf(1)->isOccupied(); }));
    EXPECT_TRUE(page.cardOf(4)->isOccupied());

    // Some items only: the order keeps the rest and stays open.
    const TableSession kept =
        openElsewhere(2, {item(6, 1, 4, QStringLiteral("Tea")), item(7, 2, 3, QStringLiteral("Cake"))});
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([&] { return page.cardOf(2)->isOccupied(); }));
    settleFloor();
    orders = sheetAction(page, 2, QStringLiteral("tileTransferItems"), QStringLiteral("TransferPickOrderDialog"));
    ASSERT_NE(orders, nullptr);
    // Table 4 again holds the only other open order, since the one from table 1 was closed when it
    // was emptied, so tile 0 is the right target. Just the first line, Tea, is moved and Cake
    // keeps the order alive.
    QTest::mouseClick(orders->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
    click(orders, QStringLiteral("transferConfirm"));
    picker = waitForDialog(QStringLiteral("TransferPickItemsDialog"));
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->findChild<QWidget *>(QStringLiteral("transferItem0")), Qt::LeftButton);
    click(picker, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(waitForToast("tables_transfer_success"));
    settleFloor();
    EXPECT_EQ(serverSession(kept.id).value("status", ""), "open");
    EXPECT_TRUE(page.cardOf(2)->isOccupied());
}

// A server that takes the connection and never answers: once a poll has waited a whole poll period the floor shows
// the connection problem (and keeps showing it while the next polls wait too), keeps the last known tables and
// refuses free ones; when the server answers again the floor is online.
TEST_F(TablesFloorPageTest, aPollLeftUnansweredForAPollPeriodShowsTheConnectionProblem) {
    openElsewhere(3, {item(6, 2, 12.5, QStringLiteral("Tea"))});
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        window.reset(new QWidget);
        window->resize(1366, 768);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        TablesFloorPage &page = openFloor();
        ASSERT_TRUE(page.cardOf(3)->isOccupied());
        FailureRule hung;
        hung.method = "GET";
        hung.path = "/api/table-sessions";
        // Two polls are each held for two seconds of real time and then answered normally. The
        // test moves its own timers much faster than that, so both polls are still waiting while
        // the banner is checked. Limiting the rule to two leaves later polls alone.
        hung.delay = 2s;
        hung.answerNormally = true;
        hung.times = 2;
        server.failWith(hung);
        server.clearRequests();
        const auto pollsSent = [&] { return requestsTo("/api/table-sessions").size(); };

        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return pollsSent() == 1u; }));
        EXPECT_EQ(page.bannerText(), QString()) << "within its period a poll is only on its way";
        // The first poll was sent one period ago and has no answer yet, so this second tick is the
        // moment at which it has waited a full period. That is why the banner is still empty after
        // the first advance and shows the problem after the second.
        timers.advance(TablesFloorNotifier::pollPeriod);
        ASSERT_TRUE(processEventsUntil([&] { return pollsSent() == 2u; }));
        EXPECT_TRUE(processEventsUntil([&] { return page.bannerText() == localized("tables_connection_problem"); }))
            << page.bannerText().toStdString();
        EXPECT_TRUE(page.cardOf(3)->isOccupied()) << "the last known sessions stay";
        EXPECT_TRUE(page.cardOf(1)->isReadOnly());
        UiTest::saveScreenshot(*window, QStringLiteral("tables_floor_hung_server_%1").arg(locale));
        toasts.clear();
        tap(page, 1);
        EXPECT_TRUE(waitForToast("tables_readonly_action_blocked"));

        // The waiting polls are answered at last: online again.
        EXPECT_TRUE(processEventsUntil([&] { return page.bannerText().isEmpty(); }, 10s))
            << page.bannerText().toStdString();
        server.clearFailures();
    }
}

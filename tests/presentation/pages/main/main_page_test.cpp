#include "presentation/pages/main/main_page.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/customers_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/settings_database.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "DB/visa_type_database.h"
#include "core/network/product_image_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/app_locale.h"
#include "core/storage/data_folder_check.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "presentation/app_widget.h"
#include "presentation/components/desktop_window_frame.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/providers/app_provider.h"
#include "presentation/providers/data_folder_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/full_disk_scope.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The main screen on the real state holders and repositories against the local server, signed in as user 1,
// with its timers on the test clock.
class MainPageTest : public LocalServerTest {
protected:
    // The container has to be filled before a page is opened, since the page and its notifiers
    // take their dependencies from it. Storage is opened and signed in first, because the
    // notifiers built below work on it.
    void SetUp() override {
        LocalServerTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        AppFonts::ensureLoaded();
        AppTheme::apply();
        useLocale(QStringLiteral("en"));
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("token-1"))).ok());
        // Language "1" stands for English and "0" for Arabic in the stored user, as the language
        // switch tests show when they wait for the value to change.
        ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                                tallyra::Json{{"_id", 1}, {"username", "admin"}, {"language", "1"}})))
                        .ok());
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(authRepositoryProvider, auth);
        repositories.provide(container, preferences);
        container.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        // A factory rather than a value: the notifier is built from the container's request, and
        // later reads in a test get the same one, so its bags and selection outlast a rebuilt
        // page.
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{&users});
        });
        container.overrideWith(appProvider,
                               [this](ProviderContainer &) { return std::make_shared<AppNotifier>(storage); });
        // Halls and tables are really pulled and counted, since the choice of restaurant mode
        // depends on them. Upload, pull and category loading merely raise a counter, so that the
        // timer tests can check when they start without any of their work being done.
        container.overrideWith(mainPageServicesProvider, [this](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            services->syncHallsAndTables = [this]() -> QCoro::Task<void> { return syncTables(&repositories.tables); };
            services->countLocalTables = [] { return countTables(); };
            services->backgroundUpload = [this] { ++uploads; };
            services->backgroundPull = [this] { ++pulls; };
            services->fetchCategories = [this](AppRouter &) { ++categoryLoads; };
            // Null leaves the tab to the page's own choice. The flag is read at the time of the
            // call, so a test has to set realFloor before the tables tab is first built.
            services->tabPage = [this](int index, ProviderContainer &screens) -> QWidget * {
                return index == MainPage::tablesTab && realFloor ? new TablesFloorPage(screens) : nullptr;
            };
            return services;
        });
        // Invalidating this provider makes a new counter object, so the page has to follow the
        // replacement and not hold on to the first one.
        container.overrideWith(unsyncedInvoicesCountProvider, [this](ProviderContainer &) {
            return std::make_shared<UnsyncedInvoicesCount>([this] { return countUnsynced(this); });
        });
        // The factory is registered on the router class and not on this fixture's router, so it
        // would reach into later tests if TearDown did not reset it. The lambda captures nothing,
        // which keeps it free of pointers to this fixture.
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
    }
    void TearDown() override {
        // The pages go before the container they read: the shown one (no window owns it) and those the router let
        // go. Left alive, their queued work would run in the next test of the program on a freed container.
        delete router.currentPage();
        // Pages released with deleteLater go when a DeferredDelete event is delivered. With no
        // event loop running here, the events are sent by hand while the container is still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppRouter::resetPageFactories();
        useLocale(QStringLiteral("en"));
        AppAssets::setDirectory(QString());
        // The base class goes last, the reverse of SetUp, because the pages deleted above may
        // still use what it set up.
        LocalServerTest::TearDown();
    }

    // Sets the text language and the layout direction together; changing one alone would leave
    // Arabic text in a left-to-right window or the other way round. Both are process-wide.
    static void useLocale(const QString &locale) {
        Localization::instance().setLocale(locale);
        QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    }
    // A static coroutine that takes the repository as a parameter: the pointer is copied into the
    // coroutine's frame, so the task does not depend on the lambda that started it. The outcome of
    // the sync is dropped, and the caller learns just that it has ended.
    static QCoro::Task<void> syncTables(TableRepositoryImpl *repository) {
        auto syncing = repository->syncHallsAndTables();
        co_await std::move(syncing);
    }
    // Counts the rows in the local database and not the server's answer, so tables kept from an
    // earlier pull would count as well when offline.
    static QCoro::Task<std::int64_t> countTables() {
        auto reading = TablesDatabase::instance().readAll();
        const auto rows = co_await std::move(reading);
        co_return static_cast<std::int64_t>(rows.size());
    }
    static QCoro::Task<std::int64_t> countUnsynced(MainPageTest *test) {
        // Raised before the failure is thrown, so a count that fails is still seen as a tick by
        // the timer test. The exception is kept in the task and comes out where the task is
        // awaited.
        ++test->counts;
        if (test->countFails)
            throw std::runtime_error("the count failed");
        co_return test->unsynced;
    }

    // Opens the main route and waits for the start-up to end.
    MainPage &open() {
        // Calling this again in one test replaces the shown page with a new one while the
        // container and its notifiers stay.
        router.start(AppRoute::main);
        auto *page = qobject_cast<MainPage *>(router.currentPage());
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a reference.
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(processEventsUntil([page] { return page->isBootstrapDone(); }, 60s));
        return *page;
    }
    // The same notifier is returned before, during and after a page's life, which lets a test
    // change the selected tab before the page exists.
    MainNotifier &main() { return container.read(mainProvider); }

    // The message of the toast shown in the widget's window (whole, also when cut on screen); empty when none.
    static QString toastText(QWidget &widget) {
        const auto toasts = widget.window()->findChildren<QWidget *>(QStringLiteral("toast"));
        const auto *label =
            toasts.isEmpty() ? nullptr : toasts.last()->findChild<QLabel *>(QStringLiteral("toastText"));
        if (!label)
            return {};
        return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    }

    // grab() paints the widget without it being on screen, so a page that was resized but not
    // shown can be saved too. A picture that cannot be written fails the test.
    static void saveScreenshot(QWidget &widget, const QString &name) {
        QDir().mkpath(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens"));
        const QString path = QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/%1.png").arg(name);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    // Members are built in this order and destroyed in reverse. The clock comes before the timer
    // source that refers to it, and both are in use before the storage, repositories, container
    // and router exist, so nothing below can start a timer on real time.
    ManualClock clock;
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    ScopedClock clockInUse{clock};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    // The branch of the settings this register holds, as the wiring reads it.
    MainScreenRepositories repositories{http, connectivity, deviceIdSource(),
                                        tempPath(QStringLiteral("product_images")),
                                        [this] { return settingsBranch(storage.cachedSettings()); }};
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    TableSessionRepositoryImpl tableSessions{http, connectivity, deviceIdSource()};
    AuthRepositoryImpl auth{http, deviceIdSource()};
    // Declared after the storage and repositories it hands out, and before the router that refers
    // to it, so it is destroyed after the router and before them.
    ProviderContainer container;
    AppRouter router{container};

    // The number of unsynced counts started, failed ones included. Tests compare it with an
    // earlier reading, since opening the page already counts.
    int counts = 0;
    bool countFails = false;
    // What the next count returns; a change shows on the page only after another count has run.
    std::int64_t unsynced = 0;
    int uploads = 0;
    int pulls = 0;
    int categoryLoads = 0;
    bool realFloor = false; // tab 4 is the real floor page
};

TEST_F(MainPageTest, startUpLoadsTheCatalogueAndTurnsRestaurantModeOnWhenTablesArePulled) {
    // Chosen before the page exists. The selection is held in the container, so without a reset on
    // opening the page would come up on tab 3.
    main().changeIndex(3);
    MainPage &page = open();
    EXPECT_EQ(main().state().selectIndex, 0) << "the sale tab is selected at each opening";
    EXPECT_EQ(main().state().products.size(), 60u);
    EXPECT_EQ(page.tabPage(0)->objectName(), QStringLiteral("PostPage")) << "no cached settings: the touch page";
    EXPECT_TRUE(page.isRestaurantTablesMode());
    EXPECT_TRUE(page.findChild<QToolButton *>(QStringLiteral("navItem4"))->isEnabled());
    // Goes straight to the notifier, without the rail, and the page must follow the change of
    // state.
    main().changeIndex(4);
    EXPECT_EQ(page.tabPage(4)->objectName(), QStringLiteral("TablesFloorPage"));

    // Still zero after the start-up has ended: these loads hang on a timer, and the test clock has
    // not moved yet.
    EXPECT_EQ(categoryLoads, 0);
    timers.advance(MainPage::delayedLoadsAfter);
    EXPECT_EQ(categoryLoads, 1) << "the delayed loads start 400 ms after the detection";
}

// A first start against a server of two branches: no settings are held yet, so they are read before the halls
// and tables, which come for this register's branch only (tables 4 and 8 and the fourth hall are the other's).
TEST_F(MainPageTest, aFreshStartPullsAndShowsTheHallsAndTablesOfItsOwnBranchOnly) {
    ASSERT_FALSE(storage.getSettingsList()) << "a fresh profile";
    // Set before the page opens so that tab 4 becomes the real floor, whose cards and halls are
    // checked at the end.
    realFloor = true;
    MainPage &page = open();
    ASSERT_TRUE(page.isRestaurantTablesMode());
    // Sorted because the order of the rows is not what is tested. A table without an id becomes 0,
    // which is not among the expected ids and so fails the comparison.
    const auto tableIds = [] {
        std::vector<std::int64_t> ids;
        const std::vector<Table> tables = runTask(TablesDatabase::instance().readAll()).value.value();
        for (const Table &table : tables)
            ids.push_back(table.id.value_or(0));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Ids 1 to 8 without 4 and 8 leave these six, and the floor must later show the same number of
    // cards.
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(runTask(HallsDatabase::instance().readAll()).value.value().size(), 3u);
    // Goes through the whole list of requests and not just the last one: a first pull without a
    // branch followed by a right one would leave good data behind and still be wrong.
    for (const std::string path : {"/api/table-halls", "/api/tables"})
        for (const auto &request : requestsTo(path))
            EXPECT_EQ(request.queryValue("location_id"), "1") << path << " sent before the branch was known";

    page.resize(1280, 800);
    page.show();
    main().changeIndex(MainPage::tablesTab);
    auto *floor = qobject_cast<TablesFloorPage *>(page.tabPage(MainPage::tablesTab));
    ASSERT_NE(floor, nullptr);
    // The tab is built when it is selected and then loads its state through the event loop, so the
    // cards and halls are counted once the floor says it is online.
    ASSERT_TRUE(processEventsUntil(
        [floor] { return floor->floor().state().connectionStatus == TablesConnectionStatus::online; }));
    EXPECT_EQ(floor->visibleCards().size(), 6u);
    EXPECT_EQ(floor->floor().state().halls.size(), 3u);
}

// A first start of a shop without tables: the catalogue is pulled before the settings name the register's branch,
// so its halls and tables wait for the branch without a word on the console (a retail shop reads no failure into
// it), and the start-up's own pull for that branch then finds none.
TEST_F(MainPageTest, aFirstStartOfAShopWithoutTablesSaysNothingOfHallsAndTablesWhileTheBranchIsNotKnown) {
    // Halls and tables are both emptied before the page opens, so the start-up's pull succeeds and
    // brings nothing. That is a different case from a pull that fails.
    server.updateStore([](localserver::Json &store) {
        store["halls"] = localserver::Json::array();
        store["tables"] = localserver::Json::array();
    });
    ASSERT_FALSE(storage.getSettingsList()) << "a fresh profile";
    // Has to exist before the page opens, since the lines looked for would be written during the
    // start-up.
    const LogCapture console;
    MainPage &page = open();
    // The end of the start-up is not the end of the catalogue pull, which goes on in the
    // background. Checking for silence any earlier could miss a line still to come.
    ASSERT_TRUE(processEventsUntil([&] { return !main().isCompletingPull(); }, 20s));
    processEventsFor(100ms);
    EXPECT_FALSE(page.isRestaurantTablesMode());
    QStringList told;
    // Other output is allowed; a line counts when it holds either phrase. The lines are collected
    // so that a failure prints them.
    for (const QString &line : console.lines())
        if (line.contains(QStringLiteral("syncHallsAndTables")) || line.contains(QStringLiteral("branch is not known")))
            told << line;
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    // Without this guard the loop below would pass on an empty list of requests and prove nothing.
    ASSERT_FALSE(requestsTo("/api/tables").empty()) << "pulled once the branch was known";
    for (const std::string path : {"/api/table-halls", "/api/tables"})
        for (const auto &request : requestsTo(path))
            EXPECT_EQ(request.queryValue("location_id"), "1") << path;
}

// The settings could not be read at start-up, so the register's branch is not known and nothing is pulled; the
// delayed loads bring them, and the halls and tables of that branch are pulled and the floor shows without a restart.
TEST_F(MainPageTest, theFloorAppearsOnceTheSettingsReadAfterTheStartUpNameTheBranch) {
    // One read of the settings is answered with status 500. Later reads get the normal answer,
    // which is how the delayed loads can succeed where the start-up did not.
    server.failWith(localserver::FailureRule::answering("/api/business-details", 500, std::nullopt, 1));
    realFloor = true;
    MainPage &page = open();
    // Checks that the failure had its effect: with the branch already known, the rest of the test
    // would pass without touching the late path.
    ASSERT_FALSE(settingsBranch(storage.cachedSettings()));
    EXPECT_FALSE(page.isRestaurantTablesMode());
    EXPECT_TRUE(requestsTo("/api/tables").empty()) << "no pull of every branch's tables";

    page.resize(1280, 800);
    page.show();
    // Starts the delayed loads. The pull that follows them runs over the network, so the change of
    // mode is waited for and not expected at once.
    timers.advance(MainPage::delayedLoadsAfter);
    ASSERT_TRUE(processEventsUntil([&] { return page.isRestaurantTablesMode(); }, 20s));
    for (const std::string path : {"/api/table-halls", "/api/tables"}) {
        ASSERT_FALSE(requestsTo(path).empty()) << path;
        for (const auto &request : requestsTo(path))
            EXPECT_EQ(request.queryValue("location_id"), "1") << path;
    }
    // The rail item was built while restaurant mode was off, so it has to be enabled afterwards on
    // the same page.
    EXPECT_TRUE(page.findChild<QToolButton *>(QStringLiteral("navItem4"))->isEnabled());
    main().changeIndex(MainPage::tablesTab);
    auto *floor = qobject_cast<TablesFloorPage *>(page.tabPage(MainPage::tablesTab));
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(processEventsUntil(
        [floor] { return floor->floor().state().connectionStatus == TablesConnectionStatus::online; }));
    // Being online does not yet mean that the cards are laid out, so they get a wait of their own.
    EXPECT_TRUE(processEventsUntil([floor] { return floor->visibleCards().size() == 6u; }));
    saveScreenshot(page, QStringLiteral("main_floor_after_late_branch_en"));

    QTest::mouseClick(page.findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
    // The click changes the language at once but the user record is written later; rebuilding
    // before "0" is stored would race with that write.
    ASSERT_TRUE(
        processEventsUntil([this] { return storage.getUser() && storage.getUser()->language == QStringLiteral("0"); }));
    router.rebuildCurrent(); // as the root view does after a change of language
    // The earlier page and floor pointers belong to the replaced page and must not be used from
    // here on.
    auto *arabic = qobject_cast<MainPage *>(router.currentPage());
    ASSERT_NE(arabic, nullptr);
    arabic->resize(1280, 800);
    arabic->show();
    ASSERT_TRUE(processEventsUntil([arabic] { return arabic->isBootstrapDone(); }, 60s));
    QTest::mouseClick(arabic->findChild<QToolButton *>(QStringLiteral("navItem4")), Qt::LeftButton);
    // Looked up again on each call, because the tab may be built while the test is waiting. The
    // cast gives null for any other page, and the condition below checks for that before reading
    // the cards.
    const auto arabicFloor = [arabic] { return qobject_cast<TablesFloorPage *>(arabic->tabPage(MainPage::tablesTab)); };
    ASSERT_TRUE(processEventsUntil([&] { return arabicFloor() && arabicFloor()->visibleCards().size() == 6u; }));
    saveScreenshot(*arabic, QStringLiteral("main_floor_after_late_branch_ar"));
}

TEST_F(MainPageTest, withoutTablesAndOfflineTheTablesTabIsDisabledAndIndexesAboveFiveShowTheLastTab) {
    // The tables go while the halls stay, so it is the missing tables that keep restaurant mode
    // off.
    server.updateStore([](localserver::Json &store) { store["tables"] = localserver::Json::array(); });
    // Set before opening, as the start-up decides about the mode from what it can reach then.
    online = false;
    MainPage &page = open();
    EXPECT_FALSE(page.isRestaurantTablesMode());
    auto *tablesItem = page.findChild<QToolButton *>(QStringLiteral("navItem4"));
    EXPECT_FALSE(tablesItem->isEnabled());
    QTest::mouseClick(tablesItem, Qt::LeftButton);
    EXPECT_EQ(main().state().selectIndex, 0) << "the disabled item ignores taps";
    // Changing the index directly gets past the disabled rail item, so the tab itself needs a page
    // to show when there are no tables.
    main().changeIndex(4);
    EXPECT_EQ(page.tabPage(4)->objectName(), QStringLiteral("TablesDisabledPage"));

    // A tab once built is kept across tab changes.
    main().changeIndex(1);
    QWidget *invoices = page.tabPage(1);
    // There are six tabs, 0 to 5, so 9 is shown as 5. The state still says 9 until the event loop
    // runs, and then it is corrected to 5.
    main().changeIndex(9);
    EXPECT_EQ(page.shownIndex(), 5) << "shown at once";
    EXPECT_EQ(main().state().selectIndex, 9);
    processEventsFor(20ms);
    EXPECT_EQ(main().state().selectIndex, 5) << "written back after the frame";
    main().changeIndex(1);
    // Compares the pointers: the same widget must come back, so what was entered on a tab survives
    // a visit to another one.
    EXPECT_EQ(page.tabPage(1), invoices);
}

TEST_F(MainPageTest, searchGoesToTheShownTabOnly) {
    MainPage &page = open();
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("mainSearch"));
    EXPECT_EQ(search->placeholderText(), localized("search_product"));
    main().changeIndex(5);
    QTest::keyClicks(search, QStringLiteral("abc"));
    // Moves past the typing delay, so an empty query below means that the tab refused the text and
    // not that the delay was still running.
    timers.advance(MainNotifier::searchDelay);
    EXPECT_EQ(main().state().query, QString()) << "tab 5 takes no search";
    // The clock is not advanced after this, so the query checked below was handed over by the
    // change of tab and not by the typing delay.
    main().changeIndex(0);
    EXPECT_EQ(search->text(), QStringLiteral("abc")) << "one field for all tabs";
    EXPECT_EQ(main().state().query, QStringLiteral("abc")) << "the grid takes what the box says once it shows";
}

// The app bar has one search box for every tab; whatever it says when the sale tab shows again is what the grid
// shows: a search cleared on the tables tab gives every product back, and one typed there filters the grid.
TEST_F(MainPageTest, theSaleGridShowsTheSearchBoxsTextWhateverTabItWasChangedOn) {
    MainPage &page = open();
    ASSERT_TRUE(page.isRestaurantTablesMode());
    page.resize(1280, 800);
    page.show();
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("mainSearch"));
    // Clicks the rail button as a cashier would, so the path from the button to the notifier is
    // tested as well. It refers to the first page and is not to be used after the screen is opened
    // again.
    const auto tapRail = [&page](int index) {
        QTest::mouseClick(page.findChild<QToolButton *>(QStringLiteral("navItem%1").arg(index)), Qt::LeftButton);
    };
    // Clears with keystrokes, as a user does, because setText would not send the line edit's
    // textEdited signal.
    const auto clearBox = [search] {
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
    };
    // The size of the full catalogue is the yardstick for the checks below. The unfiltered grid is
    // waited for first, so that a smaller number later can come from nothing but the search.
    const std::size_t all = main().state().products.size();
    ASSERT_TRUE(processEventsUntil([&] { return main().state().filteredProducts.size() == all; }));

    QTest::keyClicks(search, QStringLiteral("17"));
    timers.advance(MainNotifier::searchDelay);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().filteredProducts.size() < all; }));
    // The number of matches is measured and not written down, so the test does not depend on the
    // names in the test catalogue.
    const std::size_t found = main().state().filteredProducts.size();
    // A search that finds nothing would make the later comparison pass on a grid that is merely
    // empty.
    ASSERT_GT(found, 0u);

    tapRail(MainPage::tablesTab);
    ASSERT_EQ(page.shownIndex(), MainPage::tablesTab);
    // The box is cleared while the tables tab is shown, where the sale grid does not listen. The
    // grid still holds the search for 17 and has to drop it on the way back.
    clearBox();
    timers.advance(MainNotifier::searchDelay);
    tapRail(MainPage::saleTab);
    ASSERT_EQ(page.shownIndex(), MainPage::saleTab);
    timers.advance(MainNotifier::searchDelay);
    EXPECT_TRUE(processEventsUntil([&] { return main().state().filteredProducts.size() == all; }))
        << "the box is empty, the grid shows " << main().state().filteredProducts.size() << " of " << all;
    EXPECT_EQ(main().state().query, QString());

    tapRail(MainPage::tablesTab);
    // This time the tab changes before the typing delay has passed, so the text must not be lost
    // with the pending search.
    QTest::keyClicks(search, QStringLiteral("17"));
    tapRail(MainPage::saleTab);
    timers.advance(MainNotifier::searchDelay);
    EXPECT_TRUE(processEventsUntil([&] { return main().state().filteredProducts.size() == found; }))
        << "the box says 17, the grid shows " << main().state().filteredProducts.size();

    // The grid's search outlives the page; a new opening starts with an empty box, and so with every product.
    router.start(AppRoute::main);
    auto *reopened = qobject_cast<MainPage *>(router.currentPage());
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(processEventsUntil([reopened] { return reopened->isBootstrapDone(); }, 60s));
    EXPECT_EQ(reopened->findChild<QLineEdit *>(QStringLiteral("mainSearch"))->text(), QString());
    EXPECT_TRUE(processEventsUntil([&] { return main().state().filteredProducts.size() == all; }))
        << "the box is empty, the grid shows " << main().state().filteredProducts.size();
}

TEST_F(MainPageTest, timersRunAtTheirPeriodsAndStopWithThePage) {
    // Set before opening so that the first count, made without waiting for the timer, has
    // something to show.
    unsynced = 3;
    MainPage *page = &open();
    EXPECT_EQ(page->unsyncedCount(), 3) << "the first count on opening";
    // The colour is read from a property of the button: red while invoices are unsent, green at
    // zero.
    const auto badgeColor = [page] {
        return page->findChild<QToolButton *>(QStringLiteral("unsyncedBadge"))->property("badgeColor").toString();
    };
    EXPECT_EQ(badgeColor(), QStringLiteral("#ef233c"));
    // Taken as a base because the number of counts made during opening is not fixed by this test.
    const int afterOpening = counts;
    // Nine seconds are not enough and the tenth brings exactly one count, which fixes the period
    // at 10 s.
    timers.advance(9s);
    EXPECT_EQ(counts, afterOpening);
    timers.advance(1s);
    // The tick starts a count, and its result reaches the page through the event loop.
    processEventsFor(10ms);
    EXPECT_EQ(counts, afterOpening + 1);

    countFails = true;
    // Replaces the 3 shown so far. Since a failure is shown as 0, the badge also turns green.
    timers.advance(10s);
    processEventsFor(10ms);
    EXPECT_EQ(page->unsyncedCount(), 0) << "a failed count shows 0";
    EXPECT_EQ(badgeColor(), QStringLiteral("#16aa16"));
    countFails = false;

    EXPECT_EQ(pulls, 0);
    // 20 s have passed by now, so 280 s more reach 300 s and the first pull. The next 300 s reach
    // 600 s, and 3000 s after that reach 3600 s, where the first upload falls.
    timers.advance(280s);
    EXPECT_EQ(pulls, 1) << "the pull every 300 s";
    timers.advance(300s);
    EXPECT_EQ(pulls, 2);
    EXPECT_EQ(uploads, 0);
    timers.advance(3000s);
    EXPECT_EQ(uploads, 1) << "the upload every 3600 s";
    // The clock is set one second early, because the text is renewed by the tick: 15:04:04 plus 1
    // s is 15:04:05, shown as 03 04 05 with PM in front.
    clock.setNow(QDateTime(QDate(2025, 1, 1), QTime(15, 4, 4)));
    timers.advance(1s);
    EXPECT_EQ(page->clockText(), QStringLiteral("PM 03 04 05")) << "a 12-hour clock with seconds";

    // The old page is deleted through the event loop, so its pointer and badgeColor must not be
    // used after this.
    router.replace(AppRoute::login);
    processEventsFor(20ms);
    const int countsBefore = counts;
    timers.advance(3600s);
    EXPECT_EQ(uploads, 1);
    // Twelve is 3600 s divided by 300 s, all reached while the page was open. The hour advanced
    // after it closed would have added twelve more.
    EXPECT_EQ(pulls, 12) << "no tick after the page is gone";
    EXPECT_EQ(counts, countsBefore);
}

TEST_F(MainPageTest, theBadgeShowsACountAskedForElsewhereAtOnce) {
    MainPage &page = open();
    // The badge goes from 0 to 7 to 2, a different number at each step, so a value left from the
    // step before cannot satisfy the next check.
    ASSERT_TRUE(processEventsUntil([&page] { return page.unsyncedCount() == 0; }));
    unsynced = 7;
    invalidateUnsyncedInvoicesCount(container); // after an upload
    ASSERT_TRUE(processEventsUntil([&page] { return page.unsyncedCount() == 7; }));
    unsynced = 2;
    container.invalidate(unsyncedInvoicesCountProvider); // the provider dropped: the page counts afresh
    ASSERT_TRUE(processEventsUntil([&page] { return page.unsyncedCount() == 2; }));
    EXPECT_EQ(page.findChild<QToolButton *>(QStringLiteral("unsyncedBadge"))->text(), QStringLiteral("2"));
}

TEST_F(MainPageTest, closedBeforeTheDelayNoneOfTheDelayedLoadsStarts) {
    open();
    router.replace(AppRoute::login);
    processEventsFor(20ms);
    // Well past the 400 ms after which an open page would have started the loads.
    timers.advance(1s);
    EXPECT_EQ(categoryLoads, 0);
}

TEST_F(MainPageTest, languageSwitchMirrorsAndStoresTheChoiceAndSignOutKeepsBags) {
    MainPage &page = open();
    page.resize(1280, 800);
    saveScreenshot(page, QStringLiteral("main_frame_en"));
    QTest::mouseClick(page.findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
    processEventsFor(50ms);
    EXPECT_EQ(Localization::instance().locale(), QStringLiteral("ar"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // Storing the choice is asynchronous, unlike the change of locale and direction checked just
    // above, so it needs a wait.
    ASSERT_TRUE(
        processEventsUntil([this] { return storage.getUser() && storage.getUser()->language == QStringLiteral("0"); }));

    router.rebuildCurrent(); // as the root view does after a change of language
    auto *arabic = qobject_cast<MainPage *>(router.currentPage());
    ASSERT_NE(arabic, nullptr);
    arabic->resize(1280, 800);
    processEventsFor(50ms);
    saveScreenshot(*arabic, QStringLiteral("main_frame_ar"));

    QTest::mouseClick(arabic->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([this] { return storage.getUser() && storage.getUser()->language == QStringLiteral("1"); }));
    EXPECT_EQ(Localization::instance().locale(), QStringLiteral("en"));
    // Builds the English page, so the sign-out button pressed next is taken from the page now
    // shown and not from the replaced one.
    router.rebuildCurrent();

    QTest::mouseClick(router.currentPage()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
    EXPECT_EQ(router.current(), AppRoute::login) << "the login shows at once";
    // The route changes within the click, while the token and the user are removed afterwards
    // through the event loop.
    ASSERT_TRUE(processEventsUntil([this] { return storage.getToken().isEmpty(); }));
    EXPECT_FALSE(storage.getUser().has_value());
}

// On a first sign-in the settings arrive after the app bar is built: the bar follows them, in the English name
// on an English screen.
TEST_F(MainPageTest, theAppBarShowsTheStoreNameOnceTheSettingsArriveInTheScreensLanguage) {
    AppHelperSourcesScope names;
    AppHelperSources sources;
    // Both names are read from storage at each call and give nothing while no settings are held,
    // so the bar can pick them up once they have arrived.
    sources.companyName = [this] {
        const auto settings = storage.getSettingsList();
        return settings ? settings->companyName : std::nullopt;
    };
    sources.companyNameEn = [this] {
        const auto settings = storage.getSettingsList();
        return settings ? settings->companyNameEn : std::nullopt;
    };
    names.set(sources);
    // Started without open(), which waits for the end of the start-up. By then the settings would
    // have been read and the placeholder could no longer be seen.
    router.start(AppRoute::main);
    auto *page = qobject_cast<MainPage *>(router.currentPage());
    ASSERT_NE(page, nullptr);
    auto *name = page->findChild<QLabel *>(QStringLiteral("appName"));
    EXPECT_EQ(name->text(), QStringLiteral("--")) << "no settings yet";
    // None are held: the start-up reads them (before the tables, which are pulled for their branch).
    EXPECT_TRUE(processEventsUntil([name] { return name->text() == QStringLiteral("Oasis Market & Grill"); }, 60s))
        << name->text().toStdString();

    useLocale(QStringLiteral("ar"));
    router.rebuildCurrent();
    // Read right after the rebuild without a wait: the settings are held by now, so the new page
    // must have the Arabic name from its first moment.
    auto *arabic = router.currentPage()->findChild<QLabel *>(QStringLiteral("appName"));
    EXPECT_EQ(arabic->text(), QStringLiteral("مطعم ومتجر الواحة"));
}

// A register that cannot store a sale must not look ready to sell. A write that fails (the cart is stored on every
// change) shows the warning with the folder in the cashier's language; checkouts are refused while it lasts, and
// both end once the folder is put right. The disk is "full" for this process only: root writes anywhere.
TEST_F(MainPageTest, aDataFolderThatCannotBeWrittenIsSaidPlainlyAndRefusesCheckoutsUntilItIsPutRight) {
    // The check runs on the same preferences the cart is written to, so the warning speaks of the
    // folder that really failed.
    container.overrideWith(dataFolderCheckProvider, [this](ProviderContainer &) {
        return std::make_shared<DataFolderNotifier::Check>([this] { return DataFolderCheck::run(preferences); });
    });
    DataFolderNotifier &folder = container.read(dataFolderProvider);
    // Switches on the path from a failed write to a new check. Without it the full disk below
    // would be noticed no sooner than the next check by the page.
    folder.checkAfterFailedWrites();
    CheckoutLink link;
    // Ties the checkout to the folder's state, so that the refusal and the warning on the screen
    // come from one source.
    link.storageRefusal = [&folder] { return folder.refusal(); };
    RightSideNotifier &sale = container.read(rightSideProvider);
    sale.setCheckoutLink(&link);
    std::vector<QString> toasts;
    // Collects the messages in place of showing them, which lets the test read the refusal as
    // text.
    ToastFunctionScope toastScope([&](QWidget *, const QString &message, ToastKind) { toasts.push_back(message); });
    // Runs one checkout of the first stored bag to its end and returns the last message it gave,
    // or an empty text when it gave none. The list is cleared first so that a message from an
    // earlier checkout is not mistaken for this one.
    const auto checkout = [&] {
        toasts.clear();
        OrderBodyData body;
        body.bag = storage.getBags().front();
        runTask(sale.createOrder(router.currentPage(), body, [] {}));
        return toasts.empty() ? QString() : toasts.back();
    };
    const QString path = tempPath(QStringLiteral("prefs"));

    MainPage *page = &open();
    page->resize(1280, 800);
    // An empty folder name means that no check has finished. Without this wait the hidden warning
    // below could simply be one that had not been decided yet.
    ASSERT_TRUE(processEventsUntil([&] { return !folder.state().folder.isEmpty(); })) << "checked on opening";
    // isHidden and not isVisible: the page itself is not shown in this test, and a child of an
    // unshown window reports itself invisible whatever its own setting.
    EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("dataFolderWarning"))->isHidden());
    // Finds the label through the page variable at each call, so it follows when that variable is
    // pointed at the rebuilt page.
    const auto warning = [&page] { return page->findChild<QLabel *>(QStringLiteral("dataFolderWarning")); };
    {
        // Writes fail until the end of this block. Adding a bag stores the cart, and that write is
        // the one that sets off the new check.
        FullDiskScope full;
        sale.addANewBag();
        ASSERT_TRUE(processEventsUntil([&] { return !warning()->isHidden(); })) << "a failed write checks again";
        EXPECT_EQ(warning()->text(), DataFolderNotifier::message(path));
        EXPECT_TRUE(warning()->text().contains(path));
        EXPECT_EQ(checkout(), DataFolderNotifier::message(path));
        // A refused checkout must also end the loading state, or the sale would look busy after
        // the refusal.
        EXPECT_FALSE(sale.state().isOrderLoading);
    }
    processEventsFor(50ms);
    // The warning outlasts the block because nothing has checked the folder since, so the picture
    // can be taken when writing is possible again.
    saveScreenshot(*page, QStringLiteral("main_data_folder_unwritable_en"));
    {
        // Filled again for the rebuild: the new page checks the folder on opening, and with room
        // on the disk that check would lift the warning before its Arabic text is seen.
        FullDiskScope full;
        useLocale(QStringLiteral("ar"));
        router.rebuildCurrent();
        page = qobject_cast<MainPage *>(router.currentPage());
        page->resize(1280, 800);
        // Queued after the page's own check on opening, so both have seen the full disk.
        EXPECT_FALSE(*runTask(folder.check()).value);
    }
    EXPECT_FALSE(warning()->isHidden());
    EXPECT_EQ(warning()->text(), DataFolderNotifier::message(path));
    processEventsFor(50ms);
    saveScreenshot(*page, QStringLiteral("main_data_folder_unwritable_ar"));

    // Put right: the next count of unsent invoices checks again.
    timers.advance(MainPage::countPeriod);
    EXPECT_TRUE(processEventsUntil([&] { return warning()->isHidden(); }));
    const auto refusal = runTask(link.refusalToStore());
    ASSERT_TRUE(refusal.ok());
    // Two layers are unpacked here: the outer value is the result of the finished task, and the
    // inner empty one means that there is no refusal.
    EXPECT_EQ(*refusal.value, std::nullopt) << "the next checkout goes through to its own checks";
}

// A screen text as the translation file of `locale` has it.
QString shippedText(const QString &locale, const char *key) {
    // Read straight from the file and not through the app's localization, so the expected text
    // does not depend on the locale under test. A key the file lacks comes back as the key itself.
    QFile file(QStringLiteral(TALLYRA_SOURCE_DIR "/assets/translations/%1.json").arg(locale));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromStdString(Json::parse(file.readAll().toStdString()).value(key, std::string(key)));
}

// The language button pressed in the real root view: the page it shows afterwards is in the new language at once,
// whatever the stored active locale says (it is written as "ar" by the first settings read, and is absent on a
// fresh register).
TEST_F(MainPageTest, theLanguageButtonInTheRootViewShowsEveryTextInTheNewLanguageAtOnce) {
    // One start of the app: the language shown, and what the preferences say, which may differ
    // from it or be absent.
    struct Case {
        const char *startLocale;
        std::optional<QString> storedActiveLocale;
    };
    // The first case goes from Arabic to English with no stored locale, the second from English to
    // Arabic with "ar" already stored. A page that took its texts from the stored value and not
    // from the button would be caught.
    for (const Case &start : {Case{"ar", std::nullopt}, Case{"en", QStringLiteral("ar")}}) {
        const QString from = QString::fromLatin1(start.startLocale);
        const QString to = from == QStringLiteral("ar") ? QStringLiteral("en") : QStringLiteral("ar");
        SCOPED_TRACE(from.toStdString());
        useLocale(from);
        if (start.storedActiveLocale)
            preferences->setText(PreferenceKeys::activeLocale, *start.storedActiveLocale);
        else
            preferences->remove(PreferenceKeys::activeLocale);
        // The root view gets a container of its own, filled with the notifiers and services of the
        // fixture's one, so they keep the test repositories they were built with. The app notifier
        // is not overridden.
        ProviderContainer app;
        app.overrideWithValue(localStorageProvider, storage);
        app.overrideWithValue(connectivityProvider, connectivity);
        app.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        app.overrideWithValue(mainProvider, main());
        app.overrideWithValue(mainPageServicesProvider, container.read(mainPageServicesProvider));
        app.overrideWithValue(rightSideProvider, container.read(rightSideProvider));
        auto root = std::make_unique<AppWidget>(app);
        root->resize(1366, 768);
        root->show();
        ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::main; }));
        auto *before = qobject_cast<MainPage *>(root->router().currentPage());
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(processEventsUntil([before] { return before->isBootstrapDone(); }, 60s));

        QTest::mouseClick(before->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        // Fetched directly after the click without running the event loop, so the new page has to
        // be built within the click itself.
        auto *after = qobject_cast<MainPage *>(root->router().currentPage());
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(QApplication::layoutDirection(), to == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        // The order is that of the tabs: index 4 gives nav_tables for navItem4. The list must be
        // as long as tabCount, since the loop reads it by tab index.
        const char *navKeys[] = {"nav_home",     "nav_invoices", "nav_refunds",
                                 "nav_receipts", "nav_tables",   "nav_settings"};
        for (int index = 0; index < MainPage::tabCount; ++index)
            EXPECT_EQ(after->findChild<QToolButton *>(QStringLiteral("navItem%1").arg(index))->text(),
                      shippedText(to, navKeys[index]))
                << "rail item " << index;
        auto *language = after->findChild<QToolButton *>(QStringLiteral("languageToggle"));
        // The button names the language now shown, so after a switch to English it reads EN.
        EXPECT_EQ(language->text(), to.toUpper());
        EXPECT_EQ(language->toolTip(), shippedText(to, "language_toggle"));
        EXPECT_EQ(after->findChild<QToolButton *>(QStringLiteral("signOut"))->toolTip(), shippedText(to, "logout"));
        EXPECT_EQ(after->findChild<QToolButton *>(QStringLiteral("unsyncedBadge"))->toolTip(),
                  shippedText(to, "sync_log"));
        EXPECT_EQ(after->findChild<QLineEdit *>(QStringLiteral("mainSearch"))->placeholderText(),
                  shippedText(to, "search_product"));
        // The title bar belongs to the window frame and not to the page, so rebuilding the page
        // alone would leave it in the old language. It holds several labels, and one with the
        // title is enough.
        const auto titles = root->frame().titleBar()->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const QLabel *label) {
            return label->text().contains(shippedText(to, "app_title_bar"));
        })) << "the title bar";
        ASSERT_TRUE(processEventsUntil([after] { return after->isBootstrapDone(); }, 60s));
        processEventsFor(50ms);
        saveScreenshot(*root, QStringLiteral("main_after_language_switch_%1").arg(to));
        // The root view goes before the container it was built on, which ends with this pass of
        // the loop. The event loop then runs for deletions still waiting.
        root.reset();
        processEventsFor(20ms);
    }
}

// The language button rebuilds the page in the other language: the cashier stays on the tab they were on, whichever
// it is, and on the bag they had open.
TEST_F(MainPageTest, theLanguageButtonKeepsTheTabAndTheOpenBag) {
    // Two empty bags are stored, the second numbered 1, so that the open bag can be another one
    // than the default first.
    std::vector<BagData> bags{LocalStorage::emptyBag(), LocalStorage::emptyBag()};
    bags[1].index = 1;
    storage.setBags(bags);
    ProviderContainer app;
    app.overrideWithValue(localStorageProvider, storage);
    app.overrideWithValue(connectivityProvider, connectivity);
    app.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
    app.overrideWithValue(mainProvider, main());
    app.overrideWithValue(mainPageServicesProvider, container.read(mainPageServicesProvider));
    app.overrideWithValue(rightSideProvider, container.read(rightSideProvider));
    // Puts the real cart panel into the sale tab, because the test looks inside it for the bag
    // that is open after the rebuild.
    app.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
        auto pageSlots = std::make_shared<PostPageSlots>();
        pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
        return pageSlots;
    });
    RightSideNotifier &sale = container.read(rightSideProvider);
    auto root = std::make_unique<AppWidget>(app);
    // However a case ends, the screens go and the language the test began in comes back for the tests after it.
    const auto restore = qScopeGuard([&root, locale = Localization::instance().locale()] {
        root.reset();
        processEventsFor(20ms);
        useLocale(locale);
    });
    root->resize(1366, 768);
    root->show();
    ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::main; }));
    auto *page = qobject_cast<MainPage *>(root->router().currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(processEventsUntil([page] { return page->isBootstrapDone(); }, 60s));
    // Without restaurant mode the item of the tables tab is disabled, and the click on it in the
    // loop would do nothing.
    ASSERT_TRUE(page->isRestaurantTablesMode());
    // The bags are read from storage first, so that index 1 has a bag to refer to when it is
    // selected.
    sale.fetchBags();
    sale.setSelectedBagIndex(1);
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("mainSearch")), QStringLiteral("17"));

    // The language is switched once for each of the six tabs. An even number of switches ends in
    // the starting language, while a pass cut short may end in the other one, which the guard
    // above covers.
    for (int tab = 0; tab < MainPage::tabCount; ++tab) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("navItem%1").arg(tab)), Qt::LeftButton);
        ASSERT_EQ(page->shownIndex(), tab);
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        auto *rebuilt = qobject_cast<MainPage *>(root->router().currentPage());
        ASSERT_NE(rebuilt, nullptr);
        ASSERT_NE(rebuilt, page);
        // The next pass clicks on this pointer, so it has to move on to the page now shown.
        page = rebuilt;
        ASSERT_TRUE(processEventsUntil([page] { return page->isBootstrapDone(); }, 60s));
        processEventsFor(50ms);
        EXPECT_EQ(page->shownIndex(), tab);
        // The shown page and the mark on the rail are separate things, and a rebuild could restore
        // one without the other.
        EXPECT_TRUE(page->findChild<QToolButton *>(QStringLiteral("navItem%1").arg(tab))->property("selected").toBool())
            << "the rail shows the tab";
        EXPECT_EQ(sale.state().selectedBagIndex, 1);
        EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("mainSearch"))->text(), QStringLiteral("17"))
            << "the box says the search the grid keeps";
        if (tab == 0) {
            // The sale tab built again shows the bag that was open.
            auto *panel = page->findChild<RightSide *>();
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(processEventsUntil([panel] {
                // Both bags must have their tab and the panel must show the one numbered 1. The
                // current page can be null while the panel is being filled, so it is tested first.
                return panel->bagTabCount() == 2 && panel->currentPage() && panel->currentPage()->bag().index == 1;
            }));
        }
        // Two neighbouring tabs give one picture in each language: starting in English, the switch
        // on tab 3 is the fourth and ends in English, and the one on tab 4 ends in Arabic.
        if (tab == MainPage::tablesTab || tab == 3)
            saveScreenshot(*root,
                           QStringLiteral("main_language_switch_keeps_tab_%1").arg(Localization::instance().locale()));
    }
}

// A language switch that breaks before the page is built again leaves nothing behind: the next opening of the main
// screen is a new opening, on the sale tab.
TEST_F(MainPageTest, aLanguageSwitchThatBreaksLeavesTheNextOpeningOnTheSaleTab) {
    MainPage &first = open();
    QTest::mouseClick(first.findChild<QToolButton *>(QStringLiteral("navItem3")), Qt::LeftButton);
    ASSERT_EQ(first.shownIndex(), 3);
    // The exception comes from a listener to the app notifier, which the language button changes.
    // The first page is the context of the connection, so the listener goes with that page and
    // cannot break the second opening.
    QObject::connect(&container.read(appProvider), &NotifierBase::changed, &first,
                     [] { throw std::runtime_error("the screens could not be built again"); });
    QTest::mouseClick(first.findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
    processEventsFor(20ms);
    // Both openings then run in the same language, so what differs between them is the broken
    // switch alone.
    useLocale(QStringLiteral("en"));

    MainPage &next = open();
    ASSERT_NE(&next, &first);
    EXPECT_EQ(next.shownIndex(), 0);
}

TEST_F(MainPageTest, aTableChangeTheServerRefusesTwiceForAnotherRegistersChangeShowsTheConflictToast) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        SCOPED_TRACE(locale.toStdString());
        useLocale(locale);
        if (locale == QStringLiteral("en"))
            router.start(AppRoute::main);
        else
            router.rebuildCurrent(); // as the root view does after a change of language
        auto *page = qobject_cast<MainPage *>(router.currentPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(processEventsUntil([page] { return page->isBootstrapDone(); }, 60s));
        page->resize(1280, 800);

        TableSessionItem tea;
        tea.client_item_uuid = QUuid::createUuid().toString();
        tea.product_id = 7;
        tea.quantity = 1;
        tea.unit_price = 5;
        // Each language gets its own table, 1 or 2, because the session opened in the first pass
        // is not closed here.
        const TableSession opened =
            *resultOf(tableSessions.openTable(QUuid::createUuid().toString(), locale == QStringLiteral("en") ? 1 : 2))
                 .data();
        // The items are sent with the version the opening returned, and the session that comes
        // back is the one to work on from here.
        const TableSession session = *resultOf(tableSessions.addItems(opened.version, {tea}, opened.id)).data();
        auto &active = container.read(activeTableSessionProvider);
        // The screen has to hold this session, as the note below is sent for the active one.
        active.setSession(session, QStringLiteral("T1"));
        // The rule answers two requests with status 409, each carrying the session as its data, so
        // trying again after the first refusal does not help and the conflict has to be told.
        server.failWith(
            localserver::FailureRule::answering("/api/table-sessions/" + std::to_string(session.id) + "/item-notes",
                                                409, localserver::Json{{"data", session.toJson()}}, 2));

        // The same product, quantity and price as the item put into the session above, so the note
        // has a session item to belong to.
        BagProductData line;
        line.productId = 7;
        line.quantity = 1;
        line.price = 5;
        // The task itself ends normally although the server refused: the cashier learns of the
        // conflict from the toast.
        ASSERT_TRUE(runTask(active.syncProductNote(line, QStringLiteral("حار"))).ok());
        EXPECT_EQ(toastText(*page), localized("tables_session_updated_conflict"));
        processEventsFor(300ms); // the toast slides in
        saveScreenshot(*page, QStringLiteral("main_table_conflict_") + locale);
        // Empties the active session so that the second language starts without the table of the
        // first.
        active.clear();
    }
}

} // namespace

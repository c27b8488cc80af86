/*
 * Runs the root widget in the real window frame and follows it from the splash to login or main,
 * through language switches, sign-outs and window buttons. The fixture opens a LocalStorage over
 * temporary preferences and an in-memory secret store and places it in the provider container,
 * which the widget and its router then read. Storage and overrides therefore have to be ready
 * before the widget is mounted. Routes change asynchronously, so the tests turn the event loop
 * until a condition holds.
 */
#include "presentation/app_widget.h"

#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/storage/local_storage.h"
#include "core/utils/crash_logger.h"
#include "presentation/components/desktop_window_frame.h"
#include "presentation/components/window_frame_kit.h"
#include "presentation/pages/auth/sign_out.h"
#include "presentation/pages/initial/splash_page.h"
#include "presentation/providers/app_provider.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/auth_repository_impl.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/token_text.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace tallyra;
using tallyra::test::processEventsFor;
using tallyra::test::processEventsUntil;
using tallyra::test::runTask;

namespace {

// Members are initialised in the order they are declared: http must stay above auth, which is
// built from it. The container comes after the services it is given, so it is destroyed before
// them.
class AppWidgetTest : public tallyra::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Created here rather than in the member list because the path comes from the base class,
        // whose SetUp has to run first.
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
    }
    // The window is detached while the fixture's members still exist, and the event loop is turned
    // briefly so that anything queued by the detach can run before the base class cleans up.
    void TearDown() override {
        WindowFrameKit::detach();
        processEventsFor(std::chrono::milliseconds(10));
        UiTest::TearDown();
    }

    // An empty token leaves the storage signed out; otherwise the token is stored together with a
    // matching user. Call it before mount, since the overrides must be in place when the widget
    // starts.
    void openStorage(const QString &token = {}) {
        ASSERT_TRUE(runTask(storage.open(preferences, secrets)).ok());
        if (!token.isEmpty()) {
            ASSERT_TRUE(runTask(storage.setToken(token)).ok());
            ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(Json{{"_id", 1}, {"username", "admin"}}))).ok());
        }
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(authRepositoryProvider, auth);
        container.overrideWithValue(connectivityProvider, connectivity);
    }

    // The root view in the kit's window, shown; `receivers` get the container after the first frame.
    AppWidget &mount(std::vector<AppWidget::ContainerReceiver> receivers = {}) {
        // Kept in `root` as well as returned, so that a test can use either.
        root = new AppWidget(container, std::move(receivers));
        WindowFrameKit &kit = WindowFrameKit::instance();
        kit.setContent(root);
        kit.setSize({1366, 768});
        kit.show();
        // An ASSERT_ macro returns without a value and cannot be used in a function that returns
        // one, so a window that does not appear is recorded with EXPECT_ and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(kit.window()));
        return *root;
    }

    std::shared_ptr<KeyValueStore> preferences;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    LocalStorage storage;
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    AuthRepositoryImpl auth{http, [] { return QStringLiteral("dev-1"); }};
    // The callback gives a fixed report, so the connectivity the app sees does not depend on the
    // machine running the test.
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{}, true}; }};
    ProviderContainer container;
    AppWidget *root = nullptr;
};

} // namespace

TEST_F(AppWidgetTest, splashGoesToLoginWithoutAToken) {
    openStorage();
    AppWidget &app = mount();
    EXPECT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::login; }));
    EXPECT_EQ(app.router().stack(), std::vector<AppRoute>{AppRoute::login}) << "the splash was replaced";
    EXPECT_EQ(app.frame().page(), app.router().currentPage());
    EXPECT_EQ(WindowFrameKit::instance().title(), QStringLiteral("Tallyra POS v1.0.7"));
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("en")) << "an absent locale stays absent";
}

TEST_F(AppWidgetTest, splashGoesToMainWithATokenAndSetsAnEmptyLocaleToArabic) {
    openStorage(QStringLiteral("stored-token"));
    // Written before mount, because the change to "ar" checked below happens during the start that
    // mount sets off.
    preferences->setText(PreferenceKeys::activeLocale, QString());
    AppWidget &app = mount();
    EXPECT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::main; }));
    EXPECT_EQ(app.router().stack(), std::vector<AppRoute>{AppRoute::main});
    EXPECT_EQ(app.router().currentPage()->objectName(), QStringLiteral("MainRoute"));
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));
}

TEST_F(AppWidgetTest, pagesScreenshots) {
    openStorage(QStringLiteral("stored-token"));
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        useLocale(locale);
        SplashPage splash(container, *new AppRouter(container, &container));
        splash.resize(1366, 732);
        saveScreenshot(splash, QStringLiteral("splash_%1").arg(locale));
        AppWidget &app = mount();
        ASSERT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::main; }));
        // The route is already main at this point; the short wait gives the page time to lay
        // itself out and paint before the picture is taken.
        processEventsFor(std::chrono::milliseconds(30));
        saveScreenshot(*WindowFrameKit::instance().window(), QStringLiteral("window_main_empty_%1").arg(locale));
        // Detached inside the loop because mount runs again for the second language and TearDown
        // would come too late for that.
        WindowFrameKit::detach();
        processEventsFor(std::chrono::milliseconds(10));
    }
}

TEST_F(AppWidgetTest, backgroundWorkGetsTheContainerAfterTheFirstFrame) {
    openStorage();
    std::vector<ProviderContainer *> received;
    // Built without mount, which would show the widget at once. The gap between building and
    // showing is what this test needs.
    root = new AppWidget(container, {[&](ProviderContainer &c) { received.push_back(&c); },
                                     [&](ProviderContainer &c) { received.push_back(&c); }});
    // The event loop runs while the widget is still hidden, so receivers called from a timer or a
    // queued call too early would be caught by the next check.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(received.empty()) << "nothing before the root view is shown";
    WindowFrameKit::instance().setContent(root);
    WindowFrameKit::instance().show();
    EXPECT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], &container);
    EXPECT_TRUE(root->containerHandedOver());
}

TEST_F(AppWidgetTest, aLanguageSwitchRetitlesMirrorsAndIsRememberedForTheNextStart) {
    openStorage();
    AppWidget &app = mount();
    ASSERT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::login; }));
    // A QPointer becomes null when the page is deleted. With a raw pointer, a new page placed at
    // the same address would look like the old one.
    QPointer<QWidget> englishPage = app.router().currentPage();
    container.read(appProvider).switchLocale(QStringLiteral("ar"));
    // The checks from here to the route follow the switch without turning the event loop, so
    // state, title, direction, stored locale and new page must all be in place when switchLocale
    // returns.
    EXPECT_EQ(container.read(appProvider).state().lang, QStringLiteral("ar"));
    EXPECT_EQ(WindowFrameKit::instance().title(), QStringLiteral("تاليرا لنقاط البيع v1.0.7"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(preferences->getText(PreferenceKeys::locale), QStringLiteral("ar"));
    EXPECT_NE(app.router().currentPage(), englishPage.data()) << "the page is built again in the new language";
    // The page is rebuilt but the route stays: switching the language must not send the user
    // elsewhere.
    EXPECT_EQ(app.router().current(), AppRoute::login);
    processEventsFor(std::chrono::milliseconds(50));
    saveScreenshot(*WindowFrameKit::instance().window(), QStringLiteral("window_login_ar"));
    container.read(appProvider).switchLocale(QStringLiteral("en"));
    processEventsFor(std::chrono::milliseconds(50));
    saveScreenshot(*WindowFrameKit::instance().window(), QStringLiteral("window_login_en"));
}

TEST_F(AppWidgetTest, signOutShowsLoginFirstThenForgetsTheSignInButKeepsTheRegistersData) {
    openStorage(QStringLiteral("stored-token"));
    // Replaces the user that openStorage stored.
    ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(Json{{"_id", 4}, {"username", "sara"}}))).ok());
    // The bag, the locale and the device id stand for data that belongs to the register and not to
    // the signed-in user; they are checked again at the end.
    BagData bag = LocalStorage::emptyBag();
    bag.caller_name = QStringLiteral("Table 3");
    storage.setBags({bag});
    preferences->setText(PreferenceKeys::locale, QStringLiteral("en"));
    preferences->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("dev-1"));
    AppWidget &app = mount();
    ASSERT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::main; }));
    int stopped = 0;
    // Stop hooks are static and this one refers to a local variable, so it has to be cleared
    // before the test ends.
    SignOut::addStopHook([&] { ++stopped; });

    // The secret store is slow: the login page is already there while the token is being removed.
    secrets->setLatency(std::chrono::milliseconds(200), std::chrono::seconds(5));
    // Stays empty while the sign-out is still running, which tells "not finished" from "finished
    // with false".
    std::optional<bool> result;
    // The lambda captures nothing and takes pointers instead: parameters are copied into the
    // coroutine's own frame, while captures would live in the lambda object and have to outlive
    // every suspension.
    auto signingOut = [](AppRouter *router, LocalStorage *store, std::optional<bool> *out) -> QCoro::Task<void> {
        *out = co_await SignOut::run(*router, *store);
    };
    // The task is not awaited. A QCoro task starts running at once, so the call comes back when
    // the coroutine first has to wait.
    signingOut(&app.router(), &storage, &result);
    // No events have been handled since the call. Login must already be showing and the hook must
    // have run once, while the removal of the token is still pending.
    EXPECT_EQ(app.router().current(), AppRoute::login);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(storage.getToken(), QString());
    // Looks into the secret store itself, because an empty getToken alone would not show that the
    // stored secret is gone.
    EXPECT_EQ(secrets->values().count(QStringLiteral("keyToken")), 0u);
    EXPECT_FALSE(storage.readUserFromPrefs());
    EXPECT_EQ(storage.getBags().front().caller_name, QStringLiteral("Table 3"));
    EXPECT_EQ(preferences->getText(PreferenceKeys::locale), QStringLiteral("en"));
    EXPECT_EQ(preferences->getText(PreferenceKeys::uniqueDeviceId), QStringLiteral("dev-1"));
    SignOut::clearStopHooks();
}

// The preferences were lost (no stored user) while the secret store kept the token: only a token naming a stored
// user opens the main screen as that user; any other is signed out at the splash instead of guessing a user.
TEST_F(AppWidgetTest, aTokenWhoseUserIsNotKnownSignsOutAtTheSplash) {
    struct Case {
        QString token;
        std::optional<AppRoute> route;
    };
    const auto tokenFor = [](const char *payload) { return tallyra::test::tokenWithPayload(payload); };
    // User 4 has a row in the table below and opens main. User 9 has none, and the third token
    // names no user at all, so both end at login.
    for (const Case &c :
         {Case{tokenFor(R"({"sub":4})"), AppRoute::main}, Case{tokenFor(R"({"sub":9})"), AppRoute::login},
          Case{tokenFor(R"({"name":"x"})"), AppRoute::login}}) {
        SCOPED_TRACE(c.token.toStdString());
        // Hides the fixture's member: each pass opens a new storage, as a fresh start would, over
        // the same preferences and secrets.
        LocalStorage storage;
        ASSERT_TRUE(runTask(storage.open(preferences, secrets)).ok());
        // The users table holds the cashier (4) and the admin (9 would be the newest row if there were one).
        LocalStorage::Tables tables;
        // Stands in for the users table and knows only id 4, so any other id reads as no user.
        tables.readUser = [](qint64 id) -> QCoro::Task<std::optional<UserData>> {
            if (id == 4)
                co_return UserData::fromJson(Json{{"_id", 4}, {"username", "cashier"}});
            co_return std::nullopt;
        };
        // Set before the widget starts, because the splash needs the table to find the user behind
        // the token.
        storage.setTables(tables);
        ASSERT_TRUE(runTask(storage.setToken(c.token)).ok());
        ProviderContainer app;
        app.overrideWithValue(localStorageProvider, storage);
        app.overrideWithValue(authRepositoryProvider, auth);
        app.overrideWithValue(connectivityProvider, connectivity);
        auto root = std::make_unique<AppWidget>(app);
        root->show();
        // Waits for any route other than the splash, not for the expected one, so a wrong choice
        // shows up as a clear mismatch on the next line instead of a timeout.
        ASSERT_TRUE(processEventsUntil([&] { return root->router().current() != AppRoute::splash; }));
        EXPECT_EQ(root->router().current(), c.route);
        if (c.route == AppRoute::main) {
            EXPECT_EQ(storage.getUser()->username, QStringLiteral("cashier"));
        } else {
            // The route changes before the secret store has finished, so the removal of the token
            // has to be waited for.
            EXPECT_TRUE(processEventsUntil([&] { return secrets->values().count(QStringLiteral("keyToken")) == 0; }));
            EXPECT_EQ(storage.getToken(), QString());
            EXPECT_FALSE(storage.getUser());
        }
        // The widget goes first, while its container and storage still exist. The stored user is
        // then removed so that the next pass again starts with a token and no known user.
        root.reset();
        preferences->remove(PreferenceKeys::user);
        processEventsFor(std::chrono::milliseconds(10));
    }
}

// A message of the login page does not stay over the main screen's app bar once the sign-in opened it.
TEST_F(AppWidgetTest, aPageChangeTakesAwayTheToastsOfThePageLeft) {
    // Points the crash logger at a temporary path without logs, so that a click on the log button
    // produces the "not found" toast this test needs.
    CrashLogger::setBaseDirectory(tempPath(QStringLiteral("tmp")));
    openStorage();
    AppWidget &app = mount();
    ASSERT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::login; }));
    QTest::mouseClick(app.router().currentPage()->findChild<QWidget *>(QStringLiteral("crashLogButton")),
                      Qt::LeftButton);
    ASSERT_EQ(toastText(app), localized("crash_logs_not_found"));
    app.router().replaceAll({AppRoute::main}); // where a sign-in goes
    // Checked right after the route change with no waiting, so the toast has to be removed by the
    // change itself and not by running out of time.
    EXPECT_EQ(toastText(app), QString());
    // The directory is static state that would stay set for later tests.
    CrashLogger::setBaseDirectory(QString());
}

TEST_F(AppWidgetTest, aSignOutTheSecretStoreRefusesIsReported) {
    openStorage(QStringLiteral("stored-token"));
    AppWidget &app = mount();
    ASSERT_TRUE(processEventsUntil([&] { return app.router().current() == AppRoute::main; }));
    // Switched off only now, because storing the token and reaching main both come before it.
    secrets->setReachable(false);
    const auto outcome = runTask(SignOut::run(app.router(), storage));
    ASSERT_TRUE(outcome.ok());
    // Two results are stacked here: ok() says that the task ran to its end, and the value is the
    // sign-out's own answer, false because the token could not be removed.
    EXPECT_FALSE(*outcome.value);
    // Login is shown even so; the toast on that page tells the user that the token is still
    // stored.
    EXPECT_EQ(app.router().current(), AppRoute::login);
    EXPECT_EQ(toastText(*app.router().currentPage()), localized("logout_token_not_removed"));
}

TEST_F(AppWidgetTest, titleBarDoubleClickMaximisesAndRestores) {
    openStorage();
    AppWidget &app = mount();
    QWidget *dragArea = app.frame().titleBar()->dragArea();
    WindowFrameKit &kit = WindowFrameKit::instance();
    ASSERT_FALSE(kit.isMaximized());
    QTest::mouseDClick(dragArea, Qt::LeftButton);
    // The window system applies the change in its own time, so the state is waited for instead of
    // read right after the click.
    EXPECT_TRUE(processEventsUntil([&] { return kit.isMaximized(); }));
    QTest::mouseDClick(dragArea, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !kit.isMaximized(); }));
    QTest::mouseClick(app.frame().titleBar()->button(WindowButton::Kind::close), Qt::LeftButton);
    EXPECT_FALSE(kit.isShown()) << "the close button closes the window";
}

TEST(AppStateTest, textForm) {
    EXPECT_EQ((AppState{false, QStringLiteral("ar")}).toString(),
              QStringLiteral("AppState(isDarkMode: false, lang: ar)"));
    // Two states that differ only in language must compare unequal.
    EXPECT_NE((AppState{false, QStringLiteral("ar")}), (AppState{false, QStringLiteral("en")}));
}

TEST(AppRouterTest, pathsAndNames) {
    EXPECT_EQ(AppRouter::path(AppRoute::splash), QStringLiteral("/"));
    EXPECT_EQ(AppRouter::path(AppRoute::ordersTables), QStringLiteral("/order_table"));
    EXPECT_EQ(AppRouter::name(AppRoute::login), QStringLiteral("LoginRoute"));
    EXPECT_EQ(AppRouter::fromPath(QStringLiteral("/main")), AppRoute::main);
    // An unknown path gives no route instead of falling back to some default page.
    EXPECT_EQ(AppRouter::fromPath(QStringLiteral("/nowhere")), std::nullopt);
}

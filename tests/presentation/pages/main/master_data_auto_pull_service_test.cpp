/*
 * Tests the periodic background pull of master data and the way the main screen's state follows
 * it. A tick goes through the settings row, the pull's own online check and the attached container
 * before it asks the server for anything. Light kinds go with each completed pull, while products
 * and templates join when the heavy pull is due. Time comes from a manual clock, and the requests
 * logged by the local server show which kinds were pulled. The last test covers loading categories
 * and the sign-out on an unauthorised answer.
 */
#include "presentation/pages/main/master_data_auto_pull_service.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/customers_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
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
#include "core/storage/local_storage.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "DB/store_test_support.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Categories answered as the test says, to reach the answers the local store never gives.
class StandInCategories final : public CategoriesRepository {
public:
    // Read at each call, so a test can change the answer between two fetches without building the
    // container again.
    std::optional<NetworkExceptions> failure;

    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        if (failure)
            co_return ApiResult<CategoriesPaginateResponse>::failure(*failure);
        Category first;
        first.id = 4;
        Category second;
        second.id = 9;
        co_return ApiResult<CategoriesPaginateResponse>::success(CategoriesPaginateResponse::fromData({first, second}));
    }
};

// The background pull on the real main screen's state holder, against the local server's sample store. The
// screens see the device online through `screenOnline`; the pull's own check reads `online`.
class MasterDataAutoPullTest : public LocalServerTest {
protected:
    // Storage is opened and a user stored before the container receives it, so whatever the
    // container builds later finds a signed-in user.
    void SetUp() override {
        LocalServerTest::SetUp();
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        ASSERT_TRUE(
            runTask(storage.setUser(UserData::fromJson(tallyra::Json{{"_id", 1}, {"username", "admin"}}))).ok());
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, screenConnectivity);
        repositories.provide(container, preferences, &categories);
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{&users});
        });
        // This takes the base fixture's `connectivity` and not `screenConnectivity`, which lets a
        // test have the pull pass its own check while the screens are offline.
        container.overrideWith(masterDataAutoPullProvider, [this](ProviderContainer &) {
            return std::make_shared<MasterDataAutoPullService>(
                MasterDataAutoPullService::Parts{SettingsDatabase::instance(), connectivity});
        });
    }

    // The container keeps one service, so the time of the last heavy pull carries over from tick
    // to tick.
    MasterDataAutoPullService &service() { return container.read(masterDataAutoPullProvider); }
    const MainState &mainState() { return container.read(mainProvider).state(); }

    // A pull of settings stores the server's own `autoPull`; each run here starts from the value set.
    static void setAutoPull(std::optional<int> value) {
        // Deleting first leaves at most one row. With `nullopt` the table stays empty, which is
        // the case of a shop without settings.
        execSql("DELETE FROM settings");
        if (value)
            execSql("INSERT INTO settings (_id, companyName, currencyId, autoPull) VALUES (1, 'Shop', 1, " +
                    std::to_string(*value) + ")");
    }

    // Runs one tick and answers the master-data kinds it asked the server for.
    std::set<std::string> tick() {
        setAutoPull(1);
        // The server's request log grows over the whole test, so only entries from this index on
        // belong to this tick.
        const std::size_t before = server.requests().size();
        auto outcome = runTask(service().tryBackgroundPullIfAutoPullEnabled(), 120s);
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        std::set<std::string> kinds;
        const auto requests = server.requests();
        // Paths are compared exactly and other requests are ignored. The set folds repeated
        // requests, such as several to one path, into a single kind.
        for (std::size_t i = before; i < requests.size(); ++i)
            for (const char *path : {"/api/business-details", "/api/contactapi", "/api/selling-price-group",
                                     "/api/products", "/api/get-pos-template"})
                if (requests[i].path == path)
                    kinds.insert(path);
        return kinds;
    }

    const std::set<std::string> light{"/api/business-details", "/api/contactapi", "/api/selling-price-group"};
    const std::set<std::string> lightAndHeavy{"/api/business-details", "/api/contactapi", "/api/selling-price-group",
                                              "/api/products", "/api/get-pos-template"};

    // The timer source is built on the clock and the scoped objects put both to use. They are
    // declared before the container so that they are still there when it is destroyed.
    ManualClock clock;
    ScopedClock clockInUse{clock};
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    // The lambda below reads this when it is asked for a report, so flipping it takes effect
    // without a new connectivity object.
    bool screenOnline = true;
    AppConnectivity screenConnectivity{false, [this] {
                                           return screenOnline ? ConnectivityReport{{ConnectionKind::ethernet}, true}
                                                               : ConnectivityReport{{ConnectionKind::none}, true};
                                       }};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    StandInCategories categories;
    MainScreenRepositories repositories{http, connectivity, deviceIdSource(),
                                        tempPath(QStringLiteral("product_images"))};
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    // Declared last and therefore destroyed first, before the storage, repositories and timers
    // that its contents use.
    ProviderContainer container;
};

} // namespace

TEST_F(MasterDataAutoPullTest, theHeavyKindsComeFirstThenHourlyAndAgainAfterAFailedHeavyPull) {
    // Each `emplace` ends the old capture and starts an empty one, so a line logged by an earlier
    // tick cannot satisfy a later check.
    std::optional<LogCapture> log;
    log.emplace();
    // Without a container the service skips the pull, as the test of skipped pulls shows.
    service().attachContainer(container);

    EXPECT_EQ(tick(), lightAndHeavy) << "the first pull after a start";
    EXPECT_TRUE(log->contains(QStringLiteral("auto-pull | light + heavy (products/templates)")));
    EXPECT_TRUE(log->contains(QStringLiteral("auto-pull | done")));
    EXPECT_EQ(mainState().products.size(), 60u) << "the grid reloaded its products";

    // Ten minutes later: light only. The cart's customers and the price lists follow, the products are not
    // read again.
    container.read(rightSideProvider);
    clock.advance(10min);
    log.emplace();
    EXPECT_EQ(tick(), light);
    EXPECT_TRUE(log->contains(QStringLiteral("auto-pull | light (settings/customers/prices)")));
    EXPECT_TRUE(log->contains(QStringLiteral(
        "auto-pull | screens refreshed for PullSyncType.settings, PullSyncType.customers, PullSyncType.prices")));
    // The cart's state holder was read before this tick, so these users show that an existing
    // holder was refreshed.
    EXPECT_EQ(container.read(rightSideProvider).state().users.size(), 13u);
    EXPECT_EQ(mainState().priceGroups.size(), 3u);

    // 10 + 49 = 59 minutes since the heavy pull, one short of the hour.
    clock.advance(49min);
    EXPECT_EQ(tick(), light) << "59 minutes after the heavy pull";
    // 59 + 2 = 61 minutes. The light pull two minutes ago did not restart the hour; it counts from
    // the last heavy pull.
    clock.advance(2min);
    EXPECT_EQ(tick(), lightAndHeavy) << "61 minutes after the heavy pull";

    // A heavy pull that did not run (offline at that moment) leaves the heavy kinds due.
    clock.advance(61min);
    // `online` stays true, so the pull passes its own check and fails further on. That is why the
    // log reads "failed or offline" and not "skipped (offline)".
    screenOnline = false;
    log.emplace();
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(log->contains(QStringLiteral("auto-pull | failed or offline")));
    EXPECT_TRUE(service().heavyPullDue());
    screenOnline = true;
    // Just five minutes after the failed attempt, yet the heavy kinds are pulled, since a failure
    // does not count as a heavy pull.
    clock.advance(5min);
    EXPECT_EQ(tick(), lightAndHeavy);
    EXPECT_FALSE(service().heavyPullDue());
    EXPECT_FALSE(service().isRunning());
}

TEST_F(MasterDataAutoPullTest, nothingIsPulledWhenDisabledOfflineOrBeforeTheContainerIsStored) {
    struct Case {
        const char *name;
        std::optional<int> autoPull;
        bool online;
        bool attached;
        const char *logged;
    };
    // A missing settings row gives the same log line as `autoPull` 0: without a value the pull is
    // off. Each case fails one condition and meets the others, so the logged reason belongs to
    // that condition.
    const Case cases[] = {
        {"autoPull 0", 0, true, true, "auto-pull | disabled (autoPull=0)"},
        {"no settings row", std::nullopt, true, true, "auto-pull | disabled (autoPull=0)"},
        {"offline", 1, false, true, "auto-pull | skipped (offline)"},
        {"no container", 1, true, false, "auto-pull | skipped (app-wide state container not stored yet)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so neither a running flag nor a heavy pull time can leak
        // from one case into the next.
        MasterDataAutoPullService pull({SettingsDatabase::instance(), connectivity});
        if (c.attached)
            pull.attachContainer(container);
        setAutoPull(c.autoPull);
        // This is the flag behind the pull's own check; the screens' flag stays true throughout.
        online = c.online;
        LogCapture log;
        const std::size_t before = server.requests().size();
        ASSERT_TRUE(runTask(pull.tryBackgroundPullIfAutoPullEnabled(), 30s).ok());
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
        // The whole log is compared, so a request to any path would fail the case.
        EXPECT_EQ(server.requests().size(), before);
        // A skipped tick must not use up the heavy pull, or products would wait an hour after
        // coming back online.
        EXPECT_TRUE(pull.heavyPullDue());
        EXPECT_FALSE(pull.isRunning());
    }
}

TEST_F(MasterDataAutoPullTest, aTickWhileAPullRunsIsDroppedNotQueued) {
    LogCapture log;
    service().attachContainer(container);
    setAutoPull(1);
    // True means that a pull was started. The running flag is already set when the call returns,
    // before the event loop has done any work for it.
    ASSERT_TRUE(service().tryRun());
    EXPECT_TRUE(service().isRunning());
    EXPECT_FALSE(service().tryRun());
    EXPECT_TRUE(log.contains(QStringLiteral("auto-pull | skipped (pull already in progress)")))
        << "a timer's tick says why it did nothing";
    // A direct call while the pull runs is dropped too. The single products request counted below
    // shows that it neither ran nor waited its turn.
    runTask(service().tryBackgroundPullIfAutoPullEnabled());
    // Gives the pull up to 2000 rounds of 10 ms, about 20 seconds, and stops as soon as it ends.
    for (int i = 0; i < 2000 && service().isRunning(); ++i)
        processEventsFor(10ms);
    ASSERT_FALSE(service().isRunning());
    EXPECT_EQ(requestsTo("/api/products").size(), 1u) << "one heavy pull ran";
    EXPECT_FALSE(service().heavyPullDue());
}

TEST_F(MasterDataAutoPullTest, categoriesLoadAndAnUnauthorisedAnswerSignsOutKeepingTheBags) {
    // The page factories are shared by the whole process. The destructor resets them even when an
    // ASSERT leaves the test early, and being declared before the router it runs after the router
    // is gone.
    struct PlainPages {
        ~PlainPages() { AppRouter::resetPageFactories(); }
    } plainPages;
    // Empty widgets stand for the real pages, as the test looks at the route and not at what is
    // drawn.
    AppRouter::setPageFactory(AppRoute::login, [](ProviderContainer &, AppRouter &) { return new QWidget; });
    AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &, AppRouter &) { return new QWidget; });
    AppRouter router(container);
    router.start(AppRoute::main);
    MainNotifier &main = container.read(mainProvider);
    // A stored bag that has to outlive the sign-out below.
    BagData bag;
    bag.index = 7;
    storage.setBags({bag});

    // The router is passed in so that the notifier can move to the login page when the answer
    // calls for it.
    ASSERT_TRUE(runTask(main.fetchCategories(&router)).ok());
    EXPECT_EQ(mainState().categories.size(), 2u);
    EXPECT_FALSE(mainState().isCategoriesLoading);

    // Another failure leaves no categories and the cashier where they were.
    categories.failure = NetworkExceptions::internalServerError();
    // The task itself still succeeds: the failure is handled inside and shows in the state as an
    // empty list with loading switched off.
    ASSERT_TRUE(runTask(main.fetchCategories(&router)).ok());
    EXPECT_TRUE(mainState().categories.empty());
    EXPECT_FALSE(mainState().isCategoriesLoading);
    EXPECT_EQ(router.current(), AppRoute::main);
    EXPECT_TRUE(storage.getUser().has_value());

    categories.failure = NetworkExceptions::unauthorisedRequest();
    // Of the two failures tried here, this one ends the session: the route changes and the stored
    // user goes, while the bags are kept.
    ASSERT_TRUE(runTask(main.fetchCategories(&router)).ok());
    EXPECT_EQ(router.current(), AppRoute::login);
    EXPECT_FALSE(storage.getUser().has_value()) << "the stored sign-in is gone";
    EXPECT_EQ(storage.getBags().size(), 1u) << "the bags stay";
    EXPECT_FALSE(mainState().isCategoriesLoading);
}

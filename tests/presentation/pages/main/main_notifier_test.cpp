/*
 * Exercises the main screen's notifier from loading to barcode lookup, with server answers,
 * connectivity and timer time under the test's control. Products are pulled into local tables,
 * published as the catalogue in the state's products, and narrowed into filteredProducts, the
 * grid, which follows a load one event-loop step later. Tests therefore run a load, let events
 * pass, and only then look at the grid. Two kinds of time are in play: search delays and the load
 * limit move only when the manual timers are advanced, while server traffic needs the real event
 * loop to run. Request counts taken before a step show what it fetched.
 */
#include "presentation/pages/main/main_notifier.h"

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
#include "core/storage/pull_progress_store.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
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

#include "DB/store_test_support.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;

namespace {

// Keeps the list's order, so comparing the result checks sorting as well as membership. A product
// without an id shows up as 0 instead of being skipped, which keeps the lengths equal.
std::vector<std::int64_t> idsOf(const SharedItemList<Product> &products) {
    std::vector<std::int64_t> ids;
    for (const Product &product : products)
        ids.push_back(product.id.value_or(0));
    return ids;
}

// A table session holder that only records the price lists it is sent.
class SessionPriceLists final : public ActiveTableSession {
public:
    // One entry for each price list message, oldest first. An empty optional is a real entry: it
    // means the session was told that no list is selected.
    std::vector<std::optional<std::int64_t>> told;

    // Claims an open session so that the notifier has somebody to tell; without one, an empty
    // record would prove nothing.
    bool hasActiveSession() const override { return true; }
    std::optional<std::int64_t> sessionId() const override { return 1; }
    QCoro::Task<bool> syncAddedProduct(BagProductData, std::optional<std::int64_t>, double, CartUndo) override {
        co_return false;
    }
    QCoro::Task<bool> syncRemovedQuantity(std::optional<std::int64_t>, std::optional<std::int64_t>, double,
                                          CartUndo) override {
        co_return false;
    }
    QCoro::Task<bool> syncBagProductPrices(std::vector<BagProductData>, std::optional<std::int64_t>) override {
        co_return false;
    }
    QCoro::Task<bool> syncProductNote(BagProductData, QString) override { co_return false; }
    QCoro::Task<bool> syncProductDiscount(BagProductData, int, double) override { co_return false; }
    // Records a message only when the price list is the sole thing it updates. A message that also
    // changes the customer or the discount is still accepted with true but leaves no entry, so the
    // size of the record counts pure price list changes.
    QCoro::Task<bool> syncSessionMeta(TableSessionMeta meta) override {
        if (meta.updatePriceGroup && !meta.updateCustomer && !meta.updateDiscount)
            told.push_back(meta.sellingPriceGroupId);
        co_return true;
    }
};

// The main screen's state holder on the real repositories, against the local server's sample store.
class MainNotifierTest : public LocalServerTest {
protected:
    // The base fixture goes first because the steps below use what it prepares. Storage must be
    // open and the overrides in place before a test body first reads the notifier through the
    // container.
    void SetUp() override {
        LocalServerTest::SetUp();
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        repositories.provide(container, preferences);
        // Swaps the fiscal year discovery for a recorder, so a test can tell whether it ran and at
        // what point of the pull.
        container.overrideWith(fiscalYearDiscoveryProvider, [this](ProviderContainer &) {
            return std::make_shared<FiscalYearDiscoveryHook>(FiscalYearDiscoveryHook{[this] { return discover(); }});
        });
    }

    // Notes how many requests the server had seen when discovery ran. Comparing that number with a
    // count taken before the pull shows whether anything was fetched ahead of it. The co_return is
    // what makes this function a coroutine.
    QCoro::Task<void> discover() {
        steps.push_back("discovery with " + std::to_string(server.requests().size()) + " requests made");
        co_return;
    }

    // Stores the user whose settings steer the tests: productLang 1 searches English names and 0
    // Arabic ones, while useDefaultPrice 0 preselects the first price list and 1 selects none. It
    // may be called again in the middle of a test to switch these settings.
    void signIn(std::int64_t productLang, std::int64_t useDefaultPrice) {
        ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(tallyra::Json{{"_id", 1},
                                                                             {"username", "admin"},
                                                                             {"productLang", productLang},
                                                                             {"useDefaultPrice", useDefaultPrice}})))
                        .ok());
    }

    MainNotifier &notifier() { return container.read(mainProvider); }
    // Refers to the notifier's own state, not to a snapshot. A test that wants to compare with an
    // earlier moment has to copy it first, as the stock test does with its "before".
    const MainState &state() { return notifier().state(); }

    // A failed ASSERT in here leaves only this helper, not the calling test, which then carries on
    // with whatever was loaded.
    void loadCatalogue() {
        ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());
        processEventsFor(20ms); // the grid follows in the next step
        ASSERT_EQ(state().products.size(), 60u);
    }
    // Types a search and lets the 500 ms pass.
    void search(const QString &text) {
        notifier().setProductsQuery(text);
        timers.advance(MainNotifier::searchDelay);
    }
    // The id must be in the loaded catalogue, because the search result is dereferenced directly.
    // The reference points into the current product list, so fetch it again after a call that
    // replaces the list.
    const Product &productWithId(std::int64_t id) {
        return *std::find_if(state().products.begin(), state().products.end(),
                             [id](const Product &p) { return p.id == id; });
    }

    // The order of these members matters. The timer source is built on the clock and put in use
    // before the repositories and the container exist, and since members are destroyed in reverse,
    // it stays in use until both are gone.
    ManualClock clock;
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    // Declared ahead of the container that is given these repositories, so the container is
    // destroyed first.
    MainScreenRepositories repositories{http, connectivity, deviceIdSource(),
                                        tempPath(QStringLiteral("product_images"))};
    ProviderContainer container;
    std::vector<std::string> steps;
};

} // namespace

// Copies the state at each change signal, which makes the passing placeholder visible to the test;
// the final state alone would no longer show it.
TEST_F(MainNotifierTest, theFirstLoadPullsTheCatalogueShowsItsPlaceholderAndFillsTheGridAStepLater) {
    std::vector<MainState> published;
    QObject::connect(&notifier(), &NotifierBase::changed, [&] { published.push_back(state()); });
    ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());

    // At least two states are needed: one that raises the placeholder and one that brings the
    // products and lowers it. More are allowed, so extra progress updates do not break the test.
    ASSERT_GE(published.size(), 2u);
    EXPECT_TRUE(published.front().isProductsLoading) << "an empty grid shows the placeholder";
    EXPECT_FALSE(state().isProductsLoading);
    EXPECT_EQ(state().products.size(), 60u) << "pulled from the server into the empty local table";
    EXPECT_TRUE(state().filteredProducts.empty()) << "the grid follows in the next step";
    processEventsFor(20ms);
    EXPECT_EQ(state().filteredProducts, state().products);

    // A refresh of a full grid shows no placeholder.
    published.clear();
    // The record was cleared just before, so it holds only what the second load publishes.
    ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());
    EXPECT_TRUE(
        std::none_of(published.begin(), published.end(), [](const MainState &s) { return s.isProductsLoading; }));
}

// A first pull cut short by a kill (while the pictures downloaded: the products are stored, the categories not,
// and the catalogue part never completed) is completed by the next load while online, in the background: the
// categories come and the category bar reads them again. Parts that completed are not pulled again.
TEST_F(MainNotifierTest, aLoadWhileOnlineCompletesThePartsOfAPullThatNeverCompleted) {
    loadCatalogue();
    // The first load may still be completing parts in the background. Waiting for that keeps its
    // requests out of the count taken below.
    ASSERT_TRUE(processEventsUntil([&] { return !notifier().isCompletingPull(); }));
    // Recreates the state after the kill: the categories are gone, and the catalogue part is
    // marked as started without being completed.
    execSql("DELETE FROM categories");
    PullProgressStore::shared().started(ProductsRepositoryImpl::PullPart::catalogue);
    const std::size_t before = server.requests().size();

    ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());
    // The load itself returns before the background completion has ended, so its result alone says
    // nothing about the missing part.
    ASSERT_TRUE(processEventsUntil([&] { return !notifier().isCompletingPull(); }, 60s));
    EXPECT_TRUE(PullProgressStore::shared().isCompleted(ProductsRepositoryImpl::PullPart::catalogue));
    EXPECT_FALSE(state().categories.empty()) << "the category bar reads them again";
    std::vector<std::string> paths;
    // Looks only at requests made since the count was taken; earlier ones belong to the first
    // load.
    for (std::size_t i = before; i < server.requests().size(); ++i)
        paths.push_back(server.requests()[i].path);
    EXPECT_EQ(paths, std::vector<std::string>{"/api/products"}) << "only the part that never completed";

    ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());
    ASSERT_TRUE(processEventsUntil([&] { return !notifier().isCompletingPull(); }));
    EXPECT_EQ(server.requests().size(), before + paths.size()) << "nothing is due any more";
}

TEST_F(MainNotifierTest, theGridFiltersByCategoryAndFavourites) {
    loadCatalogue();
    // Taking the category from product 7 guarantees at least one match, so the loop below cannot
    // pass on an empty grid.
    const std::int64_t category = *productWithId(7).categoryId;
    Category chosen;
    chosen.id = category;
    notifier().applyCategoryFilter(chosen);
    ASSERT_FALSE(state().filteredProducts.empty());
    // The equal count shows that no product of the category is missing, and the loop after it
    // shows that no other product slipped in. Together they prove the exact set.
    const auto inCategory = std::count_if(state().products.begin(), state().products.end(),
                                          [category](const Product &p) { return p.categoryId == category; });
    EXPECT_EQ(std::ptrdiff_t(state().filteredProducts.size()), inCategory);
    for (const Product &product : state().filteredProducts)
        EXPECT_EQ(product.categoryId, category);

    Category favoritesChip;
    favoritesChip.id = MainState::favoritesCategoryId;
    notifier().applyCategoryFilter(favoritesChip);
    EXPECT_TRUE(state().filteredProducts.empty()) << "no favourites, an empty grid";
    // Three steps are needed before the grid shows a favourite: store it, let the provider load
    // the stored set, and have the notifier filter again. Product 12 is marked before 3 on
    // purpose, so the result {3, 12} cannot come from the order of marking.
    repositories.favorites->setFavorite(12, true);
    repositories.favorites->setFavorite(3, true);
    container.read(productPosFavoritesProvider).load();
    notifier().refreshFilteredProducts();
    EXPECT_EQ(idsOf(state().filteredProducts), (std::vector<std::int64_t>{3, 12})) << "in catalogue order";

    notifier().applyCategoryFilter(std::nullopt);
    EXPECT_EQ(state().filteredProducts.size(), 60u);
}

TEST_F(MainNotifierTest, theSearchFindsNamesInTheUsersLanguageAndCodesAsTypedOrInAnyCase) {
    struct Case {
        std::int64_t productLang;
        QString query;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases{
        {1, QStringLiteral("coffee"), {20, 40, 60}}, // English names, case ignored
        {1, QStringLiteral("COFFEE 4"), {40}},       //
        {0, QStringLiteral("coffee"), {}},           // Arabic users search the Arabic names
        {0, QStringLiteral("قهوة"), {20, 40, 60}},   //
        {1, QStringLiteral("sku-7"), {7}},           // a code in capitals, found in lower case
        {0, QStringLiteral("SKU-7"), {7}},           // and as typed
        {0, QStringLiteral("628000000071"), {7}},    // a variation's barcode
        {1, QStringLiteral("  sku-59  "), {59}},     // trimmed
        {1, QStringLiteral("no such product"), {}},
    };
    // One load serves all cases although the user changes between them, so the loaded products
    // carry the names in both languages and the language is chosen when the search runs.
    loadCatalogue();
    for (const Case &c : cases) {
        signIn(c.productLang, 1);
        search(c.query);
        EXPECT_EQ(state().query, c.query.trimmed());
        // Codes are matched by parts too, as "SKU-1" in the stock test finds product 10. "sku-7"
        // still gives a single product, because the catalogue of 60 has no 70 to 79.
        EXPECT_EQ(idsOf(state().filteredProducts), c.ids) << c.query.toStdString() << " productLang " << c.productLang;
        EXPECT_FALSE(state().hasMore) << "no more pages while searching";
    }
}

TEST_F(MainNotifierTest, theSearchWaitsHalfASecondAfterTheLastChangeAndABlankOneReloadsTheCatalogue) {
    signIn(1, 1);
    loadCatalogue();
    notifier().setProductsQuery(QStringLiteral("tea"));
    EXPECT_EQ(state().query, QStringLiteral("tea")) << "stored at once";
    // One millisecond short of the delay. The second change then restarts the wait, so after
    // another 499 ms the first text is 998 ms old and the grid is still whole; a wait that was not
    // restarted would have filtered by now. The last 1 ms completes 500 ms since the second
    // change.
    timers.advance(499ms);
    EXPECT_EQ(state().filteredProducts.size(), 60u) << "not filtered yet";
    notifier().setProductsQuery(QStringLiteral("tea ")); // the same query, but the wait starts again
    EXPECT_EQ(state().query, QStringLiteral("tea"));
    timers.advance(499ms);
    EXPECT_EQ(state().filteredProducts.size(), 60u);
    timers.advance(1ms);
    EXPECT_EQ(idsOf(state().filteredProducts), (std::vector<std::int64_t>{1, 21, 41}));

    const std::size_t requestsBefore = server.requests().size();
    search(QStringLiteral("   "));
    EXPECT_EQ(state().query, QString());
    EXPECT_TRUE(state().products.empty()) << "emptied, then reloaded";
    EXPECT_TRUE(state().isProductsLoading);
    // The reload was started by the timer, so there is no task to wait for. The loop lets events
    // run for at most 200 × 10 ms, about two seconds, and the extra 20 ms afterwards covers the
    // step in which the grid follows.
    for (int i = 0; i < 200 && state().isProductsLoading; ++i)
        processEventsFor(10ms);
    processEventsFor(20ms);
    EXPECT_EQ(state().products.size(), 60u);
    EXPECT_EQ(state().filteredProducts.size(), 60u);
    EXPECT_EQ(server.requests().size(), requestsBefore) << "from the local table";
}

TEST_F(MainNotifierTest, thePriceListRepricesTheGridButNeverTheCatalogue) {
    signIn(1, 0);
    loadCatalogue();
    SessionPriceLists session;
    // Attached before the lists are loaded, so a message sent by the loading itself would be
    // caught. The session is a local object and must be detached before the test returns.
    ActiveTableSessionBridge::attach(&session);
    const auto &toldSession = session.told;

    ASSERT_TRUE(runTask(notifier().fetchPriceGroups(false), 30s).ok());
    ASSERT_EQ(state().priceGroups.size(), 3u);
    ASSERT_TRUE(state().selectedPriceGroup) << "useDefaultPrice 0: the first list";
    EXPECT_EQ(state().selectedPriceGroup->id, 1);
    EXPECT_TRUE(toldSession.empty()) << "loading the lists never tells the table session";

    // Wholesale names the default variation of products 1, 5, 9, …: 90 % of (2.5 + id × 1.25).
    const auto shown = [this](std::int64_t id) -> const Product & {
        return *std::find_if(state().filteredProducts.begin(), state().filteredProducts.end(),
                             [id](const Product &p) { return p.id == id; });
    };
    // For product 5 the list price is 2.5 + 5 × 1.25 = 8.75. Ninety per cent of it is 7.875, shown
    // rounded to two decimals as 7.88.
    EXPECT_DOUBLE_EQ(*shown(5).defaultVariation->price, 7.88);
    EXPECT_DOUBLE_EQ(*productWithId(5).defaultVariation->price, 8.75) << "the catalogue keeps the list price";
    // Compares addresses, not values: the grid and the catalogue share one record, and only
    // repriced products get a copy of their own.
    EXPECT_EQ(&shown(6), &productWithId(6)) << "a product the list does not name stays the same record";

    // Without a second argument the session is told, and clearing the list is told as an empty
    // optional.
    notifier().setSelectedPriceGroup(std::nullopt);
    EXPECT_DOUBLE_EQ(*shown(5).defaultVariation->price, 8.75);
    EXPECT_EQ(toldSession, (std::vector<std::optional<std::int64_t>>{std::nullopt}));

    // A list naming a non-default variation reprices it in the product's variations.
    PriceGroup custom;
    // This list is not among the loaded ones; selecting it works from its own details. Both
    // details name variation 71 of product 7, at 1.0 and then at 2.0, so the result shows which of
    // them counts.
    custom.id = 9;
    custom.details =
        std::vector<PriceGroupDetail>{{.id = 1, .groupId = 9, .price = 1.0, .variationId = 71, .isDisable = 0},
                                      {.id = 2, .groupId = 9, .price = 2.0, .variationId = 71, .isDisable = 0}};
    notifier().setSelectedPriceGroup(custom, false);
    ASSERT_TRUE(shown(7).variations && !shown(7).variations->empty());
    EXPECT_EQ(shown(7).variations->front().id, 71);
    EXPECT_DOUBLE_EQ(*shown(7).variations->front().price, 2.0) << "a later detail wins";
    EXPECT_EQ(toldSession.size(), 1u) << "not told when asked not to";

    // Reloading the lists keeps a selection that is still listed; a user with useDefaultPrice 1 gets none.
    notifier().setSelectedPriceGroup(state().priceGroups[2]);
    // The user still has useDefaultPrice 0, for whom a fresh load picks list 1. Finding list 3
    // afterwards shows that the selection was kept and not chosen anew.
    ASSERT_TRUE(runTask(notifier().fetchPriceGroups(false), 30s).ok());
    EXPECT_EQ(state().selectedPriceGroup->id, 3);
    // The selection has to be cleared first, since one that is still listed would survive the
    // reload and hide the effect of useDefaultPrice 1. Passing false keeps this out of the
    // session's record.
    notifier().setSelectedPriceGroup(std::nullopt, false);
    signIn(1, 1);
    ASSERT_TRUE(runTask(notifier().fetchPriceGroups(false), 30s).ok());
    EXPECT_FALSE(state().selectedPriceGroup);
    EXPECT_EQ(container.read(mainScreenLinkProvider).priceGroupId(), std::nullopt);
    notifier().setSelectedPriceGroup(state().priceGroups[1], false);
    EXPECT_EQ(container.read(mainScreenLinkProvider).priceGroupId(), 2) << "the sale engine reads the selection";
    const MainScreenLink &link = container.read(mainScreenLinkProvider);
    EXPECT_EQ(link.priceGroups(), state().priceGroups.copy());
    // Choosing through the link takes the same path as choosing on the notifier: the state changes
    // and the session gets a new last entry.
    link.setSelectedPriceGroup(state().priceGroups[0]);
    EXPECT_EQ(state().selectedPriceGroup->id, 1) << "and chooses through it";
    EXPECT_EQ(toldSession.back(), 1) << "telling the table session";
    ActiveTableSessionBridge::detach(&session);
}

TEST_F(MainNotifierTest, aPullOfEverythingDiscoversTheFiscalYearsThenPullsTheFiveKindsInOrder) {
    LogCapture log;
    bool toldOffline = false;
    // Loads the products beforehand, so the count is not zero and the full pull is checked on a
    // store that already has data.
    ASSERT_TRUE(runTask(notifier().fetchProducts(false), 60s).ok());
    const std::size_t before = server.requests().size();

    auto outcome = runTask(notifier().pullServerData({PullSyncType::all}, [&] { toldOffline = true; }), 120s);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(*outcome.value);
    EXPECT_FALSE(toldOffline);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps.front(), "discovery with " + std::to_string(before) + " requests made") << "first of all";

    // Notes each kind's path at its first request only. Repeated requests to the same path and
    // requests to other paths are left out, so the comparison is about the order in which the
    // kinds begin.
    std::vector<std::string> firstSeen;
    const std::vector<std::string> kinds{"/api/business-details", "/api/contactapi", "/api/selling-price-group",
                                         "/api/products", "/api/get-pos-template"};
    const auto requests = server.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        const std::string &path = requests[i].path;
        if (std::find(kinds.begin(), kinds.end(), path) != kinds.end() &&
            std::find(firstSeen.begin(), firstSeen.end(), path) == firstSeen.end())
            firstSeen.push_back(path);
    }
    EXPECT_EQ(firstSeen, kinds);
    EXPECT_TRUE(log.contains(QStringLiteral("pull start")));
    // The single type "all" is written out as the five kinds, in the order in which they are
    // pulled.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "pull types: {PullSyncType.settings, PullSyncType.customers, PullSyncType.products, PullSyncType.prices, "
        "PullSyncType.templates}")));
    EXPECT_TRUE(log.contains(QStringLiteral("pull done")));
    EXPECT_EQ(state().customers.size(), 13u) << "the walk-in customer and the sample's twelve";
    EXPECT_EQ(state().priceGroups.size(), 3u);
}

TEST_F(MainNotifierTest, aPullOfflineOrOfNothingReturnsFalseAndSaysWhy) {
    LogCapture log;
    int toldOffline = 0;
    // An empty set of types is turned away while online, so the reason logged is the missing
    // choice and not the connection.
    EXPECT_FALSE(*runTask(notifier().pullServerData({}, [&] { ++toldOffline; })).value);
    EXPECT_TRUE(log.contains(QStringLiteral("skipped | pull (no types selected)")));

    online = false;
    const std::size_t before = server.requests().size();
    EXPECT_FALSE(*runTask(notifier().pullServerData({PullSyncType::all}, [&] { ++toldOffline; })).value);
    EXPECT_TRUE(log.contains(QStringLiteral("skipped | pull (offline)")));
    EXPECT_EQ(toldOffline, 1) << "offline is told; nothing chosen is not";
    EXPECT_TRUE(steps.empty()) << "neither discovered the fiscal years";

    // A forced product load offline only calls back; an unforced one still reads the local table.
    ASSERT_TRUE(runTask(notifier().fetchProducts(true, [&] { ++toldOffline; })).ok());
    // The counter stood at 1 after the refused pull, so 2 means that the forced load called back
    // exactly once.
    EXPECT_EQ(toldOffline, 2);
    EXPECT_TRUE(state().products.empty());
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(MainNotifierTest, aFailedPullAnEmptyCatalogueAndALoadPastItsLimitLeaveAUsableState) {
    LogCapture log;
    // A pull that fails leaves the local table empty: an empty catalogue, no placeholder, a search that works.
    server.failWith(FailureRule::answering("/api/products", 500, std::nullopt, 1));
    // The server's error does not reach the caller as a failed task: the load still ends normally,
    // with an empty catalogue.
    ASSERT_TRUE(runTask(notifier().fetchProducts(true), 60s).ok());
    processEventsFor(20ms);
    EXPECT_FALSE(state().isProductsLoading);
    EXPECT_TRUE(state().products.empty());
    search(QStringLiteral("coffee"));
    EXPECT_TRUE(state().filteredProducts.empty());
    search(QString());

    // No answer within 45 s: the placeholder ends and the grid stays as it was.
    FailureRule slow;
    // The answer is correct but comes 1.5 s late in real time, while the 45 s limit runs on the
    // manual clock. The test can therefore let the limit pass before the answer arrives.
    slow.path = "/api/products";
    slow.delay = 1500ms;
    slow.answerNormally = true;
    slow.times = 1;
    server.failWith(slow);
    const std::size_t before = server.requests().size();
    bool finished = false;
    // The load has to stay in flight while the test moves the clock, so it is started without
    // being waited for. The notifier and the flag are passed as parameters because a coroutine
    // keeps those in its own frame, whereas captures would live in the lambda object.
    auto loading = [](MainNotifier *n, bool *done) -> QCoro::Task<void> {
        auto task = n->fetchProducts(false);
        co_await std::move(task);
        *done = true;
    };
    loading(&notifier(), &finished);
    // Waits, for about a second at most, until the request has reached the server. Only then is
    // the load really in flight when the limit passes.
    for (int i = 0; i < 200 && server.requests().size() == before; ++i)
        processEventsFor(5ms);
    EXPECT_TRUE(state().isProductsLoading);
    timers.advance(MainNotifier::productsLoadLimit);
    // Only the limit can end the load this early; the loop gives the notifier about half a second
    // to react to it.
    for (int i = 0; i < 100 && !finished; ++i)
        processEventsFor(5ms);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(state().isProductsLoading);
    EXPECT_TRUE(state().products.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("==> fetchProducts error: no answer within 45 s")));
    processEventsFor(3s); // the abandoned load runs out before the repositories go
    EXPECT_TRUE(state().products.empty()) << "its late answer is dropped";
}

TEST_F(MainNotifierTest, stockIsPatchedInPlaceAndTheSmallSettersChangeOneFieldEach) {
    loadCatalogue();
    // Narrows the grid first, so the patches below have to reach both the catalogue and a filtered
    // view of it. Product 10 is in both.
    search(QStringLiteral("SKU-1"));
    const std::vector<std::int64_t> shown = idsOf(state().filteredProducts);
    // A full copy, so the two comparisons that follow cover each compared field and not just the
    // quantities.
    const MainState before = state();
    notifier().patchProductQuantities({});
    EXPECT_EQ(state(), before);
    notifier().patchProductQuantities({{999, 3.0}});
    EXPECT_EQ(state(), before) << "an id not in the catalogue changes nothing";

    // Zero is a quantity like any other: product 2 must end at 0.0, not keep its old stock.
    notifier().patchProductQuantities({{10, 3.5}, {2, 0.0}});
    EXPECT_EQ(productWithId(10).quantity, 3.5);
    EXPECT_EQ(productWithId(2).quantity, 0.0);
    EXPECT_EQ(idsOf(state().filteredProducts), shown) << "order and filter stay";
    EXPECT_EQ(std::find_if(state().filteredProducts.begin(), state().filteredProducts.end(),
                           [](const Product &p) { return p.id == 10; })
                  ->quantity,
              3.5);

    // Each setter's expected effect is applied by hand to this copy. Comparing whole states then
    // shows that a setter changed its own field and nothing else.
    MainState expected = state();
    notifier().changeIndex(9);
    expected.selectIndex = 9;
    EXPECT_EQ(state(), expected) << "no range is enforced here";
    // The tables tab is index 4, which replaces the 9 set before.
    notifier().openTablesTab();
    expected.selectIndex = 4;
    PriceDate totals;
    totals.total_price = 12.5;
    notifier().setPriceDate(totals);
    expected.priceDate = totals;
    Invoice order;
    order.id = 3;
    notifier().setOrder(order);
    expected.selectedOrder = order;
    EXPECT_EQ(state(), expected);
    notifier().setPriceDate(std::nullopt);
    notifier().setOrder(std::nullopt);
    EXPECT_FALSE(state().priceDate);
    EXPECT_FALSE(state().selectedOrder);
}

TEST_F(MainNotifierTest, theCategoryBarSelectionsChangeTheGridOnlyWhenTheChoiceChanges) {
    loadCatalogue();
    ASSERT_TRUE(runTask(notifier().fetchCategories(nullptr)).ok());
    ASSERT_GE(state().categories.size(), 2u);
    int published = 0;
    QObject::connect(&notifier(), &NotifierBase::changed, [&] { ++published; });

    // The argument is a position in the state's categories, not a category id, which is why at
    // least two categories are required above.
    notifier().setSelectedCategory(1);
    EXPECT_EQ(state().selectedCategory->id, state().categories[1].id);
    for (const Product &product : state().filteredProducts)
        EXPECT_EQ(product.categoryId, state().categories[1].id);
    // Holds on to the grid's list so that sharesWith can tell an untouched list from a rebuilt one
    // with equal contents.
    const SharedItemList<Product> shown = state().filteredProducts;
    published = 0;
    notifier().setSelectedCategory(1);
    EXPECT_EQ(published, 0) << "the same category again changes nothing";
    EXPECT_TRUE(state().filteredProducts.sharesWith(shown));

    // The counter is still 0 here, since the repeated category published nothing. A count of 1
    // after both calls means the second one did no work.
    notifier().setSelectedFavorites();
    notifier().setSelectedFavorites();
    EXPECT_EQ(published, 1) << "the favourites twice filter once";
    EXPECT_EQ(state().selectedCategory->id, MainState::favoritesCategoryId);
    EXPECT_TRUE(state().filteredProducts.empty());

    // A position of -1 means no category: the selection is dropped and the full catalogue returns.
    notifier().setSelectedCategory(-1);
    EXPECT_FALSE(state().selectedCategory);
    EXPECT_EQ(state().filteredProducts.size(), 60u);
    EXPECT_TRUE(state().hasMore);

    // The category search reloads the categories after its own delay.
    notifier().setCategoriesQuery(QStringLiteral(" drinks "));
    EXPECT_EQ(state().categoryQuery, QStringLiteral("drinks"));
    timers.advance(MainNotifier::categorySearchDelay - 1ms);
    EXPECT_FALSE(state().categories.empty());
    timers.advance(1ms);
    // When the delay ends the reload has begun, which may show as an emptied list or as the
    // loading flag; either is accepted here, and the next line waits for the result.
    EXPECT_TRUE(state().categories.empty() || state().isCategoriesLoading);
    ASSERT_TRUE(processEventsUntil([this] { return !state().isCategoriesLoading && !state().categories.empty(); }));
}

TEST_F(MainNotifierTest, clearingTheSearchCancelsAPendingOneAndAlwaysRefilters) {
    loadCatalogue();
    notifier().setProductsQuery(QStringLiteral("sku-7"));
    // The clear comes 100 ms into the wait. Advancing by a full delay afterwards brings the total
    // to 600 ms, past the point where the cancelled search would have run.
    timers.advance(100ms);
    notifier().clearProductsSearchQuery();
    EXPECT_EQ(state().query, QString());
    timers.advance(MainNotifier::searchDelay);
    EXPECT_EQ(state().filteredProducts.size(), 60u) << "the search typed before never runs";

    search(QStringLiteral("sku-7"));
    EXPECT_FALSE(state().hasMore);
    notifier().clearProductsSearchQuery();
    EXPECT_TRUE(state().hasMore);
    EXPECT_EQ(state().filteredProducts.size(), 60u);

    // An empty search refilters all the same, and leaves hasMore as it is.
    int published = 0;
    QObject::connect(&notifier(), &NotifierBase::changed, [&] { ++published; });
    repositories.favorites->setFavorite(4, true);
    container.read(productPosFavoritesProvider).load();
    Category favoritesChip;
    favoritesChip.id = MainState::favoritesCategoryId;
    notifier().applyCategoryFilter(favoritesChip);
    // Product 5 becomes a favourite without the notifier being asked to filter again, so the grid
    // is out of date on purpose. Only a real refilter in the clear below can bring 5 into it.
    repositories.favorites->setFavorite(5, true);
    container.read(productPosFavoritesProvider).load();
    published = 0;
    notifier().clearProductsSearchQuery();
    // The whole refilter arrives as a single change, so listeners redraw once.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(idsOf(state().filteredProducts), (std::vector<std::int64_t>{4, 5}));
}

TEST_F(MainNotifierTest, barcodesMatchExactlyFirstThenByAUniquePartEitherWay) {
    // The store is changed before the catalogue is loaded, because the lookup works on the pulled
    // products. The codes overlap deliberately: products 1 and 2 share "123", product 3's code
    // contains one of product 4's, and product 5's own code is the start of its first variation's.
    server.updateStore([](localserver::Json &store) {
        for (localserver::Json &product : store["products"]) {
            const int id = product["id"].get<int>();
            if (id == 1)
                product["sku"] = "ABC123";
            if (id == 2)
                product["sku"] = "123-X";
            if (id == 3)
                product["sku"] = "X628000000041Y"; // holds product 4's second code
            if (id == 5) {
                product["sku"] = "QQ-77";
                product["variations"][0]["unit_barcode"] = "QQ-770";
            }
        }
    });
    loadCatalogue();
    // An empty product stands for no match, which covers both an unknown code and one that fits
    // several products. Expected variations follow the sample's numbering, product id × 10 plus a
    // position: 10 is the default of product 1, and 41 is the second variation of product 4.
    struct Case {
        QString code;
        std::optional<std::int64_t> product;
        std::optional<std::int64_t> variation;
    };
    const std::vector<Case> cases{
        {QStringLiteral("ABC123"), 1, 10},         // the product's own code: its default variation
        {QStringLiteral("abc123"), 1, 10},         // case ignored
        {QStringLiteral(" 628000000041 "), 4, 41}, // a variation's code wins over a code that contains it
        {QStringLiteral("C12"), 1, 10},            // a part of exactly one code
        {QStringLiteral("xABC1234"), 1, 10},       // exactly one code is a part of the text
        {QStringLiteral("qq-7"), 5, 50},           // the product's and its default's code: one match
        {QStringLiteral("123"), std::nullopt, {}}, // a part of ABC123 and of 123-X
        {QStringLiteral("zz"), std::nullopt, {}},  //
        {QStringLiteral("   "), std::nullopt, {}}, //
    };
    for (const Case &c : cases) {
        const std::optional<BarcodeMatch> match = notifier().findUniqueBarcodeMatch(c.code);
        // Stops the test when one side has a match and the other does not, so the fields below are
        // read only from a match that exists.
        ASSERT_EQ(match.has_value(), c.product.has_value()) << c.code.toStdString();
        if (!match)
            continue;
        EXPECT_EQ(match->product.id, c.product) << c.code.toStdString();
        ASSERT_TRUE(match->variation) << c.code.toStdString();
        EXPECT_EQ(match->variation->id, c.variation) << c.code.toStdString();
    }
    // The exact lookup also reaches variation codes and returns the variation that carries the
    // code.
    EXPECT_EQ(notifier().findByExactBarcode(QStringLiteral("628000000041"))->variation->id, 41);
    EXPECT_FALSE(notifier().findByExactBarcode(QStringLiteral("C12"))) << "the exact search takes no parts";
}

/*
 * Checks the signed-in user's rights, the waiter rules drawn from them, and the colours and
 * favourites of products, over a key-value store in a temporary directory. For rights, a test
 * fills the rights map or sets failReads, signs a user in, invalidates the notifier if it was
 * already read, and loads again through the container. The colour and favourite tests leave the
 * container aside and put their notifiers directly over the same preferences.
 */
#include "core/storage/local_storage.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class AppWideProvidersTest : public tallyra::test::TempDirTest {
protected:
    void SetUp() override {
        preferences = std::make_shared<KeyValueStore>(tempPath());
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        container.overrideWithValue(localStorageProvider, storage);
        // Each call makes a new notifier, so the rights of the previous user are not carried over
        // after an invalidate. Its reader is readRights, which puts the outcome of a load in the
        // test's hands.
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage, [this](qint64 userId) { return readRights(userId); });
        });
    }

    // Being a coroutine, it hands the exception to whoever awaits the task. A user without a row
    // gives an empty optional, which is not an error.
    QCoro::Task<std::optional<Permission>> readRights(qint64 userId) {
        ++reads;
        if (failReads)
            throw std::runtime_error("database is locked");
        const auto it = rights.find(userId);
        co_return it == rights.end() ? std::nullopt : std::optional<Permission>(it->second);
    }

    // Changes only the stored user. A notifier that was read earlier has to be invalidated
    // separately.
    void signIn(qint64 id) {
        ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(Json{{"_id", id}, {"username", "u"}}))).ok());
    }

    // Reads the notifier from the container on each call, since a reference kept from before an
    // invalidate could be out of date, and runs the load to its end before taking the state.
    PermissionsState loaded() {
        PermissionsNotifier &notifier = container.read(permissionsNotifierProvider);
        runTask(notifier.loadPermissions());
        return notifier.state();
    }

    std::shared_ptr<KeyValueStore> preferences;
    // Declared before the container, so it is destroyed after it.
    LocalStorage storage;
    ProviderContainer container;
    std::map<qint64, Permission> rights;
    bool failReads = false;
    int reads = 0;
};

// canDelete lets the rows of two users differ in a right and not just in their ids.
Permission rightsWith(qint64 userId, int canDelete) {
    return Permission::fromJson(Json{{"_id", userId}, {"userId", userId}, {"canDeleteInvoice", canDelete}});
}

} // namespace

TEST_F(AppWideProvidersTest, rightsAreNoneWithoutAUserAndTheUsersRowOtherwise) {
    EXPECT_TRUE(container.read(permissionsNotifierProvider).state().isLoading()) << "loading at first";
    const PermissionsState none = loaded();
    ASSERT_TRUE(none.hasValue()) << "no user is not a failure";
    EXPECT_EQ(*none.value(), std::nullopt);
    EXPECT_EQ(permissionsSync(container), std::nullopt);

    rights[7] = rightsWith(7, 1);
    signIn(7);
    container.invalidate(permissionsNotifierProvider); // what a sign-in does
    EXPECT_EQ(loaded(), PermissionsState::data(rights[7]));
    EXPECT_EQ(permissionsSync(container), rights[7]);

    // Another user signs in: the rights shown are the new user's.
    rights[8] = rightsWith(8, 0);
    signIn(8);
    container.invalidate(permissionsNotifierProvider);
    EXPECT_EQ(permissionsSync(container), std::nullopt) << "none while the new rights load";
    EXPECT_EQ(loaded(), PermissionsState::data(rights[8]));
}

TEST_F(AppWideProvidersTest, aFailedRightsReadStaysFailedAndReadingItThrows) {
    signIn(7);
    failReads = true;
    const PermissionsState failed = loaded();
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.failure()->message, QStringLiteral("database is locked"));
    // A missing user and a load still under way both read as empty, but a failed load throws, so
    // it can't be mistaken for having no rights.
    EXPECT_THROW(permissionsSync(container), std::runtime_error);
}

TEST_F(AppWideProvidersTest, theWaiterRulesAreTheSignedInUsersAndAFailedRightsReadRestrictsNothing) {
    Permission waiter = rightsWith(7, 1);
    waiter.waiterUserOnly = 1;
    waiter.waiterManageOthersOrders = 0;
    rights[7] = waiter;
    signIn(7);
    loaded();
    // Opened by user 8 while 7 is signed in and may not manage the orders of others, so it is
    // refused. The same order is allowed further down, once the rights can't be read.
    TableSession othersOrder;
    othersOrder.opened_by_user_id = 8;
    const WaiterPermissions rules = currentWaiterPermissions(container);
    EXPECT_EQ(rules.currentUserId(), 7);
    EXPECT_FALSE(rules.canOperateSession(othersOrder));

    failReads = true;
    container.invalidate(permissionsNotifierProvider);
    ASSERT_TRUE(loaded().hasError());
    EXPECT_TRUE(currentWaiterPermissions(container).canOperateSession(othersOrder));
    EXPECT_FALSE(currentWaiterPermissions(container).isWaiterOnly());
}

TEST_F(AppWideProvidersTest, tileColoursGoThroughTheStore) {
    ProductPosColorStore store(preferences);
    ProductPosColorsNotifier colors(store);
    colors.load();
    // fromRgba keeps the alpha byte, and the bytes run alpha, red, green, blue, as the four checks
    // below take them apart.
    colors.setColor(5, QColor::fromRgba(0xFF065986));
    const auto color = colors.colorFor(5);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->alpha(), 0xFF);
    EXPECT_EQ(color->red(), 0x06);
    EXPECT_EQ(color->green(), 0x59);
    EXPECT_EQ(color->blue(), 0x86);
    EXPECT_EQ(colors.state(), store.snapshot());
    // A second store over the same preferences has to load the map itself, so this does not rest
    // on what the first one holds in memory.
    EXPECT_EQ(ProductPosColorStore(preferences).load(), colors.state()) << "stored, not only published";

    colors.setColors({6, 7}, QColor(Qt::red));
    // Product 1 has no colour, but one coloured product in the list is enough.
    EXPECT_TRUE(colors.anyColored({1, 7}));
    EXPECT_FALSE(colors.anyColored({}));
    int published = 0;
    // Connected only now, so the earlier changes are not counted.
    QObject::connect(&colors, &NotifierBase::changed, [&] { ++published; });
    colors.setColors({}, QColor(Qt::red));
    EXPECT_EQ(published, 0) << "an empty list republishes the same map";
    // An empty colour removes the product's entry.
    colors.setColor(5, std::nullopt);
    EXPECT_EQ(colors.colorFor(5), std::nullopt);
    EXPECT_EQ(colors.colorFor(std::nullopt), std::nullopt);
}

TEST_F(AppWideProvidersTest, favouritesGoThroughTheStore) {
    ProductPosFavoriteStore store(preferences);
    ProductPosFavoritesNotifier favorites(store);
    favorites.load();
    favorites.setFavorite(3, true);
    favorites.setFavorite(9, true);
    // Taking 3 out again must leave 9 in place.
    favorites.setFavorite(3, false);
    EXPECT_FALSE(favorites.isFavorite(3));
    EXPECT_TRUE(favorites.isFavorite(9));
    EXPECT_EQ(ProductPosFavoriteStore(preferences).load(), favorites.state());
}

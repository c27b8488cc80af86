/*
 * Builds a complete register around a local server, so a test can drive the sale screen by clicks
 * and then read the cart back from storage. SetUp opens the storage, signs a user in, and puts
 * that storage and the repositories into the provider container, from which the notifiers are
 * made. A test then edits the server's data if it needs to, pulls it with loadCatalogue and puts a
 * page into the window with show. Edits made after the pull would not be in the lists the page
 * shows. Dialogs are found by the name of their content, and long presses run on manual time.
 */
#pragma once

#include "DB/categories_database.h"
#include "DB/customers_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/settings_database.h"
#include "DB/visa_type_database.h"
#include "core/network/product_image_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/local_storage.h"
#include "core/storage/product_pos_color_store.h"
#include "core/storage/product_pos_favorite_store.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/ui_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra::test {

// The sale page's screens on the real state holders and repositories against the local server (60 products,
// two units each), signed in as user 1, in a window of the register's size, with the long presses on the
// test's timers and clock.
class SalePageTest : public LocalServerTest {
protected:
    // The order matters: the storage has to be open before the token, user and empty bag are
    // written to it, and the overrides have to be in the container before a test first reads a
    // provider from it.
    void SetUp() override {
        LocalServerTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        AppFonts::ensureLoaded();
        AppTheme::apply();
        UiTest::useLocale(QStringLiteral("en"));
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("token-1"))).ok());
        signIn(0);
        storage.setBags({LocalStorage::emptyBag()});
        // Both stores work on the same preferences object the storage was opened with, so they
        // share the one temporary file of this test.
        colorStore = std::make_unique<ProductPosColorStore>(preferences);
        favoriteStore = std::make_unique<ProductPosFavoriteStore>(preferences);
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        container.overrideWithValue(categoriesRepositoryProvider, categories);
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, posTemplates);
        // The factory runs when the container builds the notifier, and loads it before handing it
        // out, so a page sees the stored colours from its first frame.
        container.overrideWith(productPosColorsProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<ProductPosColorsNotifier>(*colorStore);
            notifier->load();
            return notifier;
        });
        container.overrideWith(productPosFavoritesProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<ProductPosFavoritesNotifier>(*favoriteStore);
            notifier->load();
            return notifier;
        });
        // The notifier is given a pointer to the users repository and so relies on that member
        // outliving the container; the declaration order below provides for it.
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{&users});
        });
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the page gets the full 1366 x 768 of the window, which the layout and
        // the screenshots depend on.
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The window goes first, while the notifiers and repositories its widgets use still exist, and
    // the short event loop lets work it left queued run out. The toast function, locale and asset
    // directory are shared by the whole process, so they are put back for the next test.
    void TearDown() override {
        window.reset();
        processEventsFor(std::chrono::milliseconds(10));
        AppToast::resetToastFunction();
        UiTest::useLocale(QStringLiteral("en"));
        AppAssets::setDirectory(QString());
        LocalServerTest::TearDown();
    }

    // Replaces the stored user. A failed ASSERT leaves just this function: the test is marked as
    // failed, but its caller goes on.
    void signIn(int productLang) {
        ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                                tallyra::Json{{"_id", 1}, {"username", "admin"}, {"productLang", productLang}})))
                        .ok());
    }
    // Changes the server's products before the register pulls them.
    void editProducts(const std::function<void(localserver::Json &product, int id)> &edit) {
        // The callback gets each product by reference, so what it changes goes straight into the
        // server's store.
        server.updateStore([&edit](localserver::Json &store) {
            for (localserver::Json &product : store["products"])
                edit(product, product["id"].get<int>());
        });
    }
    // Overwrites the quantity of entries that already exist; an id without a stock entry changes
    // nothing and reports nothing.
    void setStock(int id, double quantity) {
        server.updateStore([id, quantity](localserver::Json &store) {
            for (localserver::Json &entry : store["stock"])
                if (entry["id"].get<int>() == id)
                    entry["quantity"] = quantity;
        });
    }

    MainNotifier &main() { return container.read(mainProvider); }
    // Pulls the catalogue into the empty local store and waits for the grid's list.
    void loadCatalogue() {
        // The end of the fetch is not enough, as the filtered list the grid draws from may be
        // filled later; hence the second wait.
        ASSERT_TRUE(runTask(main().fetchProducts(false), std::chrono::seconds(60)).ok());
        ASSERT_TRUE(processEventsUntil([this] { return !main().state().filteredProducts.empty(); }));
    }
    // Shows `page` alone in the window.
    template <class Page>
    Page &show(Page *page) {
        // Adding the page to the layout makes the window its parent, so the window owns it from
        // here and deletes it along with itself.
        window->layout()->addWidget(page);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        processEventsFor(std::chrono::milliseconds(20));
        return *page;
    }
    // Reads the first bag from storage, not from the notifier's state. No bag and a bag without a
    // product list both come back as an empty vector, so callers need no check of their own.
    std::vector<BagProductData> cartLines() {
        const auto bags = storage.getBags();
        return bags.empty() ? std::vector<BagProductData>{}
                            : bags.front().bag_products.value_or(std::vector<BagProductData>{});
    }
    // The newest open dialog whose content is named `name`; null when none is open.
    QWidget *openDialog(const QString &name) {
        // The loop does not stop at the first match: a later dialog of the same name replaces an
        // earlier one. Hidden dialogs are passed over, since a closed one can still be among the
        // window's children.
        QWidget *found = nullptr;
        for (AppDialog *dialog : window->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content()->objectName() == name)
                found = dialog->content();
        return found;
    }
    QWidget *waitForDialog(const QString &name) {
        // EXPECT is used because ASSERT cannot return from a function that yields a value. After a
        // timeout the result is null, so callers check it before using it.
        EXPECT_TRUE(processEventsUntil([&] { return openDialog(name) != nullptr; })) << name.toStdString();
        return openDialog(name);
    }
    template <class Button = QAbstractButton>
    static void click(QWidget *within, const QString &name) {
        // A null parent is treated like a missing button: the check below fails with the button's
        // name instead of crashing.
        auto *button = within ? within->findChild<Button *>(name) : nullptr;
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses and holds the widget until its long press fires, then lets it go.
    void longPress(QWidget *widget, std::function<void()> whilePressed = {}) {
        QTest::mousePress(widget, Qt::LeftButton);
        // Moves the manual time on by 500 ms, so the press becomes a long one without real
        // waiting. The callback then runs between the long press and the release, where a test can
        // look at the state while the button is still down.
        timers.advance(std::chrono::milliseconds(500));
        if (whilePressed)
            whilePressed();
        QTest::mouseRelease(widget, Qt::LeftButton);
    }

    // Members are built in this order and destroyed in reverse. The clock comes first because the
    // scope and the timer source below both take it, and each scope ends before the object it
    // refers to.
    ManualClock clock;
    ScopedClock clockInUse{clock};
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    std::unique_ptr<ProductPosColorStore> colorStore;
    std::unique_ptr<ProductPosFavoriteStore> favoriteStore;
    ProductImageService images{http, tempPath(QStringLiteral("product_images")), std::chrono::seconds(5)};
    // The products repository takes this one and the image service in its constructor, so both
    // have to be declared before it.
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    ProductsRepositoryImpl products{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};
    SettingsSettingsRepositoryImpl settings{
        http, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceIdSource(), [] {
            return noUser();
        }};
    CustomersRepositoryImpl customers{http, connectivity, CustomersDatabase::instance()};
    CategoriesRepositoryImpl categories{CategoriesDatabase::instance()};
    PriceGroupsRepositoryImpl priceGroups{http, connectivity, PriceGroupsDatabase::instance()};
    PosTemplatesRepositoryImpl posTemplates{http, PosTemplatesDatabase::instance()};
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    // Declared after the repositories, so it is destroyed before them and its notifiers never
    // outlast what they were given.
    ProviderContainer container;
    std::unique_ptr<QWidget> window;

private:
    // Answers at once with no user, whatever signIn has stored; the settings repository asks here
    // for its user.
    static QCoro::Task<std::optional<UserData>> noUser() { co_return std::nullopt; }
};

} // namespace tallyra::test

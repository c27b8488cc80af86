/*
 * Builds one set of repositories over an HTTP service, a connectivity check and the application's
 * database singletons, and hands them to a provider container as overrides. Pictures and tables
 * are made first because the products repository takes both. A container sees nothing of this
 * until `provide` is called, which also makes the favourites store from the caller's key-value
 * store. The container works on objects owned here, so this object has to stay alive for as long
 * as the container uses them.
 */
#pragma once

#include "DB/categories_database.h"
#include "DB/customers_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/settings_database.h"
#include "DB/visa_type_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/network/product_image_service.h"
#include "core/storage/key_value_store.h"
#include "core/storage/product_pos_favorite_store.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra::test {

// The repositories MainNotifier reads, built on a server as the wiring builds them; `provide` puts them and the
// favourites into a container (the online check is the caller's to give).
class MainScreenRepositories {
public:
    // Halls and tables are those of branch 1 unless `branch` says otherwise.
    MainScreenRepositories(
        HttpService &http, AppConnectivity &connectivity, std::function<QString()> deviceId,
        const QString &picturesFolder, TableRepositoryImpl::BranchSource branch = [] { return SettingsBranch{1}; })
        : images(http, picturesFolder, std::chrono::seconds(5))
        , tables(http, connectivity, TableRepositoryImpl::Stores::app(), deviceId, std::move(branch))
        , products(http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceId)
        , settings(http, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceId, noUser)
        , customers(http, connectivity, CustomersDatabase::instance())
        , categories(CategoriesDatabase::instance())
        , priceGroups(http, connectivity, PriceGroupsDatabase::instance())
        , posTemplates(http, PosTemplatesDatabase::instance()) {}

    // The favourites are those of `preferences`; `categoriesInstead` stands in for the categories when given.
    void provide(ProviderContainer &container, std::shared_ptr<KeyValueStore> preferences,
                 CategoriesRepository *categoriesInstead = nullptr) {
        // A second call destroys the store made by the first. A container filled earlier would
        // then hold a factory with a dangling pointer.
        favorites = std::make_unique<ProductPosFavoriteStore>(std::move(preferences));
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        // A replacement stays the caller's property and must outlive its use by the container. The
        // built-in categories repository exists either way and is just not handed out.
        container.overrideWithValue(categoriesRepositoryProvider, categoriesInstead ? *categoriesInstead : categories);
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, posTemplates);
        // The factory below keeps this raw pointer, so the store must still exist when the
        // container builds the notifier.
        ProductPosFavoriteStore *store = favorites.get();
        // The favourites are loaded before the notifier is returned, so its first reader already
        // sees the stored ones.
        container.overrideWith(productPosFavoritesProvider, [store](ProviderContainer &) {
            auto notifier = std::make_shared<ProductPosFavoritesNotifier>(*store);
            notifier->load();
            return notifier;
        });
    }

    // Members are initialised in declaration order, whatever the initialiser list says. `images`
    // and `tables` must stay above `products`, whose constructor receives them.
    ProductImageService images;
    // Not given to the container; it is here for the products repository.
    TableRepositoryImpl tables;
    ProductsRepositoryImpl products;
    SettingsSettingsRepositoryImpl settings;
    CustomersRepositoryImpl customers;
    CategoriesRepositoryImpl categories;
    PriceGroupsRepositoryImpl priceGroups;
    PosTemplatesRepositoryImpl posTemplates;
    std::unique_ptr<ProductPosFavoriteStore> favorites; // made by provide

private:
    // Answers the settings repository's question for a user with nobody, so these tests need no
    // sign-in for it.
    static QCoro::Task<std::optional<UserData>> noUser() { co_return std::nullopt; }
};

} // namespace tallyra::test

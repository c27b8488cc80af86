#pragma once

#include "core/storage/product_pos_favorite_store.h"
#include "core/utils/timer_source.h"
#include "models/data/pull_sync_type.h"
#include "presentation/pages/main/catalogue_index.h"
#include "presentation/pages/main/main_state.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tallyra {

class AppConnectivity;
class AppRouter;
class CategoriesRepository;
class CustomersRepository;
class LocalStorage;
class PosTemplatesRepository;
class PriceGroupsRepository;
class ProductsRepository;
class SettingsRepository;

// A product found by a barcode, with the variation the code sells (the default variation for the product's own
// code and for its default variation's code).
struct BarcodeMatch {
    Product product;
    std::optional<Variation> variation;
};

// The main screen's state holder: the tab shown, the catalogue of the sale grid with its filters and price list,
// the customers and price lists, the document of the order detail view, the sale under checkout, and the
// master-data pull that the manual and background pulls start. One instance lives as long as the app-wide
// container, across sign-out and sign-in. Nothing here shows a message: callers pass `checkYourNetwork` to tell
// the cashier they are offline.
class MainNotifier : public StateNotifier<MainState> {
    Q_OBJECT
public:
    struct Repositories {
        ProductsRepository &products;
        SettingsRepository &settings;
        CustomersRepository &customers;
        CategoriesRepository &categories;
        PriceGroupsRepository &priceGroups;
        PosTemplatesRepository &posTemplates;
    };
    struct Parts {
        const AppConnectivity &connectivity;
        LocalStorage &storage;
        // The favourite products now (the favourites' published set).
        std::function<ProductPosFavoriteStore::IdSet()> favorites;
        // Told after every settings pull whether the server answered it (and so sent the rights of `userId` or
        // none), and whose rights it was about (SettingsRepository::Pull).
        std::function<void(bool answered, std::optional<std::int64_t> userId)> settingsPulled;
    };

    // The server's fiscal years read into the local table before a pull.
    using FiscalYearDiscovery = std::function<QCoro::Task<void>()>;
    using ProductQuantities = std::map<std::int64_t, double>;

    static constexpr std::chrono::seconds productsLoadLimit{45};
    static constexpr std::chrono::milliseconds searchDelay{500};
    static constexpr std::chrono::milliseconds categorySearchDelay{500};

    MainNotifier(Repositories repositories, Parts parts);
    ~MainNotifier() override;

    // Loads the catalogue (from the local table; after a full server pull when it is empty or `force` is set).
    // A forced load while offline only calls `checkYourNetwork`. A failure, an error or no answer within
    // productsLoadLimit keeps the catalogue shown and only writes console lines. An unforced load while online
    // then completes, in the background, the parts of the pull that never completed.
    QCoro::Task<void> fetchProducts(bool force, std::function<void()> checkYourNetwork = {});
    // Recomputes what the grid shows from the current state.
    void refreshFilteredProducts();
    // Stores the text trimmed and filters searchDelay after the last change; an empty text then empties the
    // grid and reloads the whole catalogue.
    void setProductsQuery(const QString &text);
    // Filters the grid by a category (the favourites for MainState::favoritesCategoryId; none for all products).
    // The category bar's selections build on it.
    void applyCategoryFilter(std::optional<Category> category);
    // The category bar's selections: `index` into the categories, or -1 for all products. Choosing the category
    // already selected (by id), or the favourites while they are shown, changes nothing. `router` signs out when
    // the categories' reload meets an unauthorised answer.
    void setSelectedCategory(int index, QPointer<AppRouter> router = {});
    void setSelectedFavorites(QPointer<AppRouter> router = {});
    // The category search text, trimmed: categorySearchDelay after the last change the categories are loaded
    // again. An unchanged text does nothing.
    void setCategoriesQuery(const QString &query = {}, QPointer<AppRouter> router = {});
    // Empties the product search and refilters, always; a search still waiting for its delay never runs.
    void clearProductsSearchQuery();

    // The scanner's lookups over the whole catalogue (not only what the grid shows), case ignored, the text
    // trimmed; the product comes at the selected price list's prices. The exact one: the first product, in catalogue
    // order, whose own code, a variation's code or its default variation's code (in that order) equals the text.
    std::optional<BarcodeMatch> findByExactBarcode(const QString &text);
    // The exact match; else the one product and variation whose codes contain the text or are contained in it;
    // none when there is none or more than one.
    std::optional<BarcodeMatch> findUniqueBarcodeMatch(const QString &text);

    // Loads the price lists, keeping the selected one when it is still listed; otherwise the first list for
    // users whose `useDefaultPrice` is 0, else none. The table session is not told.
    QCoro::Task<void> fetchPriceGroups(bool force);
    // Also sends the list to the table session holder attached to ActiveTableSessionBridge, unless
    // `syncTableSession` is false (a selection restored after a pull).
    void setSelectedPriceGroup(std::optional<PriceGroup> priceGroup, bool syncTableSession = true);
    // A failed load leaves no customers.
    QCoro::Task<void> fetchCustomers();
    // Reloads the categories from the local store (none while loading; none after a failure). An unauthorised
    // answer signs out through `router`: the login page, then the stored sign-in removed.
    QCoro::Task<void> fetchCategories(QPointer<AppRouter> router);
    // Refreshes the cached settings and the active locale; the state does not change. `settingsPulled` hears
    // whether the server answered, and for whom.
    QCoro::Task<void> fetchSettings();
    // Refreshes the stored sale presets (pulled first with `sync`, online only); the list is not kept.
    QCoro::Task<void> fetchPosTemplates(bool sync);
    // The master-data pull of the chosen kinds: the fiscal-year discovery, then settings, customers, price
    // lists, products and presets, each awaited. False when offline (after `checkYourNetwork`) or when nothing
    // is chosen; true otherwise, also when single steps failed (they report on their own).
    QCoro::Task<bool> pullServerData(std::set<PullSyncType> kinds, std::function<void()> checkYourNetwork = {});
    // New stock after a sale, a refund or a stock pull, in place: order, filter and prices stay.
    void patchProductQuantities(const ProductQuantities &quantities);

    void setOrder(std::optional<Invoice> order);
    void setPriceDate(std::optional<PriceDate> priceDate);
    // No range is enforced here; the main screen's frame keeps the shown tab valid.
    void changeIndex(int index);
    void openTablesTab();

    // Set by the wiring; a pull goes on without it.
    void setFiscalYearDiscovery(FiscalYearDiscovery discovery) { m_discovery = std::move(discovery); }
    // While the parts of a pull cut short (a kill during the first sign-in's pull) are pulled after a load.
    bool isCompletingPull() const { return m_completingPull; }

private:
    struct LoadedCatalogue;
    static QCoro::Task<std::optional<LoadedCatalogue>> loadCatalogue(ProductsRepository &products, bool force,
                                                                     bool englishNames);

    bool englishNames() const;
    // After a load while online: the parts of the catalogue pull that never completed, then the grid and the
    // category bar again.
    QCoro::Task<void> completeUnfinishedPull();
    // The index of `catalogue`, made again when it was made for another catalogue or, when `english` is given,
    // for the other product language.
    const CatalogueIndex *catalogueIndex(const SharedItemList<Product> &catalogue, std::optional<bool> english);
    void publishFiltered(MainState next);
    std::optional<BarcodeMatch> matchOf(const std::optional<CatalogueIndex::CodeOwner> &owner) const;

    Repositories m_repositories;
    Parts m_parts;
    FiscalYearDiscovery m_discovery;
    bool m_completingPull = false;
    std::unique_ptr<TimerSource::Timer> m_searchTimer;
    std::unique_ptr<TimerSource::Timer> m_categorySearchTimer;
    // The catalogue's index and the catalogue it was made for.
    std::shared_ptr<const CatalogueIndex> m_index;
    SharedItemList<Product> m_indexedCatalogue;
};

extern const Provider<MainNotifier> mainProvider;

} // namespace tallyra

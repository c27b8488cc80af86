/*
 * Keeps the main screen's state (catalogue, product grid, price lists, customers, categories) and
 * loads it from the repositories. A load awaits its repository, then swaps new lists into the
 * state; a change of category, price list or cleared search goes through publishFiltered, which
 * derives the grid from the whole catalogue. The catalogue index and the list it was built from
 * are kept as a pair and must be replaced together, because search and barcode lookups use
 * positions in that list. Coroutines hold a QPointer to the notifier and test it after a co_await
 * before touching members again. pullServerData chains the loads in a fixed order.
 */
#include "presentation/pages/main/main_notifier.h"

#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "core/utils/crash_logger.h"
#include "core/utils/sync_logger.h"
#include "presentation/components/pos_cart_feedback.h"
#include "presentation/pages/auth/sign_out.h"
#include "presentation/pages/main/catalogue_view.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/categories_repository.h"
#include "repository/customers_repository.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/settings_repository.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <tuple>

namespace tallyra {

// Builds the notifier from the container's services and fills MainScreenLink, through which the
// sale engine reads and sets the price list without knowing this class.
const Provider<MainNotifier> mainProvider{
    "mainProvider", [](ProviderContainer &container) {
        MainNotifier::Repositories repositories{
            container.read(productsRepositoryProvider),    container.read(settingsRepositoryProvider),
            container.read(customersRepositoryProvider),   container.read(categoriesRepositoryProvider),
            container.read(priceGroupsRepositoryProvider), container.read(posTemplatesRepositoryProvider)};
        // The callbacks below run long after this factory has returned, so they capture the
        // container by pointer; it has to outlive the notifier.
        ProviderContainer *owner = &container;
        // Favourites are read from their provider at call time instead of being copied here, so a
        // filter run sees the favourites as they stand then.
        MainNotifier::Parts parts{
            container.read(connectivityProvider), container.read(localStorageProvider),
            [owner] { return owner->read(productPosFavoritesProvider).state(); },
            [owner](bool answered, std::optional<std::int64_t> userId) { rightsPulled(*owner, answered, userId); }};
        auto notifier = std::make_shared<MainNotifier>(repositories, parts);
        notifier->setFiscalYearDiscovery(container.read(fiscalYearDiscoveryProvider).discover);
        // What the sale engine reads of this screen.
        MainScreenLink &link = container.read(mainScreenLinkProvider);
        // The link holds the notifier weakly: it does not keep it alive, and once the notifier is
        // gone the callback answers that no list is chosen.
        link.selectedPriceGroupId = [self = QPointer<MainNotifier>(notifier.get())]() -> std::optional<std::int64_t> {
            if (!self || !self->state().selectedPriceGroup)
                return std::nullopt;
            return self->state().selectedPriceGroup->id;
        };
        link.playAddBeep = [] { PosCartFeedback::playAddBeep(); };
        link.loadedPriceGroups = [self = QPointer<MainNotifier>(notifier.get())] {
            return self ? self->state().priceGroups.copy() : std::vector<PriceGroup>{};
        };
        link.selectPriceGroup = [self = QPointer<MainNotifier>(notifier.get())](std::optional<PriceGroup> group) {
            if (self)
                self->setSelectedPriceGroup(std::move(group));
        };
        return notifier;
    }};

namespace {

// Large lists the state no longer holds are freed on a pool thread, so dropping a whole catalogue never holds up
// the screens. Their records are never changed, so freeing them elsewhere is safe.
template <class... Values>
void releaseOffThread(Values... values) {
    // The body has nothing to do; destroying the closure with its tuple is the work. Callers must
    // move their references in, since a copy left behind on the GUI thread could end up being the
    // last one and free the list there.
    spawn(runOffThread([held = std::make_tuple(std::move(values)...)] { (void)held; }),
          QStringLiteral("releasing the previous catalogue"));
}

// A small view is freed at once: handing it to the pool would cost more than dropping its pointers.
void releaseView(SharedItemList<Product> view) {
    // The limit counts entries: a view of 4095 products is dropped when this function returns, one
    // of 4096 goes to the pool.
    constexpr std::size_t largeView = 4096;
    if (view.size() >= largeView)
        releaseOffThread(std::move(view));
}

QString errorLine(std::exception_ptr error) {
    return thrownText(error, QStringLiteral("unknown error"));
}

QString stackText() {
    return currentStackTrace().value_or(QString());
}

QString kindsText(const std::vector<PullSyncType> &kinds) {
    QStringList names;
    for (PullSyncType kind : kinds)
        names.push_back(toString(kind));
    return QLatin1Char('{') + names.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// What one load yields. Either failure is set and the other two are empty, or failure is empty and
// index was built over exactly this products list.
struct MainNotifier::LoadedCatalogue {
    std::optional<NetworkExceptions> failure;
    SharedItemList<Product> products;
    std::shared_ptr<const CatalogueIndex> index;
};

MainNotifier::MainNotifier(Repositories repositories, Parts parts)
    : StateNotifier(MainState{})
    , m_repositories(repositories)
    , m_parts(std::move(parts)) {}

MainNotifier::~MainNotifier() = default;

// Storage is asked on each call, so a changed product language takes effect at the next filter run
// or load. Without a stored user the answer is false.
bool MainNotifier::englishNames() const {
    const std::optional<UserData> user = m_parts.storage.getUser();
    return user && user->productLang == 1;
}

// The records and their index are made on a pool thread and handed over whole: the GUI thread only swaps
// the lists.
QCoro::Task<std::optional<MainNotifier::LoadedCatalogue>> MainNotifier::loadCatalogue(ProductsRepository &products,
                                                                                      bool force, bool englishNames) {
    // This coroutine uses no members: the repository and the language come in as arguments, so the
    // pool thread never has to read the user from storage, and the result reaches the state only
    // through fetchProducts.
    auto request = products.getProductsPaginate(force);
    ApiResult<ProductsPaginateResponse> answer = co_await std::move(request);
    // A refused request comes back as a value with failure set, so the caller can tell it from an
    // exception and from a load that gave no answer.
    if (const NetworkExceptions *error = answer.error()) {
        LoadedCatalogue failed;
        failed.failure = *error;
        co_return failed;
    }
    std::optional<ProductsPaginateResponse> response = answer.takeData();
    std::vector<Product> list;
    // An answer without data counts as a successful load of an empty catalogue, which will replace
    // the products on screen.
    if (response && response->data)
        list = std::move(*response->data);
    auto building = runOffThread([list = std::move(list), englishNames]() mutable {
        LoadedCatalogue loaded;
        loaded.products = SharedItemList<Product>(std::move(list));
        // The index must be made from the shared list, not from the raw vector: catalogueIndex
        // later accepts it only if its list shares with the one in the state.
        loaded.index = std::make_shared<const CatalogueIndex>(loaded.products, englishNames);
        return loaded;
    });
    co_return co_await std::move(building);
}

// Loads the catalogue and swaps it in with its index. On a timeout, an exception or a failure
// answer the products already shown stay and just the loading flag is lowered.
QCoro::Task<void> MainNotifier::fetchProducts(bool force, std::function<void()> checkYourNetwork) {
    QPointer<MainNotifier> self(this);
    auto checking = m_parts.connectivity.connectivity();
    const bool online = co_await std::move(checking);
    if (!self)
        co_return;
    // A forced load stops here when offline, before the loading flag is raised, so there is
    // nothing to undo. An unforced load goes on without a connection.
    if (force && !online) {
        if (checkYourNetwork)
            checkYourNetwork();
        co_return;
    }
    // Only an empty grid shows the loading placeholder; a refresh keeps the products on screen.
    if (state().products.empty())
        replaceState(state().copyWith({.isProductsLoading = true}));

    std::optional<LoadedCatalogue> loaded;
    try {
        auto loading = withTimeout(loadCatalogue(m_repositories.products, force, englishNames()), productsLoadLimit,
                                   TimerSource::current());
        // Two layers of optional: the outer one comes from withTimeout, the inner one from
        // loadCatalogue. Either being empty is handled as no answer in time.
        std::optional<std::optional<LoadedCatalogue>> answer = co_await std::move(loading);
        if (!self)
            co_return;
        if (!answer || !*answer) {
            qDebug().noquote() << QStringLiteral("==> fetchProducts error: ") +
                                      QStringLiteral("no answer within %1 s").arg(productsLoadLimit.count()) +
                                      QLatin1Char('\n') + stackText();
            replaceState(state().copyWith({.isProductsLoading = false}));
            co_return;
        }
        loaded = std::move(**answer);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("==> fetchProducts error: ") + errorLine(error) + QLatin1Char('\n') +
                                  stackText();
        replaceState(state().copyWith({.isProductsLoading = false}));
        co_return;
    }

    if (loaded->failure) {
        qDebug().noquote() << QStringLiteral("==> get products failure: ") + loaded->failure->toString();
        replaceState(state().copyWith({.isProductsLoading = false}));
        co_return;
    }

    // These three keep the old lists and index alive past replaceState. Without them the last
    // reference could be dropped inside it, freeing a whole catalogue on the GUI thread.
    SharedItemList<Product> previous = state().products;
    SharedItemList<Product> previousIndexed = std::move(m_indexedCatalogue);
    std::shared_ptr<const CatalogueIndex> previousIndex = std::move(m_index);
    // From here to replaceState there is no co_await, so no other code on this thread can see a
    // new index beside an old catalogue.
    m_index = std::move(loaded->index);
    // Copied before the list is moved into the state below; both then share one list, which is
    // what lets catalogueIndex reuse this index.
    m_indexedCatalogue = loaded->products;
    replaceState(state().copyWith({.isProductsLoading = false, .products = std::move(loaded->products)}));
    releaseOffThread(std::move(previous), std::move(previousIndexed), std::move(previousIndex));
    // The load's own change shows first; the grid follows in the next step.
    QMetaObject::invokeMethod(
        this, [this] { refreshFilteredProducts(); }, Qt::QueuedConnection);
    // A forced load refreshes the sale presets too; an unforced one, if online, tries to finish a
    // pull that was cut short. m_completingPull breaks the circle here, because
    // completeUnfinishedPull itself calls fetchProducts(false).
    if (force)
        spawn(fetchPosTemplates(true), QStringLiteral("refreshing the sale presets after a product pull"));
    else if (online && !m_completingPull)
        spawn(completeUnfinishedPull(), QStringLiteral("completing a pull cut short"));
}

// Finishes the parts of an earlier pull and, if something came in, reloads the products and then
// the categories from what is now stored.
QCoro::Task<void> MainNotifier::completeUnfinishedPull() {
    QPointer<MainNotifier> self(this);
    // Raised before the first co_await and lowered at the very end, so product loads finishing in
    // between, including the one started below, do not start a second completion.
    m_completingPull = true;
    bool pulled = false;
    try {
        auto pulling = m_repositories.products.pullUnfinishedParts();
        pulled = co_await std::move(pulling);
    } catch (...) {
        // A failure counts as nothing pulled: the reload is skipped, the flag is still lowered,
        // and a later unforced load may try again.
        qDebug().noquote() << QStringLiteral("==> completing the pull failed: ") + errorLine(std::current_exception());
    }
    if (!self)
        co_return;
    if (pulled) {
        // What the completed parts brought: the grid and the category bar.
        auto reloading = fetchProducts(false);
        co_await std::move(reloading);
        if (!self)
            co_return;
        // There is no router at hand here, so if the server refuses the sign-in, fetchCategories
        // clears the stored one instead of leaving the screen.
        auto categories = fetchCategories(nullptr);
        co_await std::move(categories);
        if (!self)
            co_return;
    }
    m_completingPull = false;
}

// Returns the index for the given catalogue, reusing the kept one when it fits. An empty english
// accepts an index in either language, which suits barcode lookups. The pointer belongs to this
// object and is good only until the index is next replaced, so use it at once and never across a
// co_await.
const CatalogueIndex *MainNotifier::catalogueIndex(const SharedItemList<Product> &catalogue,
                                                   std::optional<bool> english) {
    const bool fits =
        m_index && m_indexedCatalogue.sharesWith(catalogue) && (!english || m_index->englishNames() == *english);
    if (!fits) {
        // A catalogue that did not come through a load, or a changed product language: made here, once.
        releaseOffThread(std::move(m_index), std::move(m_indexedCatalogue));
        m_indexedCatalogue = catalogue;
        // This build runs on the calling thread, unlike the one in loadCatalogue, so it should
        // stay the exception.
        m_index = std::make_shared<const CatalogueIndex>(m_indexedCatalogue, english.value_or(englishNames()));
    }
    return m_index.get();
}

// Derives the grid from next, not from the current state, and publishes both in one replaceState.
// Listeners therefore never see a new category, query or price list together with the old grid.
void MainNotifier::publishFiltered(MainState next) {
    CatalogueView::Filter filter;
    filter.category = next.selectedCategory;
    // Trimmed first, so a query of nothing but spaces is no search.
    filter.query = next.query.trimmed();
    const bool searching = !filter.query.isEmpty();
    if (searching)
        filter.englishNames = englishNames();
    // The favourites are fetched just for their own category; other filters leave the set as it is
    // by default.
    if (filter.category && filter.category->id == MainState::favoritesCategoryId && m_parts.favorites)
        filter.favorites = m_parts.favorites();
    // With no search and no category that has an id, the filter is given a null index, so showing
    // the whole catalogue never triggers an index build.
    const bool filtering = searching || (filter.category && filter.category->id);
    const CatalogueIndex *index =
        filtering ? catalogueIndex(next.products, searching ? std::optional<bool>(filter.englishNames) : std::nullopt)
                  : nullptr;
    // Filtering comes first so that prices are worked out just for the products that will be
    // shown.
    next.filteredProducts =
        CatalogueView::applyPriceList(CatalogueView::filter(next.products, filter, index), next.selectedPriceGroup);
    // The filter has gone over the whole loaded catalogue, so a search leaves nothing further to
    // fetch.
    if (searching)
        next.hasMore = false;
    // Held until after the swap so that releaseView decides where the old grid is freed.
    SharedItemList<Product> previous = state().filteredProducts;
    replaceState(std::move(next));
    releaseView(std::move(previous));
}

// Runs the unchanged filter again over fresh inputs: the catalogue, the favourites and the product
// language may all have changed since the last run.
void MainNotifier::refreshFilteredProducts() {
    publishFiltered(state());
}

// hasMore is raised again because an earlier search may have lowered it; if a query still stands,
// publishFiltered lowers it once more.
void MainNotifier::applyCategoryFilter(std::optional<Category> category) {
    publishFiltered(state().copyWith({.hasMore = true, .selectedCategory = std::move(category)}));
}

// An index of -1 removes the category filter. With three categories, 0 to 2 choose one, while 3 or
// -2 leave the filter alone. The category search text is cleared in all of these cases.
void MainNotifier::setSelectedCategory(int index, QPointer<AppRouter> router) {
    if (index == -1) {
        applyCategoryFilter(std::nullopt);
    } else if (index >= 0 && std::size_t(index) < state().categories.size()) {
        // A reference into the current state. applyCategoryFilter takes its argument by value, so
        // the category is copied before the state that holds it is replaced.
        const Category &chosen = state().categories[std::size_t(index)];
        const std::optional<Category> &selected = state().selectedCategory;
        // Choosing the category already selected skips the filter run, as it would give the same
        // grid.
        if (!selected || selected->id != chosen.id)
            applyCategoryFilter(chosen);
    }
    setCategoriesQuery(QString(), std::move(router));
}

void MainNotifier::setSelectedFavorites(QPointer<AppRouter> router) {
    const std::optional<Category> &selected = state().selectedCategory;
    if (selected && selected->id == MainState::favoritesCategoryId)
        return;
    // Favourites are not a record in the category list. A Category carrying nothing but the
    // reserved id selects them, and publishFiltered recognises that id and adds the set of
    // favourites.
    Category favorites;
    favorites.id = MainState::favoritesCategoryId;
    applyCategoryFilter(std::move(favorites));
    setCategoriesQuery(QString(), std::move(router));
}

// Stores the category search text at once but reloads the list only after categorySearchDelay
// without another change.
void MainNotifier::setCategoriesQuery(const QString &query, QPointer<AppRouter> router) {
    if (query == state().categoryQuery)
        return;
    replaceState(state().copyWith({.categoryQuery = query.trimmed()}));
    // Dropping the pending timer makes quick typing end in one reload, counted from the last
    // change.
    m_categorySearchTimer.reset();
    m_categorySearchTimer =
        TimerSource::current().startSingleShot(categorySearchDelay, [this, router = std::move(router)] {
            replaceState(state().copyWith(
                {.categories = SharedList<Category>{}, .dropDownCategories = SharedList<DropDownItemData>{}}));
            spawn(fetchCategories(router), QStringLiteral("reloading the categories after a category search"));
        });
}

void MainNotifier::clearProductsSearchQuery() {
    // The pending search goes first. Had it been started by a blank text, it would otherwise still
    // fire and reload the whole catalogue after this call has already restored the grid.
    m_searchTimer.reset();
    // The grid is rebuilt even when the query is already empty, so the call can be relied on to
    // show the current filter.
    if (state().query.isEmpty()) {
        refreshFilteredProducts();
        return;
    }
    publishFiltered(state().copyWith({.hasMore = true, .query = QString()}));
}

// Turns an index entry into a product and variation. The entry holds positions, not ids, so it
// must come from an index fitting the current state().products; both callers look it up in the
// same expression that calls this.
std::optional<BarcodeMatch> MainNotifier::matchOf(const std::optional<CatalogueIndex::CodeOwner> &owner) const {
    if (!owner)
        return std::nullopt;
    // At the chosen list's prices, as the grid shows the product, so a scan adds what a tap adds.
    const SharedItemList<Product> priced = CatalogueView::applyPriceList(
        SharedItemList<Product>::fromItems({state().products.items()[owner->product]}), state().selectedPriceGroup);
    const Product &product = priced.front();
    BarcodeMatch match{product, product.defaultVariation};
    // The defaultVariation marker leaves the product's own default in place. Any other value is a
    // position in variations, read from the priced product so that the variation carries the
    // list's price too; this relies on applyPriceList keeping their order.
    if (owner->variation != CatalogueIndex::defaultVariation)
        match.variation = (*product.variations)[std::size_t(owner->variation)];
    return match;
}

// The text is trimmed and lowercased before the lookup, so " AB12 " is searched as "ab12". Blank
// text finds nothing instead of reaching the index.
std::optional<BarcodeMatch> MainNotifier::findByExactBarcode(const QString &text) {
    const QString code = text.trimmed();
    if (code.isEmpty())
        return std::nullopt;
    return matchOf(catalogueIndex(state().products, std::nullopt)->exactCode(code.toLower()));
}

std::optional<BarcodeMatch> MainNotifier::findUniqueBarcodeMatch(const QString &text) {
    const QString code = text.trimmed();
    if (code.isEmpty())
        return std::nullopt;
    return matchOf(catalogueIndex(state().products, std::nullopt)->uniqueCode(code.toLower()));
}

// Stores the trimmed text immediately, so the state follows the typing, while the grid changes
// only once searchDelay has passed without another change.
void MainNotifier::setProductsQuery(const QString &text) {
    if (text == state().query)
        return;
    const QString trimmed = text.trimmed();
    replaceState(state().copyWith({.query = trimmed}));
    m_searchTimer.reset();
    // Whether the text was blank is fixed when the timer starts; the query itself is read from the
    // state when it fires. Only the blank case reloads, the other just filters the catalogue in
    // memory.
    m_searchTimer = TimerSource::current().startSingleShot(searchDelay, [this, blank = trimmed.isEmpty()] {
        if (!blank) {
            refreshFilteredProducts();
            return;
        }
        // A blank search reloads the whole catalogue; with the grid empty the load shows its placeholder.
        SharedItemList<Product> previous = state().products;
        SharedItemList<Product> previousFiltered = state().filteredProducts;
        replaceState(
            state().copyWith({.products = SharedItemList<Product>{}, .filteredProducts = SharedItemList<Product>{}}));
        // The index and its list must go as well, since they would keep the old catalogue in
        // memory during the reload. A lookup in the meantime finds no fitting index and builds one
        // for the empty list.
        releaseOffThread(std::move(previous), std::move(previousFiltered), std::move(m_indexedCatalogue),
                         std::move(m_index));
        spawn(fetchProducts(false), QStringLiteral("reloading the products after a blank search"));
    });
}

// Reloads the price lists and settles which one is selected afterwards. The result is not sent to
// an open table session; that happens only through setSelectedPriceGroup.
QCoro::Task<void> MainNotifier::fetchPriceGroups(bool force) {
    QPointer<MainNotifier> self(this);
    replaceState(state().copyWith({.isPriceGroupsLoading = true}));
    std::vector<PriceGroup> groups;
    try {
        auto loading = m_repositories.priceGroups.getPriceGroups(force);
        groups = co_await std::move(loading);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        // Only an unreadable store gets here; the lists and the selection shown stay.
        qDebug().noquote() << QStringLiteral("==> fetchPriceGroups error: ") + errorLine(error);
        replaceState(state().copyWith({.isPriceGroupsLoading = false}));
        co_return;
    }
    if (!self)
        co_return;

    // The selection as it is now: a document opened while the lists were read chose its own.
    const std::optional<std::int64_t> remembered =
        state().selectedPriceGroup ? state().selectedPriceGroup->id : std::nullopt;
    std::optional<PriceGroup> selection;
    const auto kept =
        std::find_if(groups.begin(), groups.end(), [&remembered](const PriceGroup &g) { return g.id == remembered; });
    // The record is taken from the new lists, not kept from the old state, so the selection
    // carries the freshly loaded data.
    if (kept != groups.end()) {
        selection = *kept;
    } else {
        // Applies when the remembered list is gone or none was chosen. With lists 7 and 9, a
        // remembered 9 stays selected; a remembered 5 gives 7 if useDefaultPrice is 0, and no list
        // if it is 1. No stored user, or no value, counts as 1.
        const std::optional<UserData> user = m_parts.storage.getUser();
        const std::int64_t useDefaultPrice = user ? user->useDefaultPrice.value_or(1) : 1;
        if (useDefaultPrice == 0 && !groups.empty())
            selection = groups.front();
    }
    // Published through the filter because the prices in the grid depend on the selected list.
    publishFiltered(state().copyWith({.isPriceGroupsLoading = false,
                                      .priceGroups = SharedList<PriceGroup>(std::move(groups)),
                                      .selectedPriceGroup = std::move(selection)}));
}

void MainNotifier::setSelectedPriceGroup(std::optional<PriceGroup> priceGroup, bool syncTableSession) {
    // Read before the group is moved into the state on the next line; afterwards priceGroup no
    // longer holds a usable value.
    const std::optional<std::int64_t> id = priceGroup ? priceGroup->id : std::nullopt;
    publishFiltered(state().copyWith({.selectedPriceGroup = std::move(priceGroup)}));
    if (!syncTableSession)
        return;
    // The holder does nothing while no session is open; an order going back keeps the list it is handed back with.
    if (ActiveTableSession *holder = ActiveTableSessionBridge::holder(); holder && !holder->handingBack()) {
        // The id is empty when the choice was cleared, so updatePriceGroup states separately that
        // the price list is what changes.
        TableSessionMeta meta;
        meta.updatePriceGroup = true;
        meta.sellingPriceGroupId = id;
        spawn(holder->syncSessionMeta(meta), QStringLiteral("sending the price list to the table session"));
    }
}

QCoro::Task<void> MainNotifier::fetchCustomers() {
    QPointer<MainNotifier> self(this);
    std::optional<std::vector<Customer>> customers;
    try {
        auto loading = m_repositories.customers.getCustomers();
        customers = co_await std::move(loading);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("==> fetchCustomers error: ") + errorLine(error);
    }
    if (!self)
        co_return;
    // After an exception customers is still empty and the list in the state is emptied too, unlike
    // the price groups, which stay as they were.
    replaceState(state().copyWith(
        {.customers = customers ? SharedList<Customer>(std::move(*customers)) : SharedList<Customer>{}}));
}

// Empties the category lists at once, so the bar shows loading instead of old entries. If the load
// fails they stay empty.
QCoro::Task<void> MainNotifier::fetchCategories(QPointer<AppRouter> router) {
    QPointer<MainNotifier> self(this);
    replaceState(state().copyWith({.isCategoriesLoading = true,
                                   .categories = SharedList<Category>{},
                                   .dropDownCategories = SharedList<DropDownItemData>{}}));
    // Stays empty when the call throws. That keeps an exception apart from an error answer, and
    // only an error answer can lead to signing out below.
    std::optional<ApiResult<CategoriesPaginateResponse>> result;
    try {
        auto loading = m_repositories.categories.searchCategories();
        result = co_await std::move(loading);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("==> fetchCategories error: ") + errorLine(error);
    }
    if (!self)
        co_return;
    if (result && result->isSuccess()) {
        std::vector<Category> categories = result->data()->category.value_or(std::vector<Category>{});
        replaceState(state().copyWith(
            {.isCategoriesLoading = false, .categories = SharedList<Category>(std::move(categories))}));
        co_return;
    }
    replaceState(state().copyWith({.isCategoriesLoading = false}));
    // Other errors just end the load. A refused sign-in is the one case that goes on; error() may
    // be dereferenced because the success case has already returned.
    if (!result || !result->error()->is<NetworkExceptions::UnauthorisedRequest>())
        co_return;
    // The router is a QPointer and may have gone while the request ran, so it is tested here,
    // after the wait.
    if (router) {
        auto signingOut = SignOut::run(*router, m_parts.storage);
        co_await std::move(signingOut);
    } else {
        // No screen to leave: the stored sign-in still goes, so the next start asks for it.
        try {
            auto clearing = m_parts.storage.clearStore();
            co_await std::move(clearing);
        } catch (...) {
            qWarning().noquote() << "Sign-out: the stored sign-in could not be removed:"
                                 << errorLine(std::current_exception());
        }
    }
}

QCoro::Task<void> MainNotifier::fetchSettings() {
    QPointer<MainNotifier> self(this);
    // Settings from an earlier run set the locale straight away, without waiting for the server.
    if (m_parts.storage.getSettingsList())
        m_parts.storage.setActiveLocale();
    // If the pull throws, this default value goes on to settingsPulled, so the rights callback
    // runs after a failed pull as well.
    SettingsRepository::Pull pulled;
    try {
        auto loading = m_repositories.settings.pullGlobalSettings();
        pulled = co_await std::move(loading);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("==> fetchSettings error: ") + errorLine(error);
    }
    if (!self)
        co_return;
    // The rights the pull stored (or found missing) are its user's from now on.
    if (m_parts.settingsPulled)
        m_parts.settingsPulled(pulled.answered, pulled.userId);
    const std::optional<Setting> &setting = pulled.setting;
    if (!setting)
        co_return;
    // Stored before the locale is applied, the same order as at the top, where the locale is set
    // only once settings are in storage.
    m_parts.storage.setSettingsList(*setting);
    m_parts.storage.setActiveLocale();
}

// With sync set, it gives up quietly when offline; without it the connection is not checked at
// all.
QCoro::Task<void> MainNotifier::fetchPosTemplates(bool sync) {
    QPointer<MainNotifier> self(this);
    if (sync) {
        auto checking = m_parts.connectivity.connectivity();
        const bool online = co_await std::move(checking);
        if (!self || !online)
            co_return;
    }
    try {
        // The template dialog reads the stored presets itself.
        auto loading = m_repositories.posTemplates.getPosTemplates(sync);
        // Nothing after this await touches a member, so the notifier may be destroyed in the
        // meantime without another check.
        co_await std::move(loading);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("==> fetchPosTemplates error: ") + errorLine(std::current_exception());
    }
}

// Runs the chosen loads one after another. True means the steps were gone through, not that they
// succeeded: the fetch methods log their own failures and return normally. False means offline,
// nothing to pull, or the notifier was destroyed on the way.
QCoro::Task<bool> MainNotifier::pullServerData(std::set<PullSyncType> kinds, std::function<void()> checkYourNetwork) {
    QPointer<MainNotifier> self(this);
    auto checking = m_parts.connectivity.connectivity();
    const bool online = co_await std::move(checking);
    if (!self)
        co_return false;
    if (!online) {
        SyncLogger::skipped(QStringLiteral("pull (offline)"));
        if (checkYourNetwork)
            checkYourNetwork();
        co_return false;
    }
    const std::vector<PullSyncType> resolved = PullSyncTypeSelection::resolvedForPull(kinds);
    if (resolved.empty()) {
        SyncLogger::skipped(QStringLiteral("pull (no types selected)"));
        co_return false;
    }
    SyncLogger::section(QStringLiteral("pull"));
    SyncLogger::pullStart();
    SyncLogger::log(QStringLiteral("pull types: ") + kindsText(resolved));

    // Runs before the loads and is optional: if it throws, the error is logged and the pull
    // carries on.
    if (m_discovery) {
        try {
            auto discovering = m_discovery();
            co_await std::move(discovering);
        } catch (...) {
            SyncLogger::error(QStringLiteral("pull fiscal-year discovery"), errorLine(std::current_exception()));
        }
        if (!self)
            co_return false;
    }

    // The order of the steps below is set by the code; the order within resolved has no influence.
    const auto chosen = [&resolved](PullSyncType kind) {
        return std::find(resolved.begin(), resolved.end(), kind) != resolved.end();
    };
    if (chosen(PullSyncType::settings)) {
        auto step = fetchSettings();
        co_await std::move(step);
        if (!self)
            co_return false;
    }
    if (chosen(PullSyncType::customers)) {
        auto step = fetchCustomers();
        co_await std::move(step);
        if (!self)
            co_return false;
    }
    if (chosen(PullSyncType::prices)) {
        auto step = fetchPriceGroups(true);
        co_await std::move(step);
        if (!self)
            co_return false;
    }
    // fetchProducts checks the connection again. If it dropped since the check above, the callback
    // is called there, the products stay as they are and the pull still moves on to the next step.
    if (chosen(PullSyncType::products)) {
        auto step = fetchProducts(true, checkYourNetwork);
        co_await std::move(step);
        if (!self)
            co_return false;
    }
    if (chosen(PullSyncType::templates)) {
        auto step = fetchPosTemplates(true);
        co_await std::move(step);
        if (!self)
            co_return false;
    }
    SyncLogger::pullDone();
    co_return true;
}

// Puts new stock figures into the catalogue and the grid without filtering again. The grid is
// patched on its own because its products carry the chosen list's prices, which copying from the
// catalogue would lose.
void MainNotifier::patchProductQuantities(const ProductQuantities &quantities) {
    if (quantities.empty())
        return;
    bool patched = false;
    const auto patch = [&quantities, &patched](const SharedItemList<Product> &list) {
        SharedItemList<Product>::Items items;
        items.reserve(list.size());
        for (const auto &item : list.items()) {
            // A product without an id matches nothing. With quantities holding just id 12, product
            // 12 is copied with its new quantity, while the other entries go on sharing their
            // existing records.
            const auto found = item->id ? quantities.find(*item->id) : quantities.end();
            if (found == quantities.end()) {
                items.push_back(item);
                continue;
            }
            items.push_back(std::make_shared<const Product>(item->copyWith({.quantity = found->second})));
            patched = true;
        }
        return SharedItemList<Product>::fromItems(std::move(items));
    };
    SharedItemList<Product> products = patch(state().products);
    SharedItemList<Product> filtered = patch(state().filteredProducts);
    // If no product matched, the freshly built lists are dropped and the state is not replaced, so
    // listeners are not woken for nothing.
    if (!patched)
        return;
    // Names, codes and categories are unchanged, so the index still fits the patched catalogue.
    const bool indexFits = m_indexedCatalogue.sharesWith(state().products);
    SharedItemList<Product> previous = state().products;
    SharedItemList<Product> previousFiltered = state().filteredProducts;
    replaceState(state().copyWith({.products = std::move(products), .filteredProducts = std::move(filtered)}));
    // Points the pair at the patched list. Otherwise catalogueIndex would find that the lists no
    // longer share and rebuild the whole index after a mere change of stock.
    if (indexFits)
        m_indexedCatalogue = state().products;
    releaseOffThread(std::move(previous), std::move(previousFiltered));
}

void MainNotifier::setOrder(std::optional<Invoice> order) {
    replaceState(state().copyWith({.selectedOrder = std::move(order)}));
}

void MainNotifier::setPriceDate(std::optional<PriceDate> priceDate) {
    replaceState(state().copyWith({.priceDate = std::move(priceDate)}));
}

void MainNotifier::changeIndex(int index) {
    replaceState(state().copyWith({.selectIndex = index}));
}

// The 4 is the position of the tables tab, so it has to change along with the order of the tabs.
void MainNotifier::openTablesTab() {
    changeIndex(4);
}

} // namespace tallyra

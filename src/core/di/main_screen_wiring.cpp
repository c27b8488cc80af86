/*
 * Connects the main screen to the services and pages it uses without knowing them itself.
 * MainScreenWiring::provide overrides two providers in the container, one with the callbacks of
 * the main page and one with the builders of the sale page's panels, then adds a sign-out hook and
 * the page factories of two routes. The callbacks reach notifiers through the container and
 * repositories through the accessors at each call, so setUpDependencies must have run before they
 * are used.
 */
#include "core/di/main_screen_wiring.h"

#include "DB/tables_database.h"
#include "core/di/dependencies.h"
#include "core/services/document_id_sequence_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/utils/async.h"
#include "presentation/pages/auth/sign_out.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/master_data_auto_pull_service.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/routes/app_router.h"
#include "repository/table_repository.h"

#include <QPointer>

namespace tallyra {

namespace {

// Looks the repository up only when called, so providing the services does not build it.
QCoro::Task<void> syncHallsAndTables() {
    // A failed pull leaves the local tables as they are; they decide the mode either way.
    auto syncing = tableRepository().syncHallsAndTables();
    co_await std::move(syncing);
}

// Reads all rows and counts them, so the cost grows with the number of tables; an empty store
// gives 0.
QCoro::Task<std::int64_t> countLocalTables() {
    auto reading = TablesDatabase::instance().readAll();
    const std::vector<Table> tables = co_await std::move(reading);
    co_return static_cast<std::int64_t>(tables.size());
}

} // namespace

// Several callbacks keep a plain reference to the container, so it must outlive the services made
// here. The sign-out hook is kept outside the container and therefore holds a QPointer instead.
void MainScreenWiring::provide(ProviderContainer &container) {
    container.overrideWith(mainPageServicesProvider, [](ProviderContainer &owner) {
        auto services = std::make_shared<MainPageServices>();
        services->syncHallsAndTables = syncHallsAndTables;
        services->countLocalTables = countLocalTables;
        services->ensureDocumentBaselines = DocumentIdSequenceService::ensureBaselinesFromUser;
        services->backgroundUpload = [] {
            spawn(invoiceRefundAutoSyncService().tryBackgroundSyncIfAutoSyncEnabled(),
                  QStringLiteral("background upload"));
        };
        // The pull service has its own guards (setting, online, a run in progress).
        services->backgroundPull = [&owner] { owner.read(masterDataAutoPullProvider).tryRun(); };
        // The router is passed on as a QPointer because the fetch can still be running when the
        // router is destroyed; the pointer then reads null instead of dangling.
        services->fetchCategories = [&owner](AppRouter &router) {
            spawn(owner.read(mainProvider).fetchCategories(QPointer<AppRouter>(&router)),
                  QStringLiteral("main screen: categories"));
        };
        // The invoices, refunds and receipts tabs.
        services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
            // The tab numbers are shared with listSearch and reloadList below, so renumbering has
            // to be done in all three. Index 4 is the tables floor, while 0 or 5 gives null, which
            // the caller has to handle.
            if (index == 1)
                return new OrdersTablesPage(screens);
            if (index == 2)
                return new RefundsListView(screens);
            if (index == 3)
                return new ReceiptsListView(screens);
            if (index == 4)
                return new TablesFloorPage(screens);
            return nullptr;
        };
        services->listSearch = [&owner](int tab, const QString &query) {
            if (tab == 1)
                owner.read(newOrdersProvider).setOrdersQuery(query);
            else if (tab == 2)
                owner.read(refundsListProvider).setRefundsQuery(query);
            else if (tab == 3)
                owner.read(receiptsListProvider).setReceiptsQuery(query);
        };
        // Only tabs 2 and 3 start a read here; a call with 1 or 4 does nothing.
        services->reloadList = [&owner](int tab) {
            if (tab == 2)
                spawn(owner.read(refundsListProvider).fetchRefunds(true), QStringLiteral("refunds list: first page"));
            else if (tab == 3)
                spawn(owner.read(receiptsListProvider).fetchReceipts(true),
                      QStringLiteral("receipts list: first page"));
        };
        services->showSyncLog = [](QWidget &page) { showSyncLogDialog(&page); };
        return services;
    });
    container.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
        auto pageSlots = std::make_shared<PostPageSlots>();
        pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
        pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
            return new OrderCalculate(owner);
        };
        return pageSlots;
    });
    // Signing out stops the invoices list's re-read of its first page.
    SignOut::addStopHook([screens = QPointer<ProviderContainer>(&container)] {
        // Looks for a notifier that already exists instead of reading the provider, which could
        // create one just to stop it. Both a destroyed container and a list that was never opened
        // end in null, and nothing is stopped.
        if (NewOrdersNotifier *orders = screens ? screens->existing(newOrdersProvider) : nullptr)
            orders->stopTimer();
    });
    // The page factories capture nothing and use the container they are handed, so they do not
    // depend on the one given to provide.
    AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
        return new MainPage(owner, router);
    });
    AppRouter::setPageFactory(AppRoute::ordersTables, [](ProviderContainer &owner, AppRouter &) -> QWidget * {
        return new OrdersTablesPage(owner);
    });
}

} // namespace tallyra

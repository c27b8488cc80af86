/*
 * Runs one background pull of master data at a time and then reloads the screens that show what
 * was pulled. A timer enters through tryRun, which spawns the coroutine that other callers can
 * await; that one holds the running flag around run. There the setting, the connection and the
 * container are checked in turn, the age of the last heavy pull picks the kinds, and the main
 * screen's notifier pulls them. The service or the container may go away during a wait, so both
 * are watched through QPointer and checked again before further use.
 */
#include "presentation/pages/main/master_data_auto_pull_service.h"

#include "DB/settings_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/sync_logger.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_providers.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>

namespace tallyra {

namespace {

QString errorText(std::exception_ptr thrown) {
    return thrownText(thrown, QStringLiteral("unknown error"));
}

// The base set of a run; run works on a copy and adds products and templates when a heavy pull is
// due.
const std::set<PullSyncType> lightKinds{PullSyncType::settings, PullSyncType::customers, PullSyncType::prices};

// One list's first page again; a failure is logged under `label` and the refresh goes on.
QCoro::Task<void> refreshList(QPointer<ProviderContainer> container, QString label,
                              std::function<QCoro::Task<void>(ProviderContainer &)> refresh) {
    // The parameters are taken by value, so they live in the coroutine's own frame during the wait
    // below.
    if (!container)
        co_return;
    try {
        auto refreshing = refresh(*container);
        co_await std::move(refreshing);
    } catch (...) {
        SyncLogger::error(label, errorText(std::current_exception()));
    }
}

} // namespace

// Parts holds references, so the settings database and the connectivity object must outlive the
// service. The container is not attached here: until attachContainer is called, runs stop before
// pulling.
const Provider<MasterDataAutoPullService> masterDataAutoPullProvider{
    "masterDataAutoPullProvider", [](ProviderContainer &container) {
        return std::make_shared<MasterDataAutoPullService>(
            MasterDataAutoPullService::Parts{SettingsDatabase::instance(), container.read(connectivityProvider)});
    }};

MasterDataAutoPullService::MasterDataAutoPullService(Parts parts)
    : m_parts(parts) {}

// Empty until a heavy pull has succeeded, so runs are heavy until then. After one at monotonic
// minute 10, a run at minute 69 is light and one at minute 70 is heavy.
bool MasterDataAutoPullService::heavyPullDue() const {
    // The monotonic clock: a change of the wall clock neither skips nor repeats the hourly pull.
    return !m_lastHeavyPull || Clock::current().monotonic() - *m_lastHeavyPull >= heavyPullInterval;
}

// May be called again with another container; a run that is already pulling finishes with the one
// it copied.
void MasterDataAutoPullService::attachContainer(ProviderContainer &container) {
    m_container = &container;
}

// True means only that a run was started: it may still end without a pull, for instance when the
// setting is off or the device is offline.
bool MasterDataAutoPullService::tryRun() {
    if (m_running) {
        SyncLogger::autoPull(QStringLiteral("skipped (pull already in progress)"));
        return false;
    }
    spawn(tryBackgroundPullIfAutoPullEnabled(), QStringLiteral("auto-pull"));
    return true;
}

QCoro::Task<void> MasterDataAutoPullService::tryBackgroundPullIfAutoPullEnabled() {
    // Checked here too, because this coroutine can be awaited directly without going through
    // tryRun.
    if (m_running) {
        SyncLogger::autoPull(QStringLiteral("skipped (pull already in progress)"));
        co_return;
    }
    // Set before the first wait, so that of two ticks in the same moment only one runs.
    m_running = true;
    // Clears the flag however the coroutine ends, also by an exception; a flag left set would make
    // later ticks skip. The service may be gone by then, hence the QPointer.
    struct ClearFlag {
        QPointer<MasterDataAutoPullService> service;
        ~ClearFlag() {
            if (service)
                service->m_running = false;
        }
    } clearFlag{this};
    auto running = run();
    co_await std::move(running);
}

QCoro::Task<void> MasterDataAutoPullService::run() {
    // After a wait the service may have been deleted, so self is tested before a member is touched
    // again.
    QPointer<MasterDataAutoPullService> self(this);
    std::optional<Setting> setting;
    try {
        auto reading = m_parts.settings.readSetting();
        setting = co_await std::move(reading);
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto-pull read settings"), errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Only the value 1 turns the pull on. A missing settings row and an unset autoPull both count
    // as off and log the same line.
    if (!setting || setting->autoPull.value_or(0) != 1) {
        SyncLogger::autoPull(QStringLiteral("disabled (autoPull=0)"));
        co_return;
    }
    try {
        auto checking = m_parts.connectivity.connectivity();
        const bool online = co_await std::move(checking);
        if (!self)
            co_return;
        if (!online) {
            SyncLogger::autoPull(QStringLiteral("skipped (offline)"));
            co_return;
        }
        if (!m_container) {
            SyncLogger::autoPull(QStringLiteral("skipped (app-wide state container not stored yet)"));
            co_return;
        }

        // Decided once and kept: the hour may run out during the pull, and the time stamp below
        // may be set only when products and templates were really asked for.
        const bool heavy = heavyPullDue();
        std::set<PullSyncType> kinds = lightKinds;
        if (heavy) {
            kinds.insert(PullSyncType::products);
            kinds.insert(PullSyncType::templates);
        }
        SyncLogger::section(QStringLiteral("auto pull"));
        SyncLogger::autoPull(heavy ? QStringLiteral("light + heavy (products/templates)")
                                   : QStringLiteral("light (settings/customers/prices)"));

        // A copy, so that the pull and the refresh use the same container even if another is
        // attached meanwhile.
        const QPointer<ProviderContainer> container = m_container;
        auto pulling = container->read(mainProvider).pullServerData(kinds);
        const bool pulled = co_await std::move(pulling);
        if (!self)
            co_return;
        if (pulled) {
            // Stamped after the pull, so the hour counts from its end. A failed pull leaves the
            // old stamp, and the next run that gets this far tries the heavy kinds again.
            if (heavy)
                m_lastHeavyPull = Clock::current().monotonic();
            auto refreshing = refreshScreensAfterPull(container, kinds);
            co_await std::move(refreshing);
            if (!self)
                co_return;
        }
        SyncLogger::autoPull(pulled ? QStringLiteral("done") : QStringLiteral("failed or offline"));
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto-pull"), errorText(std::current_exception()));
    }
}

// Static and given its container, so it needs no service instance. The steps run one after
// another, since later ones build on earlier ones: products come before prices, and the lists come
// last. An exception that reaches the outer catch skips the remaining steps.
QCoro::Task<void> MasterDataAutoPullService::refreshScreensAfterPull(QPointer<ProviderContainer> container,
                                                                     std::set<PullSyncType> kinds) {
    const std::vector<PullSyncType> resolved = PullSyncTypeSelection::resolvedForPull(kinds);
    if (resolved.empty())
        co_return;
    const auto has = [&resolved](PullSyncType kind) {
        return std::find(resolved.begin(), resolved.end(), kind) != resolved.end();
    };
    try {
        // The pull read the server's fiscal years first: the destination section reads them again.
        if (!container)
            co_return;
        invalidateFiscalYears(*container);
        if (has(PullSyncType::customers)) {
            if (!container)
                co_return;
            auto refreshing = container->read(rightSideProvider).refreshUsersAfterLocalPull();
            co_await std::move(refreshing);
            // The order view's customers, when that view has been opened.
            if (OrderDetailsNotifier *orderView = container ? container->existing(orderDetailsProvider) : nullptr) {
                // Caught on its own, so that a failure here does not hold back the products,
                // prices and lists below.
                try {
                    auto reading = orderView->fetchUsers();
                    co_await std::move(reading);
                } catch (...) {
                    SyncLogger::error(QStringLiteral("auto-pull refresh order users"),
                                      errorText(std::current_exception()));
                }
            }
        }
        if (has(PullSyncType::products)) {
            if (!container)
                co_return;
            auto loading = container->read(mainProvider).fetchProducts(false);
            co_await std::move(loading);
        }
        if (!container)
            co_return;
        MainNotifier &screen = container->read(mainProvider);
        // With both prices and products resolved only this branch runs; the other serves a pull
        // that brought products without price lists.
        if (has(PullSyncType::prices)) {
            auto loading = screen.fetchPriceGroups(false);
            co_await std::move(loading);
        } else if (has(PullSyncType::products)) {
            // The new products get the prices of the list already chosen; the table session keeps it.
            screen.setSelectedPriceGroup(screen.state().selectedPriceGroup, false);
        }
        if (has(PullSyncType::customers)) {
            // The lists show customers' names.
            if (!container)
                co_return;
            // Each list goes through refreshList, so one that fails does not stop the next, and a
            // container gone in between is noticed there.
            auto invoices =
                refreshList(container, QStringLiteral("auto-pull refresh invoices"), [](ProviderContainer &screens) {
                    return screens.read(newOrdersProvider).fetchNewOrders({.isRefresh = true});
                });
            co_await std::move(invoices);
            auto refunds =
                refreshList(container, QStringLiteral("auto-pull refresh refunds"), [](ProviderContainer &screens) {
                    return screens.read(refundsListProvider).fetchRefunds(true);
                });
            co_await std::move(refunds);
            auto receipts =
                refreshList(container, QStringLiteral("auto-pull refresh receipts"), [](ProviderContainer &screens) {
                    return screens.read(receiptsListProvider).fetchReceipts(true);
                });
            co_await std::move(receipts);
        }
        QStringList names;
        for (PullSyncType kind : resolved)
            names.push_back(toString(kind));
        // Also reached when a list or the order view's customers failed, since those failures were
        // logged and dropped above.
        SyncLogger::autoPull(QStringLiteral("screens refreshed for ") + names.join(QStringLiteral(", ")));
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto-pull screen refresh"), errorText(std::current_exception()));
    }
}

} // namespace tallyra

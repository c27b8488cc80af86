#pragma once

#include "core/utils/timer_source.h"
#include "models/data/user_data.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace tallyra {

class AppRouter;
class DataFolderNotifier;
class MainNotifier;
class TablesFloorNotifier;
class UnsyncedInvoicesCount;

// What the main screen starts besides its state holders, given by the wiring (tests give their own). An empty
// entry is skipped: the screen stays usable without it.
struct MainPageServices {
    // Pulls halls and tables into the local store; a failed pull leaves them as they are. May throw.
    std::function<QCoro::Task<void>()> syncHallsAndTables;
    // How many tables the local store holds. May throw.
    std::function<QCoro::Task<std::int64_t>()> countLocalTables;
    // Seeds the local document counters from the signed-in user's.
    std::function<QCoro::Task<void>(std::optional<UserData> user)> ensureDocumentBaselines;
    // The background runs, not awaited; each checks its setting, the connection and its own run in progress.
    std::function<void()> backgroundUpload;
    std::function<void()> backgroundPull;
    // The category bar's load; an unauthorised answer goes back to the login through `router`.
    std::function<void(AppRouter &router)> fetchCategories;
    // A page of a tab whose screen lives elsewhere (indexes 1, 2, 3, 5 and 4 in restaurant mode); none shows an
    // empty page.
    std::function<QWidget *(int index, ProviderContainer &container)> tabPage;
    // The search text of the invoices (1), refunds (2) and receipts (3) lists.
    std::function<void(int tab, const QString &query)> listSearch;
    // Reloads the refunds (2) or receipts (3) list from its first page.
    std::function<void(int tab)> reloadList;
    // The sync-log dialog of the badge.
    std::function<void(QWidget &page)> showSyncLog;
};

extern const Provider<MainPageServices> mainPageServicesProvider; // empty unless the wiring gives it

// The screen after sign-in: the app bar, the rail of six tabs and the tabs themselves, each built when first shown
// and kept until the page goes. While it lives it loads the catalogue, decides restaurant mode once (again when
// settings read later name the branch the start-up did not know), and keeps
// the unsynced count (the badge shows unsyncedInvoicesCountProvider, counted again every 10 s), the background
// upload and the background pull going on their timers.
class MainPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabCount = 6;
    static constexpr int lastTab = tabCount - 1;
    static constexpr int saleTab = 0;
    static constexpr int tablesTab = 4;
    static constexpr std::chrono::seconds countPeriod{10};
    static constexpr std::chrono::seconds pullPeriod{300};
    static constexpr std::chrono::seconds uploadPeriod{3600};
    static constexpr std::chrono::milliseconds delayedLoadsAfter{400};

    MainPage(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);
    ~MainPage() override;

    bool isRestaurantTablesMode() const { return m_restaurantMode; }
    // The tab on screen (MainState::selectIndex, at most the last tab).
    int shownIndex() const;
    // The page of a tab; none until the tab was first shown.
    QWidget *tabPage(int index) const { return m_tabs[static_cast<std::size_t>(index)]; }
    // The unsynced count the badge shows.
    std::int64_t unsyncedCount() const { return m_unsynced; }
    // The clock's text: "PM 09 26 30".
    QString clockText() const;
    // True once the start-up sequence has ended (also when it stopped early).
    bool isBootstrapDone() const { return m_bootstrapDone; }

private:
    static QCoro::Task<void> bootstrapMainData(QPointer<MainPage> page);
    static QCoro::Task<void> detectRestaurantTablesMode(QPointer<MainPage> page);
    static QCoro::Task<void> switchLanguage(QPointer<MainPage> page);
    void startTimers();
    void startDelayedLoads();
    void ensureValidTabIndexForMode();
    void applyState();
    // A message about the bound table's order; it goes when a later change reaches the server and when the cart is
    // left (the table unbound or another tab shown), so that it never stays over the floor.
    void showTableMessage(const QString &message);
    void dismissTableMessage();
    // The cart's table order was closed or cancelled elsewhere: its lines leave the cart, which says so.
    void leaveClosedTableOrder();
    // In restaurant mode with a table order bound, before the floor was shown: the floor is started and kept for
    // the page, so that its polls tell the cart of the order.
    void watchBoundOrderWithoutTheFloor();
    // The floor's polls tell the cart of its table order changed or closed elsewhere; once per floor.
    void watchBoundOrder(TablesFloorNotifier &floor);
    void showTab(int index);
    // Puts `widget` at the tab's place in the stack; gives back what stood there.
    QWidget *placeTab(int index, QWidget *widget);
    void updateRail();
    void updateSearchHint();
    void updateStoreName();
    // The store name, and the tables once settings name the branch the start-up lacked.
    void onSettingsChanged();
    void updateClock();
    void updateBadge();
    // Shows unsyncedInvoicesCountProvider, again after each invalidation (which makes it count afresh).
    void watchUnsyncedCount();
    void onSearchEdited(const QString &text);
    void signOut();
    QWidget *buildAppBar();
    QWidget *buildRail();
    QWidget *buildDataFolderWarning();
    void updateDataFolderWarning();
    QWidget *buildTab(int index);

    ProviderContainer &m_container;
    AppRouter &m_router;
    MainNotifier &m_main;
    DataFolderNotifier &m_dataFolder;
    MainPageServices m_services;
    QPointer<UnsyncedInvoicesCount> m_count;
    QPointer<TablesFloorNotifier> m_watchedFloor;
    bool m_restaurantMode = false;
    // Built again by the root view for a language switch, not opened.
    bool m_languageRebuild = false;
    bool m_bootstrapDone = false;
    // The last detection of restaurant mode knew the register's branch (and so could pull its tables).
    bool m_branchKnown = false;
    bool m_clampPending = false;
    std::int64_t m_unsynced = 0;
    QString m_tableMessage;
    // The search box changed while a tab other than the sale tab showed; the grid has not had its text yet.
    bool m_searchOffTheGrid = false;

    std::unique_ptr<TimerSource::Timer> m_countTimer;
    std::unique_ptr<TimerSource::Timer> m_uploadTimer;
    std::unique_ptr<TimerSource::Timer> m_pullTimer;
    std::unique_ptr<TimerSource::Timer> m_delayedLoads;
    std::unique_ptr<TimerSource::Timer> m_clockTimer;

    std::array<QWidget *, tabCount> m_tabs{};
    std::array<QToolButton *, tabCount> m_railItems{};
    QStackedLayout *m_stack = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_storeName = nullptr;
    QLabel *m_dataFolderWarning = nullptr;
    QWidget *m_clock = nullptr;
    QLabel *m_clockMarker = nullptr;
    QLabel *m_clockTime = nullptr;
    QToolButton *m_badge = nullptr;
    QToolButton *m_language = nullptr;
};

} // namespace tallyra

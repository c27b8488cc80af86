#include "presentation/pages/main/main_page.h"

#include "core/services/app_helpers.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_locale.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/keyboard_dismisser.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/auth/sign_out.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/orders_table/document_price_group.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/printers/printers_page.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/right_side/table_order_follow.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/bound_order_watch.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/providers/app_provider.h"
#include "presentation/providers/data_folder_provider.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace tallyra {

const Provider<MainPageServices> mainPageServicesProvider{
    "mainPageServicesProvider", [](ProviderContainer &) { return std::make_shared<MainPageServices>(); }};

namespace {

constexpr QRgb selectedColor = 0xFF065986;
constexpr QRgb idleColor = 0xFF898989;
constexpr QRgb disabledColor = 0xFFBABABA;
constexpr QRgb badgeGreen = 0xFF16AA16;
constexpr int railWidth = 104;

struct NavItem {
    const char *label;
    char32_t selectedGlyph;
    char32_t glyph;
};

constexpr std::array<NavItem, MainPage::tabCount> navItems{{
    {"nav_home", 60974, 60975},
    {"nav_invoices", 61719, 61720},
    {"nav_refunds", 61541, 61542},
    {"nav_receipts", 61284, 61285},
    {"nav_tables", 61071, 61072},
    {"nav_settings", 61669, 61670},
}};

constexpr char32_t signOutGlyph = 61148;
constexpr char32_t searchGlyph = 61645;
constexpr char32_t languageGlyph = 61990;
constexpr char32_t syncGlyph = 60319;

// The frame names its glyphs by the code points of the newer icon set (rounded and outlined variants); the
// shipped icon font has the classic set, so each is drawn with the classic glyph of the same meaning.
char32_t drawable(char32_t codePoint) {
    static const std::map<char32_t, char32_t> classic{
        {60974, 0xE88A}, {60975, 0xE88A}, // home
        {61719, 0xE8B0}, {61720, 0xE8B0}, // receipt
        {61541, 0xE860}, {61542, 0xE860}, // assignment return
        {61284, 0xE850}, {61285, 0xE850}, // wallet
        {61071, 0xE561}, {61072, 0xE561}, // restaurant menu
        {61669, 0xE8B8}, {61670, 0xE8B8}, // settings
        {61148, 0xE9BA},                  // logout
        {61645, 0xE8B6},                  // search
        {61990, 0xE894},                  // language
        {60319, 0xE627},                  // sync
    };
    const auto found = classic.find(codePoint);
    return found != classic.end() ? found->second : codePoint;
}

QIcon glyphIcon(char32_t codePoint, QRgb color, int pixelSize) {
    return AppIcons::icon(drawable(codePoint), QColor::fromRgba(color), pixelSize);
}

QString rgba(QRgb color, double opacity = 1.0) {
    const QColor c = QColor::fromRgba(color);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity);
}

const char *searchHintKey(int tab) {
    switch (tab) {
    case 1:
        return "search_invoice";
    case 2:
        return "search_refunds";
    case 3:
        return "search_receipts";
    case 4:
        return "search";
    default:
        return "search_product";
    }
}

QWidget *emptyTab(const QString &name) {
    auto *page = new QWidget;
    page->setObjectName(name);
    return page;
}

// The tables tab while the register has no tables.
QWidget *tablesDisabledPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TablesDisabledPage"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(PosDesign::pageBackground));
    page->setPalette(palette);
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(localized("thereAreNoOrders"), page);
    text->setObjectName(QStringLiteral("tablesDisabledText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(AppTypography::sectionTitle().font());
    text->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(disabledColor)));
    layout->addWidget(text);
    return page;
}

// The sale tab: the keyboard page when the cached settings say `isTouchScreen` 0, the touch page otherwise
// (also without cached settings). Chosen each time the tab is built.
QWidget *posSalesEntry(ProviderContainer &container, AppRouter &router) {
    const std::optional<Setting> settings = container.read(localStorageProvider).getSettingsList();
    const bool keyboard = settings && settings->isTouchScreen && *settings->isTouchScreen == 0;
    if (keyboard)
        return new KeyboardPosPage(container);
    return new PostPage(container, QPointer<AppRouter>(&router));
}

QCoro::Task<void> storeLanguage(LocalStorage &storage, QString code) {
    auto storing = storage.updateUserLanguage(std::move(code));
    co_await std::move(storing);
}

// What the page the root view builds again for a language switch takes over from the page it replaces: the same
// screen in another language is no new opening, so the cashier stays on the tab, and the tables tab stays usable
// while the new page asks again whether this register has tables. Set only while the switch rebuilds.
struct LanguageRebuild {
    bool restaurantMode = false;
};
std::optional<LanguageRebuild> &pendingLanguageRebuild() {
    static std::optional<LanguageRebuild> pending;
    return pending;
}

// A refund or an edit a stop left in the cart is that document again, or leaves the cart and the cashier hears of it.
// A table's order bound beside it, or left bound with no bag of its own, goes back to the tables first (over the
// window: a language switch meanwhile builds the page again).
QCoro::Task<void> reopenDocumentInCart(QPointer<MainPage> page, QPointer<ProviderContainer> screens) {
    if (page && screens) {
        auto handing = handBackStrandedTableOrder(*screens, page->window());
        co_await std::move(handing);
        if (!page || !screens)
            co_return;
    }
    auto reopening = reopenDocumentLeftInCart(std::move(screens));
    const std::optional<QString> message = co_await std::move(reopening);
    if (message && page)
        AppToast::show(page, *message, ToastKind::error);
}

} // namespace

MainPage::MainPage(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_router(router)
    , m_main(container.read(mainProvider))
    , m_dataFolder(container.read(dataFolderProvider))
    , m_services(container.read(mainPageServicesProvider)) {
    // The user's rights are read from the start (after a restart too): a guarded press before they are read is
    // refused as not known.
    container.read(permissionsNotifierProvider);
    if (const std::optional<LanguageRebuild> rebuild = std::exchange(pendingLanguageRebuild(), std::nullopt)) {
        m_languageRebuild = true;
        m_restaurantMode = rebuild->restaurantMode;
    }
    setObjectName(AppRouter::name(AppRoute::main));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(PosDesign::pageBackground));
    setPalette(palette);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar());
    column->addWidget(buildDataFolderWarning());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    auto *stackHolder = new QWidget;
    stackHolder->setObjectName(QStringLiteral("mainTabStack"));
    m_stack = new QStackedLayout(stackHolder);
    for (int index = 0; index < tabCount; ++index)
        m_stack->addWidget(new QWidget); // stand-ins until a tab is first shown
    row->addWidget(stackHolder, 1);
    column->addLayout(row, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new KeyboardDismisser(body, {GestureType::onTap}));

    connect(&m_main, &NotifierBase::changed, this, &MainPage::applyState);
    // The grid's search outlives the page; the new box says it again after a language switch, and a new opening
    // starts both empty.
    if (m_languageRebuild)
        m_search->setText(m_main.state().query);
    else if (!m_main.state().query.isEmpty())
        m_main.clearProductsSearchQuery();
    ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    // Another register's changes refused a change of the table order twice: the server kept its own.
    connect(&table, &ActiveTableSessionNotifier::changeRefused, this,
            [this] { showTableMessage(localized("tables_session_updated_conflict")); });
    // Any other change of the table order the server did not take: the cashier hears why.
    connect(&table, &ActiveTableSessionNotifier::changeNotSaved, this,
            [this](ActiveTableSessionNotifier::NotSaved reason) {
                const bool offline = reason == ActiveTableSessionNotifier::NotSaved::noConnection;
                showTableMessage(offline ? localized("tables_change_not_saved_offline")
                                         : localized("tables_change_not_saved_refused"));
            });
    connect(&table, &ActiveTableSessionNotifier::changeSaved, this, &MainPage::dismissTableMessage);
    // Another register changed the table order (or moved its items away): the cart shows it as the server holds it.
    followTableOrder(m_container, this);
    connect(&table, &NotifierBase::changed, this, [this, holder = QPointer<ActiveTableSessionNotifier>(&table)] {
        if (holder && !holder->state().session)
            dismissTableMessage();
        // Once the change that found the order closed has ended (it may still take its line back out of the bag).
        if (holder && holder->state().orderClosedElsewhere())
            QTimer::singleShot(0, this, &MainPage::leaveClosedTableOrder);
    });
    applyState();
    updateClock();
    QPointer<MainPage> self(this);
    m_clockTimer = TimerSource::current().startPeriodic(std::chrono::seconds(1), [self] {
        if (self)
            self->updateClock();
    });
    watchUnsyncedCount();
    spawn(m_dataFolder.check(), QStringLiteral("main screen: data folder check"));

    // Once the first frame is out: the start-up, and right after it has started, the timers.
    QTimer::singleShot(0, this, [this] {
        printKitchenChangesLeft(m_container, this);
        spawn(reopenDocumentInCart(QPointer<MainPage>(this), QPointer<ProviderContainer>(&m_container)),
              QStringLiteral("main screen: the document left in the cart"));
        spawn(bootstrapMainData(QPointer<MainPage>(this)), QStringLiteral("main screen: start-up"));
        startTimers();
    });
}

MainPage::~MainPage() = default;

int MainPage::shownIndex() const {
    return std::clamp(m_main.state().selectIndex, 0, lastTab);
}

QCoro::Task<void> MainPage::bootstrapMainData(QPointer<MainPage> page) {
    if (!page)
        co_return;
    MainNotifier &main = page->m_main;
    LocalStorage &storage = page->m_container.read(localStorageProvider);
    // Started from the event loop after the first frame, so the state change above is already drawn. A page
    // built again for a language switch keeps the tab.
    if (!page->m_languageRebuild)
        main.changeIndex(0);

    auto readingUser = storage.getUserAsync();
    std::optional<UserData> user = co_await std::move(readingUser);
    if (!page)
        co_return;
    if (const auto ensure = page->m_services.ensureDocumentBaselines) {
        try {
            auto seeding = ensure(std::move(user));
            co_await std::move(seeding);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Main screen: the document counters could not be seeded:" << e.what();
        }
        if (!page)
            co_return;
    }

    auto loading = main.fetchProducts(false);
    co_await std::move(loading);
    if (!page)
        co_return;

    // Halls and tables come for the register's branch, which its settings name: on a first start none are held
    // yet, so they are read before the tables (the pull waits for the branch rather than bring every branch's).
    auto readingSettings = storage.getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(readingSettings);
    if (!page)
        co_return;
    if (!settingsBranch(settings ? &*settings : nullptr)) {
        auto fetching = main.fetchSettings();
        co_await std::move(fetching);
        if (!page)
            co_return;
    }

    auto detecting = detectRestaurantTablesMode(page);
    co_await std::move(detecting);
    if (!page)
        co_return;
    page->m_bootstrapDone = true;
    page->startDelayedLoads();
}

QCoro::Task<void> MainPage::detectRestaurantTablesMode(QPointer<MainPage> page) {
    page->m_branchKnown = settingsBranch(page->m_container.read(localStorageProvider).cachedSettings()).has_value();
    const auto sync = page->m_services.syncHallsAndTables;
    const auto count = page->m_services.countLocalTables;
    if (!count)
        co_return;
    std::optional<std::int64_t> tables;
    try {
        if (sync) {
            auto syncing = sync();
            co_await std::move(syncing);
        }
        auto counting = count();
        tables = co_await std::move(counting);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Main screen: the tables could not be pulled or read:" << e.what();
    }
    if (!tables) {
        try {
            auto counting = count();
            tables = co_await std::move(counting);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Main screen: the local tables could not be read:" << e.what();
            co_return;
        }
    }
    if (!page)
        co_return;
    const bool found = *tables > 0;
    if (found != page->m_restaurantMode) {
        page->m_restaurantMode = found;
        // The tables tab shows the floor or the placeholder from now on.
        if (QWidget *old = page->m_tabs[tablesTab]) {
            page->placeTab(tablesTab, new QWidget);
            page->m_tabs[tablesTab] = nullptr;
            old->deleteLater();
        }
        page->ensureValidTabIndexForMode();
        page->applyState();
    }
    page->watchBoundOrderWithoutTheFloor();
}

void MainPage::watchBoundOrderWithoutTheFloor() {
    // A binding taken up at the start (the register opens on the sale tab) would otherwise hear of nothing the other
    // registers do to its order until the floor is first shown: the floor polls for it from now on.
    if (!m_restaurantMode || m_watchedFloor || !m_container.read(activeTableSessionProvider).state().hasSession())
        return;
    TablesFloorNotifier &floor = m_container.watch(tablesFloorProvider, this);
    watchBoundOrder(floor);
    spawn(floor.start(), QStringLiteral("main screen: the polls of the bound table order"));
}

void MainPage::watchBoundOrder(TablesFloorNotifier &floor) {
    if (m_watchedFloor == &floor)
        return;
    m_watchedFloor = &floor;
    tallyra::watchBoundOrder(floor, m_container.read(activeTableSessionProvider), this);
}

void MainPage::onSettingsChanged() {
    updateStoreName();
    // The start-up pulled no halls or tables while the branch was unknown (its settings could not be read then):
    // settings read later that name it bring them now, without a restart.
    if (!m_bootstrapDone || m_branchKnown)
        return;
    if (!settingsBranch(m_container.read(localStorageProvider).cachedSettings()))
        return;
    spawn(detectRestaurantTablesMode(QPointer<MainPage>(this)), QStringLiteral("main screen: tables of the branch"));
}

void MainPage::ensureValidTabIndexForMode() {
    if (m_main.state().selectIndex > lastTab)
        m_main.changeIndex(lastTab);
}

void MainPage::startTimers() {
    QPointer<MainPage> self(this);
    TimerSource &timers = TimerSource::current();
    m_countTimer = timers.startPeriodic(countPeriod, [self] {
        if (!self)
            return;
        if (self->m_count)
            self->m_count->recount();
        // Until the folder is put right; then the warning goes and the checkouts go through again.
        if (!self->m_dataFolder.state().writable)
            spawn(self->m_dataFolder.check(), QStringLiteral("main screen: data folder check"));
    });
    m_uploadTimer = timers.startPeriodic(uploadPeriod, [self] {
        if (self && self->m_services.backgroundUpload)
            self->m_services.backgroundUpload();
    });
    m_pullTimer = timers.startPeriodic(pullPeriod, [self] {
        if (self && self->m_services.backgroundPull)
            self->m_services.backgroundPull();
    });
}

void MainPage::startDelayedLoads() {
    QPointer<MainPage> self(this);
    m_delayedLoads = TimerSource::current().startSingleShot(delayedLoadsAfter, [self] {
        if (!self)
            return;
        MainNotifier &main = self->m_main;
        spawn(main.fetchSettings(), QStringLiteral("main screen: settings"));
        spawn(main.fetchCustomers(), QStringLiteral("main screen: customers"));
        spawn(main.fetchPriceGroups(false), QStringLiteral("main screen: price lists"));
        spawn(main.fetchPosTemplates(false), QStringLiteral("main screen: sale presets"));
        if (self->m_services.fetchCategories)
            self->m_services.fetchCategories(self->m_router);
        spawn(self->m_container.read(rightSideProvider).fetchUsers(), QStringLiteral("main screen: users"));
    });
}

void MainPage::applyState() {
    const int selected = m_main.state().selectIndex;
    showTab(shownIndex());
    if (shownIndex() != saleTab)
        dismissTableMessage();
    updateRail();
    updateSearchHint();
    if (selected > lastTab && !m_clampPending) {
        // Written back once the frame showing the last tab is out.
        m_clampPending = true;
        QTimer::singleShot(0, this, [this] {
            m_clampPending = false;
            if (m_main.state().selectIndex > lastTab)
                m_main.changeIndex(lastTab);
        });
    }
}

void MainPage::showTableMessage(const QString &message) {
    m_tableMessage = message;
    AppToast::show(this, message, ToastKind::error);
}

void MainPage::dismissTableMessage() {
    if (!m_tableMessage.isEmpty())
        AppToast::dismiss(this, std::exchange(m_tableMessage, QString()));
}

void MainPage::leaveClosedTableOrder() {
    leaveClosedTableOrderThen(m_container, window(), [page = QPointer<MainPage>(this)](const QString &left) {
        if (!page || left.isEmpty())
            return;
        page->dismissTableMessage();
        if (page->shownIndex() == saleTab)
            page->showTableMessage(left);
    });
}

void MainPage::showTab(int index) {
    auto &slot = m_tabs[static_cast<std::size_t>(index)];
    if (!slot) {
        slot = buildTab(index);
        if (QWidget *standIn = placeTab(index, slot))
            standIn->deleteLater();
        // The floor's polls tell the cart of its table order closed elsewhere.
        if (index == tablesTab && m_restaurantMode)
            if (TablesFloorNotifier *floor = m_container.existing(tablesFloorProvider))
                watchBoundOrder(*floor);
    }
    m_stack->setCurrentIndex(index);
    // Text changed in the search box while another tab showed reaches the grid now: it shows what the box says.
    if (index == saleTab && std::exchange(m_searchOffTheGrid, false))
        m_main.setProductsQuery(m_search->text().trimmed());
}

QWidget *MainPage::placeTab(int index, QWidget *widget) {
    QWidget *previous = m_stack->widget(index);
    m_stack->insertWidget(index, widget);
    m_stack->removeWidget(previous);
    return previous;
}

QWidget *MainPage::buildTab(int index) {
    if (index == tablesTab && !m_restaurantMode)
        return tablesDisabledPage();
    if (m_services.tabPage)
        if (QWidget *page = m_services.tabPage(index, m_container))
            return page;
    switch (index) {
    case 0:
        return posSalesEntry(m_container, m_router);
    case 1:
        return emptyTab(QStringLiteral("OrdersTablesPage"));
    case 2:
        return emptyTab(QStringLiteral("RefundsListView"));
    case 3:
        return emptyTab(QStringLiteral("ReceiptsListView"));
    case tablesTab:
        return emptyTab(QStringLiteral("TablesFloorPage"));
    default:
        return new PrintersPage(m_container);
    }
}

QWidget *MainPage::buildAppBar() {
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("mainAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#mainAppBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(rgba(PosDesign::hairline)));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto *icon = new QLabel(bar);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(QIcon(AppAssets::path(QStringLiteral("images/app_logo.svg"))).pixmap(30, 30));
    icon->setFixedSize(30, 30);
    row->addWidget(icon);

    m_storeName = new QLabel(bar);
    m_storeName->setObjectName(QStringLiteral("appName"));
    m_storeName->setFont(AppTypography::appTitle().font());
    m_storeName->setTextFormat(Qt::PlainText);
    m_storeName->setMinimumWidth(0);
    m_storeName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_storeName, 1);
    updateStoreName();
    // The first sign-in's settings arrive after the bar is built.
    connect(&m_container.read(localStorageProvider), &LocalStorage::settingsChanged, this,
            &MainPage::onSettingsChanged);

    auto *searchBox = new QWidget(bar);
    searchBox->setObjectName(QStringLiteral("mainSearchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setFixedHeight(38);
    searchBox->setMaximumWidth(420);
    searchBox->setStyleSheet(
        QStringLiteral("#mainSearchBox { background: %1; border: 1px solid %2; border-radius: 19px; }")
            .arg(rgba(PosDesign::lightFill), rgba(PosDesign::hairline)));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    auto *glass = new QLabel(AppIcons::glyph(drawable(searchGlyph)), searchBox);
    glass->setFont(AppIcons::font(18));
    glass->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(idleColor)));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("mainSearch"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    m_search->setFont(AppTypography::body(600).font());
    searchRow->addWidget(m_search, 1);
    connect(m_search, &QLineEdit::textEdited, this, &MainPage::onSearchEdited);
    row->addWidget(searchBox, 2);

    // The clock reads left to right in both languages, the marker first: two labels in a left-to-right row, as
    // text direction alone does not hold inside a right-to-left window.
    auto *clock = new QWidget(bar);
    clock->setObjectName(QStringLiteral("mainClock"));
    clock->setLayoutDirection(Qt::LeftToRight);
    clock->setFixedWidth(138);
    auto *clockRow = new QHBoxLayout(clock);
    clockRow->setContentsMargins(0, 0, 0, 0);
    clockRow->setSpacing(4);
    m_clockMarker = new QLabel(clock);
    m_clockTime = new QLabel(clock);
    for (QLabel *part : {m_clockMarker, m_clockTime})
        part->setTextFormat(Qt::RichText);
    clockRow->addStretch();
    clockRow->addWidget(m_clockMarker, 0, Qt::AlignBaseline);
    clockRow->addWidget(m_clockTime, 0, Qt::AlignBaseline);
    clockRow->addStretch();
    m_clock = clock;
    row->addWidget(clock);
    row->addWidget(PosDesign::subtleVerticalDivider(bar));

    m_language = new QToolButton(bar);
    m_language->setObjectName(QStringLiteral("languageToggle"));
    m_language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_language->setAutoRaise(true);
    m_language->setIcon(glyphIcon(languageGlyph, selectedColor, 18));
    m_language->setText(Localization::instance().locale().toUpper());
    m_language->setFont(AppTypography::headerAction().font());
    m_language->setToolTip(localized("language_toggle"));
    m_language->setCursor(Qt::PointingHandCursor);
    connect(m_language, &QToolButton::clicked, this,
            [this] { spawn(switchLanguage(QPointer<MainPage>(this)), QStringLiteral("main screen: language")); });
    row->addWidget(m_language);
    row->addWidget(PosDesign::subtleVerticalDivider(bar));

    m_badge = new QToolButton(bar);
    m_badge->setObjectName(QStringLiteral("unsyncedBadge"));
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setFont(AppTypography::headerBadge().font());
    m_badge->setToolTip(localized("sync_log"));
    m_badge->setCursor(Qt::PointingHandCursor);
    connect(m_badge, &QToolButton::clicked, this, [this] {
        if (m_services.showSyncLog)
            m_services.showSyncLog(*this);
    });
    row->addWidget(m_badge);
    updateBadge();
    return bar;
}

QWidget *MainPage::buildDataFolderWarning() {
    m_dataFolderWarning = new QLabel;
    m_dataFolderWarning->setObjectName(QStringLiteral("dataFolderWarning"));
    m_dataFolderWarning->setWordWrap(true);
    m_dataFolderWarning->setTextFormat(Qt::PlainText);
    m_dataFolderWarning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataFolderWarning->setFont(AppTypography::body(600).font());
    m_dataFolderWarning->setStyleSheet(
        QStringLiteral("#dataFolderWarning { color: white; background: %1; padding: 10px 16px; }")
            .arg(rgba(PosDesign::danger)));
    connect(&m_dataFolder, &NotifierBase::changed, this, &MainPage::updateDataFolderWarning);
    updateDataFolderWarning();
    return m_dataFolderWarning;
}

void MainPage::updateDataFolderWarning() {
    const DataFolderState &folder = m_dataFolder.state();
    m_dataFolderWarning->setText(folder.writable ? QString() : DataFolderNotifier::message(folder.folder));
    m_dataFolderWarning->setVisible(!folder.writable);
}

QWidget *MainPage::buildRail() {
    auto *rail = new QWidget;
    rail->setObjectName(QStringLiteral("mainRail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    rail->setFixedWidth(railWidth);
    // The border stays on the right-hand side in both directions.
    rail->setStyleSheet(
        QStringLiteral("#mainRail { background: white; border-right: 1px solid %1; }").arg(rgba(PosDesign::hairline)));
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(6, 8, 6, 8);
    column->setSpacing(4);
    for (int index = 0; index < tabCount; ++index) {
        auto *item = new QToolButton(rail);
        item->setObjectName(QStringLiteral("navItem%1").arg(index));
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        item->setIconSize(QSize(22, 22));
        item->setFixedWidth(railWidth - 12);
        item->setMinimumHeight(58);
        item->setCursor(Qt::PointingHandCursor);
        const QString label = localized(navItems[static_cast<std::size_t>(index)].label);
        item->setText(label);
        item->setToolTip(label);
        item->setFont(AppTypography::navLabel(false).font());
        connect(item, &QToolButton::clicked, this, [this, index] {
            if (index == tablesTab && !m_restaurantMode)
                return;
            m_main.changeIndex(index);
            // The refunds and receipts lists reload from their first page, also when already shown.
            if ((index == 2 || index == 3) && m_services.reloadList)
                m_services.reloadList(index);
        });
        m_railItems[static_cast<std::size_t>(index)] = item;
        if (index == lastTab)
            column->addStretch(1);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    auto *signOut = new QToolButton(rail);
    signOut->setObjectName(QStringLiteral("signOut"));
    signOut->setAutoRaise(true);
    signOut->setFixedWidth(railWidth - 12);
    signOut->setIconSize(QSize(22, 22));
    signOut->setIcon(
        AppIcons::icon(drawable(signOutGlyph), QColor::fromRgbF(0xEF / 255.0, 0x23 / 255.0, 0x3C / 255.0, 0.8), 22));
    signOut->setToolTip(localized("logout"));
    signOut->setCursor(Qt::PointingHandCursor);
    connect(signOut, &QToolButton::clicked, this, &MainPage::signOut);
    column->addWidget(signOut, 0, Qt::AlignHCenter);
    return rail;
}

void MainPage::updateRail() {
    const int selected = m_main.state().selectIndex;
    for (int index = 0; index < tabCount; ++index) {
        QToolButton *item = m_railItems[static_cast<std::size_t>(index)];
        const NavItem &nav = navItems[static_cast<std::size_t>(index)];
        const bool enabled = index != tablesTab || m_restaurantMode;
        const bool isSelected = enabled && selected == index;
        const QRgb color = !enabled ? disabledColor : isSelected ? selectedColor : idleColor;
        item->setEnabled(enabled);
        item->setIcon(glyphIcon(isSelected ? nav.selectedGlyph : nav.glyph, color, 22));
        item->setFont(AppTypography::navLabel(isSelected).font());
        item->setProperty("selected", isSelected);
        item->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: none; "
                           "border-radius: 12px; padding: 6px 2px; }")
                .arg(rgba(color), isSelected ? rgba(selectedColor, 0.1) : QStringLiteral("transparent")));
    }
}

void MainPage::updateStoreName() {
    const QString name = AppHelpers::getAppName(!AppLocale::isRightToLeft(Localization::instance().locale()));
    m_storeName->setText(name);
    m_storeName->setToolTip(name);
}

void MainPage::updateSearchHint() {
    m_search->setPlaceholderText(localized(searchHintKey(shownIndex())));
}

void MainPage::onSearchEdited(const QString &text) {
    const QString query = text.trimmed();
    const int tab = shownIndex();
    m_searchOffTheGrid = tab != saleTab;
    if (tab == 0)
        m_main.setProductsQuery(query);
    else if (tab <= 3 && m_services.listSearch)
        m_services.listSearch(tab, query);
}

void MainPage::updateClock() {
    // Qt writes hours on the 12-hour dial only when the marker is in the same format.
    const QStringList parts =
        QLocale::c().toString(Clock::current().now().time(), QStringLiteral("AP|hh|mm|ss")).split(QLatin1Char('|'));
    const QString small = AppTypography::headerAction().withSize(11).css();
    const QString large = AppTypography::headerAction().css();
    m_clockMarker->setText(QStringLiteral("<span style=\"%1\">%2</span>").arg(small, parts.value(0)));
    m_clockTime->setText(QStringLiteral("<span style=\"%1\">%2:%3</span><span style=\"%4\">:%5</span>")
                             .arg(large, parts.value(1), parts.value(2), small, parts.value(3)));
    m_clock->setAccessibleName(parts.join(QLatin1Char(' ')));
}

QString MainPage::clockText() const {
    return m_clock->accessibleName();
}

void MainPage::watchUnsyncedCount() {
    m_count = &m_container.watch(unsyncedInvoicesCountProvider, this);
    // The badge shows every count, also one asked for elsewhere (after an upload).
    connect(m_count, &NotifierBase::changed, this, [this] {
        if (m_count) {
            m_unsynced = m_count->value();
            updateBadge();
        }
    });
    // An invalidated count goes; the page watches the new one, which counts afresh.
    connect(m_count, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &MainPage::watchUnsyncedCount); });
    m_unsynced = m_count->value();
    if (m_badge)
        updateBadge();
}

void MainPage::updateBadge() {
    const QRgb color = m_unsynced < 1 ? badgeGreen : PosDesign::danger;
    m_badge->setText(QString::number(m_unsynced));
    m_badge->setIcon(glyphIcon(syncGlyph, color, 18));
    m_badge->setProperty("badgeColor", QColor::fromRgba(color).name());
    m_badge->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %1; border-radius: 14px; "
                       "padding: 3px 10px; }")
            .arg(rgba(color), rgba(color, 0.1)));
}

QCoro::Task<void> MainPage::switchLanguage(QPointer<MainPage> page) {
    if (!page)
        co_return;
    LocalStorage &storage = page->m_container.read(localStorageProvider);
    const bool toEnglish = Localization::instance().locale() == QStringLiteral("ar");
    // The root view rebuilds the page in the new language and direction before the choice is stored; that page takes
    // the pending rebuild over. Left over (no root view, a rebuild that failed), it would make a later opening keep
    // its tab, so it goes however the switch ends.
    {
        pendingLanguageRebuild() = LanguageRebuild{page->m_restaurantMode};
        const auto cleared = qScopeGuard([] { pendingLanguageRebuild().reset(); });
        page->m_container.read(appProvider).switchLocale(toEnglish ? QStringLiteral("en") : QStringLiteral("ar"));
    }
    auto storing = storeLanguage(storage, toEnglish ? QStringLiteral("1") : QStringLiteral("0"));
    co_await std::move(storing);
}

void MainPage::signOut() {
    // Signed out now, the hand-back would stop half done: the kitchen would hear of the order's changes only when
    // someone hands it back again.
    if (const ActiveTableSession *table = ActiveTableSessionBridge::holder(); table && table->handingBack()) {
        const QString refusal = localized("tables_sign_out_after_hand_back");
        table->rememberHandBackMessage(refusal);
        AppToast::show(this, refusal, ToastKind::error);
        return;
    }
    spawn(SignOut::run(m_router, m_container.read(localStorageProvider)), QStringLiteral("main screen: sign-out"));
}

} // namespace tallyra

/*
 * Builds the cart panel: the banner, the customer and price list selectors, the strip of bag tabs
 * and the stack of bag pages. Changes of the sale, the main state and the table session all run
 * render(), which redraws the panel from those states. Taps on the tabs go to the sale engine,
 * whose change signal brings the redraw. Tabs and pages are kept parallel to the engine's bags by
 * position, and a page is made only when its bag is first selected. The first show starts the
 * loading once. Work that waits, such as closing a held bill or the call invoices dialog, runs as
 * spawned coroutines that check their guarded pointers again afterwards.
 */
#include "presentation/pages/main/widgets/right_side/right_side.h"

#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDialog>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include <map>
#include <memory>

namespace tallyra {

namespace {

constexpr QRgb orange = 0xFFF7931E;
constexpr std::chrono::milliseconds callInvoicesDelay{500};
constexpr std::chrono::milliseconds pageSlideTime{250};

// A flat text button in one colour.
class FlatButton : public QAbstractButton {
public:
    FlatButton(const QString &title, QColor color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color) {
        setText(title);
        setFont(AppTypography::body(600).withSize(12).font());
        setCursor(Qt::PointingHandCursor);
    }
    // Follows the current font, so a button given the icon font after construction is measured
    // with it. A text 40 pixels wide gives a button of 56 by 28.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 16, 28}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

// One bag's tab: highlighted while selected; a close mark from the second tab on.
class BagTab : public QAbstractButton {
public:
    // The position is fixed for the tab's life and goes into its object names. That works because
    // renderTabs adds and removes tabs only at the end of the strip.
    BagTab(int position, QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("bagTab%1").arg(position));
        setFixedHeight(RightSide::stripHeight);
        setFont(AppTypography::body(600).withSize(13).font());
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 6, 0);
        row->addStretch();
        // The first tab has no close mark, so closeButton() is null there and callers have to
        // check it.
        if (position > 0) {
            m_close = new FlatButton(AppIcons::glyph(AppIcons::close), QColor::fromRgba(0xFF898989), this);
            m_close->setObjectName(QStringLiteral("bagTabClose%1").arg(position));
            m_close->setFont(AppIcons::font(14));
            m_close->setFixedSize(20, 20);
            row->addWidget(m_close);
        }
    }
    QAbstractButton *closeButton() const { return m_close; }
    void setSelected(bool selected) {
        m_selected = selected;
        update();
    }
    QSize sizeHint() const override {
        // The text gets 24 pixels of padding, and 24 more when there is a close mark: a text of 50
        // gives 74 without the mark and 98 with it.
        return {fontMetrics().horizontalAdvance(text()) + 24 + (m_close ? 24 : 0), RightSide::stripHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1.5 wide and reaches 0.75 outside the box, so one pixel of inset keeps it
        // from being cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(m_selected ? QPen(QColor::fromRgba(PosDesign::primary), 1.5) : Qt::NoPen);
        painter.setBrush(m_selected ? QColor(Qt::white) : QColor::fromRgba(PosDesign::lightFill));
        painter.drawRoundedRect(box, 8, 8);
        painter.setPen(m_selected ? QColor::fromRgba(PosDesign::primary) : QColor::fromRgba(0xFF898989));
        // Keeps the text clear of the close mark, which takes 20 pixels plus the row's margin of 6
        // at the end of the tab.
        QRect textBox = rect().adjusted(10, 0, m_close ? -28 : -10, 0);
        // The layout mirrors itself from right to left and puts the mark on the left. This painted
        // box does not, so it is mirrored by hand.
        if (layoutDirection() == Qt::RightToLeft && m_close)
            textBox = rect().adjusted(28, 0, -10, 0);
        painter.drawText(textBox, Qt::AlignCenter, text());
    }

private:
    QAbstractButton *m_close = nullptr;
    bool m_selected = false;
};

QLabel *caption(const char *key, QWidget *parent) {
    auto *label = new QLabel(localized(key), parent);
    label->setFont(AppTypography::label().font());
    label->setStyleSheet(QStringLiteral("color: #898989;"));
    return label;
}

// Takes the first name that is present and not empty: the caller's, then the selected customer's,
// then a fixed word, so a row is never without a title.
QString callerOf(const BagData &bag) {
    if (bag.caller_name && !bag.caller_name->isEmpty())
        return *bag.caller_name;
    if (bag.selected_user && bag.selected_user->name && !bag.selected_user->name->isEmpty())
        return *bag.selected_user->name;
    return QStringLiteral("caller");
}

} // namespace

// Arabic locales prefer the group's name and others its nameEn, each falling back to the other
// when empty. A group with only nameEn "Retail" therefore reads "Retail" in Arabic too. With
// neither, the label is empty.
QString priceGroupLabel(const PriceGroup &group) {
    const QString name = group.name.value_or(QString());
    const QString nameEn = group.nameEn.value_or(QString());
    if (Localization::instance().locale().startsWith(QLatin1String("ar")))
        return !name.isEmpty() ? name : nameEn;
    return !nameEn.isEmpty() ? nameEn : name;
}

RightSide::RightSide(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("RightSide"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("tableBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(QStringLiteral("#tableBanner { background: #065986; border-radius: 10px; }"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 4, 6, 4);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setFont(AppTypography::body(700, Qt::white).withSize(13).font());
    m_bannerText->setStyleSheet(QStringLiteral("color: white;"));
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    m_bannerCancel = new FlatButton(localized("cancel"), Qt::white, m_banner);
    m_bannerCancel->setObjectName(QStringLiteral("tableBannerCancel"));
    bannerRow->addWidget(m_bannerCancel);
    column->addWidget(m_banner);

    auto *tools = new QHBoxLayout;
    m_toggle = new FlatButton(localized("price_group_toggle_show"), QColor::fromRgba(PosDesign::primary), this);
    m_toggle->setObjectName(QStringLiteral("selectorsToggle"));
    tools->addWidget(m_toggle);
    tools->addStretch();
    m_callInvoices = new FlatButton(localized("call_invoices"), QColor::fromRgba(orange), this);
    m_callInvoices->setObjectName(QStringLiteral("callInvoicesButton"));
    tools->addWidget(m_callInvoices);
    column->addLayout(tools);

    m_selectors = new QWidget(this);
    m_selectors->setObjectName(QStringLiteral("CompactSelectorsPanel"));
    auto *selectorsColumn = new QVBoxLayout(m_selectors);
    selectorsColumn->setContentsMargins(0, 0, 0, 0);
    auto *selectorsRow = new QHBoxLayout;
    selectorsRow->setSpacing(8);
    m_customerColumn = new QWidget(m_selectors);
    m_customerColumn->setObjectName(QStringLiteral("customerColumn"));
    auto *customer = new QVBoxLayout(m_customerColumn);
    customer->setContentsMargins(0, 0, 0, 0);
    customer->setSpacing(2);
    customer->addWidget(caption("customer_name", m_customerColumn));
    // The dropdown keeps its callback, so the callback holds the engine through a guarded pointer
    // and does nothing once the engine is gone.
    QPointer<RightSideNotifier> engine(&container.read(rightSideProvider));
    m_customer = new CustomDropdown(container,
                                    {DropDownType::users, localized("select_customer"), localized("search_customer"),
                                     [engine](const QString &text) {
                                         if (engine)
                                             engine->setUsersQuery(text);
                                     }},
                                    m_customerColumn);
    m_customer->setFixedHeight(38);
    customer->addWidget(m_customer);
    selectorsRow->addWidget(m_customerColumn, 1);
    m_priceColumn = new QWidget(m_selectors);
    auto *price = new QVBoxLayout(m_priceColumn);
    price->setContentsMargins(0, 0, 0, 0);
    price->setSpacing(2);
    price->addWidget(caption("price_group_label", m_priceColumn));
    m_priceGroups = new DropdownField(m_priceColumn);
    m_priceGroups->setObjectName(QStringLiteral("priceGroupField"));
    m_priceGroups->setFixedHeight(38);
    PosDesign::wrapDropdownMenu(m_priceGroups);
    price->addWidget(m_priceGroups);
    selectorsRow->addWidget(m_priceColumn, 1);
    auto *spinner = new CircularProgress(QColor::fromRgba(PosDesign::primary), 3, m_selectors);
    spinner->setFixedSize(22, 22);
    m_priceSpinner = spinner;
    selectorsRow->addWidget(m_priceSpinner);
    selectorsColumn->addLayout(selectorsRow);
    m_userError = new QLabel(m_selectors);
    m_userError->setObjectName(QStringLiteral("selectUserError"));
    m_userError->setStyleSheet(QStringLiteral("color: #EF233C;"));
    selectorsColumn->addWidget(m_userError);
    column->addWidget(m_selectors);

    auto *stripScroll = new QScrollArea(this);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setFixedHeight(stripHeight + 8);
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("bagStrip"));
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(6);
    m_addBag = new FlatButton(AppIcons::glyph(AppIcons::add), QColor::fromRgba(PosDesign::primary), m_strip);
    m_addBag->setObjectName(QStringLiteral("addBagButton"));
    m_addBag->setFont(AppIcons::font(20));
    m_addBag->setFixedSize(stripHeight, stripHeight);
    // The add button and the stretch go in first. Tabs are later inserted at their own position,
    // ahead of both, so the button stays behind the last tab.
    m_stripRow->addWidget(m_addBag);
    m_stripRow->addStretch();
    stripScroll->setWidget(m_strip);
    column->addWidget(stripScroll);
    column->addWidget(PosDesign::horizontalDivider(this));

    // Holds the pages made so far. Those not selected stay in it hidden, so going back to a bag
    // reuses its page.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);
    // Covers the first read of the bags, before there is a page whose own veil would.
    m_pagesVeil = new BlurLoadingWidget(m_pages);

    // Leaving the table from the banner hands its order back as the way back to the tables does: its lines must not
    // stay in the cart for a walk-in checkout, and the kitchen hears of what this register changed on it.
    connect(m_bannerCancel, &QAbstractButton::clicked, this, [this] {
        spawn(backToTables(m_container, QPointer<QWidget>(this)), QStringLiteral("table banner: cancel"));
    });
    // Whether the selectors show is the panel's own flag and no notifier signals it, so render is
    // called directly.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        m_selectorsShown = !m_selectorsShown;
        render();
    });
    connect(m_callInvoices, &QAbstractButton::clicked, this,
            [this] { spawn(openCallInvoices(), QStringLiteral("call invoices")); });
    connect(m_addBag, &QAbstractButton::clicked, this, [this] {
        RightSideNotifier &sale = m_container.read(rightSideProvider);
        // Asked without a position, since the new bag does not have one yet.
        if (const std::optional<QString> refusal = sale.bagChangeRefusal(std::nullopt))
            AppAlerts::showSnackBar(this, *refusal);
        else
            sale.addANewBag();
    });
    // activated is sent for a choice made by the user, not for setCurrentIndex, so drawing the
    // field does not count as choosing a price list.
    connect(m_priceGroups, &QComboBox::activated, this, &RightSide::choosePriceGroup);
    connect(&container.read(rightSideProvider), &NotifierBase::changed, this, &RightSide::render);
    connect(&container.read(mainProvider), &NotifierBase::changed, this, &RightSide::render);
    connect(&container.read(activeTableSessionProvider), &NotifierBase::changed, this, &RightSide::render);
    // Gives the panel a consistent look before anything is loaded; the loading waits for the first
    // show.
    render();
}

void RightSide::paintEvent(QPaintEvent *event) {
    PosDesign::paintPanel(*this, *event);
}

void RightSide::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A new language comes with its direction: the price lists get their labels in it.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        render();
}

void RightSide::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    // Set before queuing, so hiding and showing the panel again does not load everything twice.
    m_started = true;
    QPointer<RightSide> self(this);
    // Put off to the event loop, so the loads begin after the show event has been handled.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->start();
    });
}

void RightSide::start() {
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The bags are fetched first by a plain call; the payments and the totals are spawned after
    // it.
    sale.fetchBags();
    spawn(sale.fetchPayments(), QStringLiteral("cart panel: payments"));
    const std::optional<PriceGroup> &group = m_container.read(mainProvider).state().selectedPriceGroup;
    spawn(sale.fetchCarts({.priceGroupId = group ? group->id : std::nullopt}), QStringLiteral("cart panel: totals"));
    // Goes with the panel, so a panel closed before it fires starts nothing.
    m_callInvoicesLoad = TimerSource::current().startSingleShot(callInvoicesDelay, [this] {
        // The setting is read when the timer fires and not when it is set, so a change in between
        // counts. Without settings nothing is loaded.
        const std::optional<Setting> settings = m_container.read(localStorageProvider).getSettingsList();
        if (settings && settings->call_invoice == 1)
            spawn(m_container.read(rightSideProvider).fetchCallInvoiceBags(),
                  QStringLiteral("cart panel: call invoices"));
    });
}

// The list is offered only with the setting on and no edit or refund open, since continuing a call
// loads its invoice into the sale as an edit.
bool RightSide::callInvoicesEnabled() const {
    const std::optional<Setting> settings = m_container.read(localStorageProvider).getSettingsList();
    const RightSideState &state = m_container.read(rightSideProvider).state();
    return settings && settings->call_invoice == 1 && !state.isEditing && !state.editingRefund &&
           !state.refundSourceInvoice;
}

// Runs after every change of the three states, so it has to bear being repeated. Correcting the
// price list of a held bill is queued and not done here, which keeps it from running inside this
// redraw.
void RightSide::render() {
    // A held bill is shown at the list its order was closed at, also after a start or another cart's list.
    if (!heldBillPriceListShown(m_container))
        QTimer::singleShot(0, this, [this] { showHeldBillPriceList(m_container); });
    const ActiveTableSessionState &table = m_container.read(activeTableSessionProvider).state();
    const RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The bill of an order closed on the server for this register and not paid yet says so, whoever is signed in.
    const std::optional<TableOrderClaim> held = !table.hasSession() && sale.state().selectedBag()
                                                    ? sale.closedTableOrderHeld(*sale.state().selectedBag())
                                                    : std::nullopt;
    // A document's cart (a refund, an edit, a waiting call being paid) is no table's, whatever is bound beside it.
    const BagData *shownBag = sale.state().selectedBag();
    const bool atTable = table.hasSession() && !(shownBag && shownBag->holdsDocument());
    // The banner serves two cases that exclude each other: atTable needs a table session, and held
    // is looked up only without one.
    m_banner->setVisible(atTable || held);
    // The cancel hands a table's order back, which does not apply to the bill of an order already
    // closed.
    m_bannerCancel->setVisible(!held);
    if (atTable)
        m_bannerText->setText(QStringLiteral("%1: %2 #%3")
                                  .arg(localized("tables_active_banner"), localized("table"))
                                  .arg(table.session->table_id));
    else if (held)
        m_bannerText->setText(sale.heldBillBanner(sale.state().selectedBagIndex).value_or(QString()));
    m_toggle->setText(localized(m_selectorsShown ? "price_group_toggle_hide" : "price_group_toggle_show"));
    m_toggle->setToolTip(m_toggle->text());
    m_callInvoices->setVisible(callInvoicesEnabled());
    m_selectors->setVisible(m_selectorsShown);
    // The price lists are brought up to date only while their panel is open. Opening it runs
    // render, so they are never shown stale.
    if (m_selectorsShown)
        renderPriceGroups();
    const RightSideState &state = m_container.read(rightSideProvider).state();
    const BagData *bag = state.selectedBag();
    // Without a bag the field is given no customer, which keeps the previous bag's customer from
    // staying on show.
    m_customer->setSelectedCustomer(bag ? bag->selected_user : std::nullopt);
    m_userError->setVisible(state.selectUserError.has_value());
    if (state.selectUserError)
        m_userError->setText(AppHelpers::getTranslation(*state.selectUserError));
    renderTabs();
    // Comes after renderTabs, which may just have made the first page. Once there is a page, its
    // own veil takes over.
    m_pagesVeil->setBusyNow(state.isBagsLoading && !currentPage());
}

// Fills the price list field and marks the list in use. It also serves to put the field back after
// a refused choice.
void RightSide::renderPriceGroups() {
    const MainState &main = m_container.read(mainProvider).state();
    m_priceSpinner->setVisible(main.isPriceGroupsLoading);
    m_priceColumn->setVisible(!main.isPriceGroupsLoading && !main.priceGroups.empty());
    // The column is hidden in both cases, so the entries are left as they were until there are
    // groups to show.
    if (main.isPriceGroupsLoading || main.priceGroups.empty())
        return;
    // One entry for each row of the field, in the same order; an empty entry is the default price,
    // offered only to users allowed it. With that entry and two groups, row 0 is the default and
    // row 2 the second group.
    std::vector<std::optional<PriceGroup>> entries;
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    if (user && user->useDefaultPrice == 1)
        entries.push_back(std::nullopt);
    for (const PriceGroup &group : main.priceGroups)
        entries.push_back(group);
    // Makes choosePriceGroup ignore whatever the field reports while it is being refilled.
    m_renderingPriceGroups = true;
    const QString locale = Localization::instance().locale();
    // Refilled only when the entries or the language changed. Clearing the field on every render
    // would disturb it while the cashier is using it.
    if (entries != m_priceEntries || locale != m_priceLocale) {
        m_priceEntries = entries;
        m_priceLocale = locale;
        m_priceGroups->clear();
        for (const std::optional<PriceGroup> &entry : entries)
            m_priceGroups->addItem(entry ? priceGroupLabel(*entry) : localized("price_group_default"));
    }
    m_priceGroups->setPlaceholderText(localized("price_group_default"));
    // Stays -1 when nothing matches, and the field then shows its placeholder. That happens when
    // no group is selected and this user has no default entry.
    int current = -1;
    for (std::size_t i = 0; i < m_priceEntries.size(); ++i) {
        const std::optional<PriceGroup> &entry = m_priceEntries[i];
        // With a group selected, the ids are compared; with none, only the empty entry matches.
        if (main.selectedPriceGroup ? (entry && entry->id == main.selectedPriceGroup->id) : !entry)
            current = int(i);
    }
    m_priceGroups->setCurrentIndex(current);
    m_renderingPriceGroups = false;
}

void RightSide::choosePriceGroup(int entry) {
    // The row number is used as an index into m_priceEntries, so anything outside it is dropped.
    if (m_renderingPriceGroups || entry < 0 || std::size_t(entry) >= m_priceEntries.size())
        return;
    // The field shows the list in use again.
    if (refusedWhileGoingBack(m_container, this) || refusedAmountChange(m_container, this)) {
        // By now the field already displays the refused row. Drawing it again from the main state
        // brings back the one in use.
        renderPriceGroups();
        return;
    }
    // Has to be a copy: setSelectedPriceGroup can signal a change, and the render that follows may
    // replace m_priceEntries.
    const std::optional<PriceGroup> group = m_priceEntries[std::size_t(entry)];
    m_container.read(mainProvider).setSelectedPriceGroup(group);
    spawn(m_container.read(rightSideProvider).applySelectedPriceGroup(group ? group->id : std::nullopt, group),
          QStringLiteral("cart panel: price list"));
}

// Brings the tabs and pages in line with the engine's bags, then shows the selected bag's page,
// sliding to it where that makes sense.
void RightSide::renderTabs() {
    const RightSideState &state = m_container.read(rightSideProvider).state();
    const int count = int(state.bags.size());
    // A closed bag renumbers the ones after it: their pages start again for their new bags.
    const bool removed = count < int(m_tabs.size());
    // Tabs go from the end whichever bag was closed. When 3 bags become 2, the last tab is deleted
    // and the loop further down gives the others their new texts, so each tab's captured position
    // stays right.
    while (int(m_tabs.size()) > count) {
        delete m_tabs.back();
        m_tabs.pop_back();
    }
    while (int(m_tabs.size()) < count) {
        // Taken before the tab is added, so it is at once the bag's position, the place in the
        // strip and the value the click handlers capture.
        const int position = int(m_tabs.size());
        auto *tab = new BagTab(position, m_strip);
        m_stripRow->insertWidget(position, tab);
        connect(tab, &QAbstractButton::clicked, this, [this, position] { selectBag(position); });
        if (tab->closeButton())
            connect(tab->closeButton(), &QAbstractButton::clicked, this, [this, position] { closeBag(position); });
        m_tabs.push_back(tab);
    }
    for (int i = 0; i < count; ++i) {
        auto *tab = static_cast<BagTab *>(m_tabs[std::size_t(i)]);
        // The bag's index counts from zero: index 2 is shown as 3, and a bag without one as 1.
        tab->setText(QStringLiteral(" سلة  - ") + QString::number(state.bags[std::size_t(i)].index.value_or(0) + 1));
        tab->setSelected(i == state.selectedBagIndex);
        tab->updateGeometry();
    }

    // The pages are matched to bags by position, so after a removal none of them can be relied on.
    // They go by deleteLater because this may be running inside a signal that one of their own
    // widgets set off.
    if (removed || count == 0) {
        for (PageViewItem *page : m_pageItems)
            if (page)
                page->deleteLater();
        m_pageItems.clear();
    }
    // New slots are null until their bag is selected, so opening several bags does not build
    // several pages.
    m_pageItems.resize(std::size_t(count), nullptr);
    const int selected = state.selectedBagIndex;
    // There may be no bag, or a selection outside the list, and then there is no page to show.
    if (selected < 0 || selected >= count)
        return;
    // A reference to the slot, so the page made below is stored through it. m_pageItems must not
    // be resized while it is in use.
    PageViewItem *&page = m_pageItems[std::size_t(selected)];
    // A new page starts itself once shown; a page kept from before must take its bag back from the one shown
    // until now.
    const bool returning = page && m_pages->currentWidget() != page;
    // Null means no slide. That covers a removal, where the old page is about to be deleted, and a
    // redraw with the same page still selected.
    QWidget *leaving = removed ? nullptr : m_pages->currentWidget();
    if (leaving == page)
        leaving = nullptr;
    QPixmap picture;
    int leavingPosition = -1;
    // The picture has to be taken before the switch, while the old page is still the current one.
    // While the stack is not on screen no slide is needed.
    if (leaving && m_pages->isVisible()) {
        picture = leaving->grab();
        const auto found = std::find(m_pageItems.begin(), m_pageItems.end(), leaving);
        // A widget not found among the pages gets -1, which makes the slide count as going
        // forward.
        leavingPosition = found == m_pageItems.end() ? -1 : int(found - m_pageItems.begin());
    }
    if (!page) {
        page = new PageViewItem(m_container, state.bags[std::size_t(selected)], m_pages);
        m_pages->addWidget(page);
    }
    // Must come before a kept page's reinitialise(): the start it queues gives up if the page is
    // not visible.
    m_pages->setCurrentWidget(page);
    if (returning)
        page->reinitialise();
    // Without a picture the page simply appears, as for the first page or after a bag was closed.
    if (!picture.isNull())
        slidePages(picture, page, selected > leavingPosition);
}

// Slides a still picture of the old page out while the real new page moves in beside it, so the
// old page itself can already be hidden.
void RightSide::slidePages(const QPixmap &leaving, QWidget *to, bool forward) {
    // Ends a slide still running. Its animation is a child of the picture and goes with it, so two
    // slides never move pages at once.
    delete m_slide.data();
    const int width = m_pages->width();
    // Forward, the pages move towards the start of the reading direction.
    const int towards = (forward == (layoutDirection() == Qt::LeftToRight)) ? -1 : 1;
    auto *picture = new QLabel(m_pages);
    // Clicks pass through the picture to the page beneath, which can be used during the slide.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(leaving);
    picture->setGeometry(0, 0, width, m_pages->height());
    picture->show();
    // The new picture was stacked on top, so the veil is lifted above it again.
    m_pagesVeil->raise();
    m_slide = picture;
    QPointer<QWidget> page(to);
    // Places both for a progress from 0 to 1, keeping them edge to edge. Going forward from left
    // to right with a width of 400, progress 0.25 puts the picture at -100 and the page at 300; at
    // 1 they are at -400 and 0.
    const auto step = [picture, page, width, towards](double done) {
        const int shift = int(std::lround(done * width));
        picture->move(towards * shift, 0);
        // The layout may place the page again meanwhile; each step puts it back on its way.
        if (page)
            page->move(-towards * (width - shift), 0);
    };
    // Puts the new page at its starting place at once, so it is not seen in its final place before
    // the first frame.
    step(0);
    auto *animation = new QVariantAnimation(picture);
    animation->setDuration(int(pageSlideTime.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, picture,
            [step](const QVariant &value) { step(value.toDouble()); });
    // Sets the page exactly to its place before the picture goes. The animation goes with the
    // picture.
    connect(animation, &QVariantAnimation::finished, picture, [picture, page] {
        if (page)
            page->move(0, 0);
        picture->deleteLater();
    });
    // The picture goes with the page it slides away from or towards, so a page that goes meanwhile ends it.
    connect(to, &QObject::destroyed, picture, &QObject::deleteLater);
    animation->start();
}

// Null for a position without a tab, which callers have to check.
QAbstractButton *RightSide::bagTab(int position) const {
    return position >= 0 && position < int(m_tabs.size())
               ? static_cast<QAbstractButton *>(m_tabs[std::size_t(position)])
               : nullptr;
}

QAbstractButton *RightSide::bagTabClose(int position) const {
    // The cast is right because renderTabs puts nothing but BagTab objects into m_tabs. A null tab
    // stays null.
    auto *tab = static_cast<BagTab *>(bagTab(position));
    return tab ? tab->closeButton() : nullptr;
}

PageViewItem *RightSide::currentPage() const {
    // Null while the stack is empty, which is how render knows that the bags have no page yet.
    return qobject_cast<PageViewItem *>(m_pages->currentWidget());
}

void RightSide::selectBag(int position) {
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The engine is asked before it is changed. Once the index is set, its signal leads to
    // renderTabs, which swaps the pages.
    if (const std::optional<QString> refusal = sale.bagChangeRefusal(position))
        AppAlerts::showSnackBar(this, *refusal);
    else
        sale.setSelectedBagIndex(position);
}

void RightSide::closeBag(int position) {
    // Guarded because the dialog's callback below runs later, when the engine may be gone.
    QPointer<RightSideNotifier> sale(&m_container.read(rightSideProvider));
    // Asked before any question, so the cashier does not confirm a close that would then be
    // refused.
    if (const std::optional<QString> refusal = sale->bagDropRefusal(position)) {
        AppAlerts::showSnackBar(this, *refusal);
        return;
    }
    // The bill of an order the server closed for this register is closed only as the choice of a user who may close
    // orders to leave the order unpaid, which the question says with the table and the amount.
    if (position >= 0 && std::size_t(position) < sale->state().bags.size())
        if (std::optional<TableOrderClaim> held =
                sale->closedTableOrderHeld(sale->state().bags[std::size_t(position)])) {
            // The claim goes along so that the bag can be recognised again after the question,
            // when its position may have changed.
            spawn(closeHeldBill(QPointer<RightSide>(this), position, std::move(*held)),
                  QStringLiteral("cart panel: a held bill's close"));
            return;
        }
    ChangeDialog::open(this, QString(), [sale, position](QPointer<QDialog> dialog) -> QCoro::Task<void> {
        if (sale)
            sale->removeBag(position);
        if (dialog)
            dialog->accept();
        co_return;
    });
}

// Uses self before the first wait without a check, so it has to be called with a live panel.
// Afterwards the pointer is tested again.
QCoro::Task<void> RightSide::closeHeldBill(QPointer<RightSide> self, int position, TableOrderClaim held) {
    ProviderContainer &container = self->m_container;
    auto asking = mayDropHeldBill(container, self.data(), held);
    if (!co_await std::move(asking) || !self)
        co_return;
    RightSideNotifier &sale = container.read(rightSideProvider);
    // Bags may have been closed while the question was up. If bag 1 went while bag 2 was asked
    // about, position 2 is another bag or none; the close id no longer matches, and nothing is
    // removed.
    if (position >= int(sale.state().bags.size()) ||
        sale.state().bags[std::size_t(position)].table_close_uuid != held.closeUuid)
        co_return;
    // The order is released first, since that call finds it by position and the bag must still be
    // there.
    sale.releaseClosedTableOrder(position, signedInUserName(container));
    sale.removeBag(position);
}

// Reads the waiting invoices, then lists the engine's call bags in a dialog with a continue and a
// cancel button each. One claim object makes sure there is one such dialog at a time.
QCoro::Task<void> RightSide::openCallInvoices() {
    QPointer<RightSide> self(this);
    QPointer<RightSideNotifier> sale(&m_container.read(rightSideProvider));
    // The claim is alive while the invoices are read, while the dialog is open and while one of
    // its actions works. A tap during that time does nothing.
    if (!m_callInvoicesClaim.expired())
        co_return;
    // Checked before the claim is made, so an empty list leaves nothing to release.
    if (sale->state().callInvoiceBags.empty()) {
        AppAlerts::showSnackBar(this, localized("no_call_invoices"));
        co_return;
    }
    // Its value means nothing. Only its lifetime counts, and the panel watches that through a weak
    // pointer.
    const std::shared_ptr<void> claim = std::make_shared<bool>();
    m_callInvoicesClaim = claim;
    auto reading = InvoicesDatabase::instance().getCallInvoices();
    const std::vector<Invoice> invoices = co_await std::move(reading);
    if (!self || !sale)
        co_return;
    // Looks invoices up by id for the rows below. An invoice without an id cannot be matched and
    // is left out; of two with the same id the first is kept.
    std::map<std::int64_t, Invoice> waiting;
    for (const Invoice &invoice : invoices)
        if (invoice.id)
            waiting.emplace(*invoice.id, invoice);
    // Taken after the read and not before it, so the rows show the bags as they are now.
    const RightSideState &state = sale->state();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("CallInvoicesDialog"));
    content->setFixedWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(localized("waiting_call_invoices"), content);
    title->setFont(AppTypography::dialogTitle().font());
    titleRow->addWidget(title, 1);
    auto *count = new QLabel(QString::number(state.callInvoiceBags.size()), content);
    count->setFont(AppTypography::body(700).font());
    count->setStyleSheet(QStringLiteral("color: #F7931E;"));
    titleRow->addWidget(count);
    column->addLayout(titleRow);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(320);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PosDesign::slimScrollBar(scroll->verticalScrollBar());
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    // Opened before the rows exist because their buttons need a pointer to it. Its size is
    // adjusted at the end, when they are in.
    QDialog *dialog = AppAlerts::showAlertDialog(content, this);
    QPointer<QDialog> shown(dialog);
    // The dialog keeps the claim until it closes, an action it started until that action's work has ended.
    const auto heldByDialog = std::make_shared<std::shared_ptr<void>>(claim);
    // Accepting, rejecting and closing all lead to finished. The inner pointer is emptied
    // explicitly, since this handler lives on until the dialog object is destroyed.
    connect(dialog, &QDialog::finished, this, [heldByDialog] { heldByDialog->reset(); });
    // Weak, so that the row handlers do not keep the claim alive merely by existing. A tap locks
    // it to get a share for its own action.
    const std::weak_ptr<void> inUse = claim;
    // One action of the dialog at a time: a second tap while a load runs would load the same invoice again.
    const auto acting = std::make_shared<bool>(false);
    for (std::size_t i = 0; i < state.callInvoiceBags.size(); ++i) {
        const BagData &bag = state.callInvoiceBags[i];
        std::optional<Invoice> invoice;
        // The ids run parallel to the bags but may be fewer. A row with no matching invoice is
        // still listed: its continue does nothing and its cancel only closes the dialog.
        if (i < state.callInvoiceIds.size()) {
            const auto found = waiting.find(state.callInvoiceIds[i]);
            if (found != waiting.end())
                invoice = found->second;
        }
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("callInvoiceRow%1").arg(i));
        auto *rowColumn = new QVBoxLayout(row);
        auto *caller = new QLabel(callerOf(bag), row);
        caller->setFont(AppTypography::body(700).font());
        rowColumn->addWidget(caller);
        // One of the two numbers is enough to show both lines; the missing one is left blank.
        if (invoice && (!invoice->invoiceId.value_or(QString()).isEmpty() || invoice->dailyInvoiceId)) {
            rowColumn->addWidget(new QLabel(
                localized("invoice_id") + QStringLiteral(": ") + invoice->invoiceId.value_or(QString()), row));
            rowColumn->addWidget(
                new QLabel(localized("daily_invoice_id") + QStringLiteral(": ") +
                               (invoice->dailyInvoiceId ? QString::number(*invoice->dailyInvoiceId) : QString()),
                           row));
        }
        if (bag.bag_products)
            rowColumn->addWidget(
                new QLabel(QStringLiteral("%1 %2").arg(bag.bag_products->size()).arg(localized("items")), row));
        auto *buttons = new QHBoxLayout;
        auto *resume =
            new LoginButton(localized("continue"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, row);
        resume->setObjectName(QStringLiteral("callInvoiceContinue"));
        auto *cancel =
            new LoginButton(localized("cancel"),
                            {Qt::white, QColor::fromRgba(PosDesign::danger), QColor::fromRgba(PosDesign::danger)}, row);
        cancel->setObjectName(QStringLiteral("callInvoiceCancel"));
        buttons->addWidget(resume);
        buttons->addWidget(cancel);
        rowColumn->addLayout(buttons);
        rows->addWidget(row);
        // The row is the receiver, so the handlers go when the dialog's content goes. Panel,
        // engine and dialog are guarded pointers, because each can go before the others.
        connect(resume, &LoginButton::tapped, row, [self, sale, shown, invoice, acting, resume, inUse] {
            if (!invoice || !sale || *acting || !self)
                return;
            // Its cart would stand beside the table's order, under the table's banner: the order goes back first.
            if (const std::optional<QString> refusal = tableOrderInCartRefusal(self->m_container)) {
                // The dialog is closed before the message, since the table's order has to be dealt
                // with outside it.
                if (shown)
                    shown->reject();
                AppAlerts::showSnackBar(self, *refusal);
                return;
            }
            *acting = true;
            resume->setLoading(true);
            // Everything the coroutine needs comes in as parameters, which live in its own frame:
            // the button's handler may be destroyed with the dialog while the load still runs. The
            // claim among them blocks a second dialog until the work has ended.
            spawn(
                [](QPointer<RightSide> panel, QPointer<RightSideNotifier> engine, QPointer<QDialog> open,
                   Invoice paying, std::shared_ptr<bool> busy, QPointer<LoginButton> button,
                   [[maybe_unused]] std::shared_ptr<void> claimed) -> QCoro::Task<void> {
                    // Runs on every way out, early returns and exceptions included, so the dialog
                    // cannot stay locked. The button may already be gone by then.
                    const auto done = qScopeGuard([busy, button] {
                        *busy = false;
                        if (button)
                            button->setLoading(false);
                    });
                    auto loading = engine->loadInvoiceForEdit(paying, true);
                    co_await std::move(loading);
                    if (!engine)
                        co_return;
                    // The engine may have refused it (a table's order bound meanwhile): nothing is said loaded then.
                    const RightSideState &now = engine->state();
                    // Judged before the refresh below, while the state is still that of the load.
                    // The id is compared because another invoice may be the one in edit.
                    const bool loaded = now.isEditing && now.editingInvoice && now.editingInvoice->id == paying.id;
                    auto refreshing = engine->fetchCallInvoiceBags();
                    co_await std::move(refreshing);
                    if (!panel)
                        co_return;
                    // The dialog closes whether or not the invoice was loaded, but the message
                    // appears only if it was.
                    if (open)
                        open->accept();
                    if (loaded)
                        AppAlerts::showSnackBar(panel, localized("invoice_loaded_for_payment"));
                }(self, sale, shown, *invoice, acting, QPointer<LoginButton>(resume), inUse.lock()),
                QStringLiteral("call invoice: continue"));
        });
        connect(cancel, &LoginButton::tapped, row, [self, sale, shown, invoice, acting, inUse] {
            if (*acting)
                return;
            *acting = true;
            spawn(
                [](QPointer<RightSide> panel, QPointer<RightSideNotifier> engine, QPointer<QDialog> open,
                   std::optional<Invoice> cancelling, std::shared_ptr<bool> busy,
                   [[maybe_unused]] std::shared_ptr<void> claimed) -> QCoro::Task<void> {
                    // Frees the other buttons even when the cancel ends early or fails.
                    const auto done = qScopeGuard([busy] { *busy = false; });
                    if (cancelling && engine) {
                        // The id can be read without a check, because the invoice came from the
                        // map above, which holds only invoices that have one.
                        auto marking = engine->cancelCallInvoice(panel, *cancelling->id);
                        co_await std::move(marking);
                        // Checked again because the engine may have gone during the cancel. The
                        // refresh then takes the cancelled call out of the list.
                        if (engine) {
                            auto refreshing = engine->fetchCallInvoiceBags();
                            co_await std::move(refreshing);
                        }
                    }
                    // Reached also without an invoice to cancel. The rows were built once and are
                    // not updated, so the dialog closes and is built afresh the next time.
                    if (open)
                        open->accept();
                }(self, sale, shown, invoice, acting, inUse.lock()),
                QStringLiteral("call invoice: cancel"));
        });
    }
    // Takes up the spare height, so a few rows stay together at the top of the fixed 320 pixels.
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll);
    // The dialog was opened with empty content, so it is fitted to the finished list here.
    dialog->adjustSize();
}

} // namespace tallyra

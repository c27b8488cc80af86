/*
 * Draws the category strip and keeps its chips in step with the main notifier. Each change of the
 * notifier runs applyState, which rebuilds the chips only when the categories differ and then
 * marks the selected one. A tap only calls the notifier; the bar keeps no selection of its own and
 * reads it back from the state. The long press and the presets wait on dialogs and tasks the bar
 * may not outlive, so they hold guarded pointers and test them before going on.
 */
#include "presentation/pages/main/widgets/main_appbar.h"

#include "core/storage/app_assets.h"
#include "core/storage/key_value_store.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/animation_button_effect.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/category_tab_bar_item.h"
#include "presentation/components/press_drag_scroll.h"
#include "presentation/components/product_pos_color_dialogs.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/widgets/pos_template_selection_dialog.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include "presentation/theme/text_alignment.h"
#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>

#include <unordered_set>

namespace tallyra {

namespace {

constexpr QRgb accent = 0xFF065986;
constexpr char32_t templatesGlyph = 0xE871; // dashboard
constexpr int barHeight = 56;
constexpr int chipGap = 8;

} // namespace

TemplatesBarButton::TemplatesBarButton(QWidget *parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("templatesButton"));
    setText(localized("templates"));
    setCursor(Qt::PointingHandCursor);
    setFont(AppTypography::headerAction().font());
    new AnimationButtonEffect(this);
}

QSize TemplatesBarButton::sizeHint() const {
    // Must agree with the offsets in paintEvent, where the text starts at 34 and ends 8 before the
    // edge. A text 70 wide asks for 122, which leaves the label 122 - 42 = 80, so 10 to spare.
    return {fontMetrics().horizontalAdvance(text()) + 20 + 18 + 6 + 8, 40};
}

void TemplatesBarButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The half pixel inset keeps the smoothed edge inside the widget; at the hinted height of 40
    // the radius of 20 rounds the ends fully.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    QColor fill = QColor::fromRgba(accent);
    fill.setAlphaF(isDown() ? 0.16f : 0.08f);
    painter.fillPath(pill, fill);
    // Given as for left to right and mirrored by visualRect: in a button 122 wide the icon spans
    // 10 to 28, or 94 to 112 from right to left.
    const QRect icon = QStyle::visualRect(layoutDirection(), rect(), QRect(10, 0, 18, height()));
    painter.setPen(QColor::fromRgba(accent));
    painter.setFont(AppIcons::font(18));
    painter.drawText(icon, Qt::AlignCenter, AppIcons::glyph(templatesGlyph));
    const QRect label = QStyle::visualRect(layoutDirection(), rect(), QRect(34, 0, width() - 42, height()));
    painter.setFont(font());
    painter.drawText(label, Qt::AlignVCenter | startAligned(layoutDirection()), text());
}

MainAppbar::MainAppbar(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_router(std::move(router))
    , m_scroll(new QScrollArea(this))
    , m_templates(new TemplatesBarButton(this)) {
    setObjectName(QStringLiteral("MainAppbar"));
    setFixedHeight(barHeight);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 0, 12, 0);
    outer->setSpacing(chipGap);

    m_scroll->setObjectName(QStringLiteral("categoryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("categoryStrip"));
    // The panel's white shows through the bar.
    m_scroll->setStyleSheet(QStringLiteral("#categoryScroll, #categoryScroll > QWidget, #categoryStrip "
                                           "{ background: transparent; }"));
    m_row = new QHBoxLayout(strip);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(chipGap);
    auto *menu = new QLabel(strip);
    menu->setObjectName(QStringLiteral("menuMark"));
    menu->setPixmap(QIcon(AppAssets::path(QStringLiteral("images/menu.svg"))).pixmap(24, 24));
    menu->setFixedSize(28, 40);
    menu->setAlignment(Qt::AlignCenter);
    m_row->addWidget(menu);
    // Has to stay the last item of the row, since addChip inserts at count - 1.
    m_row->addStretch(1);
    m_scroll->setWidget(strip);
    m_drag = new PressDragScroll(m_scroll, Qt::Horizontal);
    new SidewaysWheel(m_scroll);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(m_templates);
    connect(m_templates, &QAbstractButton::clicked, this, &MainAppbar::openTemplates);

    MainNotifier &main = container.read(mainProvider);
    connect(&main, &NotifierBase::changed, this, &MainAppbar::applyState);
    // A favourite added or removed shows in the favourites view at once.
    connect(&container.read(productPosFavoritesProvider), &NotifierBase::changed, this,
            [&main] { main.refreshFilteredProducts(); });
    // The first fill. It comes last because it builds the chips, which needs m_row, m_drag and the
    // scroll area's widget in place.
    applyState();
}

MainAppbar::~MainAppbar() = default;

// The new chip's index is the size of m_chips before it is appended, so the order of the calls
// decides what a chip stands for: "all" first, then the favourites, then the categories.
// m_shownCategories must already hold the new list, as isChipSelected looks the category up there.
CategoryTabBarItem *MainAppbar::addChip(const QString &name, const QString &label) {
    QWidget *strip = m_scroll->widget();
    // Made in their state: a new chip does not animate into it.
    auto *chip = new CategoryTabBarItem(label, isChipSelected(int(m_chips.size())), strip);
    chip->setObjectName(name);
    // The callback stays with m_drag, while the chip goes at the next rebuild; the guarded pointer
    // turns a late call into nothing.
    QPointer<CategoryTabBarItem> pointer(chip);
    m_drag->watch(chip, [pointer] {
        if (pointer)
            pointer->cancelPress();
    });
    // Before the stretch that keeps the chips at the start.
    m_row->insertWidget(m_row->count() - 1, chip);
    chip->show();
    m_chips.push_back(chip);
    return chip;
}

bool MainAppbar::isChipSelected(int index) const {
    const MainState &state = m_container.read(mainProvider).state();
    // A selected category without an id reads the same as no selection, so "all" lights up for it.
    const std::optional<std::int64_t> selected = state.selectedCategory ? state.selectedCategory->id : std::nullopt;
    const bool favorites = selected == MainState::favoritesCategoryId;
    if (index == 0)
        return !selected;
    if (index == 1)
        return favorites;
    // Chip 4 is category 2, for example. An index past the list is never selected, and neither is
    // a category without an id, because the comparison is with an id that exists.
    const std::size_t category = std::size_t(index - 2);
    return !favorites && selected && category < m_shownCategories.size() && m_shownCategories[category].id == selected;
}

// Throws all chips away and makes them anew from m_shownCategories. The notifier is captured by
// reference in the tap handlers, so it has to live as long as the chips do.
void MainAppbar::rebuildChips() {
    for (CategoryTabBarItem *chip : std::as_const(m_chips)) {
        // Taken out of the row and hidden at once, so the old chips do not show beside the new
        // ones. The deletion waits for the event loop because a chip's own tap calls the notifier,
        // and a change from there can lead back here while that chip is still emitting.
        m_row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();

    MainNotifier &main = m_container.read(mainProvider);
    QPointer<MainAppbar> self(this);
    CategoryTabBarItem *all = addChip(QStringLiteral("categoryChipAll"), localized("all"));
    // -1 stands for no category; the category chips below pass their place in the list instead.
    connect(all, &CategoryTabBarItem::tapped, this, [this, &main] { main.setSelectedCategory(-1, m_router); });
    connect(all, &CategoryTabBarItem::longPressed, this,
            [self] { spawn(onCategoryLongPress(self, std::nullopt), QStringLiteral("category bar: colours")); });
    CategoryTabBarItem *favorites = addChip(QStringLiteral("categoryChipFavorites"), localized("favorites"));
    connect(favorites, &CategoryTabBarItem::tapped, this, [this, &main] { main.setSelectedFavorites(m_router); });
    connect(favorites, &CategoryTabBarItem::longPressed, this, [self] {
        spawn(onCategoryLongPress(self, MainState::favoritesCategoryId), QStringLiteral("category bar: colours"));
    });
    // Counts categories, not chips: the first category is chip 2 but passes 0. Each handler
    // captures the value of its own turn.
    int index = 0;
    for (const Category &category : m_shownCategories) {
        const QString label = category.name && !category.name->isEmpty() ? *category.name : QStringLiteral("--");
        CategoryTabBarItem *chip = addChip(QStringLiteral("categoryChip_%1").arg(category.id.value_or(0)), label);
        connect(chip, &CategoryTabBarItem::tapped, this,
                [this, &main, index] { main.setSelectedCategory(index, m_router); });
        // Copied, because `category` refers into m_shownCategories, which a later change replaces
        // while the chip's handler still needs the id.
        const std::optional<std::int64_t> id = category.id;
        connect(chip, &CategoryTabBarItem::longPressed, this, [self, id] {
            // A category without an id stands for no product.
            if (id)
                spawn(onCategoryLongPress(self, id), QStringLiteral("category bar: colours"));
        });
        ++index;
    }
}

// Runs on every change of the main state, so the costly rebuild is kept for a changed category
// list; a mere change of the selection only updates the chips there are.
void MainAppbar::applyState() {
    const MainState &state = m_container.read(mainProvider).state();
    // m_built forces the first build: with no categories yet, the empty list would equal the
    // initial one and "all" and "favorites" would never be made.
    if (!m_built || !(state.categories == m_shownCategories)) {
        // Stored before the rebuild, which reads the list from here and not from the state.
        m_shownCategories = state.categories;
        m_built = true;
        rebuildChips();
    }
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(isChipSelected(i));
}

std::vector<qint64> MainAppbar::productIdsForCategory(const SharedItemList<Product> &products,
                                                      std::optional<std::int64_t> categoryId,
                                                      const ProductPosFavoriteStore::IdSet &favorites) {
    std::vector<qint64> ids;
    // A set, so the test for each product does not walk the list of favourites again.
    const std::unordered_set<qint64> favorite(favorites.begin(), favorites.end());
    for (const Product &product : products) {
        if (!product.id)
            continue;
        // The favourites id is tested before the plain comparison, as it is a marker and not the
        // category of a product. With products 1 and 2 in categories 5 and 6, asking for 5 gives
        // {1} and asking for none gives {1, 2}.
        const bool wanted = !categoryId                                     ? true
                            : *categoryId == MainState::favoritesCategoryId ? favorite.contains(*product.id)
                                                                            : product.categoryId == categoryId;
        if (wanted)
            ids.push_back(*product.id);
    }
    return ids;
}

// Asks what to do with the colours and applies the answer to the whole group. It is static and
// takes a guarded pointer because the bar can be destroyed while a dialog is open; both the bar
// and the container are tested again after each wait.
QCoro::Task<void> MainAppbar::onCategoryLongPress(QPointer<MainAppbar> bar, std::optional<std::int64_t> categoryId) {
    if (!bar)
        co_return;
    QPointer<ProviderContainer> container(&bar->m_container);
    // Collected before the first dialog, so the answer applies to the products the chip stood for
    // when it was pressed, even if the catalogue changes meanwhile.
    const std::vector<qint64> ids = productIdsForCategory(container->read(mainProvider).state().products, categoryId,
                                                          container->read(productPosFavoritesProvider).state());
    if (ids.empty())
        co_return;
    ProductPosColorsNotifier &colors = container->read(productPosColorsProvider);
    auto asking = showPosColorOptionsDialog(bar, colors.anyColored(ids));
    const std::optional<PosColorAction> action = co_await std::move(asking);
    if (!bar || !container || !action)
        co_return;
    // Stays empty unless the action is to change the colour; setColors then gets no colour for the
    // whole group.
    std::optional<QColor> color;
    if (*action == PosColorAction::changeColor) {
        // The picker opens on the first colour found in catalogue order: with ids 4, 7 and 9, of
        // which 7 and 9 are coloured, it is that of 7. With none coloured it gets no start colour.
        std::optional<QColor> start;
        for (qint64 id : ids)
            if ((start = container->read(productPosColorsProvider).colorFor(id)))
                break;
        auto picking = showPosColorPickerDialog(bar, start, QStringLiteral("change_category_items_color"));
        const std::optional<PosColorPickResult> picked = co_await std::move(picking);
        if (!bar || !container || !picked || picked->cancelled)
            co_return;
        color = picked->color;
    }
    try {
        container->read(productPosColorsProvider).setColors(ids, color);
    } catch (const KeyValueStoreError &e) {
        // A failed store ends here with a log line and a message to the cashier, so the exception
        // does not leave the task.
        qWarning().noquote() << "The tile colours could not be stored:" << e.what();
        AppAlerts::showSnackBar(bar, localized("item_option_not_saved"), true);
    }
}

void MainAppbar::openTemplates() {
    // The choice arrives later, when the bar or the container may be gone, hence guarded copies
    // instead of the members.
    QPointer<ProviderContainer> container(&m_container);
    QPointer<MainAppbar> self(this);
    PosTemplateSelectionDialog::open(this, [container, self](const PosTemplate &chosen) {
        if (!container || !self)
            return;
        spawn(
            container->read(rightSideProvider).applyPosTemplate(self, chosen, container->read(mainScreenLinkProvider)),
            QStringLiteral("applying a sale preset"));
    });
}

} // namespace tallyra

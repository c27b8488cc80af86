/*
 * Lets the user pick modifiers for one product unit: each enabled modifier group is a tab with a
 * grid of choice cards, and each card has a stepper. The constructor starts load, which reads the
 * groups and names from the databases, fills m_groups and m_selections, and calls showGroups to
 * build the tabs. Stepper taps go through updateDetailQuantity, which changes m_selections and
 * then the card; confirm collects from m_selections. Groups, selections, cards, tabs and pages
 * share one order and are matched by position. ask wraps all this in a dialog and waits for it to
 * close.
 */
#include "presentation/pages/main/widgets/add_product/sub_group_selection_dialog.h"

#include "DB/products_database.h"
#include "DB/sub_groups_database.h"
#include "DB/units_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/column_grid.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include "presentation/theme/text_alignment.h"
#include <QAbstractButton>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tallyra {

namespace {

// The style sheets below repeat the green and the grey as text, so a change of either colour has
// to be made there too.
constexpr QRgb green = 0xFF16AA16;
constexpr QRgb grey = 0xFF898989;
constexpr QRgb accent = 0xFF065986;
constexpr QRgb hairline = 0xFFE6E6E6;

// How much one tap adds or removes. A choice with a fixed quantity of 2 counts 0, 2, 4; a missing,
// zero or negative quantity gives steps of 1.
double stepOf(const SubGroupDetail &detail) {
    return detail.quantity && *detail.quantity > 0 ? *detail.quantity : 1.0;
}

// The minus or plus of a choice's stepper; without an action it is greyed and does nothing.
class QtyTap : public QAbstractButton {
public:
    QtyTap(char32_t glyph, bool large, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
        , m_large(large) {
        const int side = large ? 30 : 32;
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the pressed tint is painted as background; the box around both buttons comes from
        // the card, which Qt paints before its children.
        if (isEnabled() && isDown()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(path, QColor(0, 0, 0, 20));
        }
        QColor color = isEnabled() ? QColor(Qt::black) : QColor::fromRgba(grey);
        if (!isEnabled())
            color.setAlphaF(0.4f);
        painter.setPen(color);
        painter.setFont(AppIcons::font(m_large ? 16 : 17));
        painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(m_glyph));
    }

private:
    char32_t m_glyph;
    bool m_large;
};

QString nameFor(const std::optional<QString> &name, const std::optional<QString> &english, bool englishNames) {
    if (englishNames && english && !english->isEmpty())
        return *english;
    return name.value_or(QString());
}

} // namespace

// One choice: its name, price and fixed quantity, and the stepper of how many are picked.
class SubGroupSelectionDialog::DetailCard : public QWidget {
public:
    DetailCard(const SubGroupDetail &detail, std::size_t index, bool large, QWidget *parent)
        : QWidget(parent)
        , m_step(stepOf(detail)) {
        setObjectName(QStringLiteral("detail_%1").arg(detail.id.value_or(0)));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(0);
        auto *name = new QLabel(detailLabel(detail, index), this);
        name->setObjectName(QStringLiteral("detailName"));
        name->setFont(AppTypography::productName().font());
        name->setWordWrap(true);
        name->setMaximumHeight(2 * QFontMetrics(name->font()).lineSpacing());
        name->setAlignment(Qt::AlignTop | startAligned(name->layoutDirection()));
        column->addWidget(name);
        column->addSpacing(large ? 4 : 3);
        auto *priceRow = new QHBoxLayout;
        auto *priceLabel = new QLabel(localized("price_label"), this);
        priceLabel->setFont(AppTypography::productMeta().font());
        m_price = new QLabel(this);
        m_price->setObjectName(QStringLiteral("detailPrice"));
        m_price->setFont(AppTypography::productPrice(Qt::black).font());
        priceRow->addWidget(priceLabel);
        priceRow->addStretch();
        priceRow->addWidget(m_price);
        column->addLayout(priceRow);
        // The choice's own price is shown until showGroups delivers the one for the current price
        // group.
        setPrice(detail.price.value_or(0));
        if (detail.quantity && *detail.quantity > 0) {
            auto *qtyRow = new QHBoxLayout;
            auto *qtyLabel = new QLabel(localized("qty_label"), this);
            qtyLabel->setFont(AppTypography::productMeta().font());
            auto *qty = new QLabel(AppHelpers::formatNumber(*detail.quantity), this);
            qty->setFont(AppTypography::productMeta(Qt::black).font());
            qtyRow->addWidget(qtyLabel);
            qtyRow->addStretch();
            qtyRow->addWidget(qty);
            column->addLayout(qtyRow);
        }
        // The stretch takes up the space left by a short name or an absent quantity row and keeps
        // the steppers at the bottom edge, level across a row.
        column->addStretch();
        column->addSpacing(6);
        auto *stepper = new QWidget(this);
        stepper->setObjectName(QStringLiteral("detailStepper"));
        stepper->setFixedHeight(large ? 30 : 32);
        auto *stepRow = new QHBoxLayout(stepper);
        stepRow->setContentsMargins(0, 0, 0, 0);
        m_decrease = new QtyTap(AppIcons::remove, large, stepper);
        m_decrease->setObjectName(QStringLiteral("decrease"));
        m_quantity = new QLabel(stepper);
        m_quantity->setObjectName(QStringLiteral("detailQuantity"));
        m_quantity->setFont(AppTypography::headerAction().font());
        m_quantity->setAlignment(Qt::AlignCenter);
        m_increase = new QtyTap(AppIcons::add, large, stepper);
        m_increase->setObjectName(QStringLiteral("increase"));
        stepRow->addWidget(m_decrease);
        stepRow->addWidget(m_quantity, 1);
        stepRow->addWidget(m_increase);
        column->addWidget(stepper);
        setQuantity(0);
    }

    QAbstractButton *decrease() const { return m_decrease; }
    QAbstractButton *increase() const { return m_increase; }
    double step() const { return m_step; }
    void setPrice(double price) { m_price->setText(AppHelpers::formatCurrency(price)); }
    // Changes the display only. The quantity that confirm reads lives in the dialog's
    // m_selections, so taps go through updateDetailQuantity to keep both equal.
    void setQuantity(double quantity) {
        m_chosen = quantity;
        m_quantity->setText(AppHelpers::formatNumber(quantity));
        m_decrease->setEnabled(quantity > 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = m_chosen > 0;
        const qreal edge = chosen ? 1.5 : 1;
        QPainterPath path;
        // A pen is centred on its path, so the outline is moved in by half its width: at 1.5 the
        // inset is 0.75 and no part of the line falls outside the card.
        path.addRoundedRect(QRectF(rect()).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), 8, 8);
        painter.fillPath(path, Qt::white);
        painter.strokePath(path, QPen(QColor::fromRgba(chosen ? green : hairline), edge));
        // The stepper's box.
        const QWidget *stepper = findChild<QWidget *>(QStringLiteral("detailStepper"));
        if (stepper)
            PosDesign::qtyStepperDecoration().paint(painter, QRectF(stepper->geometry()));
    }

private:
    double m_step;
    double m_chosen = 0;
    QLabel *m_price;
    QLabel *m_quantity;
    QAbstractButton *m_decrease;
    QAbstractButton *m_increase;
};

// A large window takes plain shares, so 1920 by 1080 gives about 1382 by 842. The compact rule
// clamps both sides: for 1024 by 600 the width is about 635, and the height is raised to 400
// because 0.66 of 600 is only 396.
QSizeF SubGroupSelectionDialog::dialogSize(QSize window) {
    if (!AppLayout::isCompactPosScreen(window))
        return {0.72 * window.width(), 0.78 * window.height()};
    return {std::clamp(0.62 * window.width(), 480.0, 720.0), std::clamp(0.66 * window.height(), 400.0, 540.0)};
}

// Counts the whole columns of 168 or 148 pixels that fit, within limits: a large grid 900 wide
// gets 5, while a compact one 400 wide still gets 3 although only 2 fit.
int SubGroupSelectionDialog::gridColumns(double width, bool large) {
    if (large)
        return std::clamp(int(std::floor(width / 168)), 3, 6);
    return std::clamp(int(std::floor(width / 148)), 3, 4);
}

// Uses the names that load has filled in: product and unit give "Cheese - Slice", one alone stands
// by itself, and with neither the position counts from 1, so index 0 becomes "Detail 1".
QString SubGroupSelectionDialog::detailLabel(const SubGroupDetail &detail, std::size_t index) {
    const QString product = detail.productName.value_or(QString());
    const QString unit = detail.unitName.value_or(QString());
    if (!product.isEmpty() && !unit.isEmpty())
        return product + QStringLiteral(" - ") + unit;
    if (!product.isEmpty())
        return product;
    if (!unit.isEmpty())
        return unit;
    return QStringLiteral("Detail ") + QString::number(index + 1);
}

SubGroupSelectionDialog::SubGroupSelectionDialog(ProviderContainer &container, Product product,
                                                 Variation preferVariation, OnConfirmed onConfirmed, QSize window)
    : m_container(container)
    , m_product(std::move(product))
    , m_variation(std::move(preferVariation))
    , m_onConfirmed(std::move(onConfirmed))
    , m_large(!AppLayout::isCompactPosScreen(window)) {
    setObjectName(QStringLiteral("SubGroupSelectionDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_large ? 12 : 10);

    auto *body = new QWidget(this);
    // showGroups addresses the pages by number: 0 the spinner, 1 the empty message, 2 the tabs.
    // Keep the order of the addWidget calls. The first page added becomes current, so the spinner
    // shows until load is done.
    m_body = new QStackedLayout(body);
    auto *spinner = new QWidget(body);
    auto *spinnerColumn = new QVBoxLayout(spinner);
    spinnerColumn->addWidget(new CircularProgress(QColor::fromRgba(accent), 3, spinner), 0, Qt::AlignCenter);
    m_body->addWidget(spinner);
    auto *none = new QLabel(localized("no_subgroups_available"), body);
    none->setObjectName(QStringLiteral("noSubgroups"));
    none->setAlignment(Qt::AlignCenter);
    none->setFont(AppTypography::body().font());
    none->setStyleSheet(QStringLiteral("color: #898989;"));
    m_body->addWidget(none);
    auto *tabbed = new QWidget(body);
    auto *tabbedColumn = new QVBoxLayout(tabbed);
    tabbedColumn->setContentsMargins(0, 0, 0, 0);
    tabbedColumn->setSpacing(m_large ? 10 : 8);
    m_tabs = new QTabBar(tabbed);
    m_tabs->setObjectName(QStringLiteral("subGroupTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setFont(AppTypography::body().font());
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { color: #898989; padding: 6px 14px; border: none; "
                                         "border-bottom: 2px solid transparent; }"
                                         "QTabBar::tab:selected { color: #16AA16; font-weight: 600; "
                                         "border-bottom: 2px solid #16AA16; }"));
    tabbedColumn->addWidget(m_tabs);
    auto *pages = new QWidget(tabbed);
    m_pages = new QStackedLayout(pages);
    tabbedColumn->addWidget(pages, 1);
    m_body->addWidget(tabbed);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedLayout::setCurrentIndex);
    column->addWidget(body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *confirmButton =
        new LoginButton(localized("confirm"), {QColor::fromRgba(accent), Qt::white, QColor::fromRgba(accent)}, this);
    confirmButton->setObjectName(QStringLiteral("confirm"));
    confirmButton->setFixedWidth(m_large ? 100 : 110);
    connect(confirmButton, &LoginButton::tapped, this, &SubGroupSelectionDialog::confirm);
    buttons->addWidget(confirmButton);
    column->addLayout(buttons);

    // Started last, because a QCoro task runs at once up to its first wait. With no enabled link
    // for the unit there is no wait, and showGroups runs while still inside this constructor,
    // needing the layouts made above.
    spawn(load(QPointer<SubGroupSelectionDialog>(this)), QStringLiteral("loading the modifier groups"));
}

SubGroupSelectionDialog::~SubGroupSelectionDialog() = default;

// The dialog can be closed and destroyed while a read is pending, so this is static and holds a
// QPointer. After a wait, the pointer is checked before the dialog is used; in between, the work
// is on local copies, and the dialog gets the result in one go at the end.
QCoro::Task<void> SubGroupSelectionDialog::load(QPointer<SubGroupSelectionDialog> dialog) {
    if (!dialog)
        co_return;
    const std::optional<UserData> user = dialog->m_container.read(localStorageProvider).getUser();
    const bool englishNames = user && user->productLang == 1;
    std::vector<ProductSubGroup> links;
    for (const ProductSubGroup &link : dialog->m_product.productSubGroups.value_or(std::vector<ProductSubGroup>{}))
        if (link.variaionId == dialog->m_variation.id)
            links.push_back(link);

    std::vector<SubGroup> groups;
    for (const ProductSubGroup &link : links) {
        // A link counts only with a flag of exactly 0, while a group or a choice further down is
        // dropped only when its flag is 1.
        if (!link.subGroupId || link.isDisable != 0)
            continue;
        std::optional<SubGroup> group;
        // A failed read is logged and leaves the group empty; the check below then skips it and
        // the other groups still load.
        try {
            auto reading = SubGroupsDatabase::instance().readSubGroup(*link.subGroupId);
            group = co_await std::move(reading);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Modifier group" << *link.subGroupId << "could not be read:" << e.what();
        }
        if (!dialog)
            co_return;
        if (!group || group->isDisable == 1 || !group->details)
            continue;
        std::vector<SubGroupDetail> details;
        for (const SubGroupDetail &detail : *group->details)
            if (detail.isDisable != 1)
                details.push_back(detail);
        // A group without an enabled choice gets no tab. Every group kept therefore has details,
        // which showGroups relies on when it dereferences them.
        if (details.empty())
            continue;
        // Product and unit are read in separate try blocks, so losing one keeps the other's name.
        // Between the two reads only locals are touched, which is why one check of the dialog
        // after both is enough.
        for (SubGroupDetail &detail : details) {
            QString productName;
            QString unitName;
            try {
                if (detail.productId) {
                    auto reading = ProductsDatabase::instance().readProduct(*detail.productId);
                    if (const std::optional<Product> product = co_await std::move(reading))
                        productName = nameFor(product->name, product->nameEn, englishNames);
                }
            } catch (const std::exception &e) {
                qWarning().noquote() << "The product of a modifier choice could not be read:" << e.what();
            }
            try {
                if (detail.unitId) {
                    auto reading = UnitsDatabase::instance().readUnit(*detail.unitId);
                    unitName = (co_await std::move(reading)).name.value_or(QString());
                }
            } catch (const std::exception &e) {
                qWarning().noquote() << "The unit of a modifier choice could not be read:" << e.what();
            }
            if (!dialog)
                co_return;
            detail = detail.copyWith({.productName = productName, .unitName = unitName});
        }
        SubGroup kept;
        kept.id = group->id;
        kept.name = group->name;
        kept.nameEn = group->nameEn;
        kept.isDisable = 0;
        kept.details = std::move(details);
        groups.push_back(std::move(kept));
    }
    if (!dialog)
        co_return;
    // Each choice gets an entry with quantity 0 at its own position, so the index of a card also
    // finds its selection. The loop has to run before the groups are moved into the dialog.
    for (const SubGroup &group : groups) {
        std::vector<SubGroupDetailSelection> selections;
        for (const SubGroupDetail &detail : *group.details)
            selections.push_back({detail, 0});
        dialog->m_selections.emplace_back(group.id.value_or(0), std::move(selections));
    }
    dialog->m_groups = std::move(groups);
    dialog->m_loading = false;
    dialog->showGroups();
    Q_EMIT dialog->loaded();
}

// load calls this once. It appends to the tabs, pages and m_cards without clearing them, so a
// second call would double them.
void SubGroupSelectionDialog::showGroups() {
    if (m_groups.empty()) {
        m_body->setCurrentIndex(1);
        return;
    }
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    const bool englishNames = user && user->productLang == 1;
    const std::optional<std::int64_t> priceGroupId = m_container.read(mainScreenLinkProvider).priceGroupId();
    // Three tabs or fewer share the bar's width; more scroll.
    m_tabs->setExpanding(m_groups.size() <= 3);
    m_tabs->setUsesScrollButtons(m_groups.size() > 3);
    for (const SubGroup &group : m_groups) {
        const std::int64_t groupId = group.id.value_or(0);
        // The first tab becomes current while m_pages is still empty. The stacked layout ignores
        // that index and makes its first page current when it is added, so both start at 0.
        m_tabs->addTab(nameFor(group.name, group.nameEn, englishNames));
        std::vector<DetailCard *> cards;
        const std::vector<SubGroupDetail> &details = *group.details;
        for (std::size_t i = 0; i < details.size(); ++i) {
            auto *card = new DetailCard(details[i], i, m_large, nullptr);
            // The handlers keep the group id and the index, not a pointer into m_selections, and
            // read the quantity at the tap: with a step of 2, two taps go 0, 2, 4.
            connect(card->increase(), &QAbstractButton::clicked, this, [this, groupId, i, card] {
                updateDetailQuantity(groupId, i, quantity(groupId, i) + card->step());
            });
            connect(card->decrease(), &QAbstractButton::clicked, this, [this, groupId, i, card] {
                if (quantity(groupId, i) > 0)
                    updateDetailQuantity(groupId, i, quantity(groupId, i) - card->step());
            });
            QPointer<DetailCard> pointer(card);
            // The lambda captures nothing and takes copies as parameters: a coroutine keeps its
            // parameters in its frame, whereas captures would die with the closure at the end of
            // the loop pass. The QPointer covers a card destroyed before its price arrives.
            auto pricing = [](QPointer<DetailCard> target, std::optional<std::int64_t> priceList,
                              SubGroupDetail detail) -> QCoro::Task<void> {
                auto reading = AppHelpers::getSubGroupDetailPrice(priceList, BagSubGroupDetailData{detail, 1});
                const double price = co_await std::move(reading);
                if (target)
                    target->setPrice(price);
            };
            // Not waited for: the cards are built at once and each price fills in when it is
            // ready.
            spawn(pricing(pointer, priceGroupId, details[i]), QStringLiteral("pricing a modifier choice"));
            cards.push_back(card);
        }
        m_cards.push_back(cards);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setObjectName(QStringLiteral("detailScroll"));
        scroll->setStyleSheet(
            QStringLiteral("#detailScroll, #detailScroll > QWidget, #detailGrid { background: transparent; }"));
        const bool large = m_large;
        auto *grid = new ColumnGrid({[large](double width) { return gridColumns(width, large); },
                                     [large](double) { return gridRowHeight(large); }, gridGap(large), large ? 4 : 6});
        grid->setObjectName(QStringLiteral("detailGrid"));
        for (DetailCard *card : cards)
            grid->addCell(card);
        scroll->setWidget(grid);
        m_pages->addWidget(scroll);
    }
    // Tabs added while the page was hidden leave the bar at the height it had without them.
    m_tabs->setFixedHeight(m_tabs->sizeHint().height());
    m_body->setCurrentIndex(2);
}

// Null when no group has this id. The pointer leads into m_selections and holds only while that
// vector does not grow; load fills it before the cards exist.
std::vector<SubGroupDetailSelection> *SubGroupSelectionDialog::selectionsOf(std::int64_t groupId) {
    const auto found = std::find_if(m_selections.begin(), m_selections.end(),
                                    [groupId](const auto &entry) { return entry.first == groupId; });
    return found == m_selections.end() ? nullptr : &found->second;
}

double SubGroupSelectionDialog::quantity(std::int64_t groupId, std::size_t index) const {
    auto *self = const_cast<SubGroupSelectionDialog *>(this);
    const std::vector<SubGroupDetailSelection> *selections = self->selectionsOf(groupId);
    return selections && index < selections->size() ? (*selections)[index].quantity : 0;
}

// The one place that changes a quantity after loading. An unknown group or index is ignored, so
// neither the selection nor a card changes.
void SubGroupSelectionDialog::updateDetailQuantity(std::int64_t groupId, std::size_t index, double value) {
    std::vector<SubGroupDetailSelection> *selections = selectionsOf(groupId);
    if (!selections || index >= selections->size())
        return;
    (*selections)[index].quantity = value;
    // The loop does not stop at the first match: a group that is linked twice has two tabs, both
    // counted in the first entry that selectionsOf finds, and both cards then show the new value.
    for (std::size_t g = 0; g < m_selections.size(); ++g)
        if (m_selections[g].first == groupId && g < m_cards.size() && index < m_cards[g].size())
            m_cards[g][index]->setQuantity(value);
}

// Walks the groups and choices in tab order and passes on those above 0. With nothing picked it
// hands over an empty list, which differs from the empty optional that ask returns for a dialog
// closed without confirming. Closing is left to the callback.
void SubGroupSelectionDialog::confirm() {
    std::vector<SubGroupDetailSelection> chosen;
    for (const auto &[groupId, selections] : m_selections)
        for (const SubGroupDetailSelection &selection : selections)
            if (selection.quantity > 0)
                chosen.push_back(selection);
    if (m_onConfirmed)
        m_onConfirmed(std::move(chosen));
}

QCoro::Task<std::optional<std::vector<SubGroupDetailSelection>>>
SubGroupSelectionDialog::ask(QWidget *context, ProviderContainer &container, Product product,
                             Variation preferVariation) {
    auto answer = std::make_shared<std::optional<std::vector<SubGroupDetailSelection>>>();
    // The callback has to exist before the content, and the content before the dialog, so the
    // callback gets a shared slot that is filled once the dialog is made.
    auto opened = std::make_shared<QPointer<QDialog>>();
    const QSize window = AppLayout::windowSize(context);
    const QSizeF size = dialogSize(window);
    const bool large = !AppLayout::isCompactPosScreen(window);
    AppDialog::Options options;
    options.radius = int(std::lround(ScreenScaler::instance().r(large ? 16 : 10)));
    options.width = int(std::lround(size.width()));
    auto *content = new SubGroupSelectionDialog(
        container, std::move(product), std::move(preferVariation),
        [opened, answer](std::vector<SubGroupDetailSelection> chosen) {
            *answer = std::move(chosen);
            // The answer is already in place here, before accept ends the wait below.
            if (*opened)
                (*opened)->accept();
        },
        window);
    // Room is left for the dialog's padding above and below the content: a height of 540 with a
    // padding of 20 leaves 500.
    content->setFixedHeight(int(std::lround(size.height())) - 2 * options.padding);
    auto *dialog = new AppDialog(context, content, options);
    *opened = dialog;
    dialog->open();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra

/*
 * Shows a read-only customer field whose floating panel offers a search box and a list, and writes
 * the chosen customer to one of two holders, the sale's or the order detail view's. The bound
 * holder is the source of truth: its change signal redraws the trailing button and the open panel,
 * while searches and choices go back to it as calls. The panel is a child of the window, so the
 * control places it, moves it along and deletes it itself. Closing hands the panel over to a
 * second pointer while its animation runs back, which lets a new one open meanwhile. Choices in
 * the sale pass the refusal checks before anything changes.
 */
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"

#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/pages/main/widgets/right_side/add_customer_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

constexpr char32_t clearGlyph = 0xE5C9;       // cancel
constexpr char32_t arrowDownGlyph = 0xE5C5;   // arrow drop down
constexpr char32_t searchGlyph = 0xE8B6;      // search
constexpr char32_t addCustomerGlyph = 0xE7FE; // person add
constexpr char32_t arrowUpGlyph = 0xE5C7;     // arrow drop up
constexpr int manyCustomers = 5;

class GlyphButton : public QAbstractButton {
public:
    GlyphButton(char32_t glyph, QColor color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color) {
        setGlyph(glyph);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }
    void setGlyph(char32_t glyph) {
        // Redraws are requested on each change of the bound holder, so an unchanged glyph costs no
        // repaint. The member starts at 0, which lets the constructor's first call through.
        if (glyph == m_glyph)
            return;
        m_glyph = glyph;
        update();
    }
    char32_t glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(AppIcons::font(20));
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(m_glyph));
    }

private:
    char32_t m_glyph = 0;
    QColor m_color;
};

// One customer of the list: the name on one line, a hairline under it.
class CustomerRow : public QAbstractButton {
public:
    CustomerRow(const QString &name, QWidget *parent)
        : QAbstractButton(parent) {
        setText(name);
        setFont(PosDesign::dropdownTextStyle(500).font());
        setFixedHeight(40);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (underMouse())
            painter.fillRect(rect(), QColor(6, 89, 134, 20));
        painter.setPen(Qt::black);
        // The bottom pixel is kept out of the text box for the hairline: a row 40 high centres its
        // name in 39. With 12 off each side, a row 376 wide elides names longer than 352.
        const QRect box = rect().adjusted(12, 0, -12, -1);
        painter.drawText(box, int(startAligned(layoutDirection()) | Qt::AlignVCenter),
                         fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(0xFFEFEFEF));
    }
};

} // namespace

// The floating panel: header, search, "add_customer" and the list. A tap on its own surface collapses it.
class CustomDropdown::Panel : public QWidget {
public:
    // Needs an owner whose direction flag is already set, since the first render at the end reads
    // it for the arrow. The subscription is made just before that render, and it stays with the
    // holder bound at this moment for the panel's whole life.
    Panel(CustomDropdown &owner, QWidget *window)
        : QWidget(window)
        , m_owner(owner) {
        setObjectName(QStringLiteral("customDropdownPanel"));
        setFixedWidth(panelWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 12);
        column->setSpacing(8);
        auto *header = new QHBoxLayout;
        auto *hint = new QLabel(owner.m_options.hint, this);
        hint->setFont(AppTypography::body(600).withSize(13).font());
        header->addWidget(hint, 1);
        m_arrow = new QLabel(this);
        m_arrow->setFont(AppIcons::font(20));
        header->addWidget(m_arrow);
        column->addLayout(header);

        auto *searchBox = new QWidget(this);
        searchBox->setObjectName(QStringLiteral("dropdownSearchBox"));
        searchBox->setAttribute(Qt::WA_StyledBackground);
        searchBox->setStyleSheet(QStringLiteral(
            "#dropdownSearchBox { background: #F8FAFC; border: 1px solid #E6E6E6; border-radius: 8px; }"));
        auto *searchRow = new QHBoxLayout(searchBox);
        searchRow->setContentsMargins(8, 2, 4, 2);
        auto *mark = new QLabel(AppIcons::glyph(searchGlyph), searchBox);
        mark->setFont(AppIcons::font(18));
        searchRow->addWidget(mark);
        m_search = new QLineEdit(searchBox);
        m_search->setObjectName(QStringLiteral("dropdownSearch"));
        m_search->setFrame(false);
        m_search->setPlaceholderText(owner.m_options.searchHint);
        m_search->setStyleSheet(QStringLiteral("background: transparent;"));
        searchRow->addWidget(m_search, 1);
        auto *clear = new GlyphButton(clearGlyph, QColor(0, 0, 0, 128), searchBox);
        clear->setObjectName(QStringLiteral("dropdownSearchClear"));
        searchRow->addWidget(clear);
        column->addWidget(searchBox);

        std::optional<Permission> rights;
        // Reading the rights can throw. The failure is swallowed and counts as having no right:
        // the button is not built, m_add stays null, and addButton() returns null for an open
        // panel too.
        try {
            rights = permissionsSync(owner.m_container);
        } catch (const std::exception &) {
        }
        if (rights && rights->canAddCustomer == 1) {
            m_add = new CustomerRow(
                AppIcons::glyph(addCustomerGlyph) + QStringLiteral("  ") + localized("add_customer"), this);
            m_add->setObjectName(QStringLiteral("dropdownAddCustomer"));
            m_add->setStyleSheet(QStringLiteral("color: #065986;"));
            column->addWidget(m_add);
            connect(m_add, &QAbstractButton::clicked, this, [this] { m_owner.openAddCustomer(); });
        }

        m_spinner = new CircularProgress(QColor::fromRgba(PosDesign::primary), 2, this);
        m_spinner->setFixedSize(18, 18);
        column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        m_empty = new QLabel(localized("no_search_results"), this);
        m_empty->setObjectName(QStringLiteral("dropdownNoResults"));
        m_empty->setAlignment(Qt::AlignCenter);
        column->addWidget(m_empty);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { width: 5px; background: transparent; }"
                           "QScrollBar::handle:vertical { background: #E0E0E0; border-radius: 2px; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
        // Made without a parent because setWidget() below hands it to the scroll area, which then
        // owns it together with the rows.
        m_list = new QWidget;
        m_rows = new QVBoxLayout(m_list);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        m_scroll->setWidget(m_list);
        column->addWidget(m_scroll, 1);

        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_owner.search(text); });
        connect(clear, &QAbstractButton::clicked, this, [this] {
            if (m_search->text().isEmpty())
                return;
            m_search->clear();
            // Clearing the text already sends an empty search through textChanged, but with an
            // onSearch callback that one goes to the callback alone. This call resets the bound
            // holder's own query in that case as well.
            m_owner.boundSearch(QString());
        });
        m_scroll->viewport()->setAutoFillBackground(false);
        m_list->setAutoFillBackground(false);
        m_following = connect(&owner.boundHolder(), &NotifierBase::changed, this, &Panel::render);
        render();
    }

    // Opens with the animation: it fades in and grows from its anchored edge.
    void expand() {
        // Copied rather than read from the owner later: the owner resets its direction when it
        // opens the next panel, and this one may still be closing then and must shrink towards the
        // edge it grew from.
        m_fromBottom = m_owner.m_upward;
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(int(animationTime.count()));
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { reveal(value.toDouble()); });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            // The one animation serves both directions, so this handler runs at the end of opening
            // and of closing, and the direction tells which it was.
            if (m_animation->direction() == QAbstractAnimation::Backward) {
                deleteLater();
                return;
            }
            // Fully open: drawn directly again, so the fields stay crisp.
            clearMask();
            // Removing the effect makes Qt delete it, so m_fade must be nulled along with it.
            // reveal() and collapse() both test that pointer to know whether an effect is
            // installed.
            setGraphicsEffect(nullptr);
            m_fade = nullptr;
        });
        // Puts the panel in its closed look before the first frame is painted, since m_openness
        // starts at 1 and there is no mask yet.
        reveal(0);
        m_animation->start();
    }
    // Closes with the animation run backwards, then goes. It no longer follows the sale or takes input.
    void collapse() {
        disconnect(m_following);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!m_animation) {
            deleteLater();
            return;
        }
        // A fully opened panel has dropped its effect and needs a new one to fade out. One closed
        // while still opening has kept its effect and goes on with it.
        if (!m_fade) {
            m_fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_fade);
        }
        // A running animation turns round where it is: closed 120 ms into the 300, it needs about
        // 120 ms to go back. A finished one has to be started again and runs the full time from
        // its end.
        m_animation->setDirection(QAbstractAnimation::Backward);
        if (m_animation->state() != QAbstractAnimation::Running)
            m_animation->start();
    }
    // Goes without its closing animation: hidden at once, deleted once the event loop is back, since the window
    // may be hiding its children (this panel among them) right now. It no longer follows the sale.
    void leave() {
        disconnect(m_following);
        hide();
        deleteLater();
    }
    // How far the animation is, 0 closed to 1 open.
    double openness() const { return m_openness; }

    QLineEdit *search() const { return m_search; }
    QAbstractButton *addButton() const { return m_add; }
    QList<QAbstractButton *> rows() const {
        QList<QAbstractButton *> found;
        // The layout ends with a stretch item that has no widget. The cast gives null for it, so
        // it is left out of the result.
        for (int i = 0; i < m_rows->count(); ++i)
            if (auto *row = qobject_cast<QAbstractButton *>(m_rows->itemAt(i)->widget()))
                found << row;
        return found;
    }

    void render() {
        const Listing listing = m_owner.listing();
        m_arrow->setText(AppIcons::glyph(m_owner.m_upward ? arrowDownGlyph : arrowUpGlyph));
        // Holder changes that leave the list alone, such as the loading flag, skip the rebuild.
        // The rows then survive with their hover and press state instead of being deleted under
        // the pointer.
        if (!(listing.items == m_items)) {
            m_items = listing.items;
            // Taking an item out of a layout frees neither the item nor its widget, so both are
            // deleted here. The closing stretch is taken too; its widget is null and deleting that
            // does nothing.
            while (QLayoutItem *item = m_rows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const DropDownItemData &item : m_items) {
                auto *row = new CustomerRow(item.name, m_list);
                row->setObjectName(QStringLiteral("dropdownRow"));
                // Captured by value since the row outlives this loop. The position is the item's
                // own field, not the row's index on screen, and choose() uses it as an index into
                // the holder's customers.
                const std::int64_t position = item.position;
                const QString name = item.name;
                connect(row, &QAbstractButton::clicked, this,
                        [this, position, name] { m_owner.choose(position, name); });
                m_rows->addWidget(row);
            }
            m_rows->addStretch();
        }
        const bool loading = listing.loading;
        // These three visibilities must be set before the height below is worked out, because
        // heightAroundList() leaves hidden items out. At most one of spinner, empty text and list
        // shows at a time.
        m_spinner->setVisible(loading);
        m_empty->setVisible(!loading && m_items.empty());
        m_scroll->setVisible(!loading && !m_items.empty());
        const int count = int(m_items.size());
        // Short lists fit exactly: 3 customers give 3 * 40 = 120. From 5 on, the list takes what
        // the rest leaves of 400 and scrolls, but never gets less than one row of 40.
        m_scroll->setFixedHeight(count >= manyCustomers ? std::max(40, listHeight - heightAroundList()) : count * 40);
        adjustSize();
    }

private:
    // What the panel holds besides the list, so that the whole stays `listHeight` high with or without
    // "add_customer".
    int heightAroundList() const {
        // Each visible item besides the list adds its height and one spacing, which matches the
        // gaps, since the list itself closes the column. For example, margins 10 + 12, a header of
        // 20 and a search box of 32 make 22 + 28 + 40 = 90, leaving 310 for the list.
        const QLayout *column = layout();
        const QMargins margins = column->contentsMargins();
        int height = margins.top() + margins.bottom();
        for (int i = 0; i < column->count(); ++i) {
            QLayoutItem *item = column->itemAt(i);
            if (item->widget() == m_scroll || item->isEmpty())
                continue;
            height += item->sizeHint().height() + column->spacing();
        }
        return height;
    }
    void reveal(double value) {
        m_openness = value;
        if (m_fade)
            m_fade->setOpacity(value);
        // At least one pixel stays, because a mask of height 0 is an empty region and Qt takes
        // that as no mask, which would show the whole panel. At 0.25 a panel 400 high shows 100
        // pixels: the rows from 0 when it opens downward, those from 300 when upward.
        const int shown = std::max(1, int(std::lround(value * height())));
        setMask(QRect(0, m_fromBottom ? height() - shown : 0, width(), shown));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        BoxDecoration look = BoxDecoration::rounded(Qt::white, 10, QColor::fromRgba(PosDesign::hairline));
        look.shadows.push_back({QColor(0, 0, 0, 30), QPointF(0, 4), 12});
        look.paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    void mousePressEvent(QMouseEvent *event) override {
        // A tap on the panel that no control takes collapses it.
        event->accept();
        m_owner.close();
    }

private:
    CustomDropdown &m_owner;
    QLabel *m_arrow;
    QLineEdit *m_search;
    QAbstractButton *m_add = nullptr;
    CircularProgress *m_spinner;
    QLabel *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    SharedList<DropDownItemData> m_items;
    QMetaObject::Connection m_following;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QVariantAnimation *m_animation = nullptr;
    double m_openness = 1;
    bool m_fromBottom = false;
};

CustomDropdown::CustomDropdown(ProviderContainer &container, Options options, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("CustomDropdown"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("customDropdownBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#customDropdownBox { background: white; border: 1px solid #E6E6E6; border-radius: 8px; }"));
    auto *inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 0, 4, 0);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("customDropdownField"));
    m_field->setReadOnly(true);
    m_field->setFrame(false);
    m_field->setPlaceholderText(m_options.hint);
    m_field->setFont(PosDesign::dropdownTextStyle().font());
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    // This filter stays for the control's whole life and catches the presses that toggle the
    // panel. It is separate from the filters of follow(), which come and go with the panel and do
    // not include the field.
    m_field->installEventFilter(this);
    inner->addWidget(m_field, 1);
    auto *trailing = new GlyphButton(arrowDownGlyph, Qt::black, box);
    trailing->setObjectName(QStringLiteral("customDropdownTrailing"));
    m_trailing = trailing;
    inner->addWidget(trailing);
    row->addWidget(box);
    connect(trailing, &QAbstractButton::clicked, this, [this] {
        // Decided from the holder's state at the moment of the click, not from the glyph drawn.
        // Both refusals come before the field is cleared, so a refused removal leaves the text and
        // the selection alone.
        if (listing().hasSelection) {
            if (boundToSale() && refusedWhileGoingBack(m_container, this))
                return;
            if (refusedForTheSale())
                return;
            m_field->clear();
            if (boundToSale())
                m_container.read(rightSideProvider).removeSelectedUser();
            else
                m_container.read(orderDetailsProvider).removeSelectedUser();
        } else {
            open();
        }
    });
    // Besides drawing the button this makes the first subscription to the holder, so the button
    // follows its changes before any panel was opened.
    renderTrailing();
}

CustomDropdown::~CustomDropdown() {
    follow(false);
    // The panels live on the window: an open or closing one goes with the control.
    delete m_panel.data();
    delete m_closing.data();
}

void CustomDropdown::setSelectedCustomer(const std::optional<Customer> &customer) {
    const std::optional<std::int64_t> id = customer ? customer->id : std::nullopt;
    // The same customer again keeps what the field shows.
    if (m_shownId && *m_shownId == id)
        return;
    m_shownId = id;
    m_field->setText(customer ? customer->name.value_or(QString()) : QString());
}

NotifierBase &CustomDropdown::boundHolder() const {
    if (boundToSale())
        return m_container.read(rightSideProvider);
    return m_container.read(orderDetailsProvider);
}

// Brings both holders down to one shape, so that the panel and the button need not know which they
// show. The state is read anew on each call.
CustomDropdown::Listing CustomDropdown::listing() const {
    if (boundToSale()) {
        const RightSideState &sale = m_container.read(rightSideProvider).state();
        return {sale.dropdownUsers, sale.isUsersLoading, sale.selectedUser.has_value()};
    }
    const OrderDetailsState &order = m_container.read(orderDetailsProvider).state();
    return {order.dropdownUsers, order.isUsersLoading, order.selectedUser.has_value()};
}

void CustomDropdown::search(const QString &text) {
    if (m_options.onSearch)
        m_options.onSearch(text);
    else
        boundSearch(text);
}

void CustomDropdown::boundSearch(const QString &text) {
    if (boundToSale())
        m_container.read(rightSideProvider).setUsersQuery(text);
    else
        m_container.read(orderDetailsProvider).setUsersQuery(this, text);
}

void CustomDropdown::followHolder() {
    NotifierBase &holder = boundHolder();
    // m_holder turns null by itself when its holder is destroyed, so a new holder is recognised as
    // new even if it lands at the old address. For an unchanged one the call ends here, which
    // makes it cheap to repeat on each render.
    if (m_holder == &holder)
        return;
    disconnect(m_holderChanged);
    disconnect(m_holderGone);
    m_holder = &holder;
    m_holderChanged = connect(&holder, &NotifierBase::changed, this, &CustomDropdown::renderTrailing);
    if (boundToSale())
        return;
    // The order view replaces its holder (drops it and reads a new one): the field follows the new one at once
    // rather than at its next opening, or it would show the arrow over a chosen customer. Queued: the container
    // is still dropping the old holder when it goes.
    m_holderGone = connect(&holder, &QObject::destroyed, this, [this] {
        // With this control as context, Qt drops the queued call if the control is destroyed
        // first. The container can also be gone by then, so it is held by a QPointer and tested.
        QMetaObject::invokeMethod(
            this,
            [this, container = QPointer<ProviderContainer>(&m_container)] {
                if (container)
                    renderTrailing();
            },
            Qt::QueuedConnection);
    });
}

void CustomDropdown::renderTrailing() {
    followHolder();
    static_cast<GlyphButton *>(m_trailing)->setGlyph(listing().hasSelection ? clearGlyph : arrowDownGlyph);
}

bool CustomDropdown::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field && event->type() == QEvent::MouseButtonPress) {
        if (m_panel)
            close();
        else
            open();
        // The press is consumed, so the line edit never handles it and the field acts purely as a
        // toggle.
        return true;
    }
    // The panel lives on the window: when the field or anything around it moves or is resized, it goes along.
    if (m_panel && watched != m_field && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return QWidget::eventFilter(watched, event);
}

void CustomDropdown::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A panel over a field no longer on screen (another tab, the selectors folded away) would float over
    // whatever is there now: it goes at once, without its closing animation.
    follow(false);
    for (Panel *panel : {m_panel.data(), m_closing.data()})
        if (panel)
            panel->leave();
    // leave() only schedules the deletion, so these pointers would go on naming hidden panels
    // until the event loop runs. Cleared now, panel() reports closed at once and open() can build
    // a new one.
    m_panel = nullptr;
    m_closing = nullptr;
}

void CustomDropdown::follow(bool following) {
    // The old filters go first in either case, so repeated calls do not pile up. The list holds
    // QPointers because an ancestor may have been destroyed since it was watched.
    for (const QPointer<QWidget> &watched : std::as_const(m_followed))
        if (watched)
            watched->removeEventFilter(this);
    m_followed.clear();
    if (!following)
        return;
    // Starts at the control itself and ends with its window: a move of any widget between them
    // shifts the field on screen without this control getting a move event.
    for (QWidget *widget = this; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_followed << widget;
        if (widget->isWindow())
            break;
    }
}

QWidget *CustomDropdown::panel() const {
    return m_panel.data();
}

QLineEdit *CustomDropdown::searchField() const {
    return m_panel ? m_panel->search() : nullptr;
}
QAbstractButton *CustomDropdown::addCustomerButton() const {
    return m_panel ? m_panel->addButton() : nullptr;
}
QList<QAbstractButton *> CustomDropdown::rows() const {
    return m_panel ? m_panel->rows() : QList<QAbstractButton *>{};
}

void CustomDropdown::open() {
    if (m_panel)
        return;
    renderTrailing();
    m_upward = false;
    m_panel = new Panel(*this, window());
    place();
    // Measured once: too little room below the field's top turns it upward.
    const int top = m_panel->y();
    // With a window 800 high, a field at 600 and a panel of 400, only 200 remain, so it turns
    // upward and place() puts it at 600 + 60 - 400 = 260. The second render is needed for the
    // arrow, which the constructor drew for the downward case.
    if (window()->height() - top < m_panel->height()) {
        m_upward = true;
        m_panel->render();
        place();
    }
    m_panel->show();
    m_panel->raise();
    m_panel->expand();
    // Watching starts once the panel is in place, so place() is not run from the filter during the
    // steps above.
    follow(true);
    m_panel->search()->setFocus(Qt::OtherFocusReason);
}

double CustomDropdown::panelOpenness() const {
    return m_panel ? m_panel->openness() : 0;
}

QWidget *CustomDropdown::closingPanel() const {
    return m_closing.data();
}

void CustomDropdown::place() {
    const QPoint fieldTopLeft = mapTo(window(), QPoint(0, 0));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPoint anchor = fieldTopLeft + QPoint(rtl ? rtlOffsetX : ltrOffsetX, m_upward ? upwardOffsetY : 0);
    m_panel->adjustSize();
    // Kept inside the window: a field near its edge would otherwise put part of the list out of reach.
    const int x =
        std::clamp(rtl ? anchor.x() - panelWidth : anchor.x(), 0, std::max(0, window()->width() - panelWidth));
    const int y = m_upward ? anchor.y() - m_panel->height() : anchor.y();
    m_panel->move(x, y);
}

void CustomDropdown::close() {
    if (!m_panel)
        return;
    follow(false);
    delete m_closing.data(); // a panel still closing from before goes at once
    // The panel changes pointers before it collapses: from here on panel() is null and open() may
    // build another, while this one stays reachable for hideEvent() and the destructor until it
    // deletes itself.
    m_closing = m_panel.data();
    m_panel = nullptr;
    m_closing->collapse();
}

bool CustomDropdown::refusedForTheSale() {
    if (!boundToSale())
        return false;
    const RightSideNotifier &sale = m_container.read(rightSideProvider);
    const std::optional<QString> refusal = sale.refundCustomerRefusal();
    if (!refusal)
        return false;
    AppAlerts::showSnackBar(this, *refusal);
    // The field shows the customer the cart keeps.
    m_shownId.reset();
    setSelectedCustomer(sale.state().selectedUser.value());
    return true;
}

void CustomDropdown::choose(std::int64_t position, const QString &name) {
    // All refusals are settled before the field, the holder or the price list is touched, so a
    // refused choice closes the panel and changes nothing else. The order view's choice skips the
    // checks tied to the sale.
    if (boundToSale() && refusedWhileGoingBack(m_container, this)) {
        close();
        return;
    }
    if (refusedForTheSale()) {
        close();
        return;
    }
    if (boundToSale()) {
        // A customer who brings another price list would reprice a bill that must stay as it is: the field keeps the
        // customer it showed.
        const std::optional<PriceGroup> brought = priceListOf(position);
        const std::optional<PriceGroup> &inUse = m_container.read(mainProvider).state().selectedPriceGroup;
        // The amount check is asked only when the price list would really change. With list 2 in
        // use, a customer bringing list 2 passes unasked and one bringing list 3 is checked, as is
        // any list when none is in use. A customer who brings no list passes too.
        if (brought && (!inUse || inUse->id != brought->id) && refusedAmountChange(m_container, this)) {
            close();
            return;
        }
    }
    m_field->setText(name);
    close();
    if (!boundToSale()) {
        OrderDetailsNotifier &order = m_container.read(orderDetailsProvider);
        // Taken before the selection is made, so the position is looked up in the list as it stood
        // before the holder's state changed.
        const SharedList<Customer> users = order.state().users;
        order.setSelectedUser(this, int(position));
        // Remembering the id lets a later setSelectedCustomer() with the same customer keep the
        // name just written. A position outside the list leaves the remembered id as it was.
        if (position >= 0 && std::size_t(position) < users.size())
            m_shownId = users[std::size_t(position)].id;
        return;
    }
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    const SharedList<Customer> users = sale.state().users;
    sale.setSelectedUser(int(position));
    if (position < 0 || std::size_t(position) >= users.size())
        return;
    const Customer &customer = users[std::size_t(position)];
    m_shownId = customer.id;
    const std::optional<PriceGroup> chosen = priceListOf(position);
    if (!chosen)
        return;
    // The main holder gets the new list first, then the sale applies it in a spawned task. This
    // method returns without waiting for that task's result.
    m_container.read(mainProvider).setSelectedPriceGroup(chosen);
    spawn(sale.applySelectedPriceGroup(chosen->id, chosen), QStringLiteral("customer price list"));
}

std::optional<PriceGroup> CustomDropdown::priceListOf(std::int64_t position) const {
    const SharedList<Customer> users = m_container.read(rightSideProvider).state().users;
    if (position < 0 || std::size_t(position) >= users.size())
        return std::nullopt;
    const Customer &customer = users[std::size_t(position)];
    if (!customer.group || !customer.group->priceGroupId)
        return std::nullopt;
    const SharedList<PriceGroup> &groups = m_container.read(mainProvider).state().priceGroups;
    // With lists 10 and 20 loaded, a customer whose group asks for 20 gets 20, and one asking for
    // 30 falls through to the first, 10. If none are loaded the result is empty and the sale keeps
    // its list.
    for (const PriceGroup &group : groups)
        if (group.id == customer.group->priceGroupId)
            return group;
    qDebug() << "Price group not found, using first available or null";
    if (!groups.empty())
        return groups[0];
    return std::nullopt;
}

void CustomDropdown::openAddCustomer() {
    // Whatever the kind, the customer it adds becomes the cart's.
    if (refusedWhileGoingBack(m_container, this) || refusedForTheSale()) {
        close();
        return;
    }
    close();
    QPointer<CustomDropdown> self(this);
    ProviderContainer &container = m_container;
    QPointer<QWidget> root(window());
    // The dialog comes after 220 ms while a fully open panel needs 300 to close, so the two
    // overlap briefly. The window may be gone by then, hence the QPointer. The callback holds the
    // window and the container but not this control, as the dialog can stay open for long.
    m_addTimer = TimerSource::current().startSingleShot(addCustomerDelay, [root, &container] {
        if (!root)
            return;
        AddCustomerDialog::open(root, container, [root, &container](Customer customer) {
            // Saved after the order it was meant for began going back: the customer is kept, the order not given it.
            if (root && refusedWhileGoingBack(container, root))
                return;
            container.read(rightSideProvider).setSelectedCustomer(std::move(customer));
        });
    });
}

} // namespace tallyra

/*
 * Shows the restaurant's tables as a grid of cards under hall chips and runs what a tap starts: a
 * free table is opened in the cart, an occupied one gets a bottom sheet of actions. The floor
 * notifier owns the data, and its changes come in through applyState, which rebuilds widgets when
 * the lists differ and otherwise updates them in place. The work behind a tap runs in coroutines
 * that read the order from the server again, since another register may have changed it. The page,
 * the sheet or the cart can go while such a flow waits, so flows hold QPointers or a shared
 * Carrier and test them after resuming. m_tapHolds blocks the cards while a tap's flow or a sheet
 * is under way, and m_sheetActionRunning keeps the sheet's tiles to one action at a time.
 */
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"

#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "models/waiter_permissions.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/press_drag_scroll.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/cancelled_order_slips.h"
#include "presentation/pages/main/widgets/tables/floor_snack_bar.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/transfer_dialogs.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "repository/table_session_repository.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tallyra {

namespace {

// This and the next two colours are the banner's, picked in applyState by connection status. QRgb
// puts alpha first, so the leading FF makes them opaque.
constexpr QRgb offlineColor = 0xFFB45309;
constexpr QRgb problemColor = 0xFFEF233C;
constexpr QRgb reconnectingColor = 0xFF065986;
constexpr QRgb greyText = 0xFF667085;
constexpr QRgb darkText = 0xFF101828;
constexpr double disabledOpacity = 0.45;

// The shipped icon font's glyphs of the page.
constexpr char32_t tableGlyph = 0xE561;
constexpr char32_t personGlyph = 0xE7FD;
constexpr char32_t refreshGlyph = 0xE5D5;
constexpr char32_t cloudOffGlyph = 0xE2C1;
constexpr char32_t editGlyph = 0xE3C9;
constexpr char32_t printGlyph = 0xE8AD;
constexpr char32_t cancelGlyph = 0xE5C9;
constexpr char32_t transferTableGlyph = 0xE8D4;
constexpr char32_t transferItemsGlyph = 0xE8D5;

QString rgba(QRgb color, double alpha = 1.0) {
    return FloorLook::css(color, alpha);
}

QFont cairo(qreal size, int weight) {
    return TextStyle{size, weight, Qt::black, std::nullopt}.font();
}

QLabel *text(const QString &content, qreal size, int weight, QRgb color) {
    return FloorLook::label(content, size, weight, color);
}

QLabel *glyphLabel(char32_t glyph, int size, QRgb color) {
    auto *label = new QLabel(AppIcons::glyph(glyph));
    label->setFont(AppIcons::font(size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    return label;
}

bool isActive(const TableSessionItem &item) {
    return item.status == QLatin1String("active");
}

// Returns copies, so the result does not depend on the session living on. The sheet uses it to
// decide whether there is anything to print, move or pay, and the payment and item transfer flows
// ask again with the copy they read later.
std::vector<TableSessionItem> activeItems(const TableSession &session) {
    std::vector<TableSessionItem> active;
    std::copy_if(session.items.begin(), session.items.end(), std::back_inserter(active), isActive);
    return active;
}

// Two spaces part the label from the number: "occupied" with 7 gives "occupied  7".
QString pillText(const QString &label, int count) {
    return label + QStringLiteral("  ") + QString::number(count);
}

// A hall chip: the shared pill, white text when selected.
class HallChip : public QAbstractButton {
public:
    HallChip(const QString &label, bool selected) {
        setText(label);
        setCheckable(true);
        // Has to follow setCheckable: a button that is not checkable ignores setChecked.
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFont(cairo(14, 600));
        // Whole labels: a row of many halls scrolls rather than squeezing them.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The size policy is fixed, so this is the size the chip gets. The 36 extra pixels leave 18 on
    // either side of the centred text. The height is at least 38: a font 25 high would need 35 and
    // gets 38, one 30 high gets 40.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 36, std::max(38, fontMetrics().height() + 10)};
    }

protected:
    // The floor's selected hall decides which chip is on; a tap on the selected one leaves it on.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the widget, so the border and its smoothed edge are not cut off.
        PosDesign::pillDecoration(isChecked()).paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(isChecked() ? Qt::white : Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A tile of the action sheet; a disabled one is drawn at 45 % and does nothing.
class ActionTile : public QAbstractButton {
public:
    ActionTile(char32_t glyph, const QString &label, QRgb color, bool enabled)
        : m_glyph(glyph)
        , m_color(color) {
        setText(label);
        setEnabled(enabled);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFont(cairo(14, 700));
        setMinimumHeight(84);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {140, 84}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter's opacity holds for everything drawn after it, so fill, border, glyph and
        // label fade together and need no disabled colours of their own.
        if (!isEnabled())
            painter.setOpacity(disabledOpacity);
        const QColor color = QColor::fromRgba(m_color);
        QColor fill = color;
        fill.setAlphaF(0.08);
        BoxDecoration::rounded(fill, 14, color, 1).paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(color);
        painter.setFont(AppIcons::font(26));
        // In a tile 84 high the glyph takes the rows from 10 to 44 and the label those from 46 to
        // 80. A change of the tile's height has to be matched here and in the label's rectangle
        // below.
        painter.drawText(QRect(0, 10, width(), 34), Qt::AlignCenter, AppIcons::glyph(m_glyph));
        painter.setFont(font());
        painter.drawText(QRect(4, 46, width() - 8, height() - 50), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    char32_t m_glyph;
    QRgb m_color;
};

// A modal bottom sheet: a white panel on the lower edge of the window over a dimmed copy of it, closed by its
// actions, by Escape or by a tap above the panel. Deletes itself when closed.
class BottomSheet : public QDialog {
public:
    // The parent is the top-level window of `context`, not `context` itself. place() and
    // eventFilter() count on that: they take the parent's size and position as the area to cover.
    BottomSheet(QWidget *context, QWidget *content, int maxWidth)
        : QDialog(context->window(), Qt::FramelessWindowHint | Qt::Dialog)
        , m_panel(new QWidget(this))
        , m_maxWidth(maxWidth) {
        setObjectName(QStringLiteral("bottomSheet"));
        // Closing schedules the deletion, so whoever keeps the sheet after its closing needs a
        // QPointer, and must also tell a closed sheet from a shown one, as stillShown does.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        setModal(true);
        m_panel->setObjectName(QStringLiteral("sheetPanel"));
        m_panel->setAttribute(Qt::WA_StyledBackground);
        m_panel->setStyleSheet(QStringLiteral("#sheetPanel { background: white; border-top-left-radius: 20px; "
                                              "border-top-right-radius: 20px; }"));
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(16, 10, 16, 16);
        layout->addWidget(content);
        // The sheet is a window of its own and does not follow its parent by itself. This filter
        // reports the window's moves and size changes, the next one the panel's layout requests.
        parentWidget()->installEventFilter(this);
        m_panel->installEventFilter(this);
        // Needs the panel's layout with the content already in it, because place() asks that
        // layout for the height.
        place();
    }

protected:
    // Black at 138 of 255, about 54 %, over the whole window. It dims what lies behind only
    // because the dialog's own background is translucent; the white panel is a child and is
    // painted on top of it.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override {
        // A press on a bare spot of the panel also travels up to the dialog, with its position
        // mapped to it. The test keeps such a press from closing the sheet. reject() ends in the
        // finished signal, as Escape and close() do, and showBusyTableActions hangs its clean-up
        // on that signal.
        if (!m_panel->geometry().contains(event->position().toPoint())) {
            reject();
            return;
        }
        QDialog::mousePressEvent(event);
    }
    void showEvent(QShowEvent *event) override {
        QDialog::showEvent(event);
        place();
    }
    // Events are watched and passed on, not consumed. The new placement after a layout request is
    // queued, so the layout finishes its own pass first, and m_placing keeps a request raised by
    // place() itself from asking for another run. A queued call is dropped when the sheet is
    // deleted before it.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            place();
        // Content that grows (fonts resolved when first shown) is placed again.
        if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_placing)
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        return QDialog::eventFilter(watched, event);
    }

private:
    // Covers the window and sets the panel on its lower edge, centred. In a window of 1024 by 700
    // with a limit of 760 the panel is 760 wide at x 132, and content 300 high puts it at y 400.
    // In a window 600 wide it shrinks to 552, with 24 left at each side, and its height stops 48
    // short of the window's.
    void place() {
        m_placing = true;
        const QWidget *window = parentWidget();
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
        const int width = std::min(m_maxWidth, window->width() - 48);
        // Brings the layout up to date, so the heights asked for next count content changed since
        // the last pass.
        m_panel->layout()->activate();
        // Wrapped text needs more height the narrower it gets, so a layout that knows its height
        // for a width is asked with the real width.
        const int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
        const int height = std::min(std::max(wanted, m_panel->minimumSizeHint().height()), window->height() - 48);
        m_panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
        m_placing = false;
    }

    QWidget *m_panel;
    int m_maxWidth;
    bool m_placing = false;
};

// Paid, cancelled or moved to another table meanwhile by another register: nothing of it is left at `table`.
bool stillAt(const TableSession &session, const Table &table) {
    // A table's id is optional, and an empty one is unequal to every number, so a table without an
    // id holds no order.
    return session.isOpen() && table.id == session.table_id;
}

// What the server's copy of an order says became of it, in the cashier's words; empty while it is still open at
// `table`. A table the order moved to is named as the floor shows it.
QString whereaboutsOf(const TableSession &session, const Table &table, const std::vector<Table> &tables) {
    if (stillAt(session, table))
        return {};
    // Still open but under another table id, so it was moved. When the floor has no table with
    // that id, the label stays the word for table followed by the number.
    if (session.isOpen()) {
        QString label = localized("table") + QLatin1Char(' ') + QString::number(session.table_id);
        for (const Table &other : tables)
            if (other.id == session.table_id)
                label = floorTableLabel(other);
        // Isolated, so that a name in either script keeps its place in the sentence.
        return localized("tables_order_moved").arg(QChar(0x2068) + label + QChar(0x2069));
    }
    if (session.isCancelled())
        return localized("tables_order_cancelled_elsewhere");
    // Reached by orders that are neither open nor cancelled. One with an invoice reference but no
    // sale id is still being paid; one with a sale id, or without a reference but with active
    // lines, counts as paid; one with neither reference nor active lines was just closed.
    const bool billed =
        session.invoice_ref.has_value() || std::any_of(session.items.begin(), session.items.end(), isActive);
    // Closed under an invoice whose sale the server does not hold yet: its payment may still fail there.
    if (session.invoice_ref && !session.sale_id)
        return localized("tables_order_being_paid_elsewhere");
    return localized(billed ? "tables_order_paid_elsewhere" : "tables_order_closed_elsewhere");
}

// A closed sheet waits for its deletion: it counts as gone from its closing on.
bool stillShown(const QPointer<QDialog> &sheet) {
    return sheet && sheet->isVisible();
}

// The yes/no of cancelling an order: "close" answers no, the red "tables_cancel_order" yes.
QCoro::Task<bool> confirmCancel(QWidget *context) {
    // Shared between this coroutine and the slot of the yes button, so the value exists for as
    // long as either needs it. It starts as no: any way of closing the dialog other than the yes
    // button leaves it so.
    auto answer = std::make_shared<bool>(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("CancelOrderConfirm"));
    content->setMinimumWidth(340);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addWidget(text(localized("tables_cancel_order"), 18, 700, darkText));
    QLabel *question = text(localized("tables_cancel_order_confirm"), 15, 500, 0xFF344054);
    question->setWordWrap(true);
    column->addWidget(question);
    auto *buttons = new QHBoxLayout;
    auto *no = new TransferDialogButton(localized("close"), false);
    no->setObjectName(QStringLiteral("confirmNo"));
    auto *yes = new TransferDialogButton(localized("tables_cancel_order"), true);
    yes->setObjectName(QStringLiteral("confirmYes"));
    yes->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; }")
            .arg(rgba(PosDesign::danger)));
    buttons->addWidget(no, 1);
    buttons->addWidget(yes, 1);
    column->addLayout(buttons);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    QPointer<QDialog> shown(dialog);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::close);
    // The answer is written before the dialog closes, because the closing is what lets the waiting
    // coroutine go on and read it.
    QObject::connect(yes, &QPushButton::clicked, dialog, [answer, shown] {
        *answer = true;
        if (shown)
            shown->close();
    });
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

// The server's copy of the session; none when it cannot be read.
QCoro::Task<std::optional<TableSession>> readFromServer(TableSessionRepository &repository, std::int64_t sessionId) {
    auto reading = repository.getSession(sessionId);
    ApiResult<TableSession> fresh = co_await std::move(reading);
    std::optional<TableSession> answer = fresh.takeData();
    // A copy just read is the current one, so it starts without a conflict mark, whatever the
    // answer carried. A failed read gives an empty optional, which the callers turn into a message
    // or replace with the copy they know.
    if (answer)
        answer->versionConflict = false;
    co_return answer;
}

// The server's copy of the session; the one given when it cannot be read.
QCoro::Task<TableSession> readAgain(TableSessionRepository &repository, TableSession session) {
    auto reading = readFromServer(repository, session.id);
    std::optional<TableSession> answer = co_await std::move(reading);
    co_return answer ? std::move(*answer) : std::move(session);
}

// None in two cases: the session names no price group, or names one that is not in the register's
// list. loadIntoCart passes either on as no selected group.
std::optional<PriceGroup> priceGroupOf(const MainState &main, const TableSession &session) {
    if (!session.selling_price_group_id)
        return std::nullopt;
    for (const PriceGroup &group : main.priceGroups)
        if (group.id == session.selling_price_group_id)
            return group;
    return std::nullopt;
}

} // namespace

// --- SecondTapGuard ---

// After a card's tap: the second press of a double tap (Qt marks it as a double click) and its release are eaten
// wherever they land, so a tile of the sale screen or of the sheet that took the card's place under the finger
// does not take them for a tap. The next press that is not a double click ends the watch.
class SecondTapGuard : public QObject {
public:
    explicit SecondTapGuard(QObject *parent)
        : QObject(parent) {}
    ~SecondTapGuard() override { disarm(); }

    // The filter sits on the application and so sees the events of every widget, which is why it
    // is installed for a short watch instead of for good. Arming twice does not install it twice,
    // and a new tap drops what the last watch still had to eat.
    void arm() {
        m_eatRelease = false;
        if (!m_armed)
            qApp->installEventFilter(this);
        m_armed = true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The window hears the second press as a press before its widget hears it as a double click.
        if (!watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        // A double tap runs as press, release, double click, release. The card arms the guard on
        // the first release; the double click is eaten here and marks the release after it, which
        // is eaten too and ends the watch. A release with no double click before it goes through.
        case QEvent::MouseButtonDblClick:
            m_eatRelease = true;
            return true;
        case QEvent::MouseButtonRelease:
            if (!m_eatRelease)
                return false;
            disarm();
            return true;
        case QEvent::MouseButtonPress:
            disarm();
            return false;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // May be called when nothing is armed, as the destructor does after a watch that already
    // ended.
    void disarm() {
        if (m_armed)
            qApp->removeEventFilter(this);
        m_armed = false;
        m_eatRelease = false;
    }

    bool m_armed = false;
    bool m_eatRelease = false;
};

// --- TableCard ---

TableCard::TableCard(QWidget *parent)
    : QWidget(parent)
    , m_press(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    m_press->setDuration(120);
    // The scale is applied in paintEvent and is not part of the key of the cached frame, so the
    // animation redraws the same pixmap at another size instead of painting the frame anew for
    // each step.
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
    });
}

// Runs for every card at each change of the floor's state, so it stops early when nothing the card
// shows has changed and the card is then not repainted. A table without an open session counts
// with a total and a count of 0, so a free card compares equal from one poll to the next.
void TableCard::setData(const Table &table, const TableSession *session, bool readOnly) {
    const QString label = floorTableLabel(table);
    const bool occupied = session && session->isOpen();
    const double total = occupied ? session->total : 0;
    const std::int64_t count = occupied ? session->items_count : 0;
    if (label == m_label && table.peopleCount == m_people && occupied == m_occupied && readOnly == m_readOnly &&
        total == m_total && count == m_itemsCount)
        return;
    m_label = label;
    m_people = table.peopleCount;
    m_occupied = occupied;
    m_readOnly = readOnly;
    m_total = total;
    m_itemsCount = count;
    setAccessibleName(m_label);
    update();
}

// For an order of three items this is the formatted total, a middle dot, then 3 and the word for
// items. The paint code cuts it with an ellipsis when the card is too narrow.
QString TableCard::summary() const {
    if (!m_occupied)
        return {};
    return AppHelpers::formatNumber(m_total) + QStringLiteral("  ·  ") + QString::number(m_itemsCount) +
           QLatin1Char(' ') + localized("items");
}

void TableCard::setPressed(bool pressed) {
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    m_press->stop();
    // Starts from the present scale rather than from a fixed end, so a quick release does not make
    // the card jump. Let go halfway through the press, at about 0.985, it grows back to 1.0 from
    // there.
    m_press->setStartValue(m_scale);
    m_press->setEndValue(pressed ? 0.97 : 1.0);
    m_press->start();
}

void TableCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        setPressed(true);
    QWidget::mousePressEvent(event);
}

// The second tap of a double tap is not a tap of its own, also when the first one closed a dialog over the card
// (Qt then hands the card the double click): it opens nothing.
void TableCard::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
}

void TableCard::mouseReleaseEvent(QMouseEvent *event) {
    // Read before setPressed(false) resets it. A tap needs a left press that began on this card
    // and a left release inside it, so sliding off the card cancels. The release after a double
    // click also gives no tap, since mouseDoubleClickEvent does not set the pressed state.
    const bool wasPressed = m_pressed;
    setPressed(false);
    QWidget::mouseReleaseEvent(event);
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

// Paints into the pixmap that paintEvent caches. Whatever is drawn here may depend only on what is
// in the cache key there (size, occupied or not, seats, pixel ratio, direction); anything else
// would stay stale until one of those changes.
void TableCard::paintFrame(QPainter &painter, const QRectF &whole) const {
    const QColor state = QColor::fromRgba(m_occupied ? occupiedColor : availableColor);
    BoxDecoration card = BoxDecoration::rounded(Qt::white, 16, QColor::fromRgba(PosDesign::hairline), 1);
    card.shadows = {BoxShadow{QColor(16, 24, 40, 18), QPointF(0, 2), 8}};
    card.paint(painter, whole);
    // The bar across the top, clipped to the card's corners.
    {
        QPainterPath clip;
        clip.addRoundedRect(whole, 16, 16);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(QRectF(whole.left(), whole.top(), whole.width(), 5), state);
        painter.restore();
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const qreal pad = 14;
    // 14 pixels at the sides and the bottom, 20 at the top to clear the state bar. paintEvent
    // works out the same rectangle with its own numbers to place the texts under the icon, so the
    // two have to change together.
    const QRectF inner = whole.adjusted(pad, pad + 6, -pad, -pad);

    // The table icon in a tinted square, the seats chip on the other side.
    QColor tint = state;
    tint.setAlphaF(0.12);
    // A painter's coordinates are not mirrored with the layout direction, so the icon and the chip
    // change sides by hand for right-to-left languages.
    const QRectF iconBox(rightToLeft ? inner.right() - 44 : inner.left(), inner.top(), 44, 44);
    BoxDecoration::rounded(tint, 12).paint(painter, iconBox);
    painter.setPen(state);
    painter.setFont(AppIcons::font(26));
    painter.drawText(iconBox, Qt::AlignCenter, AppIcons::glyph(tableGlyph));

    const QFont chipFont = cairo(12, 700);
    const QString people = QString::number(m_people);
    // The 36 pixels hold the 6 before the person glyph, its 18 and room around the number. A
    // number 14 wide gives a chip of 50: the glyph from 6 to 24, the number centred between 24 and
    // 46.
    const qreal chipWidth = QFontMetricsF(chipFont).horizontalAdvance(people) + 36;
    const QRectF chip(rightToLeft ? inner.left() : inner.right() - chipWidth, inner.top() + 8, chipWidth, 26);
    BoxDecoration::rounded(QColor::fromRgba(PosDesign::lightFill), 13, QColor::fromRgba(PosDesign::hairline), 1)
        .paint(painter, chip);
    painter.setPen(QColor::fromRgba(greyText));
    painter.setFont(AppIcons::font(15));
    const QRectF personBox(chip.left() + 6, chip.top(), 18, chip.height());
    painter.drawText(personBox, Qt::AlignCenter, AppIcons::glyph(personGlyph));
    painter.setFont(chipFont);
    painter.drawText(QRectF(chip.left() + 24, chip.top(), chip.width() - 28, chip.height()), Qt::AlignCenter, people);
}

void TableCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF whole = QRectF(rect()).adjusted(3, 3, -3, -3);
    // Moving the origin to the centre, scaling and moving it back shrinks the card about its
    // middle. A plain scale would pull it towards the top left corner.
    painter.translate(whole.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-whole.center());

    // What changes only with the size, the state and the seats is drawn once: a poll repaints only texts.
    const qreal ratio = devicePixelRatioF();
    // A card of 180 by 150, occupied, with 4 seats, at ratio 1 and left to right gives
    // "180x150:1:4:1:0". Each value that paintFrame depends on must be in this key.
    const QString key = QStringLiteral("%1x%2:%3:%4:%5:%6")
                            .arg(width())
                            .arg(height())
                            .arg(m_occupied)
                            .arg(m_people)
                            .arg(ratio)
                            .arg(int(layoutDirection()));
    if (key != m_frameKey) {
        // The pixmap is sized in device pixels, so 180 by 150 at a ratio of 1.5 becomes 270 by
        // 225. Setting the ratio on it lets paintFrame go on in the widget's own coordinates and
        // keeps the frame sharp on dense screens.
        m_frame = QPixmap((QSizeF(size()) * ratio).toSize());
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        QPainter framePainter(&m_frame);
        framePainter.setRenderHint(QPainter::Antialiasing);
        framePainter.setRenderHint(QPainter::TextAntialiasing);
        paintFrame(framePainter, whole);
        m_frameKey = key;
    }
    painter.drawPixmap(QPointF(0, 0), m_frame);

    const QColor state = QColor::fromRgba(m_occupied ? occupiedColor : availableColor);
    QColor tint = state;
    tint.setAlphaF(0.12);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRectF inner = whole.adjusted(14, 20, -14, -14);
    const QRectF iconBox(rightToLeft ? inner.right() - 44 : inner.left(), inner.top(), 44, 44);
    // The side is already chosen by hand, and AlignAbsolute keeps Qt from mirroring left and right
    // a second time in a right-to-left layout.
    const Qt::Alignment start = (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    qreal y = iconBox.bottom() + 8;
    const QFont labelFont = cairo(17, 800);
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(darkText));
    const QFontMetricsF labelMetrics(labelFont);
    const qreal labelHeight = labelMetrics.height();
    painter.drawText(QRectF(inner.left(), y, inner.width(), labelHeight), start,
                     labelMetrics.elidedText(m_label, Qt::ElideRight, inner.width()));
    y += labelHeight;
    const QFont stateFont = cairo(13, 700);
    painter.setFont(stateFont);
    painter.setPen(state);
    const qreal stateHeight = QFontMetricsF(stateFont).height();
    painter.drawText(QRectF(inner.left(), y, inner.width(), stateHeight), start,
                     localized(m_occupied ? "occupied" : "available"));
    y += stateHeight + 4;
    if (m_occupied) {
        const QFont summaryFont = cairo(12, 700);
        const QFontMetricsF metrics(summaryFont);
        const QRectF box(inner.left(), y, inner.width(), metrics.height() + 8);
        // On a card too low for the box the summary is left out rather than drawn over the edge.
        // `y` still moves on past it, which the read-only line below makes up for.
        if (box.bottom() <= whole.bottom() - 2) {
            BoxDecoration::rounded(tint, 10).paint(painter, box);
            painter.setFont(summaryFont);
            painter.setPen(state.darker(115));
            painter.drawText(box.adjusted(8, 0, -8, 0), start,
                             metrics.elidedText(summary(), Qt::ElideRight, box.width() - 16));
        }
        y = box.bottom() + 4;
    }
    if (m_readOnly) {
        const QFont small = cairo(11, 600);
        painter.setFont(small);
        painter.setPen(QColor::fromRgba(0xFF98A2B3));
        const qreal h = QFontMetricsF(small).height();
        painter.drawText(QRectF(inner.left(), std::min(y, whole.bottom() - h - 6), inner.width(), h), start,
                         localized("tables_readonly_short"));
    }
}

// --- TablesFloorPage ---

TablesFloorPage::TablesFloorPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_floor(container.watch(tablesFloorProvider, this))
    , m_secondTap(new SecondTapGuard(this))
    , m_banner(new QWidget)
    , m_bannerIcon(glyphLabel(cloudOffGlyph, 22, 0xFFFFFFFF))
    , m_bannerText(text({}, 14, 700, 0xFFFFFFFF))
    , m_bannerSynced(text({}, 12, 500, 0xE6FFFFFF))
    , m_availablePill(text({}, 13, 700, darkText))
    , m_occupiedPill(text({}, 13, 700, darkText))
    , m_refresh(new QToolButton)
    , m_chipsArea(new QScrollArea)
    , m_chips(new QHBoxLayout)
    , m_chipsDrag(nullptr)
    , m_gridArea(new QScrollArea)
    , m_grid(new QWidget)
    , m_empty(new QWidget) {
    setObjectName(QStringLiteral("TablesFloorPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#TablesFloorPage { background: %1; }").arg(rgba(PosDesign::pageBackground)));
    // The labels, areas and boxes made in the initializer list have no parent yet. They get one as
    // the layouts and scroll areas below take them in, and the order of adding is the order from
    // top to bottom.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner->setObjectName(QStringLiteral("floorBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(18, 8, 18, 8);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(m_bannerIcon);
    auto *bannerTexts = new QVBoxLayout;
    bannerTexts->setSpacing(0);
    m_bannerText->setObjectName(QStringLiteral("floorBannerText"));
    m_bannerSynced->setObjectName(QStringLiteral("floorBannerSynced"));
    bannerTexts->addWidget(m_bannerText);
    bannerTexts->addWidget(m_bannerSynced);
    bannerRow->addLayout(bannerTexts, 1);
    column->addWidget(m_banner);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 0);
    body->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    QLabel *title = text(localized("tables"), 22, 800, darkText);
    title->setObjectName(QStringLiteral("floorTitle"));
    titles->addWidget(title);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(10);
    // Both pills are built alike. The dot has the colour the cards use for the same state, so the
    // header doubles as their legend, and applyState fills in the texts with the counts.
    for (auto [pill, color, name] : {std::tuple{m_availablePill, TableCard::availableColor, "availablePill"},
                                     std::tuple{m_occupiedPill, TableCard::occupiedColor, "occupiedPill"}}) {
        pill->setObjectName(QString::fromLatin1(name));
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("pillBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#pillBox { background: white; border: 1px solid %1; border-radius: 14px; }")
                               .arg(rgba(PosDesign::hairline)));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 3, 12, 3);
        row->setSpacing(6);
        auto *dot = new QLabel;
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(rgba(color)));
        row->addWidget(dot);
        row->addWidget(pill);
        pills->addWidget(box);
    }
    pills->addStretch();
    titles->addLayout(pills);
    header->addLayout(titles, 1);
    m_refresh->setObjectName(QStringLiteral("floorRefresh"));
    m_refresh->setFixedSize(44, 44);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setIcon(AppIcons::icon(refreshGlyph, QColor::fromRgba(PosDesign::primary), 24));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid %1; border-radius: "
                                            "12px; }")
                                 .arg(rgba(PosDesign::hairline)));
    // Asks for a full poll, which rebuilds the occupied tables from the open sessions alone, where
    // the timer's polls bring in changes since the last answer.
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { spawn(m_floor.refresh(true), QStringLiteral("tables floor: refresh")); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    body->addLayout(header);

    auto *chipsWidget = new QWidget;
    chipsWidget->setLayout(m_chips);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(8);
    m_chipsArea->setObjectName(QStringLiteral("hallChips"));
    m_chipsArea->setFrameShape(QFrame::NoFrame);
    m_chipsArea->setWidgetResizable(true);
    m_chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for a chip of the least height, 38, with a little to spare; both scroll bars are off,
    // so none takes height from the row.
    m_chipsArea->setFixedHeight(42);
    m_chipsArea->setWidget(chipsWidget);
    m_chipsArea->viewport()->setAutoFillBackground(false);
    chipsWidget->setAutoFillBackground(false);
    // Halls past the page's edge are reached by dragging the row (a finger or the mouse) or turning the wheel.
    m_chipsDrag = new PressDragScroll(m_chipsArea, Qt::Horizontal);
    new SidewaysWheel(m_chipsArea);
    body->addWidget(m_chipsArea);

    m_grid->setObjectName(QStringLiteral("floorGrid"));
    m_gridArea->setFrameShape(QFrame::NoFrame);
    // placeCards works out the size of the grid itself from the rows it fills, so the scroll area
    // must not stretch it.
    m_gridArea->setWidgetResizable(false);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->setWidget(m_grid);
    m_gridArea->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    PosDesign::slimScrollBar(m_gridArea->verticalScrollBar());
    // The grid follows its own area, which the layout sizes after the page (a banner shown takes height only).
    m_gridArea->installEventFilter(this);
    body->addWidget(m_gridArea, 1);

    m_empty->setObjectName(QStringLiteral("floorEmpty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch();
    QLabel *emptyIcon = glyphLabel(tableGlyph, 64, 0xFFB0B7C3);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    QLabel *emptyText = text(localized("thereAreNoOrders"), 16, 600, greyText);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    // Shares the place of the grid: both have the same stretch, and applyState shows exactly one
    // of them, this one when no table is visible.
    body->addWidget(m_empty, 1);
    column->addLayout(body, 1);

    connect(&m_floor, &NotifierBase::changed, this, &TablesFloorPage::applyState);
    // Fills the page with what the notifier already holds, before the first change arrives. It
    // comes last because it uses the widgets above, and rebuildChips needs m_chipsDrag.
    applyState();
}

TablesFloorPage::~TablesFloorPage() = default;

// The limits are exclusive: a window 1400 wide gets 5 columns, one of 1401 gets 6, and 600 or less
// gets 2.
int TablesFloorPage::gridCount(int windowWidth) {
    if (windowWidth > 1400)
        return 6;
    if (windowWidth > 1100)
        return 5;
    if (windowWidth > 800)
        return 4;
    if (windowWidth > 600)
        return 3;
    return 2;
}

// The server's count goes first. When it is zero, the quantities of the active lines are added up
// and rounded to the nearest whole number: 1.5 and 1.25 make 2.75 and show as 3, and a half such
// as 2.5 rounds up to 3.
std::int64_t TablesFloorPage::shownItemsCount(const TableSession &session) {
    if (session.items_count > 0)
        return session.items_count;
    double sum = 0;
    for (const TableSessionItem &item : session.items)
        if (isActive(item))
            sum += item.quantity;
    return std::llround(sum);
}

// The number of columns goes by the width of the whole window, while placeCards divides the
// narrower grid area among them. The limits in gridCount are therefore window widths.
int TablesFloorPage::columns() const {
    return gridCount(window()->width());
}

// m_visible holds indexes into m_cards, in the order of the table list, which is also the order
// the cards are placed in.
std::vector<TableCard *> TablesFloorPage::visibleCards() const {
    std::vector<TableCard *> cards;
    for (std::size_t index : m_visible)
        cards.push_back(m_cards[index]);
    return cards;
}

// Also finds cards of halls not shown at the moment; null when no table on the floor has the id.
TableCard *TablesFloorPage::cardOf(std::int64_t tableId) const {
    for (std::size_t i = 0; i < m_tables.size(); ++i)
        if (m_tables[i].id == tableId)
            return m_cards[i];
    return nullptr;
}

QWidget *TablesFloorPage::hallChips() const {
    return m_chipsArea;
}

QString TablesFloorPage::bannerText() const {
    // isHidden asks whether the banner itself was hidden. isVisible would also be false while the
    // page is not on the screen, and the text would be lost then.
    return m_banner->isHidden() ? QString() : m_bannerText->text();
}

void TablesFloorPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The first showing starts the floor. A page hidden and shown again, as on a change of tabs,
    // does not load or restart the polling.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, so the page shows before the first poll.
    QMetaObject::invokeMethod(
        this, [this] { spawn(m_floor.start(), QStringLiteral("tables floor: start")); }, Qt::QueuedConnection);
}

void TablesFloorPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The cards are placed by hand and not by a layout, so Qt does not mirror them when the
    // direction changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeCards();
}

bool TablesFloorPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_gridArea && event->type() == QEvent::Resize)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

void TablesFloorPage::applyState() {
    const TablesFloorState &state = m_floor.state();
    const TablesConnectionStatus status = state.connectionStatus;
    // Every status but online counts as read-only, reconnecting included. The banner, the note on
    // the cards and the choice in onTableTap all go by this one flag.
    m_readOnly = status != TablesConnectionStatus::online;

    m_banner->setVisible(m_readOnly);
    if (m_readOnly) {
        const QRgb color = status == TablesConnectionStatus::offline             ? offlineColor
                           : status == TablesConnectionStatus::serverUnreachable ? problemColor
                                                                                 : reconnectingColor;
        m_banner->setStyleSheet(QStringLiteral("#floorBanner { background: %1; }").arg(rgba(color)));
        m_bannerText->setText(localized(status == TablesConnectionStatus::offline ? "tables_offline_banner"
                                        : status == TablesConnectionStatus::serverUnreachable
                                            ? "tables_connection_problem"
                                            : "tables_reconnecting"));
        // Without an answered poll yet there is no time to name, and the second line of the banner
        // stays away.
        m_bannerSynced->setVisible(state.lastSyncedAt.has_value());
        if (state.lastSyncedAt)
            m_bannerSynced->setText(localized("tables_last_synced") + QStringLiteral(": ") + *state.lastSyncedAt);
    }

    // The halls are compared with the copy the chips were built from, so a poll that changes no
    // hall leaves the chip widgets, and a press on one of them, alone.
    if (state.halls != m_halls)
        rebuildChips(state.halls);
    m_chipsArea->setVisible(!state.halls.empty());
    // The chip for all halls carries no hallId property and is on when no hall is selected. With
    // hall 3 selected, the chip holding 3 is on and all the others are off.
    for (QAbstractButton *chip : m_chipsArea->widget()->findChildren<QAbstractButton *>()) {
        const QVariant hall = chip->property("hallId");
        chip->setChecked(hall.isValid() ? state.selectedHallId == hall.toLongLong() : !state.selectedHallId);
    }

    // New cards start hidden and rebuildCards empties m_visible, so the comparison further down
    // finds a difference as soon as one table is visible, and places them.
    if (state.tables != m_tables)
        rebuildCards(state.tables);
    std::vector<std::size_t> visible;
    m_available = 0;
    m_occupied = 0;
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        const Table &table = m_tables[i];
        const TableSession *session = nullptr;
        if (table.id) {
            const auto found = state.openSessionsByTableId.find(*table.id);
            if (found != state.openSessionsByTableId.end())
                session = &found->second;
        }
        // Comes before the hall filter, so the cards of hidden halls are kept current too and show
        // the right state at once when their hall is chosen.
        m_cards[i]->setData(table, session, m_readOnly);
        if (state.selectedHallId && table.hallId != *state.selectedHallId)
            continue;
        visible.push_back(i);
        // The two counts cover the tables of the selected hall, not the whole floor. A session
        // found in the map is enough to count as occupied, since the map holds open sessions only.
        ++(session ? m_occupied : m_available);
    }
    m_availablePill->setText(pillText(localized("available"), m_available));
    m_occupiedPill->setText(pillText(localized("occupied"), m_occupied));
    // Cards are laid out again when the set of visible tables changes. A poll that merely changes
    // totals or states leaves every card where it is.
    if (visible != m_visible) {
        m_visible = std::move(visible);
        placeCards();
    }
    m_empty->setVisible(m_visible.empty());
    m_gridArea->setVisible(!m_visible.empty());
}

void TablesFloorPage::rebuildChips(const std::vector<Hall> &halls) {
    m_halls = halls;
    // takeAt hands over the layout item, and deleting that does not delete its widget, so both go.
    // The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addChip = [this](const QString &label, const QString &name, std::function<void()> select) {
        auto *chip = new HallChip(label, false);
        chip->setObjectName(name);
        connect(chip, &QAbstractButton::clicked, this, std::move(select));
        // A drag that starts on a chip moves the row and selects nothing.
        QPointer<HallChip> pressed(chip);
        // Lifting the chip with setDown(false) is what drops the selection: a button that is no
        // longer down gives no click when the mouse is released. The QPointer covers a rebuild of
        // the chips during the drag.
        m_chipsDrag->watch(chip, [pressed] {
            if (pressed)
                pressed->setDown(false);
        });
        m_chips->addWidget(chip);
        return chip;
    };
    addChip(localized("all"), QStringLiteral("hallChipAll"), [this] { m_floor.selectHall(std::nullopt); });
    for (const Hall &hall : halls) {
        const std::optional<std::int64_t> id = hall.id;
        HallChip *chip = addChip(hall.name.value_or(QString()), QStringLiteral("hallChip%1").arg(id.value_or(0)),
                                 [this, id] { m_floor.selectHall(id); });
        chip->setProperty("hallId", QVariant::fromValue<qlonglong>(id.value_or(0)));
    }
    m_chips->addStretch();
}

// Makes one card per table in the same order, so index i means the same table in m_tables and
// m_cards. cardOf, applyState and onTableTap all rest on that, so the two lists must change
// together.
void TablesFloorPage::rebuildCards(const std::vector<Table> &tables) {
    m_tables = tables;
    for (TableCard *card : m_cards)
        card->deleteLater();
    m_cards.clear();
    // The indexes in it belong to the old list and would point at wrong or missing cards.
    m_visible.clear();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto *card = new TableCard(m_grid);
        card->setObjectName(QStringLiteral("tableCard%1").arg(tables[i].id.value_or(0)));
        card->hide();
        // The slot keeps the position and not the table: onTableTap looks up the table when the
        // tap comes.
        connect(card, &TableCard::tapped, this, [this, i] { onTableTap(i); });
        m_cards.push_back(card);
        // Counted over all rebuilds and not reset here, so a state change that keeps the table
        // list leaves it unchanged.
        ++m_cardsMade;
    }
}

void TablesFloorPage::placeCards() {
    // Room for the slim scroll bar is kept, so a floor that grows past the page does not move its cards.
    const int width = std::max(1, m_gridArea->width() - 12);
    const int count = columns();
    // What is left after the gaps between the columns, shared evenly. It stays a fraction so the
    // rounding does not add up: with a cell of 100.75 and a spacing of, say, 12, the fourth column
    // starts at 338, where a cell cut to 100 would put it at 336. The lower bound keeps a very
    // narrow area from giving zero or less.
    const double cell = std::max(1.0, (width - cellSpacing * (count - 1)) / double(count));
    const int cellHeight = int(cell / cellRatio);
    std::vector<bool> shown(m_cards.size(), false);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (std::size_t n = 0; n < m_visible.size(); ++n) {
        // With 4 columns the sixth visible card (n is 5) lands in row 1, column 1. For
        // right-to-left languages the same offset is counted from the right edge.
        const int row = int(n) / count;
        const int col = int(n) % count;
        const int x = int(col * (cell + cellSpacing));
        const int left = rightToLeft ? width - x - int(cell) : x;
        TableCard *card = m_cards[m_visible[n]];
        card->setGeometry(left, row * (cellHeight + cellSpacing), int(cell), cellHeight);
        shown[m_visible[n]] = true;
    }
    // Also hides the cards of other halls, which keep their old geometry until they are visible
    // again.
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setVisible(shown[i]);
    // Rounds up, so 9 cards in 4 columns take 3 rows. No cards give 0 rows, and the grid keeps
    // just the 16 pixels of bottom space.
    const int rows = (int(m_visible.size()) + count - 1) / count;
    m_grid->resize(width, std::max(0, rows * cellHeight + std::max(0, rows - 1) * cellSpacing + 16));
}

void TablesFloorPage::showMessage(const char *key, bool isError) {
    showText(localized(key), isError);
}

void TablesFloorPage::showText(const QString &text, bool isError) {
    // One message at a time: the earlier one leaves before the next is made.
    if (m_message)
        m_message->dismiss();
    // While the sheet is up it covers the page, so the message goes onto the sheet and is given
    // its panel. A sheet that is closed but not yet deleted no longer counts, and the message goes
    // to the page.
    QDialog *sheet = m_sheet && m_sheet->isVisible() ? m_sheet.data() : nullptr;
    QWidget *panel = sheet ? sheet->findChild<QWidget *>(QStringLiteral("sheetPanel")) : nullptr;
    m_message = new FloorSnackBar(sheet ? static_cast<QWidget *>(sheet) : this, text,
                                  isError ? PosToastType::error : PosToastType::success, panel);
    Q_EMIT messageShown(m_message->message());
}

void TablesFloorPage::onTableTap(std::size_t index) {
    if (index >= m_tables.size())
        return;
    // Armed before the checks below, so the second half of a double tap is eaten also when the
    // first tap is refused or ignored.
    m_secondTap->arm();
    // Table and session are copied, because the flows started below go on while polls may replace
    // the lists they come from.
    const Table table = m_tables[index];
    const TablesFloorState &state = m_floor.state();
    std::optional<TableSession> session;
    if (table.id)
        if (const auto found = state.openSessionsByTableId.find(*table.id); found != state.openSessionsByTableId.end())
            session = found->second;
    const bool occupied = session && session->isOpen();
    // A tap's table or sheet, or an action of the sheet, is still on its way: a second tap (a double tap, one
    // that fell through a dialog just closed) does nothing.
    if (m_tapHolds > 0)
        return;
    // The cart's table order is on its way back: a table opened, paid, cancelled or moved now would race with the
    // hand-back over the cart, the binding and what the kitchen hears.
    if (const ActiveTableSessionNotifier &table = m_container.read(activeTableSessionProvider); table.handingBack()) {
        // Inside this block `table` is the notifier declared in the condition, not the tapped
        // table.
        table.rememberHandBackMessage(localized("tables_wait_for_hand_back"));
        showMessage("tables_wait_for_hand_back", true);
        return;
    }
    // What a waiter may do at a table is not known yet.
    if (rightsUnavailable(m_container)) {
        showMessage(rightsUnavailableKey, true);
        return;
    }
    // Four cases. Without the server a free table is refused, and an occupied one shows its sheet
    // at once from the known copy. Online, a free table goes into the cart, and an occupied one is
    // read from the server before its sheet appears.
    if (m_readOnly && !occupied)
        showMessage("tables_readonly_action_blocked");
    else if (m_readOnly)
        showBusyTableActions(true, *session, table);
    else if (!occupied)
        spawnFlow(openTableInPos(this, table), QStringLiteral("tables floor: open table"), true);
    else
        spawnFlow(viewAndShowSheet(this, table), QStringLiteral("tables floor: occupied table"), true);
}

// With `holdsTap` the cards ignore taps until the flow ends. Flows started here leave
// m_sheetActionRunning alone; that flag belongs to spawnSheetAction.
void TablesFloorPage::spawnFlow(QCoro::Task<void> flow, const QString &name, bool holdsTap) {
    spawn(tracked(this, std::move(flow), holdsTap, false), name);
}

// Takes a maker and not a finished task, because a QCoro task starts running when it is made: one
// passed in ready would already have taken its first steps before the flag below is set.
template <typename MakeFlow>
void TablesFloorPage::spawnSheetAction(MakeFlow makeFlow, const QString &name) {
    // Set before the flow starts: it runs at once, and a dialog it opens may take the next press.
    m_sheetActionRunning = true;
    spawn(tracked(this, makeFlow(), true, true), name);
}

QCoro::Task<void> TablesFloorPage::tracked(QPointer<TablesFloorPage> page, QCoro::Task<void> flow, bool holdsTap,
                                           bool sheetAction) {
    ++page->m_flows;
    // A count and not a flag, because holds overlap. An open sheet holds one, an action started
    // from it makes two, the closing sheet takes it back to one, and the end of the action frees
    // the cards.
    if (holdsTap)
        ++page->m_tapHolds;
    // Undoes the marks however the flow ends, by an exception too; otherwise the floor would stay
    // deaf to taps. When the page went meanwhile there is nothing left to undo.
    const auto release = qScopeGuard([page, holdsTap, sheetAction] {
        if (!page)
            return;
        --page->m_flows;
        if (holdsTap)
            --page->m_tapHolds;
        if (sheetAction)
            page->m_sheetActionRunning = false;
    });
    co_await std::move(flow);
}

// Reads the order before showing its sheet, because the floor is as old as its last answered poll
// and the order may have been paid or moved since. In that case the cashier is told what became of
// it and no sheet opens.
QCoro::Task<void> TablesFloorPage::viewAndShowSheet(QPointer<TablesFloorPage> page, Table table) {
    auto viewing = page->m_floor.viewOccupiedTable(table);
    const std::optional<TableSession> session = co_await std::move(viewing);
    if (!page)
        co_return;
    if (!session) {
        page->showMessage("tables_connection_problem");
        co_return;
    }
    if (const QString gone = whereaboutsOf(*session, table, page->m_floor.state().tables); !gone.isEmpty()) {
        page->showText(gone);
        co_return;
    }
    page->showBusyTableActions(false, *session, table);
}

// Decides whether the cart's bags may give way to the order at `tableId`. The refusals that no
// answer can lift come first, each with its message, and the question to the cashier last.
// References into the notifiers are used only before the one wait at the end. The callers still
// have to check the page or their flow afterwards, since either may go while the question is open.
QCoro::Task<bool> TablesFloorPage::mayReplaceBags(QPointer<TablesFloorPage> page, QPointer<QWidget> context,
                                                  std::int64_t tableId) {
    const ActiveTableSessionState &bound = page->m_container.read(activeTableSessionProvider).state();
    RightSideNotifier &sale = page->m_container.read(rightSideProvider);
    if (const std::optional<QString> held = sale.bagsDropRefusal()) {
        page->showText(*held);
        co_return false;
    }
    const std::vector<BagData> bags = sale.storage().getBags();
    // A bag of the cart works on another table's order: replacing it would drop that order unhanded, the kitchen
    // never hearing of what was added there. It goes back to the tables from the cart first.
    // The bill of an order closed for this register and not paid yet is paid, or left unpaid, from the cart first.
    for (const BagData &bag : bags)
        if (const std::optional<TableOrderClaim> held = sale.closedTableOrderHeld(bag)) {
            page->showText(RightSideNotifier::closedTableOrderText("tables_closed_order_pay_first", *held));
            co_return false;
        }
    // Both conditions are needed: the cart is bound to an order of another table, and a bag really
    // carries that order. With order 40 of table 3 bound and table 5 tapped, a bag marked 40
    // refuses the change, while a binding that no bag carries does not.
    const bool anotherTable = bound.hasSession() && bound.session->table_id != tableId &&
                              std::any_of(bags.begin(), bags.end(), [&bound](const BagData &bag) {
                                  return bag.table_session_id == bound.session->id;
                              });
    if (anotherTable) {
        QString label = bound.tableLabel();
        for (const Table &other : page->m_floor.state().tables)
            if (other.id == bound.session->table_id)
                label = floorTableLabel(other);
        // Isolated, so that a name in either script keeps its place in the sentence.
        page->showText(localized("tables_cart_holds_another_table").arg(QChar(0x2068) + label + QChar(0x2069)));
        co_return false;
    }
    // The bag of this very table's order, selected or not, holds nothing the server lacks; any other bag is a
    // walk-in sale the replacement would lose.
    const bool ownTable = bound.session && bound.session->isOpen() && bound.session->table_id == tableId;
    bool holdsLines = false;
    // Bags without lines do not count, nor does the bag of this table's own order. With that
    // order's bag holding three lines and a walk-in bag holding two, it is the walk-in that leads
    // to the question.
    for (const BagData &bag : bags)
        holdsLines = holdsLines || (!(ownTable && bag.table_session_id == bound.session->id) && bag.bag_products &&
                                    !bag.bag_products->empty());
    if (!holdsLines)
        co_return true;
    // The question opens over `context`, which is the sheet during a payment, or over the page
    // when the context is gone.
    auto asking = ChangeDialog::ask(context ? context.data() : page.data(), localized("tables_discard_open_bags"));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

// What a flow the cashier confirmed needs to end as confirmed when the page that asked is built again (a language
// switch, the tables tab swapped as the restaurant mode is decided) or gone meanwhile: the screens, the floor held
// for the flow, and where its messages go (the page while it lives, else the window).
struct TablesFloorPage::Carrier {
    explicit Carrier(TablesFloorPage &asking)
        : container(&asking.m_container)
        , page(&asking)
        , window(asking.window())
        , floor(&asking.m_container.watch(tablesFloorProvider, &floorHold)) {}

    // Leaves the page out on purpose: the flow can end without it, but not without the container
    // and the floor.
    bool alive() const { return container && floor; }
    // With both page and window gone, the message is dropped without a word.
    void say(const QString &text) const {
        if (page)
            page->showText(text);
        else if (window)
            AppToast::show(window, text, ToastKind::error);
    }

    QPointer<ProviderContainer> container;
    QPointer<TablesFloorPage> page;
    QPointer<QWidget> window;
    // Watches the floor's provider on behalf of the flow, so the notifier is kept for as long as
    // the Carrier lives. It must stay declared before `floor`: members are built in this order,
    // and the initializer of `floor` already passes its address. As a QObject it also makes the
    // Carrier impossible to copy, hence the shared pointer.
    QObject floorHold;
    QPointer<TablesFloorNotifier> floor;
};

// Selects the order's price group, fills the bags and then ties the cart to the order. The flow
// must be alive when this is called, as the container is used unchecked. It answers false only
// when the active-session notifier went while the bags were loading.
QCoro::Task<bool> TablesFloorPage::loadIntoCart(std::shared_ptr<Carrier> flow, TableSession session, Table table) {
    ProviderContainer &container = *flow->container;
    QPointer<MainNotifier> main(&container.read(mainProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    QPointer<ActiveTableSessionNotifier> active(&container.read(activeTableSessionProvider));
    const std::optional<PriceGroup> group = priceGroupOf(main->state(), session);
    main->setSelectedPriceGroup(group, false);
    auto loading = sale->loadTableSessionIntoPos(session, group);
    co_await std::move(loading);
    // The bags now hold the table's lines: they stay bound to it even when the page went meanwhile.
    if (!active)
        co_return false;
    // The order the cart already works on keeps its binding: what the kitchen is still to hear of it stays.
    if (active->state().hasSession() && active->state().session->id == session.id)
        active->updateSession(session);
    else
        active->setSession(session, table.name, flow->floor ? flow->floor->lastServerTime() : std::optional<QString>());
    co_return true;
}

QCoro::Task<void> TablesFloorPage::openTableInPos(QPointer<TablesFloorPage> page, Table table) {
    // Made before the first wait, while the page certainly exists; from then on the flow works
    // through the Carrier.
    auto flow = std::make_shared<Carrier>(*page);
    // Asked before the server is called, because ensureSessionForPos opens a new session for a
    // free table. A cashier who says no leaves no empty order behind there.
    auto asking = mayReplaceBags(page, page.data(), table.id.value_or(0));
    const bool replace = co_await std::move(asking);
    if (!replace || !flow->alive())
        co_return;
    auto ensuring = flow->floor->ensureSessionForPos(table);
    std::optional<TableSession> session = co_await std::move(ensuring);
    if (!flow->alive())
        co_return;
    if (!session) {
        flow->say(localized("tables_connection_problem"));
        co_return;
    }
    auto binding = bindForEditing(flow, *session, table);
    co_await std::move(binding);
}

// The common end of opening a free table and of the sheet's edit tile. It reads the order once
// more, because the question about the bags can stay open for long, and continues without the page
// as long as the Carrier is alive.
QCoro::Task<void> TablesFloorPage::bindForEditing(std::shared_ptr<Carrier> flow, TableSession session, Table table) {
    auto reading = readAgain(flow->container->read(tableSessionRepositoryProvider), session);
    session = co_await std::move(reading);
    if (!flow->alive())
        co_return;
    // Binding an order that left this table would sell it again or under another table's name.
    if (const QString gone = whereaboutsOf(session, table, flow->floor->state().tables); !gone.isEmpty()) {
        flow->say(gone);
        co_return;
    }
    auto loading = loadIntoCart(flow, session, table);
    const bool loaded = co_await std::move(loading);
    if (!loaded || !flow->alive())
        co_return;
    ProviderContainer &container = *flow->container;
    MainNotifier &main = container.read(mainProvider);
    const RightSideState &cart = container.read(rightSideProvider).state();
    TableSessionMeta meta;
    // The customer is sent only when the cart has one. The price group is marked for update in
    // either case, with an empty id when none is selected.
    if (cart.selectedUser) {
        meta.updateCustomer = true;
        meta.customerId = cart.selectedUser->id;
        meta.customerName = cart.selectedUser->name;
    }
    meta.updatePriceGroup = true;
    meta.sellingPriceGroupId = main.state().selectedPriceGroup ? main.state().selectedPriceGroup->id : std::nullopt;
    // Started and not waited for, so the change of page below does not hang on the server's
    // answer.
    spawn(container.read(activeTableSessionProvider).syncSessionMeta(meta), QStringLiteral("table session meta"));
    main.changeIndex(0);
}

// The tiles work with copies of the session, the table and the rights as they are now; polls do
// not change an open sheet. That is why every action goes through checkedAtTable before it does
// anything with the order.
void TablesFloorPage::showBusyTableActions(bool readOnly, TableSession session, Table table) {
    // The rights as they are now, for the whole life of the sheet.
    const WaiterPermissions rights = currentWaiterPermissions(m_container);
    const std::vector<TableSessionItem> active = activeItems(session);
    const QString label = floorTableLabel(table);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("TableActionsSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(12);
    auto *handle = new QWidget;
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(QStringLiteral("background: #D0D5DD; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    QLabel *icon = glyphLabel(tableGlyph, 28, TableCard::occupiedColor);
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 14px;")
                            .arg(rgba(TableCard::occupiedColor), rgba(TableCard::occupiedColor, 0.12)));
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    QLabel *title = text(label, 19, 800, darkText);
    title->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(title);
    QLabel *line = text(localized("occupied") + QStringLiteral("  ·  ") + AppHelpers::formatNumber(session.total) +
                            QStringLiteral("  ·  ") + QString::number(shownItemsCount(session)) + QLatin1Char(' ') +
                            localized("items"),
                        14, 600, greyText);
    line->setObjectName(QStringLiteral("sheetLine"));
    titles->addWidget(line);
    if (readOnly) {
        QLabel *banner = text(localized("tables_readonly_banner"), 13, 700, PosDesign::danger);
        banner->setObjectName(QStringLiteral("sheetReadOnly"));
        titles->addWidget(banner);
    }
    head->addLayout(titles, 1);
    column->addLayout(head);

    auto *dialog = new BottomSheet(this, content, 760);
    QPointer<QDialog> sheet(dialog);
    // Lets showText find the sheet and put its messages on it.
    m_sheet = dialog;
    QPointer<TablesFloorPage> page(this);
    const auto deny = [page](const char *key) {
        if (page)
            page->showMessage(key);
    };
    // The sheet's tiles act only while none of its actions runs (a double tap, a tile pressed during a pay).
    const auto idle = [page] { return page && !page->m_sheetActionRunning; };

    auto *first = new QHBoxLayout;
    first->setSpacing(12);
    auto *edit = new ActionTile(editGlyph, localized("tables_edit"), PosDesign::primary, !readOnly);
    edit->setObjectName(QStringLiteral("tileEdit"));
    connect(edit, &QAbstractButton::clicked, dialog, [=] {
        if (!idle())
            return;
        if (const std::optional<QString> reason = rights.denyEditReason(session)) {
            // The converted bytes are a temporary that lives until the end of this statement. That
            // is long enough, because showMessage turns the key into text before it returns.
            deny(reason->toUtf8().constData());
            return;
        }
        if (page)
            page->spawnSheetAction([=] { return actFromSheet(page, sheet, session, table, SheetAction::edit); },
                                   QStringLiteral("tables floor: edit"));
    });
    // Also enabled on a read-only floor: it needs active lines but no server, as actFromSheet
    // accepts the known copy for printing.
    auto *print = new ActionTile(printGlyph, localized("print"), 0xFF0F766E, !active.empty());
    print->setObjectName(QStringLiteral("tilePrint"));
    connect(print, &QAbstractButton::clicked, dialog, [=] {
        if (!idle())
            return;
        // Whether this waiter may touch this order at all is asked first, the right to print
        // second, so the message names the first reason that applies.
        if (!rights.canOperateSession(session))
            return deny("waiter_no_permission_others_orders");
        if (!rights.canPrintInvoice())
            return deny("waiter_no_permission_print_invoice");
        if (page)
            page->spawnSheetAction([=] { return actFromSheet(page, sheet, session, table, SheetAction::print); },
                                   QStringLiteral("tables floor: print check"));
    });
    auto *cancel = new ActionTile(cancelGlyph, localized("tables_cancel_order"), PosDesign::danger, !readOnly);
    cancel->setObjectName(QStringLiteral("tileCancel"));
    connect(cancel, &QAbstractButton::clicked, dialog, [=] {
        if (!idle())
            return;
        if (!rights.canOperateSession(session))
            return deny("waiter_no_permission_others_orders");
        if (!rights.canCancelOrder())
            return deny("waiter_no_permission_cancel_order");
        if (page)
            page->spawnSheetAction([=] { return cancelOrder(page, sheet, session, table); },
                                   QStringLiteral("tables floor: cancel order"));
    });
    first->addWidget(edit);
    first->addWidget(print);
    first->addWidget(cancel);
    column->addLayout(first);

    const bool moveTables = rights.canTransferOrdersBetweenTables();
    const bool moveItems = rights.canTransferItemsBetweenOrders();
    // Without the right a transfer tile is left out altogether, while the tiles of the first row
    // stay and refuse with a message. Whose order it is gets checked on the click for these tiles
    // too.
    if (!readOnly && (moveTables || moveItems)) {
        auto *second = new QHBoxLayout;
        second->setSpacing(12);
        if (moveTables) {
            auto *tile = new ActionTile(transferTableGlyph, localized("tables_transfer_table"), 0xFF7C3AED, true);
            tile->setObjectName(QStringLiteral("tileTransferTable"));
            connect(tile, &QAbstractButton::clicked, dialog, [=] {
                if (!idle())
                    return;
                if (!rights.canOperateSession(session))
                    return deny("waiter_no_permission_others_orders");
                if (page)
                    page->spawnSheetAction(
                        [=] { return actFromSheet(page, sheet, session, table, SheetAction::transferTable); },
                        QStringLiteral("tables floor: transfer"));
            });
            second->addWidget(tile);
        }
        if (moveItems) {
            auto *tile =
                new ActionTile(transferItemsGlyph, localized("tables_transfer_items"), 0xFFB45309, !active.empty());
            tile->setObjectName(QStringLiteral("tileTransferItems"));
            connect(tile, &QAbstractButton::clicked, dialog, [=] {
                if (!idle())
                    return;
                if (!rights.canOperateSession(session))
                    return deny("waiter_no_permission_others_orders");
                if (page)
                    page->spawnSheetAction(
                        [=] { return actFromSheet(page, sheet, session, table, SheetAction::transferItems); },
                        QStringLiteral("tables floor: move items"));
            });
            second->addWidget(tile);
        }
        column->addLayout(second);
    }
    // Left out, not greyed, when the server is away or there is no active line to pay for.
    if (!readOnly && !active.empty()) {
        auto *pay = new TransferDialogButton(localized("tables_pay"), true);
        pay->setObjectName(QStringLiteral("sheetPay"));
        pay->setFixedHeight(52);
        connect(pay, &QPushButton::clicked, dialog, [=] {
            if (!idle())
                return;
            if (!rights.canOperateSession(session))
                return deny("waiter_no_permission_others_orders");
            if (!rights.canCloseOrder())
                return deny("waiter_no_permission_close_order");
            if (page)
                page->spawnSheetAction([=] { return openTableForPayment(page, sheet, session, table); },
                                       QStringLiteral("tables floor: pay"));
        });
        column->addWidget(pay);
    }
    // However the sheet goes, the floor forgets the tapped session and reads the server in full. Its closing, not
    // its later deletion, ends it: taps are taken again from then on.
    ++m_tapHolds;
    connect(
        dialog, &QDialog::finished, this,
        [this] {
            --m_tapHolds;
            m_floor.clearSelectedSession();
            spawnFlow(m_floor.refresh(true), QStringLiteral("tables floor: refresh after the sheet"));
        },
        Qt::SingleShotConnection);
    dialog->show();
}

// The gate each sheet action passes first: gives the order as it is now, or none when the action
// must not go on. A failed read or an order that left the table is explained to the cashier; a
// sheet dismissed during the read ends the action silently. With `knownCopyWillDo` a failed read
// falls back to the sheet's copy, which still has to be open at the table.
QCoro::Task<std::optional<TableSession>> TablesFloorPage::checkedAtTable(QPointer<TablesFloorPage> page,
                                                                         QPointer<QDialog> sheet, TableSession session,
                                                                         Table table, bool knownCopyWillDo) {
    auto reading = readFromServer(page->m_container.read(tableSessionRepositoryProvider), session.id);
    const std::optional<TableSession> read = co_await std::move(reading);
    if (!page || !stillShown(sheet))
        co_return std::nullopt;
    // Unchecked, the sheet's copy may be of an order another register moved, paid or cancelled meanwhile.
    if (!read && !knownCopyWillDo) {
        page->showMessage("tables_connection_problem");
        co_return std::nullopt;
    }
    const TableSession now = read ? *read : std::move(session);
    if (const QString gone = whereaboutsOf(now, table, page->m_floor.state().tables); !gone.isEmpty()) {
        page->showText(gone);
        co_return std::nullopt;
    }
    co_return now;
}

QCoro::Task<void> TablesFloorPage::actFromSheet(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet,
                                                TableSession session, Table table, SheetAction action) {
    // A check prints from the last known order when the server cannot say (as on a read-only floor).
    auto checking = checkedAtTable(page, sheet, session, table, action == SheetAction::print);
    const std::optional<TableSession> here = co_await std::move(checking);
    if (!here)
        co_return;
    // A result from checkedAtTable means that it just found the page and the sheet there, so both
    // are used directly. Closing releases the sheet's hold and starts a full refresh, while the
    // hold of this action keeps the cards blocked until the dialogs below are done.
    sheet->close();
    switch (action) {
    case SheetAction::edit: {
        // Editing may outlast the page, so it gets a Carrier. The other actions simply end when
        // the page goes.
        auto flow = std::make_shared<Carrier>(*page);
        auto asking = mayReplaceBags(page, page.data(), table.id.value_or(0));
        const bool replace = co_await std::move(asking);
        if (!replace || !flow->alive())
            co_return;
        auto binding = bindForEditing(flow, *here, table);
        co_await std::move(binding);
        break;
    }
    case SheetAction::print: {
        auto printing = printTableCheck(page, *here, table);
        co_await std::move(printing);
        break;
    }
    case SheetAction::transferTable: {
        auto moving = showTransferTableDialog(page, *here, table);
        co_await std::move(moving);
        break;
    }
    case SheetAction::transferItems: {
        auto moving = showTransferItemsDialog(page, *here, table);
        co_await std::move(moving);
        break;
    }
    }
}

// `error` carries the whole outcome: empty means the ticket was printed, the printer's text or "-"
// means it was not, and an exception ends up in it as well. Only the empty case goes on to mark
// the check.
QCoro::Task<void> TablesFloorPage::printTableCheck(QPointer<TablesFloorPage> page, TableSession session, Table table) {
    QPointer<TablesFloorNotifier> floor(&page->m_floor);
    QString error;
    try {
        auto printing =
            PrintService::printTableInvoice(TableSessionMapper::sessionToPrintInvoice(session, floorTableLabel(table)));
        const InvoicePrintResult printed = co_await std::move(printing);
        error = printed.ticket.printed           ? QString()
                : printed.ticket.error.isEmpty() ? QStringLiteral("-")
                                                 : printed.ticket.error;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!page)
        co_return;
    // Only a check that reached the printer counts as printed on every register.
    if (!error.isEmpty()) {
        qDebug().noquote() << "table check not printed:" << error;
        page->showMessage("print_error");
        co_return;
    }
    if (!floor)
        co_return;
    // The answer is not looked at: the check is on paper either way, and a failed call already
    // shows the server as unreachable on the floor.
    auto marking = floor->markCheckPrinted(session);
    co_await std::move(marking);
}

// `operation` is already running when it arrives here. When the page goes before the answer, the
// change on the server stands and only the message is lost. `successKey` is read after the wait,
// so it has to point to text that lives on, such as the literals the callers pass.
QCoro::Task<void> TablesFloorPage::report(QPointer<TablesFloorPage> page, QCoro::Task<bool> operation,
                                          const char *successKey) {
    const bool done = co_await std::move(operation);
    if (!page)
        co_return;
    if (done)
        page->showMessage(successKey, false);
    else
        page->showMessage("tables_connection_problem");
}

QCoro::Task<void> TablesFloorPage::cancelOrder(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet,
                                               TableSession session, Table table) {
    auto checking = checkedAtTable(page, sheet, session, table);
    const std::optional<TableSession> here = co_await std::move(checking);
    if (!here)
        co_return;
    // Asked over the sheet, which stays open meanwhile. Nothing is sent to the server until the
    // answer is yes and the sheet is still there, so dismissing the sheet calls the cancelling
    // off.
    auto asking = confirmCancel(sheet.data());
    const bool yes = co_await std::move(asking);
    if (!yes || !stillShown(sheet) || !page)
        co_return;
    sheet->close();
    auto cancelling = page->m_floor.cancelSession(*here);
    const bool cancelled = co_await std::move(cancelling);
    if (!page)
        co_return;
    // A refused or failed cancel leaves this register's cart and the kitchen untouched, because
    // the order still stands.
    if (!cancelled) {
        page->showMessage("tables_connection_problem");
        co_return;
    }
    page->showMessage("tables_cancel_order", false);
    // The server closed the order at the version read above: those are the lines the kitchen must drop, as far as it
    // was told of them, worked out while this register's cart still holds what it did to the order.
    TableSession told = CancelledOrderSlips::toldToKitchen(*here, page->m_container.read(activeTableSessionProvider));
    // The cart of this register working on the order lets it go: its lines are nobody's sale now.
    leaveCancelledTableOrder(page->m_container, here->id);
    // Printing runs on its own, so the floor takes taps meanwhile.
    spawn(tellKitchenOfCancel(page, std::move(told), table), QStringLiteral("tables floor: kitchen cancel slips"));
}

// The page is used unchecked up to the wait, which holds because cancelOrder starts this right
// after its own check. A print that went well stays without a message.
QCoro::Task<void> TablesFloorPage::tellKitchenOfCancel(QPointer<TablesFloorPage> page, TableSession told, Table table) {
    auto printing = CancelledOrderSlips::print(page->m_container, std::move(told), table.name.value_or(QString()));
    const KitchenPrintOutcome outcome = co_await std::move(printing);
    if (page && outcome.needsAttention())
        page->showText(outcome.attentionMessage());
}

QCoro::Task<void> TablesFloorPage::showTransferTableDialog(QPointer<TablesFloorPage> page, TableSession session,
                                                           Table table) {
    // Read only before the dialog opens: the candidates are copied out, as polls may change the
    // state while the cashier chooses. A table counts as free by the last known sessions, so
    // another register may still take it first; the server then decides, and report shows the
    // result.
    const TablesFloorState &state = page->m_floor.state();
    std::vector<Table> candidates;
    for (const Table &other : state.tables)
        if (other.id && other.id != table.id && !state.openSessionsByTableId.contains(*other.id))
            candidates.push_back(other);
    if (candidates.empty()) {
        page->showMessage("tables_transfer_pick_table");
        co_return;
    }
    auto asking = TransferTableDialog::ask(page, floorTableLabel(table), std::move(candidates));
    const std::optional<std::int64_t> target = co_await std::move(asking);
    if (!target || !page)
        co_return;
    auto reporting = report(page, page->m_floor.transferSessionToTable(session, *target), "tables_transfer_success");
    co_await std::move(reporting);
}

QCoro::Task<void> TablesFloorPage::showTransferItemsDialog(QPointer<TablesFloorPage> page, TableSession session,
                                                           Table table) {
    std::vector<TableSessionItem> movable;
    // The transfer names the lines to the server by their ids, so a line without one cannot be
    // offered.
    for (const TableSessionItem &item : activeItems(session))
        if (item.id)
            movable.push_back(item);
    if (movable.empty()) {
        page->showMessage("tables_connection_problem");
        co_return;
    }
    const TablesFloorState &state = page->m_floor.state();
    std::vector<TableSession> targets;
    // The order's own table is no target, so at least one other table must be occupied for items
    // to move.
    for (const auto &[tableId, other] : state.openSessionsByTableId)
        if (tableId != session.table_id)
            targets.push_back(other);
    if (targets.empty()) {
        page->showMessage("tables_transfer_pick_order");
        co_return;
    }
    // A copy, because the function below is given to a dialog and used again after it, when the
    // floor's list may have changed.
    const std::vector<Table> tables = state.tables;
    const auto labelForSession = [tables](const TableSession &other) {
        for (const Table &candidate : tables)
            if (candidate.id == other.table_id)
                return floorTableLabel(candidate);
        return localized("table") + QLatin1Char(' ') + QString::number(other.table_id);
    };
    auto picking = TransferPickOrderDialog::ask(page, floorTableLabel(table), std::move(targets), labelForSession);
    const std::optional<TableSession> target = co_await std::move(picking);
    if (!target || !page)
        co_return;
    auto choosing = TransferPickItemsDialog::ask(page, labelForSession(*target), std::move(movable));
    const std::optional<std::vector<std::int64_t>> ids = co_await std::move(choosing);
    // A dialog dismissed and one confirmed with nothing chosen end the same way, without a call or
    // a message.
    if (!ids || ids->empty() || !page)
        co_return;
    auto reporting =
        report(page, page->m_floor.transferItemsToSession(session, target->id, *ids), "tables_transfer_success");
    co_await std::move(reporting);
}

// Unlike editing, this keeps the sheet open until the cart is ready to be paid, and dismissing it
// along the way stops the flow at the next check. Only the last steps close the sheet and change
// the page.
QCoro::Task<void> TablesFloorPage::openTableForPayment(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet,
                                                       TableSession session, Table table) {
    // There is no bill left to take at a table the order left.
    auto checking = checkedAtTable(page, sheet, session, table);
    const std::optional<TableSession> here = co_await std::move(checking);
    if (!here)
        co_return;
    session = *here;
    if (activeItems(session).empty()) {
        page->showMessage("thereAreNoOrders");
        co_return;
    }
    // The question is asked over the sheet, since that is what the cashier sees at this point.
    auto asking = mayReplaceBags(page, sheet.data(), session.table_id);
    const bool replace = co_await std::move(asking);
    if (!page || !stillShown(sheet) || !replace)
        co_return;
    auto loading = loadIntoCart(std::make_shared<Carrier>(*page), session, table);
    const bool loaded = co_await std::move(loading);
    if (!loaded || !page || !stillShown(sheet))
        co_return;
    QPointer<RightSideNotifier> sale(&page->m_container.read(rightSideProvider));
    // Without computed totals there is nothing to charge, so the sheet stays open with a message
    // over it. The cart is already loaded and bound to the order by now.
    if (!sale->state().paginateResponse) {
        page->showMessage("tables_connection_problem");
        co_return;
    }
    // True for a plain sale with no type chosen yet; false when the cart edits an invoice, refunds
    // one or already has a type. It is asked before the types are read and again after, so a type
    // chosen during the wait is not overwritten.
    const auto needsType = [](const RightSideState &cart) {
        return !cart.isEditing && !cart.refundSourceInvoice && !cart.selectedInvoiceType;
    };
    std::optional<InvoiceType> type;
    if (needsType(sale->state())) {
        std::vector<InvoiceType> active;
        try {
            auto types = AppHelpers::getInvoiceType();
            active = co_await std::move(types);
        } catch (const std::exception &e) {
            // Not a reason to stop: the payment goes on without a preselected type.
            qDebug().noquote() << "tables floor: the invoice types could not be read:" << e.what();
        }
        // The first type in the list becomes the default; an empty list leaves the choice open.
        if (!active.empty())
            type = active.front();
    }
    // The sheet dismissed, the page or the cart gone, or the totals dropped while the types were read: the cart
    // stays loaded and bound, nothing more is chosen for it.
    if (!page || !stillShown(sheet) || !sale)
        co_return;
    // Read again after the wait and copied, so the value passed on at the end does not depend on
    // what closing the sheet or changing the page does to the cart.
    const std::optional<PriceDate> totals = sale->state().paginateResponse.value();
    if (!totals) {
        page->showMessage("tables_connection_problem");
        co_return;
    }
    if (type && needsType(sale->state()))
        sale->setSelectedInvoiceType(*type);
    // The last checks passed just above with no wait since, so sheet and page are still there.
    // Closing also starts the floor's full refresh, which runs beside the payment.
    sheet->close();
    MainNotifier &main = page->m_container.read(mainProvider);
    main.changeIndex(0);
    main.setPriceDate(totals);
}

} // namespace tallyra

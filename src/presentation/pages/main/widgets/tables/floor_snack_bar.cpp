/*
 * Shows a short message as a bar drawn over its host, keeps it in position while the host or the
 * part below it moves or changes size, and takes it away again. The constructor builds the glyph
 * and text row first, because place() measures both, then places and shows the bar and starts its
 * timer. A tap, the timer and dismissEverywhere() all end in dismiss().
 */
#include "presentation/pages/main/widgets/tables/floor_snack_bar.h"

#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int snackGlyphSize = 20;

} // namespace

FloorSnackBar::FloorSnackBar(QWidget *host, const QString &message, PosToastType type, QWidget *above)
    : QWidget(host)
    , m_message(message)
    , m_colors(PosToast::colorsFor(type))
    , m_text(new QLabel(this))
    , m_above(above) {
    // Named as the register's other toasts, so that every screen test reads it the same way.
    setObjectName(QStringLiteral("toast"));
    setCursor(Qt::PointingHandCursor);
    auto *glyph = new QLabel(this);
    glyph->setPixmap(AppIcons::icon(PosToast::glyphFor(type), m_colors.foreground, snackGlyphSize)
                         .pixmap(snackGlyphSize, snackGlyphSize));
    glyph->setFixedSize(snackGlyphSize, snackGlyphSize);
    m_text->setObjectName(QStringLiteral("toastText"));
    m_text->setAccessibleName(message);
    m_text->setText(message);
    m_text->setFont(AppTypography::body(600).withSize(14).font());
    m_text->setWordWrap(true);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, m_colors.foreground);
    m_text->setPalette(palette);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 18, 10);
    row->setSpacing(10);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);

    host->installEventFilter(this);
    if (above)
        above->installEventFilter(this);
    // Placed before it is shown, so the bar does not appear at a default position first.
    place();
    show();
    raise();
    // The timer's callback holds a guarded pointer: a host that is deleted takes the bar with it,
    // and the callback then does nothing.
    QPointer<FloorSnackBar> self(this);
    m_timer = TimerSource::current().startSingleShot(shownFor, [self] {
        if (self)
            self->dismiss();
    });
}

void FloorSnackBar::dismiss() {
    // Gone for every reader at once; the widget itself goes with the event loop.
    setObjectName(QString());
    if (m_timer)
        m_timer->stop();
    hide();
    deleteLater();
}

// Other toasts share the object name, so the cast picks out the bars of this class. dismiss()
// clears the name, so a bar reached through a parent window is not found a second time through its
// own.
void FloorSnackBar::dismissEverywhere(const QString &message) {
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QWidget *shown : window->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *bar = dynamic_cast<FloorSnackBar *>(shown); bar && bar->message() == message)
                bar->dismiss();
}

void FloorSnackBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, m_colors.background);
}

void FloorSnackBar::mousePressEvent(QMouseEvent *event) {
    // Taken here: a tap on the message neither closes a sheet under it nor opens a table.
    event->accept();
    dismiss();
}

// Only watches: the event goes on to the host or the part as usual.
bool FloorSnackBar::eventFilter(QObject *watched, QEvent *event) {
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if (moved && (watched == parentWidget() || watched == m_above.data()))
        place();
    return QWidget::eventFilter(watched, event);
}

// The bar is as wide as its text needs, within the host. In a host 400 wide, room is 352 and
// chrome 16 + 18 + 20 + 10 = 64, so a text 500 wide wraps at 288 and the bar is 352 wide, 24 from
// each side. The floor of 120 for room leaves at least 56 for the text, which keeps the clamp's
// upper bound above its lower one of 40.
void FloorSnackBar::place() {
    const QWidget *host = parentWidget();
    const int room = std::max(120, host->width() - 2 * edgeGap);
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.left() + margins.right() + snackGlyphSize + layout()->spacing();
    const int textWidth =
        std::clamp(m_text->fontMetrics().horizontalAdvance(m_message) + 4, 40, std::min(maxTextWidth, room - chrome));
    m_text->setFixedWidth(textWidth);
    const int width = textWidth + chrome;
    const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    // Above the part it must not hide (the sheet's panel), else over the host's lower edge.
    const int bottom = m_above && m_above->isVisible() ? m_above->y() - 12 : host->height() - edgeGap;
    // A text too tall for the space grows downwards from 8 below the host's top rather than out of
    // it.
    setGeometry((host->width() - width) / 2, std::max(8, bottom - height), width, height);
}

} // namespace tallyra

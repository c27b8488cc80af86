/*
 * Lays a translucent top-level dialog over the whole parent window and centres a white panel in
 * it. place() does all the sizing; it runs once in the constructor and again when the window moves
 * or resizes or the content asks for another size. The event filter sees those changes and
 * compares the size hint with the one last placed, so a layout pass that changes nothing does not
 * start another. Presses outside the panel reject the dialog when the options allow it.
 */
#include "presentation/components/app_dialog.h"

#include "presentation/components/pos_design.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Paints only inside the rounded path, so the dimmed backdrop stays visible at the corners.
class Panel : public QWidget {
public:
    Panel(QWidget *parent, int radius)
        : QWidget(parent)
        , m_radius(radius) {
        setObjectName(QStringLiteral("dialogPanel"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, Qt::white);
    }

private:
    int m_radius;
};

} // namespace

AppDialog::AppDialog(QWidget *context, QWidget *content)
    : AppDialog(context, content, Options{}) {}

AppDialog::AppDialog(QWidget *context, QWidget *content, Options options)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog)
    , m_options(options)
    , m_panel(new Panel(this, options.radius))
    , m_content(content) {
    setObjectName(QStringLiteral("appDialog"));
    // Every caller's pointer to the dialog ends with its closing.
    setAttribute(Qt::WA_DeleteOnClose);
    // Needed for the half-transparent backdrop to let the window below show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(options.padding, options.padding, options.padding, options.padding);
    if (options.scrollable) {
        m_scroll = new QScrollArea(m_panel);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        PosDesign::slimScrollBar(m_scroll->verticalScrollBar());
        m_scroll->setWidget(content);
        // Has to follow setWidget(), which switches the content's background filling on; the
        // panel's white would otherwise be covered.
        m_scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        panelLayout->addWidget(m_scroll);
    } else {
        panelLayout->addWidget(content);
    }
    if (QWidget *window = parentWidget())
        window->installEventFilter(this);
    // Content that grows or shrinks (a field shown, a list that finishes loading) is placed again.
    m_panel->installEventFilter(this);
    // A scrolled content's layout requests stay inside the scroll area; it is watched itself.
    if (m_scroll)
        content->installEventFilter(this);
    place();
}

void AppDialog::place() {
    // Resizing the panel can itself raise layout requests; the filter ignores them while this is
    // set. The old value returns on every way out.
    const QScopedValueRollback placing(m_placing, true);
    const QWidget *window = parentWidget();
    if (window) {
        // The dialog is a window of its own, so its position is in screen coordinates.
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    } else if (size().isEmpty()) {
        resize(800, 600);
    }
    // For a window of 800 by 600 and a margin of 24 this is 752 by 552, starting at (24, 24).
    const QRect room = rect().adjusted(m_options.margin, m_options.margin, -m_options.margin, -m_options.margin);
    m_placedHint = currentHint();
    QSize wanted = m_panel->sizeHint();
    if (m_options.width)
        wanted.setWidth(*m_options.width);
    if (m_scroll) {
        // As wide as the content, with room for the scroll bar when it will not fit in height.
        const QSize content = m_content->sizeHint().expandedTo(m_content->minimumSize()) +
                              QSize(2 * m_options.padding, 2 * m_options.padding);
        // Content 700 high with padding 16 needs 732, more than a room of 552, so the bar's width
        // is added and the content keeps its full width beside it.
        const int bar = content.height() > room.height() ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
        wanted = QSize(qMax(wanted.width(), content.width() + bar), content.height());
    }
    // A fixed width can make text wrap onto more lines. heightForWidth() is -1 for a layout
    // without such a rule, and the maximum then keeps the hinted height.
    if (m_options.width)
        wanted.setHeight(qMax(wanted.height(), m_panel->heightForWidth(wanted.width())));
    // The panel never exceeds the room. A panel of 432 by 332 in the room above lands at (184,
    // 134).
    const QSize panel = wanted.boundedTo(room.size());
    m_panel->setGeometry(QRect(
        QPoint(room.x() + (room.width() - panel.width()) / 2, room.y() + (room.height() - panel.height()) / 2), panel));
}

QSize AppDialog::currentHint() const {
    // A scrolled content's own size decides; the scroll area's hint does not follow it.
    return m_scroll ? m_content->sizeHint().expandedTo(m_content->minimumSize()) : m_panel->sizeHint();
}

void AppDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void AppDialog::mousePressEvent(QMouseEvent *event) {
    // Presses that the panel's widgets leave unhandled also arrive here, so the position is tested
    // and not just the arrival.
    if (m_options.dismissOnBarrier && !m_panel->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

bool AppDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    if ((watched == m_panel || watched == m_content) && event->type() == QEvent::LayoutRequest && !m_placing &&
        currentHint() != m_placedHint)
        QMetaObject::invokeMethod(
            this, [this] { place(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

} // namespace tallyra

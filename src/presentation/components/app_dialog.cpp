#include "presentation/components/app_dialog.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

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
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(options.padding, options.padding, options.padding, options.padding);
    if (options.scrollable) {
        m_scroll = new QScrollArea(m_panel);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(content);
        m_scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        panelLayout->addWidget(m_scroll);
    } else {
        panelLayout->addWidget(content);
    }
    if (QWidget *window = parentWidget())
        window->installEventFilter(this);
    // Content that changes (a list that finishes loading) takes its new size.
    m_panel->installEventFilter(this);
    place();
}

void AppDialog::place() {
    const QScopedValueRollback placing(m_placing, true);
    const QWidget *window = parentWidget();
    if (window) {
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    } else if (size().isEmpty()) {
        resize(800, 600);
    }
    const QRect room = rect().adjusted(m_options.margin, m_options.margin, -m_options.margin, -m_options.margin);
    m_placedHint = m_panel->sizeHint();
    QSize wanted = m_placedHint;
    if (m_options.width)
        wanted.setWidth(*m_options.width);
    if (m_scroll)
        wanted.setHeight(m_content->sizeHint().height() + 2 * m_options.padding);
    if (m_options.width)
        wanted.setHeight(qMax(wanted.height(), m_panel->heightForWidth(wanted.width())));
    const QSize panel = wanted.boundedTo(room.size());
    m_panel->setGeometry(QRect(
        QPoint(room.x() + (room.width() - panel.width()) / 2, room.y() + (room.height() - panel.height()) / 2), panel));
}

void AppDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void AppDialog::mousePressEvent(QMouseEvent *event) {
    if (m_options.dismissOnBarrier && !m_panel->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

bool AppDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_placing &&
        m_panel->sizeHint() != m_placedHint)
        QMetaObject::invokeMethod(
            this, [this] { place(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

} // namespace tallyra

/*
 * Draws a three-quarter arc whose angle comes from one clock shared by the whole process instead
 * of a counter in each widget. The widget's timer merely asks for repaints, and it runs between
 * the show and hide events, so a hidden indicator causes no ticks.
 */
#include "presentation/components/circular_progress.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>

namespace tallyra {

CircularProgress::CircularProgress(QColor color, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_stroke(stroke) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

int CircularProgress::currentAngle() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // At 1250 ms this gives 450, which wraps to 90 degrees.
    return int((clock.elapsed() * 360 / 1000) % 360); // one turn a second
}

void CircularProgress::paintArc(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, int angle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = stroke / 2;
    // drawArc counts sixteenths of a degree counter-clockwise, so the minus sign makes a growing
    // angle turn clockwise. The inset of half the stroke keeps the line inside the box.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), -angle * 16, 270 * 16);
    painter.restore();
}

void CircularProgress::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = qMin(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    paintArc(painter, box, m_color, m_stroke, currentAngle());
}

void CircularProgress::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void CircularProgress::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace tallyra

/*
 * Paints a rounded placeholder with a moving highlight. A looping animation writes m_phase and
 * asks for a repaint, and paintEvent places the band from that phase; showing and hiding the
 * widget start and stop the loop.
 */
#include "presentation/components/make_shimmer.h"

#include "presentation/theme/app_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tallyra {

MakeShimmer::MakeShimmer(QColor color, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(periodMs);
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toReal();
        update();
    });
}

void MakeShimmer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_color);
    // A diagonal band of the highlight colour travelling across the box.
    const qreal span = width() + height();
    // The centre runs from -0.5 to 1.5 spans. A box of 80 by 20 has a span of 100, so it goes from
    // -50 to 150 with 25 either side, and the jump back happens out of sight.
    const qreal centre = -0.5 * span + 2.0 * span * m_phase;
    QLinearGradient band(centre - span / 4, 0, centre + span / 4, height());
    const QColor base = AppColors::color(AppColors::shimmerBase);
    QColor clear = base;
    clear.setAlpha(0);
    band.setColorAt(0.0, clear);
    band.setColorAt(0.35, base);
    band.setColorAt(0.5, AppColors::color(AppColors::shimmerHighlight));
    band.setColorAt(0.65, base);
    band.setColorAt(1.0, clear);
    painter.setOpacity(0.7);
    painter.fillPath(path, band);
}

void MakeShimmer::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_sweep.start();
}

void MakeShimmer::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A hidden placeholder causes no repaints; the next show starts the sweep again from 0.
    m_sweep.stop();
}

} // namespace tallyra

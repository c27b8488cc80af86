/*
 * Paints a rounded button by hand and passes its clicks on as tapped() while it is active. Font
 * and height come from the shared ScreenScaler, so rescale() runs once at construction and again
 * whenever the scaler reports a change. The active flag is read both by the click handler and by
 * the painting.
 */
#include "presentation/components/confirm_button.h"

#include "presentation/components/animation_button_effect.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

ConfirmButton::ConfirmButton(const QString &title, Look look, bool active, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
    , m_active(active) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Inactive is not Qt's disabled state: clicked() is still emitted then, so listeners that must
    // respect the flag connect to tapped().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_active)
            Q_EMIT tapped();
    });
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, &ConfirmButton::rescale);
    new AnimationButtonEffect(this);
    rescale();
}

void ConfirmButton::rescale() {
    const ScreenScaler &scaler = ScreenScaler::instance();
    setFont(AppTypography::body(500).withSize(scaler.sp(16)).font());
    setFixedHeight(qRound(scaler.h(m_look.height)));
    updateGeometry();
}

void ConfirmButton::setActive(bool active) {
    m_active = active;
    update();
}

QSize ConfirmButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 40, height()};
}

void ConfirmButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScaler::instance().r(15);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px border inside the widget: at height 48 the path runs
    // from 0.5 to 47.5 and its stroke covers 0 to 48.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, m_active ? m_look.fill : QColor::fromRgba(0xFFF8F8F8));
    if (m_look.border.isValid())
        painter.strokePath(path, QPen(m_look.border, 1));
    painter.setPen(m_active ? m_look.text : QColor(Qt::black));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tallyra

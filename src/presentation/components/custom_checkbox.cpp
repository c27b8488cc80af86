/*
 * Draws a checkbox whose whole look depends on one number, the progress from 0 to 1.
 * setCheckedValue() stores the new state and runs an animation, each step of which updates the
 * progress and asks for a repaint. Clicks leave the state alone, so the box changes only when the
 * owner answers tapped() with setCheckedValue().
 */
#include "presentation/components/custom_checkbox.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

// Blends each channel, alpha included, in a straight line: a red of 1.0 going to 0.2 is 0.8 at t =
// 0.25.
QColor mixed(const QColor &from, const QColor &to, qreal t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

CustomCheckbox::CustomCheckbox(bool checked, QWidget *parent)
    : QAbstractButton(parent)
    , m_checked(checked)
    , m_progress(checked ? 1.0 : 0.0) {
    m_animation.setDuration(decorationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &CustomCheckbox::tapped);
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, [this] { updateGeometry(); });
}

void CustomCheckbox::setCheckedValue(bool checked) {
    if (checked == m_checked)
        return;
    m_checked = checked;
    m_animation.stop();
    // A change in mid-animation goes on from the look reached so far: unchecking at 0.4 runs from
    // 0.4 to 0, again over the full duration.
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(checked ? 1.0 : 0.0);
    m_animation.start();
}

QSize CustomCheckbox::sizeHint() const {
    const int side = qRound(ScreenScaler::instance().r(26));
    return {side, side};
}

void CustomCheckbox::paintEvent(QPaintEvent *) {
    const ScreenScaler &scaler = ScreenScaler::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF side = sizeHint();
    // The box keeps its own size and sits in the middle when the layout gives the widget more
    // room.
    const QRectF box(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), side);
    const qreal radius = scaler.r(8);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    // Checked: brand fill, a transparent border and the check; unchecked: white with a grey border.
    const QColor grey = AppColors::color(AppColors::grey);
    // Fading to the same grey without alpha changes only the opacity; Qt::transparent is a black,
    // so blending to it would darken the border on the way.
    QColor clear = grey;
    clear.setAlpha(0);
    painter.fillPath(path, mixed(Qt::white, AppColors::color(AppColors::brand), m_progress));
    painter.strokePath(path, QPen(mixed(grey, clear, m_progress), 2));
    if (m_progress > 0) {
        painter.setOpacity(m_progress);
        painter.setPen(Qt::black);
        painter.setFont(AppIcons::font(scaler.r(18)));
        painter.drawText(box, Qt::AlignCenter, AppIcons::glyph(AppIcons::check));
    }
}

} // namespace tallyra

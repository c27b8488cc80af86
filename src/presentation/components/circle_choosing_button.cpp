/*
 * Paints a round mark in one of two looks, chosen by a flag that callers change through
 * setSelected; it handles no input itself. Both looks share one box, sized by sizeHint from the
 * screen scaler and centred by paintEvent in the room the layout gives.
 */
#include "presentation/components/circle_choosing_button.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

CircleChoosingButton::CircleChoosingButton(bool selected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected) {
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, [this] { updateGeometry(); });
}

void CircleChoosingButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QSize CircleChoosingButton::sizeHint() const {
    const ScreenScaler &scaler = ScreenScaler::instance();
    return {qRound(scaler.w(18)), qRound(scaler.h(18))};
}

void CircleChoosingButton::paintEvent(QPaintEvent *) {
    const ScreenScaler &scaler = ScreenScaler::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a hint of 18 × 18 in a widget of 30 × 20, the box starts at (6, 1).
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(sizeHint()))
                           .translated((width() - sizeHint().width()) / 2.0, (height() - sizeHint().height()) / 2.0);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::color(AppColors::brand));
        painter.drawEllipse(box);
        const QSizeF dot(scaler.w(6), scaler.h(6));
        painter.setBrush(AppColors::color(0xFF343434));
        painter.drawEllipse(QRectF(box.center() - QPointF(dot.width() / 2, dot.height() / 2), dot));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::color(AppColors::grey), 2));
        // The 2 px pen is centred on the outline, so drawing 1 px further in puts the ring's outer
        // edge on the box and makes it as large as the disc.
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

} // namespace tallyra

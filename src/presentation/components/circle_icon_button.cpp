/*
 * Draws a close icon over a faint disc that is painted under the mouse and is darker while
 * pressed, and passes each click on as tapped. The size hint and the icon both follow the screen
 * scaler.
 */
#include "presentation/components/circle_icon_button.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

CircleIconButton::CircleIconButton(QWidget *parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &CircleIconButton::tapped);
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, [this] { updateGeometry(); });
}

QSize CircleIconButton::sizeHint() const {
    const int side = qRound(ScreenScaler::instance().r(48));
    return {side, side};
}

void CircleIconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The alpha of 30 out of 255 gives about 12 % black for a press, 15 about 6 % for hovering;
    // otherwise the background stays untouched.
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, isDown() ? 30 : 15));
        painter.drawEllipse(rect());
    }
    painter.setPen(Qt::black);
    painter.setFont(AppIcons::font(ScreenScaler::instance().r(24)));
    painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(AppIcons::close));
}

} // namespace tallyra

#include "presentation/components/custom_checkbox.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

CustomCheckbox::CustomCheckbox(bool checked, QWidget *parent)
    : QAbstractButton(parent)
    , m_checked(checked) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &CustomCheckbox::tapped);
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, [this] { updateGeometry(); });
}

void CustomCheckbox::setCheckedValue(bool checked) {
    m_checked = checked;
    update();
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
    const QRectF box(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), side);
    const qreal radius = scaler.r(8);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    if (m_checked) {
        painter.fillPath(path, AppColors::color(AppColors::brand));
        painter.setPen(Qt::black);
        painter.setFont(AppIcons::font(scaler.r(18)));
        painter.drawText(box, Qt::AlignCenter, AppIcons::glyph(AppIcons::check));
    } else {
        painter.fillPath(path, Qt::white);
        painter.strokePath(path, QPen(AppColors::color(AppColors::grey), 2));
    }
}

} // namespace tallyra

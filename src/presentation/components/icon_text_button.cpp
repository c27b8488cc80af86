/*
 * Paints a brand-coloured button with an add icon and a title, centred together and mirrored in a
 * right-to-left layout. The icon, gap and height are scaled through ScreenScaler on each size
 * query or repaint, so no scaled value is stored that could become outdated.
 */
#include "presentation/components/icon_text_button.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

IconTextButton::IconTextButton(const QString &title, qreal height, qreal borderRadius, QWidget *parent)
    : QAbstractButton(parent)
    , m_height(height)
    , m_radius(borderRadius) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTypography::body(500).withSize(13).font());
    connect(this, &QAbstractButton::clicked, this, &IconTextButton::tapped);
    // A new scale changes sizeHint(); without updateGeometry() the parent layout would keep using
    // the old one.
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, [this] { updateGeometry(); });
}

QSize IconTextButton::sizeHint() const {
    const ScreenScaler &scaler = ScreenScaler::instance();
    // The same icon, gap and text widths as in paintEvent, plus 16 px on either side.
    return {int(scaler.r(24) + scaler.w(12) + fontMetrics().horizontalAdvance(text()) + 32), int(scaler.h(m_height))};
}

void IconTextButton::paintEvent(QPaintEvent *) {
    const ScreenScaler &scaler = ScreenScaler::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, AppColors::color(AppColors::brand));
    const qreal icon = scaler.r(24);
    const qreal gap = scaler.w(12);
    const qreal content = icon + gap + fontMetrics().horizontalAdvance(text());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a 200 px button with a 24 px icon, a 12 px gap and a 64 px text, x is 50: the icon starts
    // at 50 and the text at 86, or mirrored the text at 50 and the icon at 126.
    qreal x = (width() - content) / 2;
    QRectF iconBox(rtl ? width() - x - icon : x, (height() - icon) / 2, icon, icon);
    QRectF textBox(rtl ? x : x + icon + gap, 0, content - icon - gap, height());
    painter.setPen(Qt::white);
    painter.setFont(AppIcons::font(icon));
    painter.drawText(iconBox, Qt::AlignCenter, AppIcons::glyph(AppIcons::add));
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignCenter, text());
}

} // namespace tallyra

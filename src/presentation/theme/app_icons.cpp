#include "presentation/theme/app_icons.h"

#include "presentation/theme/app_typography.h"

#include <QPainter>
#include <QPixmap>

namespace tallyra {

QFont AppIcons::font(qreal pixelSize) {
    QFont font;
    // The icon font has no letters: text drawn with it falls back to Cairo instead of a monospace font.
    font.setFamilies({fontFamily, AppTypography::fontFamily});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

QIcon AppIcons::icon(char32_t codePoint, const QColor &color, int pixelSize) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        painter.setFont(font(pixelSize));
        painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(codePoint));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tallyra

/*
 * Draws a back button by hand: an arrow and a translated caption, mirrored for right-to-left
 * layouts. Size hint and painting share the same gap and padding and have to change together. The
 * arrow's side follows the widget's layout direction, while its glyph follows the app's locale.
 */
#include "presentation/components/back_nav_button.h"

#include "core/storage/localization.h"
#include "presentation/theme/app_icons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {
constexpr int gap = 6;
constexpr int padding = 8;
} // namespace

// The unnamed flag has no effect. Without a style, the body style is used.
BackNavButton::BackNavButton(qreal iconSize, std::optional<TextStyle> style, bool, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconSize(iconSize)
    , m_style(style.value_or(AppTypography::body())) {
    setCursor(Qt::PointingHandCursor);
    setFont(m_style.font());
    setText(localized("back"));
    connect(this, &QAbstractButton::clicked, this, &BackNavButton::tapped);
}

// Matching the prefix also covers regional forms such as "ar_EG".
char32_t BackNavButton::iconFor(const QString &locale) {
    return locale.startsWith(QLatin1String("ar")) ? AppIcons::arrowForward : AppIcons::arrowBack;
}

// An icon of 20 and a caption 40 wide give 20 + 6 + 40 + 16 = 82. The padding counts twice across
// but once in height.
QSize BackNavButton::sizeHint() const {
    return {int(m_iconSize) + gap + fontMetrics().horizontalAdvance(text()) + 2 * padding,
            qMax(int(m_iconSize), fontMetrics().height()) + padding};
}

void BackNavButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, QColor(0, 0, 0, isDown() ? 24 : 10));
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect inner = rect().adjusted(padding, 0, -padding, 0);
    // QRect::right() is the last pixel inside, not the edge after it. At width 82 mirrored, the
    // icon starts at 53 and the caption ends at 47.
    const QRect iconBox(rtl ? inner.right() - int(m_iconSize) : inner.left(), (height() - int(m_iconSize)) / 2,
                        int(m_iconSize), int(m_iconSize));
    painter.setPen(m_style.color.isValid() ? m_style.color : QColor(Qt::black));
    painter.setFont(AppIcons::font(m_iconSize));
    painter.drawText(iconBox, Qt::AlignCenter, AppIcons::glyph(iconFor(Localization::instance().locale())));
    painter.setFont(font());
    QRect textBox = inner;
    if (rtl)
        textBox.setRight(iconBox.left() - gap);
    else
        textBox.setLeft(iconBox.right() + gap);
    // AlignAbsolute stops Qt from swapping left and right a second time in a right-to-left layout.
    painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute, text());
}

void BackNavButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        setText(localized("back"));
        // The width depends on the caption, so the layout has to ask for the hint again.
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace tallyra

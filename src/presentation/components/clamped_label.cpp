/*
 * Breaks a text into a limited number of lines and draws them itself in place of QLabel's own
 * painting. Both heightForWidth and paintEvent rely on lines(), so the height asked for and the
 * lines drawn agree at the same width.
 */
#include "presentation/components/clamped_label.h"

#include <QPainter>
#include <QTextLayout>

namespace tallyra {

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent, bool leftToRight)
    : QLabel(text, parent)
    , m_maxLines(std::max(1, maxLines))
    , m_leftToRight(leftToRight) {
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout set the width whatever the hint says, so a long text cannot widen
    // its surroundings. Only a label of several lines has a height that depends on the width.
    QSizePolicy policy(QSizePolicy::Ignored, m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

QSize ClampedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()), fontMetrics().lineSpacing()};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {0, fontMetrics().lineSpacing()};
}

bool ClampedLabel::hasHeightForWidth() const {
    return m_maxLines > 1;
}

int ClampedLabel::heightForWidth(int width) const {
    return int(lines(width).size()) * fontMetrics().lineSpacing();
}

QStringList ClampedLabel::lines(int width) const {
    // Line breaks and runs of spaces become single spaces, so wrapping depends on the width alone.
    // An empty text still returns one empty line and keeps the height of one line.
    const QString shown = text().simplified();
    if (width <= 0 || shown.isEmpty())
        return {shown};
    QStringList result;
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(m_maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The layout line has no text length until it gets a width, so this must precede the
        // reading of textLength below.
        line.setLineWidth(width);
        // With a limit of 2, the first line ends where the wrap puts it and the second starts here
        // with one line in the result. With a limit of 1, the very first line does.
        if (int(result.size()) == m_maxLines - 1) {
            // The last line takes all that is left, cut to fit.
            result << fontMetrics().elidedText(shown.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        result << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

void ClampedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int lineHeight = fontMetrics().lineSpacing();
    // AlignRight alone would follow the text's own direction; the screen's reading start is wanted.
    const Qt::Alignment start =
        (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    const QStringList shown = lines(width());
    for (int i = 0; i < int(shown.size()); ++i) {
        QTextOption option(start);
        option.setWrapMode(QTextOption::NoWrap);
        // Decided for each line by itself, so a wrapped text of mixed scripts can change direction
        // between lines while the alignment stays the same.
        const bool rightToLeft = !m_leftToRight && shown[i].isRightToLeft();
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(QRectF(0, i * lineHeight, width(), lineHeight), shown[i], option);
    }
}

} // namespace tallyra

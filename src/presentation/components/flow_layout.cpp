/*
 * Arranges items in lines that wrap at the available width. Measuring and placing share arrange(),
 * so the height that heightForWidth() reports agrees with what setGeometry() does at the same
 * width. Empty items, such as hidden widgets, take no space or gap but keep their index in the
 * list. The layout owns its items until takeAt() hands one out.
 */
#include "presentation/components/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace tallyra {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget *parent)
    : QLayout(parent)
    , m_horizontal(horizontalSpacing)
    , m_vertical(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt(0) returns null once the list is empty, which ends the loop. Deleting a widget's
    // layout item does not delete the widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) {
    m_items.append(item);
}

// Null past the end is part of QLayout's contract: Qt walks the items by index until it gets null.
QLayoutItem *FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// The largest minimum of a single item is enough, since in the narrowest case each one has a line
// to itself.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line, as wide as everything side by side.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins margins = contentsMargins();
    // The max avoids a negative gap when no item is shown.
    return {width + std::max(0, shown - 1) * m_horizontal + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    std::vector<QLayoutItem *> line;
    int lineWidth = 0;
    int y = area.y();
    const auto place = [&](int lineHeight) {
        int x = 0;
        for (QLayoutItem *item : line) {
            const QSize size = item->sizeHint();
            // QRect::right() is one less than the true edge, hence the + 1: in an area from 0 to
            // 300 an 80 px item placed first starts at 220.
            const int left = rtl ? area.right() + 1 - x - size.width() : area.x() + x;
            if (apply)
                item->setGeometry(QRect(QPoint(left, y + (lineHeight - size.height()) / 2), size));
            x += size.width() + m_horizontal;
        }
    };
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        const int needed = line.empty() ? size.width() : lineWidth + m_horizontal + size.width();
        // With width 200 and spacing 10, items of 90 and 90 need 190 and share a line; a third of
        // 60 would need 260 and wraps. The first item of a line is accepted even if too wide,
        // which avoids an empty line.
        if (!line.empty() && needed > area.width()) {
            place(lineHeight);
            y += lineHeight + m_vertical;
            line.clear();
            lineWidth = 0;
            lineHeight = 0;
        }
        // Worked out again rather than taken from needed, because the line may just have been
        // emptied.
        lineWidth = line.empty() ? size.width() : lineWidth + m_horizontal + size.width();
        lineHeight = std::max(lineHeight, size.height());
        line.push_back(item);
    }
    // The last line has no following item to trigger its placing, and no vertical gap is added
    // after it.
    if (!line.empty()) {
        place(lineHeight);
        y += lineHeight;
    }
    return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tallyra

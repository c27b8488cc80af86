/*
 * Turns pointer input over a scroll area into scroll bar changes through event filters.
 * PressDragScroll notes the position and bar value at a press, lets the events through until the
 * movement counts as a drag, then swallows moves and the release. SidewaysWheel maps wheel turns
 * to the horizontal bar.
 */
#include "presentation/components/press_drag_scroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace tallyra {

PressDragScroll::PressDragScroll(QAbstractScrollArea *area, Qt::Orientation orientation)
    : QObject(area)
    , m_area(area)
    , m_orientation(orientation) {
    area->viewport()->installEventFilter(this);
}

void PressDragScroll::watch(QWidget *child, std::function<void()> cancelPress) {
    m_cancels.insert(child, std::move(cancelPress));
    // Drops the callback with its child; otherwise a later object at the same address could find
    // it.
    connect(child, &QObject::destroyed, this, [this, child] { m_cancels.remove(child); });
    child->installEventFilter(this);
}

bool PressDragScroll::eventFilter(QObject *watched, QEvent *event) {
    const bool vertical = m_orientation == Qt::Vertical;
    QScrollBar *bar = vertical ? m_area->verticalScrollBar() : m_area->horizontalScrollBar();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressAt = vertical ? mouse->globalPosition().y() : mouse->globalPosition().x();
        m_pressValue = bar->value();
        m_pressed = watched;
        m_dragging = false;
        // The press is let through, so a plain click still works on the child.
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton) || !m_pressed)
            return false;
        const double moved = (vertical ? mouse->globalPosition().y() : mouse->globalPosition().x()) - m_pressAt;
        if (!m_dragging && std::fabs(moved) < QApplication::startDragDistance())
            return false;
        // Runs once per drag, before m_dragging is set, so isDragging() still answers false inside
        // the callback. A press that began on the viewport has no entry unless it was watched too.
        if (!m_dragging)
            if (const auto cancel = m_cancels.constFind(m_pressed.data()); cancel != m_cancels.constEnd())
                (*cancel)();
        m_dragging = true;
        // A right-to-left area counts its horizontal offset from the right edge.
        const bool mirrored = !vertical && m_area->layoutDirection() == Qt::RightToLeft;
        const int step = int(std::lround(moved));
        // Counted from the value at the press, not from the last move, so rounding does not add
        // up. Pressing at y 300 with the bar at 50 and moving to 280 gives 50 + 20 = 70.
        bar->setValue(mirrored ? m_pressValue + step : m_pressValue - step);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return false;
        m_dragging = false;
        m_pressed = nullptr;
        return true;
    default:
        return false;
    }
}

SidewaysWheel::SidewaysWheel(QAbstractScrollArea *area)
    : QObject(area)
    , m_area(area) {
    area->viewport()->installEventFilter(this);
}

bool SidewaysWheel::eventFilter(QObject *, QEvent *event) {
    if (event->type() != QEvent::Wheel)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    // The vertical turn wins, and the horizontal one is used only when there is none.
    const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
    QScrollBar *bar = m_area->horizontalScrollBar();
    // A usual wheel notch of 120 moves the row by 60, and the scroll bar keeps the value within
    // its range.
    bar->setValue(bar->value() - delta / 2);
    return true;
}

} // namespace tallyra

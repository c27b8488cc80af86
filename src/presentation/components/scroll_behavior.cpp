/*
 * Prepares a scroll area for dragging: touch on its viewport goes to QScroller, then
 * installDragScroll is applied to the area; a null area is ignored.
 */
#include "presentation/components/scroll_behavior.h"

#include "presentation/components/bouncing_scroll_physics.h"

#include <QAbstractScrollArea>
#include <QScroller>

namespace tallyra {

QList<CustomScrollBehavior::DragDevice> CustomScrollBehavior::dragDevices() {
    return {DragDevice::touch, DragDevice::mouse, DragDevice::trackpad, DragDevice::stylus, DragDevice::unknown};
}

void CustomScrollBehavior::apply(QAbstractScrollArea *area) {
    if (!area)
        return;
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    installDragScroll(area);
}

} // namespace tallyra

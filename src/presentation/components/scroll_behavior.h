#pragma once

#include <QList>

class QAbstractScrollArea;

namespace tallyra {

// The application's scroll behaviour: besides the wheel and the scroll bar, content can be dragged with any
// pointing device.
class CustomScrollBehavior {
public:
    enum class DragDevice { touch, mouse, trackpad, stylus, unknown };

    static QList<DragDevice> dragDevices();
    // Touch screens scroll by gesture; mouse, trackpad and pen drags move the content (stopping at the edges).
    static void apply(QAbstractScrollArea *area);
};

} // namespace tallyra

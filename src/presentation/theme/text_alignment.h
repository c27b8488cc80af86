#pragma once

#include <Qt>

namespace tallyra {

// The start and end of a line in a reading direction, fixed on screen: a label or a painted text otherwise aligns
// by its own first letter, so an Arabic name would sit at the right of an English screen.
inline Qt::Alignment startAligned(Qt::LayoutDirection direction) {
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}

inline Qt::Alignment endAligned(Qt::LayoutDirection direction) {
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
}

} // namespace tallyra

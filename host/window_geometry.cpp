#include "window_geometry.h"

namespace tallyra::host {

double scaleForDpi(unsigned dpi) {
    return dpi / 96.0;
}

WindowRect toPhysical(const WindowRect &logical, double scale) {
    // Truncation toward zero, as the system does for window creation.
    return WindowRect{static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
                      static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

} // namespace tallyra::host

#pragma once

// Plain C++ (no Qt): also compiled for Windows by scripts/build-windows-bridge.

namespace tallyra::host {

// A window's origin and size.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect &) const = default;
};

// The scale of a monitor of `dpi` dots per inch: dpi / 96.
double scaleForDpi(unsigned dpi);

// A rectangle in logical pixels as the system's window gets it on a monitor of that scale: each value multiplied
// and truncated toward zero. Qt applies this scaling itself; the host uses it only to report where the window is.
WindowRect toPhysical(const WindowRect &logical, double scale);

} // namespace tallyra::host

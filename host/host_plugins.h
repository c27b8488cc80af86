#pragma once

#include <functional>
#include <vector>

class QWidget;

namespace tallyra::host {

// One platform service the application talks to, and what serves it here.
struct HostPlugin {
    const char *role;
    const char *servedBy;
    // Makes the service ready for the window; false when it cannot be.
    std::function<bool(QWidget &window)> registerWith;
};

// In their fixed order, the window-frame kit first.
const std::vector<HostPlugin> &hostPlugins();

// Registers every plug-in in order; stops at the first that fails and returns false.
bool registerHostPlugins(QWidget &window);

} // namespace tallyra::host

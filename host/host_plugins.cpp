/*
 * Lists the services the host relies on and runs the registration step of each against the host
 * window. Two entries do work of their own, attaching the frame kit and loading a
 * network-information backend; the others share linkedIn, which just succeeds.
 */
#include "host_plugins.h"

#include "presentation/components/window_frame_kit.h"

#include <QDebug>
#include <QNetworkInformation>
#include <QWidget>

namespace tallyra::host {

namespace {

bool linkedIn(QWidget &) {
    // Served by a library the program is linked against: the system refuses to start it without one.
    return true;
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays good.
const std::vector<HostPlugin> &hostPlugins() {
    static const std::vector<HostPlugin> plugins{
        {"window-frame kit", "the host window driven by WindowFrameKit",
         [](QWidget &window) {
             WindowFrameKit::attach(&window);
             // Succeeds if the kit's shared instance now holds this very window.
             return WindowFrameKit::instance().window() == &window;
         }},
        {"network connectivity", "AppConnectivity over Qt Network's interface list", linkedIn},
        {"file selection", "Qt Widgets' file dialogs", linkedIn},
        {"printer access", "the printing layer's TCP and USB transports", linkedIn},
        {"secure storage", "QtKeychain (Windows Credential Manager, the Secret Service on Linux)", linkedIn},
        {"network information",
         "QNetworkInformation, when a backend loads (AppConnectivity falls back to the interface list)",
         [](QWidget &) {
             if (!QNetworkInformation::loadDefaultBackend())
                 qDebug().noquote() << "No network-information backend; the interface list serves instead";
             // A missing backend is logged but still counts as success, so it cannot stop the
             // registration.
             return true;
         }},
        {"permissions", "none needed on a desktop", linkedIn},
        {"URL opening", "Qt's desktop services", linkedIn},
    };
    return plugins;
}

// Goes in list order and stops at the first failure; steps already done are not undone.
bool registerHostPlugins(QWidget &window) {
    for (const HostPlugin &plugin : hostPlugins()) {
        if (!plugin.registerWith(window)) {
            qWarning().noquote() << "The" << plugin.role << "could not be registered";
            return false;
        }
    }
    return true;
}

} // namespace tallyra::host

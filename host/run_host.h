#pragma once

#include "core/di/app_main.h"

#include <QString>

#include <functional>

class QWidget;

namespace tallyra::host {

inline constexpr int exitCodeWindowFailed = 1;

struct HostOptions {
    // Called once the main window exists, before the application runs.
    std::function<void(QWidget &window)> onOpened;
    // Called each time the application shows the main window.
    std::function<void(QWidget &window)> onShown;
    // The application's name: its folders and its entries in the secret store are kept under it.
    QString applicationName = QStringLiteral("TallyraPOS");
    // Passed to the application's entry.
    AppStartOptions app;
};

// The whole program: console and COM, the application object, the hidden main window at (10, 10) sized
// 1280 × 720 logical pixels, the platform plug-ins, the application's entry with the arguments after the program
// path, and the event loop. 0 after a normal close, 1 when the window cannot be opened, 2 when the application
// could not start (after telling the user why).
int runHost(int &argc, char **argv, HostOptions options = {});

} // namespace tallyra::host

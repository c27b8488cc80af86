#pragma once

#include "core/di/app_main.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace tallyra::host {

inline constexpr int exitCodeWindowFailed = 1;
// Another register runs on this profile (its window was brought to the front, or the user was told).
inline constexpr int exitCodeAlreadyRunning = 3;

struct HostOptions {
    // Called once the main window exists, before the application runs.
    std::function<void(QWidget &window)> onOpened;
    // Called each time the application shows the main window.
    std::function<void(QWidget &window)> onShown;
    // Called after a later start of the same profile brought the main window to the front.
    std::function<void(QWidget &window)> onRaised;
    // Tells the user that another register runs on this profile and did not answer; by default a message box.
    std::function<void(const QString &title, const QString &message)> reportAlreadyRunning;
    // The application's name: its folders and its entries in the secret store are kept under it.
    QString applicationName = QStringLiteral("TallyraPOS");
    // Passed to the application's entry.
    AppStartOptions app;
};

// The whole program: console and COM, the application object, the one register of the profile, the hidden main
// window at (10, 10) sized 1280 × 720 logical pixels, the platform plug-ins, the application's entry with the
// arguments after the program path, and the event loop. 0 after a normal close, 1 when the window cannot be
// opened, 2 when the application could not start (after telling the user why), 3 when another register runs on
// the profile.
int runHost(int &argc, char **argv, HostOptions options = {});

// What a second start says when the running register did not answer, in the language that register shows.
struct AlreadyRunningText {
    QString title;
    QString message;
};
AlreadyRunningText alreadyRunningText(const QString &profileFolder);
std::unique_ptr<QMessageBox> alreadyRunningBox(const AlreadyRunningText &text);

} // namespace tallyra::host

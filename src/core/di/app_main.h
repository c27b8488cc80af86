#pragma once

#include "core/di/dependencies.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace tallyra {

class ProviderContainer;

// Why the register did not start, in the words the cashier and IT are shown.
struct StartupFailure {
    QString title;
    QString message;
    // The crash log, where the whole error is.
    QString logPath;
};

struct AppStartOptions {
    // Reads the deployment settings; by default tallyra.json beside the program and the environment.
    std::function<DeploymentSettings()> loadDeployment = [] { return DeploymentSettings::load(); };
    // Adjusts what the registrations use (tests: shorter time-outs).
    std::function<void(DependencySources &sources)> adjustSources;
    // Tells the user why the register did not start. By default a message box, after which the process ends
    // with exitCodeStartupFailed.
    std::function<void(const StartupFailure &failure)> reportFailure;
};

inline constexpr int exitCodeStartupFailed = 2;

// The application's entry, started once by the host with its arguments (which are not used). Runs the start-up
// in order under an error guard: fonts and theme, the database set-up, the registrations, the crash-log hooks,
// the kitchen queue, local storage, the device id, the settings warm-up (at most 15 s), the start locale, the
// root view and then the window (titled, at least 1024 × 600, 1366 × 768, shown). A step that fails is written to
// the crash log, the window stays hidden and the user is told why; nothing is papered over (no new device id, no
// default settings). True when the root view is mounted.
QCoro::Task<bool> main(QStringList arguments, AppStartOptions options = {});

// The container of the running register (null before the root view is mounted).
ProviderContainer *appContainer();

} // namespace tallyra

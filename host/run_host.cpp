#include "run_host.h"

#include "host_platform.h"
#include "host_plugins.h"
#include "host_window.h"

#include "core/utils/async.h"
#include "core/utils/quit_guard.h"
#include "presentation/components/window_frame_kit.h"

#include <QApplication>
#include <QStringList>

namespace tallyra::host {

int runHost(int &argc, char **argv, HostOptions options) {
    attachConsole();
    initializeComApartment();
    const std::vector<std::string> arguments = entrypointArguments(argc, argv);

    QApplication::setOrganizationName(QStringLiteral("Tallyra"));
    QApplication::setApplicationName(options.applicationName);
    int code = exitCodeWindowFailed;
    {
        QApplication app(argc, argv);
        // Only the main window ends the program (a start-up failure message ends it too, with its own code).
        QApplication::setQuitOnLastWindowClosed(false);
        HostWindow window;
        if (window.open(QStringLiteral("Tallyra"), QPoint(10, 10), QSize(1280, 720)) && registerHostPlugins(window)) {
            if (options.onOpened)
                options.onOpened(window);
            if (options.onShown)
                QObject::connect(&window, &HostWindow::shown, &window,
                                 [&window, onShown = options.onShown] { onShown(window); });
            QStringList entryArguments;
            for (const std::string &argument : arguments)
                entryArguments << QString::fromStdString(argument);
            spawn(tallyra::main(entryArguments, std::move(options.app)), QStringLiteral("the start-up"));
            code = QApplication::exec();
            // A sign-out still removing the stored sign-in finishes first, so the next start is signed out.
            QuitGuard::waitForPending(std::chrono::seconds(10));
        }
        WindowFrameKit::detach();
    }
    uninitializeComApartment();
    return code;
}

} // namespace tallyra::host

/*
 * Takes the program from process start to exit code, with set-up and tear-down nested around the
 * event loop. runHost first settles whether this process may use the profile, then opens the
 * window, wires its callbacks and starts the application's entry. When the lock belongs to a
 * register that gives no answer, the helpers read the language from the preferences file and build
 * the message in it. After the loop, pending work and preferences are finished while the lock and
 * the window still exist.
 */
#include "run_host.h"

#include "host_platform.h"
#include "host_plugins.h"
#include "host_window.h"
#include "instance_lock.h"

#include "core/storage/app_locale.h"
#include "core/storage/key_value_store.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/quit_guard.h"
#include "presentation/components/window_frame_kit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>

namespace tallyra::host {

namespace {

// The language the running register shows: the one chosen last, else its user's; read without touching the file.
QString profileLocale(const QString &folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(KeyValueStore::fileName)));
    std::optional<QString> remembered;
    std::optional<QString> language;
    if (file.open(QIODevice::ReadOnly)) {
        try {
            const QByteArray bytes = file.readAll();
            const Json preferences = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            // A root that is not an object, a missing key and a value that is not a string all
            // count as no value.
            const auto text = [&preferences](std::string_view key) -> std::optional<std::string> {
                const auto found = preferences.is_object() ? preferences.find(std::string(key)) : preferences.end();
                if (found == preferences.end() || !found->is_string())
                    return std::nullopt;
                return found->get<std::string>();
            };
            if (const auto locale = text(PreferenceKeys::locale))
                remembered = QString::fromStdString(*locale);
            // The user is stored as JSON text inside a JSON string, hence the second parse:
            // {"language":"ar"} gives ar. It comes after the locale, so a malformed user throws
            // with the remembered locale already kept.
            if (const auto user = text(PreferenceKeys::user)) {
                const Json fields = parseJson(*user);
                if (fields.is_object() && fields.contains("language") && fields.at("language").is_string())
                    language = QString::fromStdString(fields.at("language").get<std::string>());
            }
        } catch (const std::exception &) {
            // An unreadable file says nothing about the language.
        }
    }
    return AppLocale::startLocale(remembered, language);
}

void showAlreadyRunning(const QString &title, const QString &message) {
    alreadyRunningBox({title, message})->exec();
}

void bringToFront(QWidget &window) {
    // A request that arrives before the application has shown the window changes nothing here.
    if (!window.isVisible())
        return;
    // Only the minimized flag is cleared, so a window minimized from maximized comes back
    // maximized.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
}

} // namespace

// The button takes its text from the current locale, so alreadyRunningText has to run first.
std::unique_ptr<QMessageBox> alreadyRunningBox(const AlreadyRunningText &text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, text.title, text.message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alreadyRunning"));
    box->button(QMessageBox::Ok)->setText(localized("ok"));
    return box;
}

AlreadyRunningText alreadyRunningText(const QString &profileFolder) {
    const QString locale = profileLocale(profileFolder);
    // Must precede the localized() calls below, which would otherwise answer in the locale set
    // before.
    Localization::instance().setLocale(locale);
    QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    return {localized("already_running_title"), localized("already_running_message")};
}

int runHost(int &argc, char **argv, HostOptions options) {
    attachConsole();
    initializeComApartment();
    // Read before QApplication is constructed, which takes the options it knows out of argc and
    // argv.
    const std::vector<std::string> arguments = entrypointArguments(argc, argv);

    // Both names go into the AppDataLocation path, so they are set before the profile folder is
    // asked for.
    QApplication::setOrganizationName(QStringLiteral("Tallyra"));
    QApplication::setApplicationName(options.applicationName);
    int code = exitCodeWindowFailed;
    {
        QApplication app(argc, argv);
        const QString profile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Once acquired, it is held to the end of the block, so another start cannot take the
        // profile before the preferences are flushed.
        InstanceLock lock(profile);
        switch (lock.acquire()) {
        case InstanceLock::Outcome::acquired:
        case InstanceLock::Outcome::unavailable:
            break;
        case InstanceLock::Outcome::raisedOther:
            uninitializeComApartment();
            return exitCodeAlreadyRunning;
        case InstanceLock::Outcome::otherRunning: {
            const AlreadyRunningText text = alreadyRunningText(profile);
            if (options.reportAlreadyRunning)
                options.reportAlreadyRunning(text.title, text.message);
            else
                showAlreadyRunning(text.title, text.message);
            uninitializeComApartment();
            return exitCodeAlreadyRunning;
        }
        }
        // Only the main window ends the program (a start-up failure message ends it too, with its own code).
        QApplication::setQuitOnLastWindowClosed(false);
        HostWindow window;
        // Plug-ins register only once open() has made the native window; a failure of either keeps
        // exit code 1.
        if (window.open(QStringLiteral("Tallyra"), QPoint(10, 10), QSize(1280, 720)) && registerHostPlugins(window)) {
            lock.listen([&window, onRaised = options.onRaised] {
                bringToFront(window);
                if (onRaised)
                    onRaised(window);
            });
            if (options.onOpened)
                options.onOpened(window);
            // Connected before the application's entry starts, so that the first showing is
            // reported too.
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
            // The last changes of the preferences reach the disk before the process ends.
            KeyValueStore::flushShared();
        }
        // Reached after a failed opening too, while the window still exists.
        WindowFrameKit::detach();
    }
    uninitializeComApartment();
    return code;
}

} // namespace tallyra::host

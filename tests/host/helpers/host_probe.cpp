// Runs the real host program's code with a scenario, for the start-up tests and the start-up benchmark.
//
// TALLYRA_PROBE_SCRIPT holds steps "<route>:<action>" separated by ";", taken in order: when the route's page
// shows and the action before has finished, the action runs. Actions: "signin:<user>:<password>" types into the
// login page and presses the button, "signout" signs out (finished when the stored sign-in is gone), "close"
// closes the main window (a normal close), "wait" waits until the file TALLYRA_PROBE_GO_FILE exists. The probe
// prints one line per event:
//   opened visible=<0|1>            the host window exists (before the application runs)
//   shown title=<t> min=<w>x<h> size=<w>x<h>
//   kitchen-queue started=<0|1>     when the window is first shown (the start-up has run its steps)
//   route <path>
//   signed-out ok=<0|1>
//   failed visible=<0|1> <the first line of what the user is told>
//   raised                          a later start of the profile brought the window to the front
//   already-running <title>|<message>  another register of the profile runs and did not answer
// TALLYRA_PROBE_FAIL makes a start-up step fail: "device-id" (the system's device id cannot be read and nothing
// else gives one) or "root-view" (the screens' services cannot be set up, the last step before the window shows).
#include "run_host.h"

#include "core/di/app_hooks.h"
#include "core/di/app_main.h"
#include "core/services/kitchen_print_queue.h"
#include "core/storage/app_assets.h"
#include "core/storage/local_storage.h"
#include "presentation/app_widget.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/window_frame_kit.h"
#include "presentation/pages/auth/login_page.h"
#include "presentation/pages/auth/sign_out.h"
#include "presentation/routes/app_router.h"

#include <QCoroTask>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <utility>

using namespace tallyra;

namespace {

struct Step {
    QString route;
    QStringList action;
};

std::deque<Step> steps;
QPointer<AppWidget> root;
// An action has started and not finished: the next step waits for it, whatever route shows meanwhile (the
// sign-out shows the login page before the stored sign-in is gone).
bool acting = false;

void say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void takeNextStep(AppRouter &router);

void finishAction(AppRouter *router) {
    acting = false;
    takeNextStep(*router);
}

QCoro::Task<void> signOut(QPointer<AppRouter> router) {
    auto signingOut = SignOut::run(*router, LocalStorage::instance());
    const bool ok = co_await std::move(signingOut);
    say(QStringLiteral("signed-out ok=%1").arg(ok ? 1 : 0));
    if (router)
        finishAction(router);
}

void act(AppRouter &router, const QStringList &action) {
    const QString verb = action.value(0);
    if (verb == QLatin1String("signin")) {
        auto *page = qobject_cast<LoginPage *>(router.currentPage());
        if (page) {
            QTest::keyClicks(page->usernameField()->field(), action.value(1));
            QTest::keyClicks(page->passwordField()->field(), action.value(2));
            QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        }
        // The sign-in ends with the route it opens.
        finishAction(&router);
    } else if (verb == QLatin1String("signout")) {
        signOut(&router);
    } else if (verb == QLatin1String("close")) {
        WindowFrameKit::instance().close();
    } else if (verb == QLatin1String("wait")) {
        auto *poll = new QTimer(&router);
        QObject::connect(poll, &QTimer::timeout, &router, [poll, &router] {
            if (!QFile::exists(qEnvironmentVariable("TALLYRA_PROBE_GO_FILE")))
                return;
            poll->deleteLater();
            finishAction(&router);
        });
        poll->start(20);
    } else {
        finishAction(&router);
    }
}

void takeNextStep(AppRouter &router) {
    const auto current = router.current();
    if (acting || !current || steps.empty() || steps.front().route != AppRouter::path(*current))
        return;
    const QStringList action = steps.front().action;
    steps.pop_front();
    acting = true;
    // After the page's first frame, as a cashier would.
    QTimer::singleShot(50, &router, [&router, action] { act(router, action); });
}

void routeShown(AppRouter &router, AppRoute route) {
    say(QStringLiteral("route ") + AppRouter::path(route));
    takeNextStep(router);
}

void watch(QWidget &window) {
    if (root)
        return;
    root = window.findChild<AppWidget *>();
    if (!root)
        return;
    AppRouter &router = root->router();
    QObject::connect(&router, &AppRouter::pageChanged, &router,
                     [&router](QWidget *, AppRoute route) { routeShown(router, route); });
    if (const auto current = router.current())
        routeShown(router, *current);
}

} // namespace

int main(int argc, char **argv) {
    for (const QString &step :
         qEnvironmentVariable("TALLYRA_PROBE_SCRIPT").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QStringList parts = step.split(QLatin1Char(':'));
        const QString route = parts.takeFirst();
        steps.push_back({route, parts});
    }
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));

    host::HostOptions options;
    if (qEnvironmentVariableIsSet("TALLYRA_PROBE_APP_NAME"))
        options.applicationName = qEnvironmentVariable("TALLYRA_PROBE_APP_NAME");
    options.onOpened = [](QWidget &window) {
        say(QStringLiteral("opened visible=%1").arg(window.isVisible() ? 1 : 0));
    };
    options.onShown = [](QWidget &window) {
        say(QStringLiteral("shown title=%1 min=%2x%3 size=%4x%5")
                .arg(window.windowTitle())
                .arg(window.minimumWidth())
                .arg(window.minimumHeight())
                .arg(window.width())
                .arg(window.height()));
        static bool reported = false;
        if (!std::exchange(reported, true))
            say(QStringLiteral("kitchen-queue started=%1").arg(KitchenPrintQueue::instance().isStarted() ? 1 : 0));
        // The root view is in the window before it shows; its first page has not decided anything yet.
        watch(window);
    };
    options.onRaised = [](QWidget &) { say(QStringLiteral("raised")); };
    options.reportAlreadyRunning = [](const QString &title, const QString &message) {
        say(QStringLiteral("already-running ") + title + QLatin1Char('|') + message);
    };
    options.app.reportFailure = [](const StartupFailure &failure) {
        say(QStringLiteral("failed visible=%1 ").arg(WindowFrameKit::instance().isShown() ? 1 : 0) +
            failure.message.section(QLatin1Char('\n'), 0, 0));
        QCoreApplication::exit(exitCodeStartupFailed);
    };
    const QString failing = qEnvironmentVariable("TALLYRA_PROBE_FAIL");
    if (failing == QLatin1String("device-id")) {
        options.app.adjustSources = [](DependencySources &sources) {
            sources.deviceIdSources.macAddress = []() -> QCoro::Task<std::optional<QString>> {
                co_return std::nullopt;
            };
            sources.deviceIdSources.systemDeviceId = []() -> QCoro::Task<std::optional<QString>> {
                throw std::runtime_error("the machine id cannot be read");
                co_return std::nullopt;
            };
        };
    } else if (failing == QLatin1String("root-view")) {
        AppHooks::configureContainer() = [](ProviderContainer &) {
            throw std::runtime_error("the screens' services could not be set up");
        };
    }
    return host::runHost(argc, argv, options);
}

/*
 * Shows a white page with a centred spinner and starts the choice between login and main screen
 * the first time it is shown. The show handler queues the decision for a later turn of the event
 * loop, and the notifier gets two callbacks that do the routing.
 */
#include "presentation/pages/initial/splash_page.h"

#include "core/utils/async.h"
#include "presentation/components/circular_progress.h"
#include "presentation/pages/initial/splash_notifier.h"
#include "presentation/routes/app_router.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

SplashPage::SplashPage(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_router(router) {
    setObjectName(QStringLiteral("SplashRoute"));
    auto *spinner = new CircularProgress(Qt::black, 4, this);
    spinner->setFixedSize(36, 36);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
}

void SplashPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Qt::white);
}

void SplashPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A page hidden and shown again must not decide twice.
    if (m_decided)
        return;
    m_decided = true;
    // After the first frame, and only while this page is still the one shown.
    QTimer::singleShot(0, this, &SplashPage::decide);
}

void SplashPage::decide() {
    // The callbacks may run after this method has returned, so each checks that the page still
    // exists before it routes.
    QPointer<SplashPage> self(this);
    AppRouter *router = &m_router;
    auto goLogin = [self, router] {
        if (self)
            router->replace(AppRoute::login);
    };
    auto goMain = [self, router] {
        if (self)
            router->replaceAll({AppRoute::main});
    };
    spawn(m_container.read(splashProvider).fetchGlobalSettings(goLogin, goMain), QStringLiteral("the splash decision"));
}

} // namespace tallyra

/*
 * Binds routing, language and window size together in one root widget. The router announces pages
 * by signal and the frame displays them, so the two are connected before the router starts. Later
 * app state changes are compared with the remembered locale and rebuild the page when it differs.
 * The first show queues the hand-over of the container to the receivers.
 */
#include "presentation/app_widget.h"

#include "core/storage/app_locale.h"
#include "core/storage/localization.h"
#include "presentation/components/desktop_window_frame.h"
#include "presentation/components/pos_toast.h"
#include "presentation/providers/app_provider.h"
#include "presentation/providers/provider_container.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

AppWidget::AppWidget(ProviderContainer &container, std::vector<ContainerReceiver> receivers, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_receivers(std::move(receivers))
    , m_router(new AppRouter(container, this))
    , m_frame(new DesktopWindowFrame(nullptr, this))
    , m_app(&container.read(appProvider)) {
    setObjectName(QStringLiteral("appWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    connect(m_router, &AppRouter::pageChanged, this, [this](QWidget *page) {
        // Messages of the page that leaves would cover the new page's controls.
        PosToast::dismissAll(this);
        m_frame->setPage(page);
    });
    connect(m_app, &NotifierBase::changed, this, &AppWidget::applyAppState);
    // Taken before the first page is built, so a later state change rebuilds only if the locale
    // has moved on since.
    m_lang = Localization::instance().locale();
    m_router->start(AppRoute::splash);
}

AppWidget::~AppWidget() = default;

void AppWidget::applyAppState() {
    // Only a change of language rebuilds: the title, the direction and the page of the current route.
    const QString lang = Localization::instance().locale();
    if (lang == m_lang)
        return;
    // Stored before the rebuild, so a change signalled during it stops at the comparison above.
    m_lang = lang;
    QApplication::setLayoutDirection(AppLocale::isRightToLeft(lang) ? Qt::RightToLeft : Qt::LeftToRight);
    m_frame->titleBar()->retranslate();
    m_router->rebuildCurrent();
}

void AppWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Hiding and showing the widget again must not hand the container over twice.
    m_shown = true;
    QPointer<AppWidget> self(this);
    // A zero delay puts the hand-over behind the show event now being handled.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->handOverContainer();
    });
}

void AppWidget::handOverContainer() {
    // Set first, so a receiver that asks containerHandedOver() already gets true.
    m_handedOver = true;
    for (const ContainerReceiver &receiver : m_receivers)
        if (receiver)
            receiver(m_container);
}

void AppWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ScreenScaler::instance().setWindowSize(window()->size());
}

} // namespace tallyra

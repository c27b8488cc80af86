#include "presentation/pages/initial/splash_notifier.h"

#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QPointer>

namespace tallyra {

const Provider<SplashNotifier> splashProvider{"splashProvider", [](ProviderContainer &container) {
                                                  return std::make_shared<SplashNotifier>(
                                                      container.read(localStorageProvider));
                                              }};

namespace {

QCoro::Task<void> warmUpInBackground(LocalStorage *storage) {
    try {
        auto warming = withTimeout(storage->warmUpFromDatabase(), SplashNotifier::warmUpTimeout);
        if (!co_await std::move(warming))
            qDebug().noquote() << "Splash warmUp failed (background): timed out after"
                               << SplashNotifier::warmUpTimeout.count() << "s";
    } catch (const std::exception &e) {
        qDebug().noquote() << "Splash warmUp failed (background):" << e.what();
    }
}

} // namespace

QString SplashState::toString() const {
    return QStringLiteral("SplashState(isLoading: %1)")
        .arg(isLoading ? QStringLiteral("true") : QStringLiteral("false"));
}

SplashNotifier::SplashNotifier(LocalStorage &storage)
    : StateNotifier(SplashState{})
    , m_storage(storage) {}

QCoro::Task<void> SplashNotifier::fetchGlobalSettings(std::function<void()> goLogin, std::function<void()> goMain) {
    if (m_storage.getActiveLocale().isEmpty())
        m_storage.setActiveLocale();
    if (!m_storage.getToken().isEmpty()) {
        // The start-up has read the user already, so this waits for nothing in the usual case.
        QPointer<SplashNotifier> self(this);
        auto reading = m_storage.getUserAsync();
        const std::optional<UserData> user = co_await std::move(reading);
        if (!self)
            co_return;
        if (!user) {
            // A sign-in whose user is not known here (the preferences were lost and the token names no stored
            // user): signing in again is safe, guessing the user could hand over someone else's rights.
            qWarning().noquote() << "The stored sign-in names no known user: signing out";
            try {
                auto clearing = m_storage.clearStore();
                co_await std::move(clearing);
            } catch (const std::exception &e) {
                qWarning().noquote() << "Sign-out: the stored sign-in could not be removed:" << e.what();
            }
            if (!self)
                co_return;
        }
    }
    getTranslations(goLogin, goMain);
}

void SplashNotifier::getTranslations(const std::function<void()> &withoutToken,
                                     const std::function<void()> &withToken) {
    if (m_storage.getToken().isEmpty()) {
        withoutToken();
        return;
    }
    withToken();
    // Never holds the main screen back; the main screen reads the settings again itself.
    spawn(warmUpInBackground(&m_storage), QStringLiteral("warming the settings after the splash"));
}

} // namespace tallyra

#include "presentation/providers/app_provider.h"

#include "core/storage/app_locale.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "presentation/providers/service_providers.h"

#include <QApplication>
#include <QDebug>

namespace tallyra {

const Provider<AppNotifier> appProvider{"appProvider", [](ProviderContainer &container) {
                                            auto notifier =
                                                std::make_shared<AppNotifier>(container.read(localStorageProvider));
                                            notifier->fetchLocale();
                                            return notifier;
                                        }};

QString AppState::toString() const {
    return QStringLiteral("AppState(isDarkMode: %1, lang: %2)")
        .arg(isDarkMode ? QStringLiteral("true") : QStringLiteral("false"), lang);
}

AppNotifier::AppNotifier(LocalStorage &storage)
    : StateNotifier(AppState{})
    , m_storage(storage) {}

void AppNotifier::fetchLocale() {
    const QString active = m_storage.getActiveLocale();
    setState(AppState{false, active.isEmpty() ? QStringLiteral("ar") : active});
}

void AppNotifier::switchLocale(const QString &code) {
    Localization::instance().setLocale(code);
    const QString locale = Localization::instance().locale();
    QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    if (const auto preferences = m_storage.preferences()) {
        try {
            preferences->setText(PreferenceKeys::locale, locale);
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "The chosen language could not be remembered:" << e.what();
        }
    }
    AppState next = state();
    next.lang = locale;
    setState(next);
}

} // namespace tallyra

/*
 * Holds the app-wide theme and language state and carries out a language switch. The provider
 * loads the stored locale while it builds the notifier, so the first reader already finds a
 * language. A switch goes through Localization first, then the layout direction and the stored
 * preference, and publishes the state last, so that whoever rebuilds from it finds the new
 * language in place.
 */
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
    const QString shown = Localization::instance().locale();
    Localization::instance().setLocale(code);
    // Read back rather than taken from `code`, since Localization may settle on another language;
    // direction, preference and state must agree with the one in use.
    const QString locale = Localization::instance().locale();
    QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    // A missing store or a failed write costs only the remembering; the switch itself goes on.
    if (const auto preferences = m_storage.preferences()) {
        try {
            preferences->setText(PreferenceKeys::locale, locale);
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "The chosen language could not be remembered:" << e.what();
        }
    }
    // Copied from the current state so that isDarkMode survives the switch.
    AppState next = state();
    next.lang = locale;
    // The state starts from the stored active locale, which need not be the language on screen: a real change of
    // the screens' language is always published, so that the root view builds the page again in it.
    if (locale != shown)
        replaceState(std::move(next));
    else
        setState(std::move(next));
}

} // namespace tallyra

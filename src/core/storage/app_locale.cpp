/*
 * Chooses the interface language, giving a remembered choice precedence over the user's language
 * setting.
 */
#include "core/storage/app_locale.h"

#include "core/storage/localization.h"

namespace tallyra {

QString AppLocale::fromUserLanguage(const std::optional<QString> &language) {
    // No language counts as "0", which means Arabic; apart from codes starting with "ar",
    // everything else gives English.
    const QString code = language.value_or(QStringLiteral("0"));
    if (code == QLatin1String("0") || code.toLower().startsWith(QLatin1String("ar")))
        return QStringLiteral("ar");
    return QStringLiteral("en");
}

QString AppLocale::startLocale(const std::optional<QString> &remembered, const std::optional<QString> &userLanguage) {
    // An unsupported remembered locale goes to the fallback, without consulting the user's
    // language.
    if (remembered)
        return Localization::supportedLocales.contains(*remembered) ? *remembered : Localization::fallbackLocale;
    return fromUserLanguage(userLanguage);
}

bool AppLocale::isRightToLeft(const QString &locale) {
    return locale.startsWith(QLatin1String("ar"));
}

} // namespace tallyra

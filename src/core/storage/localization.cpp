/*
 * Loads one locale's JSON file into a hash and answers text lookups from it. setLocale replaces
 * the whole hash, so texts of two locales never mix. Until it is first called the hash is empty
 * and translate returns each key unchanged.
 */
#include "core/storage/localization.h"

#include "core/storage/app_assets.h"
#include "core/utils/json.h"

#include <QDebug>
#include <QFile>

namespace tallyra {

Localization &Localization::instance() {
    static Localization localization;
    return localization;
}

void Localization::setLocale(const QString &code) {
    // The match is exact: "ar" stays, while "fr" or "AR" becomes "en". The locale is set even when
    // its file then fails to load.
    m_locale = supportedLocales.contains(code) ? code : fallbackLocale;
    // Cleared before the file is opened, so the early return below cannot leave the previous
    // locale's texts behind.
    m_texts.clear();
    const QString path = AppAssets::path(QStringLiteral("translations/%1.json").arg(m_locale));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Translations" << m_locale << "unavailable (" + path + "):" << file.errorString();
        return;
    }
    try {
        const QByteArray content = file.readAll();
        const Json texts = parseJson(std::string_view(content.constData(), std::size_t(content.size())));
        if (!texts.is_object())
            throw JsonParseError("not a JSON object");
        for (const auto &[key, value] : texts.items())
            if (value.is_string())
                m_texts.insert(toQString(key), toQString(value.get_ref<const std::string &>()));
    } catch (const std::exception &e) {
        m_texts.clear();
        qWarning().noquote() << "Translations" << m_locale << "unreadable (" + path + "):" << e.what();
    }
}

std::optional<QString> Localization::find(const QString &key) const {
    const auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        return std::nullopt;
    return *it;
}

QString Localization::translate(const QString &key) const {
    return find(key).value_or(key);
}

} // namespace tallyra

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallyra {

// The screen texts of the current locale, read from "translations/<locale>.json" in the assets folder. A key the
// file lacks shows as the key itself. Used on the UI thread.
class Localization {
public:
    static inline const QStringList supportedLocales = {QStringLiteral("ar"), QStringLiteral("en")};
    static inline const QString fallbackLocale = QStringLiteral("en");

    static Localization &instance();

    // Switches to a locale and loads its file; an unsupported code becomes the fallback locale. A missing or
    // unreadable file, or one that is not a JSON object, leaves no texts (keys show as themselves) and writes
    // one console line.
    void setLocale(const QString &code);
    QString locale() const { return m_locale; }

    // The file's text for the key; nothing when the file has none or its value is not a text.
    std::optional<QString> find(const QString &key) const;
    // The file's text, or the key itself.
    QString translate(const QString &key) const;

private:
    QString m_locale;
    QHash<QString, QString> m_texts;
};

// The current locale's text for a screen key, or the key itself.
inline QString localized(const char *key) {
    return Localization::instance().translate(QString::fromUtf8(key));
}

} // namespace tallyra

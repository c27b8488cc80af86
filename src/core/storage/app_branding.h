#pragma once

#include <QHash>
#include <QString>

namespace tallyra {

// The application's name and version as the window title shows them.
class AppBranding {
public:
    static inline const QString version = QStringLiteral("1.0.7");

    // "app_title_bar" of the language's translation file, else its "app_name"; read once per language. When the
    // file cannot be read or has neither, the product name "Tallyra POS" (not cached, so a mended file counts).
    static QString appName(const QString &locale);
    // The name, " v" and the version.
    static QString windowTitle(const QString &locale);

    // Forgets the names read so far (tests).
    static void clearCache();
    // How many translation files were read for names so far (tests).
    static int assetReads();
};

} // namespace tallyra

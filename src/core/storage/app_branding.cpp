/*
 * Looks a language's application name up in a cache, and on a miss reads the translation file and
 * stores what it finds. Each failure is logged and ends in the fixed product name. The cache and
 * the read counter are shared statics without a lock.
 */
#include "core/storage/app_branding.h"

#include "core/storage/app_assets.h"
#include "core/utils/json.h"

#include <QDebug>
#include <QFile>

#include <optional>

namespace tallyra {

namespace {

QHash<QString, QString> &appNameCache() {
    static QHash<QString, QString> cache;
    return cache;
}

int &readCount() {
    static int reads = 0;
    return reads;
}

const QString productName = QStringLiteral("Tallyra POS");

// A value that is not a string counts as missing, so a malformed title still lets the next key be
// tried.
std::optional<QString> textAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string &>());
}

} // namespace

QString AppBranding::appName(const QString &locale) {
    // Only the language part counts: "ar_SA" and "ar-SA" both become "ar" and share one cache
    // entry.
    const QString code = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    if (const auto it = appNameCache().constFind(code); it != appNameCache().constEnd())
        return *it;
    // Counted before opening, so a failed attempt counts too.
    ++readCount();
    const QString path = AppAssets::path(QStringLiteral("translations/%1.json").arg(code));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "The application name cannot be read from" << path;
        return productName;
    }
    try {
        // The parser gets a view into these bytes, so they must stay alive until it returns.
        const QByteArray content = file.readAll();
        const Json texts = parseJson(std::string_view(content.constData(), std::size_t(content.size())));
        if (texts.is_object()) {
            // An empty string is still a found name and keeps "app_name" from being tried.
            auto name = textAt(texts, "app_title_bar");
            if (!name)
                name = textAt(texts, "app_name");
            if (name) {
                appNameCache().insert(code, *name);
                return *name;
            }
        }
    } catch (const JsonParseError &e) {
        qWarning().noquote() << "The application name cannot be read from" << path << ":" << e.what();
        return productName;
    }
    qWarning().noquote() << path << "has no application name";
    return productName;
}

QString AppBranding::windowTitle(const QString &locale) {
    return appName(locale) + QStringLiteral(" v") + version;
}

void AppBranding::clearCache() {
    appNameCache().clear();
    readCount() = 0;
}

int AppBranding::assetReads() {
    return readCount();
}

} // namespace tallyra

/*
 * Finds the asset folder anew on each call, without caching, so an override or a newly created
 * folder takes effect at once for later paths.
 */
#include "core/storage/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tallyra {

namespace {
QString &directoryOverride() {
    static QString path;
    return path;
}
} // namespace

QString AppAssets::directory() {
    if (!directoryOverride().isEmpty())
        return directoryOverride();
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString beside = programDir + QStringLiteral("/assets");
    if (QFileInfo(beside).isDir())
        return beside;
    const QString hostLayout = programDir + QStringLiteral("/data/assets");
    if (QFileInfo(hostLayout).isDir())
        return hostLayout;
    // With neither folder present the first choice is returned anyway, so callers get a path that
    // may not exist and meet the failure on opening it.
    return beside;
}

void AppAssets::setDirectory(const QString &path) {
    directoryOverride() = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString AppAssets::path(const QString &relative) {
    return directory() + QLatin1Char('/') + relative;
}

} // namespace tallyra

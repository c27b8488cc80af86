/*
 * Registers the shipped fonts with Qt when a font is first asked for, and remembers both success
 * and the last folder that failed, so repeated calls stay cheap.
 */
#include "core/storage/app_fonts.h"

#include "core/storage/app_assets.h"

#include <QDebug>
#include <QDir>
#include <QFontDatabase>

namespace tallyra {

namespace {

bool registerShippedFonts(const QString &path) {
    const QDir folder(path);
    const QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    bool cairo = false;
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        // A negative id means Qt refused the file; the others are still tried, so one bad file
        // does not cost the rest.
        if (id < 0) {
            qWarning().noquote() << "fonts: could not load" << folder.filePath(file);
            continue;
        }
        cairo = cairo || QFontDatabase::applicationFontFamilies(id).contains(AppFonts::cairoFamily);
    }
    if (!cairo)
        qWarning().noquote() << "fonts: the Cairo font was not found in" << folder.path();
    return cairo;
}

} // namespace

bool AppFonts::ensureLoaded() {
    // Called on the GUI thread only. A folder without Cairo is tried once; another folder (set later by start-up
    // or a test) is tried again.
    static bool cairoLoaded = false;
    static QString triedFolder;
    if (cairoLoaded)
        return true;
    const QString folder = AppAssets::path(QStringLiteral("fonts"));
    if (folder == triedFolder)
        return false;
    // Noted before the attempt, so a failure is neither repeated nor logged again for the same
    // folder.
    triedFolder = folder;
    cairoLoaded = registerShippedFonts(folder);
    return cairoLoaded;
}

QFont AppFonts::cairo(int pixelSize, QFont::Weight weight) {
    // The result is not needed: without Cairo, Qt substitutes another family for the name.
    ensureLoaded();
    QFont font(cairoFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace tallyra

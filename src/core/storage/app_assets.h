#pragma once

#include <QString>

namespace tallyra {

// The folder of the files delivered with the program (translations, images, fonts). It is looked for beside the
// program, first as "assets", then as "data/assets" (the layout of the Windows host). A folder set by a test or
// by start-up wins over both.
class AppAssets {
public:
    static QString directory();
    // An empty text restores the search beside the program.
    static void setDirectory(const QString &path);
    // The path of a file inside the folder, e.g. path("translations/ar.json").
    static QString path(const QString &relative);
};

} // namespace tallyra

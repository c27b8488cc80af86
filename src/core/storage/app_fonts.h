#pragma once

#include <QFont>
#include <QString>

namespace tallyra {

// The fonts delivered with the program under assets/fonts: Cairo (the ticket and screen text, eight weights) and
// the Material Icons font. Registered with the application once, on first use; needs the Gui application.
class AppFonts {
public:
    static inline const QString cairoFamily = QStringLiteral("Cairo");
    static inline const QString iconFamily = QStringLiteral("Material Icons");

    // Registers every shipped font on the first call; later calls do nothing. True when Cairo is available
    // (a missing file is written to the console once and the text falls back to a system font).
    static bool ensureLoaded();
    // Cairo at a size in pixels (one pixel is one printer dot on tickets), loaded first when needed.
    static QFont cairo(int pixelSize, QFont::Weight weight = QFont::Bold);
};

} // namespace tallyra

#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace tallyra {

// The icon font (Material Icons, shipped in assets/fonts): glyphs are addressed by code point.
class AppIcons {
public:
    static inline const QString fontFamily = QStringLiteral("Material Icons");

    static constexpr char32_t add = 0xE145;
    static constexpr char32_t close = 0xE5CD;
    static constexpr char32_t check = 0xE5CA;
    static constexpr char32_t arrowBack = 0xE5C4;    // back in a left-to-right page
    static constexpr char32_t arrowForward = 0xE5C8; // back in a right-to-left page
    static constexpr char32_t imageNotSupported = 0xF116;
    static constexpr char32_t bugReport = 0xE868;
    static constexpr char32_t visibility = 0xE8F4;
    static constexpr char32_t visibilityOff = 0xE8F5;
    static constexpr char32_t contentCopy = 0xE14D;
    static constexpr char32_t qrCode = 0xEF6B;
    static constexpr char32_t remove = 0xE15B; // a centred dash: the minimise button
    static constexpr char32_t maximize = 0xE3C1;
    static constexpr char32_t restore = 0xE3E0;
    static constexpr char32_t logout = 0xE9BA;
    static constexpr char32_t checkCircle = 0xE86C;
    static constexpr char32_t error = 0xE000;
    static constexpr char32_t info = 0xE88E;

    static QFont font(qreal pixelSize);
    // The glyph drawn as an icon of `pixelSize` in `color`, sharp on high-density screens.
    static QIcon icon(char32_t codePoint, const QColor &color, int pixelSize = 24);
    static QString glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }
};

} // namespace tallyra

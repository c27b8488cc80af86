/*
 * Names the shared colours as compile-time 0xAARRGGBB numbers, which color() turns into a QColor
 * where one is needed.
 */
#pragma once

#include <QColor>

namespace tallyra {

// The colours the screens share.
namespace AppColors {
inline constexpr QRgb brand = 0xFF065986; // active controls and amounts
inline constexpr QRgb onPrimary = 0xFFFFFFFF;
inline constexpr QRgb secondary = 0xFF03DAC6;
inline constexpr QRgb error = 0xFFB00020;
inline constexpr QRgb pageBackground = 0xFFECEFF3;
inline constexpr QRgb divider = 0xFFE6E6E6;
inline constexpr QRgb danger = 0xFFEF233C;
inline constexpr QRgb dangerPressed = 0xFFB71C1C;
inline constexpr QRgb grey = 0xFF898989;
inline constexpr QRgb lightGrey = 0xFFBABABA;
inline constexpr QRgb inactiveButton = 0xFFA0A09C;
inline constexpr QRgb titleVersion = 0xFF2E3456;
inline constexpr QRgb fieldUnderline = 0xFFE0E0E0;
inline constexpr QRgb placeholder = 0xFFECEFF3;
// The loading placeholders.
inline constexpr QRgb shimmerBase = 0xFFE0E0E0;
inline constexpr QRgb shimmerHighlight = 0xFFF5F5F5;

// Keeps the alpha byte, which QColor's own QRgb constructor ignores. A number without it, such as
// 0x065986, would come out fully transparent.
inline QColor color(QRgb argb) {
    return QColor::fromRgba(argb);
}
} // namespace AppColors

} // namespace tallyra

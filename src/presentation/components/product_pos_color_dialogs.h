#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <array>
#include <optional>

class QWidget;

namespace tallyra {

// The answer of a product tile's options.
enum class PosItemAction { addFavorite, removeFavorite, changeColor, clearColor };
// The answer of a category chip's options.
enum class PosColorAction { changeColor, clearColor };

// The answer of the colour picker: a colour, or the cancelled answer of its "cancel" button.
struct PosColorPickResult {
    std::optional<QColor> color;
    bool cancelled = false;

    static PosColorPickResult picked(QColor color) { return {color, false}; }
    static PosColorPickResult cancel() { return {std::nullopt, true}; }
};

// The picker's swatches, in their order.
inline constexpr std::array<QRgb, 22> posColorPalette{
    0xFFE53935, 0xFFD81B60, 0xFF8E24AA, 0xFF5E35B1, 0xFF3949AB, 0xFF1E88E5, 0xFF039BE5, 0xFF00ACC1,
    0xFF00897B, 0xFF43A047, 0xFF7CB342, 0xFFC0CA33, 0xFFFDD835, 0xFFFFB300, 0xFFFB8C00, 0xFFF4511E,
    0xFF6D4C41, 0xFF546E7A, 0xFF37474F, 0xFF212121, 0xFFFFFFFF, 0xFFF5F5F5};

// The sRGB relative luminance of a colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor &color);

// Each dialog covers the window of `context` and answers none when it is dismissed (a tap outside, Escape) or
// "cancel" is pressed; none at once without a shown context.
// "item_options": the favourite row ("add_to_favorites" or "remove_from_favorites"), "change_item_color" and,
// only with `hasColor`, "clear_item_color".
QCoro::Task<std::optional<PosItemAction>> showPosItemOptionsDialog(QWidget *context, bool hasColor, bool isFavorite);
// "category_options": "change_category_items_color" and, only with `offerClear`, "clear_category_items_color".
QCoro::Task<std::optional<PosColorAction>> showPosColorOptionsDialog(QWidget *context, bool offerClear);
// The 22 swatches under the translation of `titleKey`, the current colour's swatch ringed; "cancel" answers the
// cancelled result.
QCoro::Task<std::optional<PosColorPickResult>>
showPosColorPickerDialog(QWidget *context, std::optional<QColor> current,
                         QString titleKey = QStringLiteral("change_item_color"));

} // namespace tallyra

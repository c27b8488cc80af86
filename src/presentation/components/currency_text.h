#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tallyra {

// Amounts shown with the riyal sign.
class CurrencyText {
public:
    static constexpr int signSize = 16;
    static constexpr int gap = 4;

    // An inline piece of rich text: the amount with thousands separators and the decimals of the amount rule,
    // no symbol, then the riyal sign (16 × 16, in `color`), centred on the line. Kept together on one line; the
    // number reads left to right inside Arabic text. The sign does not follow the selected currency.
    static QString formatCurrencyWithSvg(std::optional<double> amount, const QColor &color = Qt::black);
    // The riyal sign as a PNG "data:" address in `color`, for rich text.
    static QString riyalSignDataUrl(const QColor &color);
};

} // namespace tallyra

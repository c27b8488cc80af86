#pragma once

#include <QColor>
#include <QFont>

#include <optional>

namespace tallyra {

// One named text style: Cairo at a size in logical pixels, a weight (400 regular … 800 extra-bold), a colour and
// a line height (a factor of the size; none: the font's own).
struct TextStyle {
    qreal size = 16;
    int weight = 400;
    QColor color = Qt::black;
    std::optional<qreal> lineHeight;

    QFont font() const;
    TextStyle withSize(qreal pixels) const;
    TextStyle withWeight(int value) const;
    TextStyle withColor(const QColor &value) const;
    // "font-family: …; font-size: …px; font-weight: …; color: …;" for style sheets and rich text.
    QString css() const;
};

// The text sizes and styles of every screen. All text is Cairo.
class AppTypography {
public:
    static inline const QString fontFamily = QStringLiteral("Cairo");

    static constexpr qreal microSize = 10;
    static constexpr qreal captionSize = 11;
    static constexpr qreal smallBodySize = 13;
    static constexpr qreal subtitleSize = 15;
    static constexpr qreal bodySize = 16;
    static constexpr qreal dialogTitleLargeSize = 17;
    static constexpr qreal headlineSize = 22;

    static TextStyle body(std::optional<int> weight = std::nullopt, std::optional<QColor> color = std::nullopt);
    static TextStyle tableHeader();
    static TextStyle tableCell();
    static TextStyle dialogTitle();
    static TextStyle appTitle();
    static TextStyle sectionTitle();
    static TextStyle cartProductName();
    static TextStyle cartPrice();
    static TextStyle button();
    static TextStyle productName();
    static TextStyle productPrice(std::optional<QColor> color = std::nullopt);
    static TextStyle summaryValue(std::optional<QColor> color = std::nullopt);
    static TextStyle summaryLabel();
    static TextStyle headerAction();
    static TextStyle searchHint();
    // Inherits its colour from where it is used: none is set.
    static TextStyle headerBadge();
    static TextStyle categoryTab(bool selected);
    static TextStyle productMeta(std::optional<QColor> color = std::nullopt);
    static TextStyle label(std::optional<QColor> color = std::nullopt);
    static TextStyle cartSubItem();
    static TextStyle grandTotalValue();
    static TextStyle navLabel(bool selected);
};

} // namespace tallyra

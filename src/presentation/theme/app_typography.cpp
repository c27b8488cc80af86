/*
 * Defines the named text styles and turns a style into a QFont or a style sheet text. The
 * AppTypography functions build each style through one helper, and callers adjust the result with
 * the with… methods, which return changed copies. Neither font() nor css() carries the line
 * height, and font() carries no colour either, so code that draws with them has to apply those
 * itself.
 */
#include "presentation/theme/app_typography.h"

#include "presentation/theme/app_colors.h"

namespace tallyra {

namespace {

TextStyle style(qreal size, int weight, QColor color = Qt::black, std::optional<qreal> lineHeight = std::nullopt) {
    return TextStyle{size, weight, color, lineHeight};
}

} // namespace

QFont TextStyle::font() const {
    QFont font(AppTypography::fontFamily);
    // QFont takes whole pixels and rejects sizes of 0 or less: 13.5 becomes 14, and 0.3 is raised
    // to 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

TextStyle TextStyle::withSize(qreal pixels) const {
    TextStyle copy = *this;
    copy.size = pixels;
    return copy;
}

TextStyle TextStyle::withWeight(int value) const {
    TextStyle copy = *this;
    copy.weight = value;
    return copy;
}

TextStyle TextStyle::withColor(const QColor &value) const {
    TextStyle copy = *this;
    copy.color = value;
    return copy;
}

QString TextStyle::css() const {
    QString text = QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: %3;")
                       .arg(AppTypography::fontFamily)
                       .arg(qRound(size))
                       .arg(weight);
    // An invalid colour writes no colour entry, so the text keeps the colour of its surroundings;
    // headerBadge relies on this.
    if (color.isValid())
        text += QStringLiteral(" color: %1;").arg(color.name(QColor::HexArgb));
    return text;
}

TextStyle AppTypography::body(std::optional<int> weight, std::optional<QColor> color) {
    // A missing argument takes the default, but an invalid QColor passed in is kept and leaves
    // css() without a colour.
    return style(bodySize, weight.value_or(400), color.value_or(Qt::black));
}
TextStyle AppTypography::tableHeader() {
    return style(16, 600);
}
TextStyle AppTypography::tableCell() {
    return style(16, 400);
}
TextStyle AppTypography::dialogTitle() {
    return style(16, 700);
}
TextStyle AppTypography::appTitle() {
    return style(16, 700);
}
TextStyle AppTypography::sectionTitle() {
    return style(15, 700);
}
TextStyle AppTypography::cartProductName() {
    return style(14, 600, Qt::black, 1.3);
}
TextStyle AppTypography::cartPrice() {
    return style(14, 700);
}
TextStyle AppTypography::button() {
    return style(14, 600, Qt::white);
}
TextStyle AppTypography::productName() {
    return style(13, 600, Qt::black, 1.2);
}
TextStyle AppTypography::productPrice(std::optional<QColor> color) {
    return style(13, 700, color.value_or(AppColors::color(AppColors::brand)));
}
TextStyle AppTypography::summaryValue(std::optional<QColor> color) {
    return style(13, 600, color.value_or(Qt::black));
}
TextStyle AppTypography::summaryLabel() {
    return style(13, 500, AppColors::color(0xFF88887E));
}
TextStyle AppTypography::headerAction() {
    return style(13, 600);
}
TextStyle AppTypography::searchHint() {
    QColor color = AppColors::color(0xFF2E3456);
    // The alpha 0.45 comes out as 115 of 255, so css() writes #732e3456.
    color.setAlphaF(0.45f);
    return style(13, 500, color);
}
TextStyle AppTypography::headerBadge() {
    // QColor() is invalid on purpose; leaving the argument out would give black.
    return style(12, 700, QColor());
}
TextStyle AppTypography::categoryTab(bool selected) {
    return style(12, 600, selected ? Qt::white : Qt::black);
}
TextStyle AppTypography::productMeta(std::optional<QColor> color) {
    return style(11, 500, color.value_or(AppColors::color(0xFF16AA16)));
}
TextStyle AppTypography::label(std::optional<QColor> color) {
    return style(11, 500, color.value_or(AppColors::color(AppColors::lightGrey)));
}
TextStyle AppTypography::cartSubItem() {
    return style(11, 500, AppColors::color(0xFF88887E));
}
TextStyle AppTypography::grandTotalValue() {
    return style(20, 800, AppColors::color(AppColors::brand));
}
TextStyle AppTypography::navLabel(bool selected) {
    // Both choices are QRgb numbers, so one color() call converts whichever is picked.
    return style(10, 600, AppColors::color(selected ? AppColors::brand : AppColors::grey));
}

} // namespace tallyra

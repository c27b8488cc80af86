/*
 * Paints a combo box by hand, while QComboBox keeps the entries, the selection and the popup. The
 * size hints and paintEvent use the same padding and arrow constants, so a change to one of these
 * moves the reserved and the drawn space together. Painting reads the base class's state afresh
 * each time and mirrors the arrow and text by the field's own layout direction.
 */
#include "presentation/components/dropdown_field.h"

#include "presentation/components/pos_design.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace tallyra {

namespace {

constexpr char32_t expandGlyph = 0xE5CF; // expand_more
constexpr int arrowSize = 22;
constexpr int fieldPadding = 10;

} // namespace

DropdownField::DropdownField(QWidget *parent)
    : QComboBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(PosDesign::dropdownTextStyle(500).withSize(14).font());
    setMinimumHeight(defaultHeight);
    PosDesign::wrapDropdownMenu(this);
}

QSize DropdownField::sizeHint() const {
    int widest = fontMetrics().horizontalAdvance(placeholderText());
    // Measuring every entry, not just the chosen one, keeps the hinted width the same when the
    // selection changes.
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, fontMetrics().horizontalAdvance(itemText(i)));
    return {widest + 2 * fieldPadding + arrowSize + 6, defaultHeight};
}

// Narrower than the hint, so a layout may squeeze the field down to 66 px; the text is then
// elided.
QSize DropdownField::minimumSizeHint() const {
    return {2 * fieldPadding + arrowSize + 24, defaultHeight};
}

void DropdownField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset centres the 1 px border on whole pixels and keeps it inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, isEnabled() ? QColor(Qt::white) : AppColors::color(AppColors::placeholder));
    const bool open = view()->isVisible();
    painter.strokePath(
        box, QPen(open || hasFocus() ? AppColors::color(AppColors::brand) : QColor::fromRgba(PosDesign::hairline), 1));

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The arrow sits 6 px from the edge in both directions: in a 200 px field it starts at 172 and
    // ends at 194, or starts at 6 when mirrored.
    const QRect arrow(rtl ? fieldPadding - 4 : width() - fieldPadding - arrowSize + 4, (height() - arrowSize) / 2,
                      arrowSize, arrowSize);
    painter.setFont(AppIcons::font(arrowSize));
    painter.setPen(AppColors::color(AppColors::grey));
    painter.drawText(arrow, Qt::AlignCenter, AppIcons::glyph(expandGlyph));

    const bool chosen = currentIndex() >= 0;
    const QString shown = chosen ? currentText() : placeholderText();
    const QRect text = rtl ? rect().adjusted(fieldPadding + arrowSize, 0, -fieldPadding, 0)
                           : rect().adjusted(fieldPadding, 0, -fieldPadding - arrowSize, 0);
    painter.setFont(font());
    painter.setPen(chosen ? QColor(Qt::black) : AppColors::color(AppColors::grey));
    // In the field's own direction, not the screen's: a dialling code "+966" in a left-to-right field inside an
    // Arabic form would otherwise read "966+".
    QTextOption option(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    // AlignAbsolute is set because left or right was already chosen by hand; otherwise Qt would
    // swap the two again for a right-to-left text.
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(QRectF(text), fontMetrics().elidedText(shown, Qt::ElideRight, text.width()), option);
}

} // namespace tallyra

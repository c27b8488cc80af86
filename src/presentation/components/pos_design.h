#pragma once

#include "presentation/theme/app_typography.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPaintEvent;
class QWidget;

class QComboBox;
class QScrollBar;
class QPainter;
class QWidget;

namespace tallyra {

// A shadow under a box: colour, offset and blur radius.
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;

    bool operator==(const BoxShadow &) const = default;
};

// The look of a box: fill, an optional 1 px border (all sides, or only the top), corner radii and shadows.
struct BoxDecoration {
    QColor fill = Qt::white;
    QColor border; // invalid: no border; transparent: a border that does not show
    qreal borderWidth = 0;
    bool topBorderOnly = false;
    qreal topLeftRadius = 0;
    qreal topRightRadius = 0;
    qreal bottomLeftRadius = 0;
    qreal bottomRightRadius = 0;
    std::vector<BoxShadow> shadows;

    static BoxDecoration rounded(QColor fill, qreal radius, QColor border = QColor(), qreal borderWidth = 1);

    // Whether a border shows at all.
    bool hasVisibleBorder() const { return border.isValid() && border.alpha() > 0 && borderWidth > 0; }
    // Paints the decoration into `box`; shadows fall outside it.
    void paint(QPainter &painter, const QRectF &box) const;
    // Whether all of `area` shows only the fill of the decoration painted into `box`: inside the border and clear
    // of the rounded corners.
    bool showsOnlyFill(const QRectF &box, const QRectF &area) const;
    // The box between the two at `t` (0: `from`, 1: `to`), for animated changes.
    static BoxDecoration lerp(const BoxDecoration &from, const BoxDecoration &to, qreal t);

    bool operator==(const BoxDecoration &) const = default;
};

// The shared look of the sale screens and their neighbours. Each call answers a new value or a new widget.
class PosDesign {
public:
    static constexpr QRgb primary = 0xFF065986;
    static constexpr QRgb hairline = 0xFFE6E6E6;
    static constexpr QRgb lightFill = 0xFFF8FAFC;
    static constexpr QRgb pageBackground = 0xFFF4F6F9;
    static constexpr QRgb success = 0xFF1B7F5A;
    static constexpr QRgb danger = 0xFFEF233C;

    // The large panels (product column, cart, keyboard page, checkout).
    static BoxDecoration panelDecoration(qreal radius = 16);
    // The panel decoration over the whole of `panel`, for its paint event. Most repaints of a panel are of a label
    // or a few rows well inside it, where only the fill needs painting.
    static void paintPanel(QWidget &panel, const QPaintEvent &event);
    // A label's text colour, kept in its palette: a style sheet would make it paint and measure through the
    // slower style-sheet style, and the totals change at every scan.
    static void setTextColor(QWidget &label, const QColor &color);
    // Product tiles with a picture.
    static BoxDecoration cardDecoration();
    // Category pills and hall chips.
    static BoxDecoration pillDecoration(bool selected);
    static BoxDecoration searchFieldDecoration();
    static BoxDecoration qtyStepperDecoration();
    // The totals footers under the lists and the cart: a top line and a shadow cast upwards.
    static BoxDecoration summaryFooterDecoration();
    // A hairline taking 1 px of height.
    static QWidget *horizontalDivider(QWidget *parent = nullptr);
    // A line 1 × 28 px, centred, with 4 px free on each side (the app bar's trailing actions).
    static QWidget *subtleVerticalDivider(QWidget *parent = nullptr);
    static TextStyle dropdownTextStyle(int weight = 600);
    // A thin rounded vertical scroll bar without arrows, for the lists of the sale screen.
    static void slimScrollBar(QScrollBar *bar);
    // Gives a drop-down field's open menu a white surface with black text, a primary-tinted hover (8 %) and
    // highlight (10 %).
    static void wrapDropdownMenu(QComboBox *field);
};

} // namespace tallyra

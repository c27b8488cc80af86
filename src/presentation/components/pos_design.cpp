/*
 * Builds and paints the box looks shared by the point-of-sale widgets. The PosDesign functions
 * fill in BoxDecoration values, paint draws one as shadows, then fill, then border, and lerp
 * blends two for an animation. Both the painting and its shortcut in showsOnlyFill work from the
 * same radii and border width, so a change to how paint draws the edge must be carried over there.
 * The remaining functions style standard Qt widgets through palettes and style sheets.
 */
#include "presentation/components/pos_design.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

QColor withOpacity(QRgb argb, qreal opacity) {
    QColor color = QColor::fromRgba(argb);
    color.setAlphaF(opacity);
    return color;
}

// Walks clockwise from the top left, with one arc per corner. Each radius is capped at half the
// shorter side so that neighbouring arcs cannot overlap: in a box of 100 by 20 a radius of 16
// becomes 10.
QPainterPath roundedPath(const QRectF &box, const BoxDecoration &d) {
    QPainterPath path;
    const qreal limit = std::min(box.width(), box.height()) / 2;
    const qreal tl = std::min(d.topLeftRadius, limit);
    const qreal tr = std::min(d.topRightRadius, limit);
    const qreal bl = std::min(d.bottomLeftRadius, limit);
    const qreal br = std::min(d.bottomRightRadius, limit);
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    // Qt measures angles anticlockwise from three o'clock, so the arc starts at the top (90) and
    // the negative sweep turns clockwise.
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// An invalid colour cannot be blended, so the result stays invalid until t reaches the end that
// has a valid one. Otherwise each channel moves in a straight line: 0.2 to 0.6 at t = 0.25 gives
// 0.3.
QColor mix(const QColor &a, const QColor &b, qreal t) {
    if (!a.isValid())
        return t < 1 ? QColor() : b;
    if (!b.isValid())
        return t > 0 ? QColor() : a;
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

qreal mix(qreal a, qreal b, qreal t) {
    return a + (b - a) * t;
}

} // namespace

// An invalid border colour forces the width to 0, whatever width was passed.
BoxDecoration BoxDecoration::rounded(QColor fill, qreal radius, QColor border, qreal borderWidth) {
    BoxDecoration d;
    d.fill = fill;
    d.border = border;
    d.borderWidth = border.isValid() ? borderWidth : 0;
    d.topLeftRadius = d.topRightRadius = d.bottomLeftRadius = d.bottomRightRadius = radius;
    return d;
}

void BoxDecoration::paint(QPainter &painter, const QRectF &box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = roundedPath(box, *this);
    // A soft shadow: the outline drawn a few times, spread over the blur with falling strength.
    for (const BoxShadow &shadow : shadows) {
        // A blur of 8 gives 4 layers with spreads of 4, 3, 2 and 1 px. Each has a quarter of the
        // shadow's alpha, so they add up to nearly full strength next to the box and thin out away
        // from it. The minimum of 1 avoids a division by zero for small blurs.
        const int steps = std::max(1, int(shadow.blur / 2));
        for (int i = steps; i >= 1; --i) {
            const qreal spread = shadow.blur * i / steps / 2;
            QColor color = shadow.color;
            color.setAlphaF(shadow.color.alphaF() / steps);
            const QRectF grown = box.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
            // The radii grow with the spread, so the shadow's corners stay parallel to those of
            // the box.
            BoxDecoration layer = *this;
            layer.topLeftRadius += spread;
            layer.topRightRadius += spread;
            layer.bottomLeftRadius += spread;
            layer.bottomRightRadius += spread;
            // The box itself is cut out, so the shadow does not darken a translucent fill.
            painter.fillPath(roundedPath(grown, layer).subtracted(outline), color);
        }
    }
    painter.fillPath(outline, fill);
    if (hasVisibleBorder()) {
        // A pen paints half its width on either side of the line, so moving in by half keeps the
        // border within the box.
        const qreal half = borderWidth / 2;
        if (topBorderOnly) {
            painter.setPen(QPen(border, borderWidth));
            // The line covers only the straight part of the top edge and leaves out any rounded
            // corners.
            painter.drawLine(QPointF(box.left() + topLeftRadius, box.top() + half),
                             QPointF(box.right() - topRightRadius, box.top() + half));
        } else {
            painter.strokePath(roundedPath(box.adjusted(half, half, -half, -half), *this), QPen(border, borderWidth));
        }
    }
    painter.restore();
}

// Tells whether painting the area would touch nothing but the plain fill, so that a caller can
// skip the paths. The area must lie within the border first, then clear of each rounded corner.
bool BoxDecoration::showsOnlyFill(const QRectF &box, const QRectF &area) const {
    // A pixel of room for the smoothed edge.
    const qreal edge = (hasVisibleBorder() ? borderWidth : 0) + 1;
    if (!box.adjusted(edge, edge, -edge, -edge).contains(area))
        return false;
    // Clear of the rounded corners: the area's point nearest each corner lies within that corner's arc.
    const struct {
        qreal radius;
        QPointF corner;
        QPointF nearest;
    } corners[] = {{topLeftRadius, box.topLeft(), area.topLeft()},
                   {topRightRadius, box.topRight(), area.topRight()},
                   {bottomLeftRadius, box.bottomLeft(), area.bottomLeft()},
                   {bottomRightRadius, box.bottomRight(), area.bottomRight()}};
    for (const auto &corner : corners) {
        if (corner.radius <= 0)
            continue;
        // How far the point lies from the arc's centre towards the corner, across and down.
        const qreal across = corner.radius - std::abs(corner.nearest.x() - corner.corner.x());
        const qreal down = corner.radius - std::abs(corner.nearest.y() - corner.corner.y());
        // If either distance is not positive, the point is past the curved part and the first
        // check was enough. With a radius of 12 and a 1 px border, edge is 2 and the limit is 10:
        // a point 3 px in from both sides gives hypot(9, 9), about 12.7, and fails, while 5 px in
        // gives about 9.9 and passes.
        if (across > 0 && down > 0 && std::hypot(across, down) > corner.radius - edge)
            return false;
    }
    return true;
}

// Whatever cannot be blended, such as the shadows and topBorderOnly, is taken from the nearer end
// and switches at t = 0.5.
BoxDecoration BoxDecoration::lerp(const BoxDecoration &from, const BoxDecoration &to, qreal t) {
    BoxDecoration d = t < 0.5 ? from : to;
    d.fill = mix(from.fill, to.fill, t);
    // A border that appears or goes fades in or out in its own colour.
    const auto borderOf = [](const BoxDecoration &self, const BoxDecoration &other) {
        // A side without a border borrows the other side's colour at alpha 0, so only the opacity
        // changes during the fade and no foreign tint appears.
        if (self.hasVisibleBorder())
            return self.border;
        QColor faded = other.hasVisibleBorder() ? other.border : QColor(Qt::transparent);
        faded.setAlpha(0);
        return faded;
    };
    d.border = mix(borderOf(from, to), borderOf(to, from), t);
    // The wider width holds for the whole blend, because the fade is done by the alpha; a
    // shrinking width would make the border thin out as well.
    d.borderWidth = std::max(from.borderWidth, to.borderWidth);
    d.topLeftRadius = mix(from.topLeftRadius, to.topLeftRadius, t);
    d.topRightRadius = mix(from.topRightRadius, to.topRightRadius, t);
    d.bottomLeftRadius = mix(from.bottomLeftRadius, to.bottomLeftRadius, t);
    d.bottomRightRadius = mix(from.bottomRightRadius, to.bottomRightRadius, t);
    return d;
}

BoxDecoration PosDesign::panelDecoration(qreal radius) {
    return BoxDecoration::rounded(Qt::white, radius, QColor::fromRgba(hairline));
}

// Repaints caused by a small child inside the panel often cover only plain fill, and those take
// the cheap fillRect path. Areas that touch the edge or a corner get the full decoration.
void PosDesign::paintPanel(QWidget &panel, const QPaintEvent &event) {
    QPainter painter(&panel);
    const BoxDecoration look = panelDecoration();
    // The same half-pixel inset is used for the test and for the painting, so both judge the same
    // box.
    const QRectF box = QRectF(panel.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look.showsOnlyFill(box, event.rect())) {
        painter.fillRect(event.rect(), look.fill);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    look.paint(painter, box);
}

// Works on a copy of the current palette, so the widget's other colour roles are kept.
void PosDesign::setTextColor(QWidget &label, const QColor &color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

BoxDecoration PosDesign::cardDecoration() {
    BoxDecoration d = BoxDecoration::rounded(Qt::white, 12, QColor::fromRgba(hairline));
    d.shadows.push_back({withOpacity(0xFF000000, 0.04), QPointF(0, 2), 8});
    return d;
}

BoxDecoration PosDesign::pillDecoration(bool selected) {
    if (selected)
        return BoxDecoration::rounded(QColor::fromRgba(primary), 20, QColor(Qt::transparent));
    return BoxDecoration::rounded(QColor::fromRgba(lightFill), 20, QColor::fromRgba(hairline));
}

BoxDecoration PosDesign::searchFieldDecoration() {
    return BoxDecoration::rounded(QColor::fromRgba(lightFill), 20, QColor::fromRgba(hairline));
}

BoxDecoration PosDesign::qtyStepperDecoration() {
    return BoxDecoration::rounded(QColor::fromRgba(lightFill), 12, QColor::fromRgba(hairline));
}

// Set up by hand because rounded() gives all four corners one radius and a border all round. The
// negative offset throws the shadow upwards, over the content above the footer.
BoxDecoration PosDesign::summaryFooterDecoration() {
    BoxDecoration d;
    d.fill = Qt::white;
    d.border = QColor::fromRgba(hairline);
    d.borderWidth = 1;
    d.topBorderOnly = true;
    d.bottomLeftRadius = d.bottomRightRadius = 16;
    d.shadows.push_back({withOpacity(0xFF000000, 0.06), QPointF(0, -4), 12});
    return d;
}

QWidget *PosDesign::horizontalDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("posHorizontalDivider"));
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line is nothing but its background, which Qt fills from the Window role only with this
    // switched on.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(hairline));
    line->setPalette(palette);
    return line;
}

QWidget *PosDesign::subtleVerticalDivider(QWidget *parent) {
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("posVerticalDivider"));
    // The 1 px line plus the 4 px margins of the row on either side, 9 px in all; change them
    // together.
    holder->setFixedWidth(1 + 2 * 4);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 0, 4, 0);
    auto *line = new QFrame(holder);
    line->setFixedSize(1, 28);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(hairline));
    line->setPalette(palette);
    row->addWidget(line, 0, Qt::AlignVCenter);
    return holder;
}

TextStyle PosDesign::dropdownTextStyle(int weight) {
    TextStyle style;
    style.size = 12;
    style.weight = weight;
    style.color = Qt::black;
    return style;
}

// Styles the popup list, not the closed field. The look belongs to the current view, so a view set
// on the combo box later needs this call again.
void PosDesign::wrapDropdownMenu(QComboBox *field) {
    if (!field)
        return;
    QAbstractItemView *menu = field->view();
    QPalette palette = menu->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, withOpacity(primary, 0.10));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    menu->setPalette(palette);
    menu->setFont(dropdownTextStyle(500).font());
    const QColor hover = withOpacity(primary, 0.08);
    const QColor focus = withOpacity(primary, 0.10);
    // The hover and selection colours carry their opacity in the #AARRGGBB form, so they tint the
    // white background instead of covering it.
    menu->setStyleSheet(QStringLiteral("QAbstractItemView { background: white; color: black; }"
                                       "QAbstractItemView::item:hover { background: %1; }"
                                       "QAbstractItemView::item:selected { background: %2; color: black; }")
                            .arg(hover.name(QColor::HexArgb), focus.name(QColor::HexArgb)));
}

// Replaces any style sheet already on the bar. The arrow buttons shrink to nothing, the 3 px
// radius rounds the ends of the 6 px handle fully, and the 40 px minimum keeps it easy to grab in
// long lists. The rules name the vertical direction only.
void PosDesign::slimScrollBar(QScrollBar *bar) {
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #C4CCD4; border-radius: 3px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

} // namespace tallyra

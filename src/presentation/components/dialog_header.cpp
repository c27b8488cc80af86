/*
 * Builds three small dialog widgets: a header row, a text button and a row for a list of choices.
 * The header is composed of child widgets and passes its close button's tap on as closeRequested,
 * so whoever listens decides what closing means. The two buttons paint themselves: QAbstractButton
 * supplies the click and the pressed state, and paintEvent reads isDown() and underMouse() at each
 * repaint, so the classes store colours and a glyph but no interaction state.
 */
#include "presentation/components/dialog_header.h"

#include "presentation/components/animation_button_effect.h"
#include "presentation/components/circle_icon_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include "presentation/theme/text_alignment.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace tallyra {

namespace {

constexpr int rowHeight = 48;
constexpr int rowGlyph = 22;

} // namespace

DialogHeader::DialogHeader(const QString &title, bool withClose, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
    m_title->setWordWrap(true);
    // With QLabel's default format a title that looks like markup, such as "<b>A</b>", would be
    // rendered as rich text; here it is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    // Two lines at most: longer titles are cut rather than pushing the dialog's body down.
    m_title->setMaximumHeight(2 * QFontMetrics(m_title->font()).lineSpacing() + 2);
    m_title->setAlignment(Qt::AlignVCenter | startAligned(m_title->layoutDirection()));
    // Stretch 1 gives the title the width that the close button, with stretch 0, leaves over.
    row->addWidget(m_title, 1);
    if (withClose) {
        m_close = new CircleIconButton(this);
        m_close->setObjectName(QStringLiteral("dialogClose"));
        connect(m_close, &CircleIconButton::tapped, this, &DialogHeader::closeRequested);
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
}

// An invalid colour, which is what the default argument QColor() is, selects the brand colour.
TextActionButton::TextActionButton(const QString &title, QColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color.isValid() ? color : AppColors::color(AppColors::brand)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTypography::button().withColor(m_color).font());
    new AnimationButtonEffect(this);
}

QSize TextActionButton::sizeHint() const {
    // The text is centred, so the extra 32 leaves 16 px on either side: a 60 px text asks for 92
    // by 40.
    return {fontMetrics().horizontalAdvance(text()) + 32, 40};
}

void TextActionButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QColor wash = m_color;
        // A press takes precedence over hovering. Only the copy becomes translucent, as m_color
        // still draws the text.
        wash.setAlphaF(isDown() ? 0.14f : 0.07f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, wash);
    }
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

DialogOptionRow::DialogOptionRow(char32_t glyph, const QString &text, QColor glyphColor, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_glyphColor(glyphColor) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTypography::body(500).font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
}

QSize DialogOptionRow::sizeHint() const {
    // The painted text box is the row's width less 62, while this adds 70 to the text: a 100 px
    // text hints 170 and gets 108, so it is not elided at its hinted width.
    return {fontMetrics().horizontalAdvance(text()) + rowGlyph + 48, rowHeight};
}

void DialogOptionRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, QColor(0, 0, 0, isDown() ? 24 : 12));
    }
    // visualRect mirrors the box in a right-to-left row: in one 300 px wide the glyph starts at
    // 12, or at 300 - 12 - 22 = 266 when mirrored.
    const QRect glyphBox = QStyle::visualRect(layoutDirection(), rect(), QRect(12, 0, rowGlyph, height()));
    painter.setPen(m_glyphColor);
    painter.setFont(AppIcons::font(rowGlyph));
    painter.drawText(glyphBox, Qt::AlignCenter, AppIcons::glyph(m_glyph));
    // The text starts at 50, 16 px after the glyph box, and ends 12 px before the far edge; a
    // longer text is elided.
    const QRect textBox =
        QStyle::visualRect(layoutDirection(), rect(), QRect(12 + rowGlyph + 16, 0, width() - rowGlyph - 40, height()));
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | startAligned(layoutDirection()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

} // namespace tallyra

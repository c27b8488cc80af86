/*
 * The card is three nested layers: the widget itself, a frameless scroll area filling it, and a
 * content widget whose column receives the rows. Only the outermost layer paints a background, so
 * the scroll layers must stay unfilled for its rounded corners to show. The static helpers build
 * rows and texts without touching a card, and the caller adds what they return to the column.
 */
#include "presentation/pages/main/widgets/order_detail/print_preview_card.h"

#include "core/storage/localization.h"
#include "presentation/components/login_button.h"
#include "presentation/components/scroll_behavior.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

class DashedLine : public QWidget {
public:
    explicit DashedLine(QWidget *parent)
        : QWidget(parent) {
        // The odd height puts the line at y = 4.5, the middle of the strip, leaving equal space
        // above and below it.
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QPen pen(AppColors::color(AppColors::grey), 1, Qt::CustomDashLine);
        // Dash lengths count in pen widths; with a pen of 1 this draws 4 and skips 3.
        pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    }
};

} // namespace

PrintPreviewCard::PrintPreviewCard(QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_rows(new QVBoxLayout(m_content)) {
    setObjectName(QStringLiteral("printPreviewCard"));
    setFixedWidth(int(ScreenScaler::instance().w(cardWidth)));
    m_rows->setContentsMargins(14, 14, 14, 14);
    m_rows->setSpacing(6);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so word-wrapped rows fit it and only the height
    // can overflow.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget fills it with the page colour
    CustomScrollBehavior::apply(m_scroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

// Asks for the full height of the rows rather than the scroll area's own hint, so scrolling starts
// only when a layout gives less.
QSize PrintPreviewCard::sizeHint() const {
    return {width(), m_content->sizeHint().height()};
}

QLabel *PrintPreviewCard::text(const QString &text, qreal size, int weight, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text that looks like markup would lose its
    // tags.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTypography::body(weight).withSize(ScreenScaler::instance().sp(size)).font());
    return label;
}

QWidget *PrintPreviewCard::dashedSeparator(QWidget *parent) {
    return new DashedLine(parent);
}

QWidget *PrintPreviewCard::divider(const QColor &color, QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background by itself; this makes it fill with the palette's Window
    // colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

LoginButton *PrintPreviewCard::button(const QString &title, QWidget *parent) {
    const QColor brand = AppColors::color(AppColors::brand);
    return new LoginButton(title, {brand, Qt::white, brand, LoginButton::defaultHeight}, parent);
}

QString PrintPreviewCard::printFailure(const QString &error) {
    return localized("print_error") + QStringLiteral(": ") + error;
}

void PrintPreviewCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, Qt::white);
}

} // namespace tallyra

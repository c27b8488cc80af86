/*
 * A button that shows the date range of the order table and lets the user change it. The range
 * itself lives in the order table's notifier: the button copies it into its text at the start and
 * on each change signal. A click opens a picker, whose saved range goes to the notifier and not to
 * the label. Painting is done by hand, so the size hints and the paint code have to agree on the
 * same measures.
 */
#include "presentation/pages/main/widgets/orders_table/start_end_date.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/clock.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/filter_screen.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/order_table_notifier.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr char32_t rangeGlyph = 60199;
// Shared by the size hints and paintEvent; a change here moves the drawing and the requested size
// together.
constexpr int glyphSize = 18;
constexpr int padding = 10;

TextStyle rangeStyle() {
    return AppTypography::body(600).withSize(13);
}

} // namespace

StartEndDate::StartEndDate(ProviderContainer &container, QWidget *parent)
    : QAbstractButton(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("startEndDate"));
    setCursor(Qt::PointingHandCursor);
    setFont(rangeStyle().font());
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    OrderTableNotifier &range = container.watch(orderTableProvider, this);
    // The lambda refers to the notifier itself, not to a copy of its state, so each call reads the
    // current range. It is called once by hand below because the signal covers later changes only.
    const auto show = [this, &range] { setRange(range.state().start, range.state().end); };
    connect(&range, &NotifierBase::changed, this, show);
    show();
    connect(this, &QAbstractButton::clicked, this, &StartEndDate::openPicker);
}

// A missing start is shown as today at 00:00 and a missing end as today at 23:59. The clock is
// read once, so both defaults fall on the same day. This affects the text alone; the notifier's
// range stays unset.
QString StartEndDate::rangeText(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end) {
    const QDate today = Clock::current().now().date();
    const QDateTime from = start.value_or(QDateTime(today, QTime(0, 0)));
    const QDateTime to = end.value_or(QDateTime(today, QTime(23, 59)));
    // The line is laid out left to right. A date after an Arabic word would swap with its time, and the words
    // would pull the dates around them into their own order: each end is isolated, and so is each word with its end.
    const auto side = [](const char *word, const QDateTime &moment) {
        return AppHelpers::isolateLeftToRight(localized(word) + QLatin1Char(' ') +
                                              AppHelpers::isolateLeftToRight(AppHelpers::formatDateTime(moment)));
    };
    return side("from", from) + QStringLiteral(" — ") + side("to", to);
}

void StartEndDate::setRange(std::optional<QDateTime> start, std::optional<QDateTime> end) {
    setText(rangeText(start, end));
    // The painted text may be cut short with an ellipsis, so the tooltip carries all of it.
    setToolTip(text());
    update();
}

// Three paddings: before the icon, between icon and text, and after the text. A text 200 wide asks
// for 200 + 18 + 30 = 248.
QSize StartEndDate::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + glyphSize + 3 * padding, 40};
}

// Comes to 98, far less than a full range needs, so a narrow layout can shrink the button and the
// text is elided.
QSize StartEndDate::minimumSizeHint() const {
    return {glyphSize + 2 * padding + 60, 40};
}

void StartEndDate::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, Qt::white);
    painter.setPen(QColor::fromRgba(PosDesign::hairline));
    painter.drawPath(box);
    // Left to right in both languages: the icon, then the text.
    painter.setLayoutDirection(Qt::LeftToRight);
    const QRect icon(padding, (height() - glyphSize) / 2, glyphSize, glyphSize);
    painter.setFont(AppIcons::font(glyphSize));
    painter.setPen(QColor::fromRgba(PosDesign::primary));
    painter.drawText(icon, Qt::AlignCenter, AppIcons::glyph(InvoiceTableLayout::glyph(rangeGlyph)));
    // QRect::right() is the last column inside the icon, here 27, so the text starts at 37. At a
    // width of 248 it gets 201 and leaves a padding free on the right.
    const QRect textBox(icon.right() + padding, 0, width() - icon.right() - 2 * padding, height());
    painter.setFont(font());
    painter.setPen(Qt::black);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width());
    // AlignAbsolute keeps the text at the physical left, whatever the layout direction.
    painter.drawText(textBox, int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter), shown);
}

void StartEndDate::openPicker() {
    auto *content = new QWidget;
    content->setFixedWidth(360);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *filter = new FilterScreen(content);
    column->addWidget(filter);
    QDialog *dialog = AppAlerts::showAlertDialog(content, this, {}, true);
    // The picker may outlast the container. The guarded pointer is tested when the user saves:
    // without a container the range is dropped, but the dialog still closes.
    QPointer<ProviderContainer> screens(&m_container);
    connect(filter, &FilterScreen::saved, dialog,
            [dialog, screens](std::optional<QDateTime> start, std::optional<QDateTime> end) {
                if (screens)
                    screens->read(orderTableProvider).setTime(std::move(start), std::move(end));
                dialog->accept();
            });
    // Sent after the save handler is connected, so a receiver gets a dialog that already works.
    Q_EMIT pickerOpened(dialog);
}

} // namespace tallyra

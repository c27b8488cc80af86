/*
 * Shows one toast at a time as a direct child of the main window and takes it away again.
 * PosToast::show() resolves the host window, clears what is shown there and creates a ToastBar,
 * which lays itself out, shows itself and then belongs to the window. The object name "toast" is
 * the only record of what is showing: nothing keeps a pointer, so the dismiss calls search the
 * host for that name. Because deletion is deferred, a toast on its way out loses the name first,
 * and later searches pass over it.
 */
#include "presentation/components/pos_toast.h"

#include "core/storage/localization.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QToolButton>

#include <cmath>

namespace tallyra {

namespace {

constexpr int sidePadding = 12;
constexpr int verticalPadding = 8;
constexpr int glyphSize = 18;
constexpr int glyphGap = 8;
constexpr int swipeDistance = 80;
// Room at both ends of a line for ink past its measured width (digits at the end of a line overhang by a pixel
// or two), which the label would otherwise cut.
constexpr int inkSlack = 3;

// Shared by the label and by clampedText(), so that lines are measured in the font they are drawn
// in; a font set on only one of them would make the cut miss the label's real width.
TextStyle messageStyle() {
    return AppTypography::body(600, Qt::white).withSize(13);
}

// The toast widget itself. It keeps the full message so that the text can be cut afresh at each
// new window width, and it follows the window's size through an event filter.
class ToastBar : public QWidget {
public:
    ToastBar(QWidget *window, const QString &message, PosToastType type)
        : QWidget(window)
        , m_message(message)
        , m_colors(PosToast::colorsFor(type)) {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_StyledBackground, false);

        auto *glyph = new QLabel(this);
        glyph->setObjectName(QStringLiteral("toastGlyph"));
        glyph->setPixmap(
            AppIcons::icon(PosToast::glyphFor(type), m_colors.foreground, glyphSize).pixmap(glyphSize, glyphSize));
        glyph->setFixedSize(glyphSize, glyphSize);

        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("toastText"));
        // The whole message, also when the label shows it cut.
        m_text->setAccessibleName(message);
        m_text->setFont(messageStyle().font());
        m_text->setWordWrap(true);
        m_text->setContentsMargins(inkSlack, 0, inkSlack, 0);
        QPalette palette = m_text->palette();
        // WindowText is the palette role a QLabel draws its text with.
        palette.setColor(QPalette::WindowText, m_colors.foreground);
        m_text->setPalette(palette);

        auto *cancel = new QToolButton(this);
        cancel->setObjectName(QStringLiteral("toastCancel"));
        cancel->setText(localized("cancel_button"));
        cancel->setCursor(Qt::PointingHandCursor);
        cancel->setAutoRaise(true);
        cancel->setFont(AppTypography::body(600).withSize(13).font());
        QColor actionColor = m_colors.foreground;
        actionColor.setAlphaF(0.9f);
        cancel->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 8px; }")
                                  .arg(actionColor.name(QColor::HexArgb)));
        connect(cancel, &QToolButton::clicked, this, [this] { dismiss(); });

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(sidePadding, verticalPadding, sidePadding, verticalPadding);
        row->setSpacing(glyphGap);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        row->addWidget(m_text, 1, Qt::AlignVCenter);
        row->addWidget(cancel, 0, Qt::AlignVCenter);

        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);

        window->installEventFilter(this);
        // place() reads the label, the button and the layout, so it can run only once all three
        // exist. It comes before show() so that the toast first appears at its final position. A
        // child added to a visible window stays hidden until shown, and raise() lifts it above its
        // siblings.
        place();
        QWidget::show();
        raise();
    }

    // Runs from the button's click and from the toast's own mouse release, so the object must
    // survive until those handlers return: deleteLater() waits for the event loop, and hide()
    // makes the toast vanish meanwhile.
    void dismiss() {
        setObjectName(QString());
        hide();
        deleteLater();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Rounded corners go with the floating box; the bar along the bottom edge is square.
        path.addRoundedRect(QRectF(rect()), m_floating ? 4 : 0, m_floating ? 4 : 0);
        painter.fillPath(path, m_colors.background);
    }

    // Places the toast anew at each window resize, which can also switch it between floating box
    // and bottom bar and change where its text is cut. The event is passed on, so the window still
    // handles its own resize.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }

    // Swiped away sideways: a drag further than swipeDistance dismisses it, a shorter one puts it back.
    void mousePressEvent(QMouseEvent *event) override {
        // Global coordinates, because the toast moves under the pointer during the drag and local
        // ones would shift with it. A set m_pressX also marks that a drag is under way.
        m_pressX = event->globalPosition().x();
        m_restX = x();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (m_pressX)
            move(m_restX + int(event->globalPosition().x() - *m_pressX), y());
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!m_pressX)
            return;
        const qreal distance = event->globalPosition().x() - *m_pressX;
        m_pressX.reset();
        // Either direction counts: a press at x 300 released at 215 has moved 85 px and dismisses,
        // while exactly 80 px still springs back.
        if (std::abs(distance) > swipeDistance)
            dismiss();
        else
            move(m_restX, y());
    }

private:
    // Works out the geometry in a fixed order: mode, text width, cut text, height, final position.
    // The height cannot come first, since it depends on how the message wraps at that width.
    void place() {
        const QSize window = parentWidget()->size();
        // Width first (floating or the whole window), then the height the clamped message needs.
        const QRect probe = PosToast::placement(window, 48);
        // The 48 px of the probe do not influence which form is chosen, only the window size does.
        // A result that spans the full width and ends at the bottom edge is the bar; anything else
        // floats.
        m_floating = probe.width() != window.width() || probe.bottom() + 1 != window.height();
        // What the margins, glyph, button and two gaps leave over. In the 320 px box that is 320 -
        // 24 - 18 - 8 - 8 = 262 px less the button's width, and never under 40.
        const int textWidth = std::max(40, probe.width() - 2 * sidePadding - glyphSize - glyphGap -
                                               findChild<QToolButton *>()->sizeHint().width() - glyphGap);
        // The label's side margins take inkSlack at both ends, so the text is cut to the narrower
        // width that is left for it.
        m_text->setText(PosToast::clampedText(m_message, textWidth - 2 * inkSlack));
        // The width is fixed before the layout is asked for its height, as a wrapped label's
        // height depends on it. Short messages still get 18 + 2 * 8 = 34 px.
        m_text->setFixedWidth(textWidth);
        const int height = std::max(layout()->sizeHint().height(), glyphSize + 2 * verticalPadding);
        setGeometry(PosToast::placement(window, height));
    }

    QString m_message;
    PosToast::Colors m_colors;
    QLabel *m_text = nullptr;
    bool m_floating = true;
    std::optional<qreal> m_pressX;
    int m_restX = 0;
};

} // namespace

PosToast::Colors PosToast::colorsFor(PosToastType type) {
    switch (type) {
    case PosToastType::success:
        return {QColor::fromRgba(0xFF1B7F5A), Qt::white};
    case PosToastType::error:
        return {QColor::fromRgba(0xFFEF233C), Qt::white};
    case PosToastType::info:
        break;
    }
    // Info leaves the switch and ends here, so the function answers for a value outside the enum
    // too. glyphFor() follows the same pattern.
    return {QColor::fromRgba(0xFF065986), Qt::white};
}

char32_t PosToast::glyphFor(PosToastType type) {
    switch (type) {
    case PosToastType::success:
        return AppIcons::checkCircle;
    case PosToastType::error:
        return AppIcons::error;
    case PosToastType::info:
        break;
    }
    return AppIcons::info;
}

// Anchors the toast by its lower edge, so a taller message grows upwards. With no inset, a 1280 x
// 800 window leaves right = 840 and bottom = 688, putting the lower edge at 800 - 688 = 112; a 48
// px toast then starts at y 64. At 400 px wide, right is -40 and the bar is used.
QRect PosToast::placement(QSize window, int height, int topInset) {
    const int w = window.width();
    const int h = window.height();
    const int right = w - floatingLeft - floatingWidth;
    const int bottom = h - (topInset + appBarHeight + appBarGap) - belowAppBar;
    if (right >= 0 && bottom >= 0 && w > 32) {
        const int lowerEdge = h - bottom; // 44 px below the line under the app bar
        return QRect(floatingLeft, lowerEdge - height, floatingWidth, height);
    }
    return QRect(0, h - height, w, height);
}

QString PosToast::clampedText(const QString &message, int width) {
    const QFont font = messageStyle().font();
    const QFontMetricsF metrics(font);
    // A text layout runs '\n' into the line (server messages join their errors with it); a line separator breaks.
    QString text = message;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    int consumed = 0;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Both offsets end up describing the last line laid out: where it starts and where the
        // text after it begins.
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // If nothing but white space is left over, the message goes back untouched and the label does
    // its own wrapping.
    if (lines.isEmpty() || text.mid(consumed).trimmed().isEmpty())
        return message;
    // More follows: the last line takes the rest, cut with an ellipsis.
    lines.back() = metrics.elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// One host for the whole register, the main window: a toast sent from a dialog still replaces the one shown, and
// outlives the dialog.
QWidget *toastHost(QWidget *context) {
    QWidget *window = context ? context->window() : nullptr;
    // A dialog's window has a parent widget, so the climb goes on through nested dialogs until a
    // window without a parent is reached.
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

void removeToasts(QWidget &window) {
    for (QWidget *old : window.findChildren<QWidget *>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
}

} // namespace

void PosToast::show(QWidget *context, const QString &message, PosToastType type) {
    QWidget *window = toastHost(context);
    if (!window) {
        qDebug().noquote() << "PosToast: no snack-bar host found for the message:" << message;
        return;
    }
    // Never queued: what shows goes at once.
    removeToasts(*window);
    new ToastBar(window, message, type);
}

void PosToast::dismissAll(QWidget *context) {
    if (QWidget *window = toastHost(context))
        removeToasts(*window);
}

void PosToast::dismissEverywhere(const QString &message) {
    // Several top-level widgets can lead to the same host. Going over it again does no harm,
    // because a toast already dismissed no longer carries the name.
    for (QWidget *window : QApplication::topLevelWidgets())
        dismiss(window, message);
}

void PosToast::dismiss(QWidget *context, const QString &message) {
    QWidget *window = toastHost(context);
    if (!window)
        return;
    for (QWidget *toast : window->findChildren<QWidget *>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
        const auto *text = toast->findChild<QLabel *>(QStringLiteral("toastText"));
        // Compares with the accessible name, since the visible text may have been cut and would
        // then not equal the message.
        if (!text || text->accessibleName() != message)
            continue;
        toast->setObjectName(QString());
        toast->hide();
        toast->deleteLater();
    }
}

} // namespace tallyra

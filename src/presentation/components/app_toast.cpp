/*
 * Sends short messages to one of two places: an installed function if there is one, otherwise
 * PosToast. The function sits in a single static slot, where empty means that PosToast is used.
 * The plain toast stands apart from this choice: showPlain() creates its own widget, even with a
 * function installed. That widget places itself, follows the window's size, fades out and deletes
 * itself.
 */
#include "presentation/components/app_toast.h"

#include "presentation/components/pos_toast.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace tallyra {

namespace {

// Returned by reference so that the setters can replace what it holds. Being local, it is
// constructed on first use, whatever the order in which other statics are set up.
AppToast::ToastFunction &toastFunction() {
    static AppToast::ToastFunction function;
    return function;
}

constexpr int shownMs = 3000;
constexpr int bottomGap = 32;

// Needs no owner beyond the window it is a child of: the constructor shows it and starts its
// timer, and the end of the fade deletes it. It goes after 3000 ms plus a fade of 250 ms.
class PlainToast : public QWidget {
public:
    PlainToast(QWidget *window, const QString &message, ToastKind kind)
        : QWidget(window) {
        setObjectName(QStringLiteral("toast"));
        // Clicks pass through to the controls it covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *icon = new QLabel(this);
        const char32_t glyph = kind == ToastKind::success ? AppIcons::checkCircle
                               : kind == ToastKind::error ? AppIcons::error
                                                          : AppIcons::info;
        const QRgb tint = kind == ToastKind::success ? 0xFF4ADE80 : kind == ToastKind::error ? 0xFFFF8A8A : 0xFFFFFFFF;
        icon->setPixmap(AppIcons::icon(glyph, QColor::fromRgba(tint), 20).pixmap(20, 20));
        auto *text = new QLabel(message, this);
        text->setObjectName(QStringLiteral("toastText"));
        // Set before the width is measured below, since the metrics come from this font. A message
        // 300 pixels wide gets a label of 308; one of 700 is held to 520 and wraps.
        text->setFont(AppTypography::body(500).withSize(14).font());
        text->setWordWrap(true);
        // One line while it fits; longer messages wrap at a readable width.
        text->setFixedWidth(qMin(520, text->fontMetrics().horizontalAdvance(message) + 8));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        text->setPalette(palette);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 18, 10);
        row->setSpacing(10);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        // The toast is not in the window's layout, so it has to follow a resize itself.
        window->installEventFilter(this);
        place();
        show();
        // Puts it above sibling widgets that were there before.
        raise();
        // Bound to the toast, so one that is replaced early takes its timer with it.
        QTimer::singleShot(shownMs, this, [this] { fadeOut(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, QColor::fromRgba(0xEE2E3456));
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }

private:
    void place() {
        // The size must be settled first, as the position depends on it. In a window of 1000 by
        // 700, a toast of 300 by 40 goes to (350, 628).
        adjustSize();
        const QWidget *window = parentWidget();
        move((window->width() - width()) / 2, window->height() - height() - bottomGap);
    }

    void fadeOut() {
        auto *opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(opacity);
        auto *fade = new QPropertyAnimation(opacity, "opacity", this);
        fade->setDuration(250);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Deletion is deferred because the animation is a child of the toast and is still sending
        // this signal.
        connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    }
};

} // namespace

// An empty function has the same effect as resetToastFunction().
void AppToast::setToastFunction(ToastFunction function) {
    toastFunction() = std::move(function);
}

void AppToast::resetToastFunction() {
    toastFunction() = nullptr;
}

void AppToast::show(QWidget *context, const QString &message, ToastKind kind) {
    if (toastFunction()) {
        toastFunction()(context, message, kind);
        return;
    }
    PosToast::show(context, message,
                   kind == ToastKind::success ? PosToastType::success
                   : kind == ToastKind::error ? PosToastType::error
                                              : PosToastType::info);
}

void AppToast::dismiss(QWidget *context, const QString &message) {
    if (!toastFunction())
        PosToast::dismiss(context, message);
}

void AppToast::dismissEverywhere(const QString &message) {
    if (!toastFunction())
        PosToast::dismissEverywhere(message);
}

void AppToast::showPlain(QWidget *context, const QString &message, ToastKind kind) {
    if (!context)
        return;
    QWidget *window = context->window();
    // Only direct children count, so a widget with the same name deeper in a page is left alone.
    for (QWidget *old : window->findChildren<QWidget *>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
        // deleteLater() leaves the old toast in the tree until the event loop runs. Without its
        // name it is no longer found by a search for the toast, which then yields just the new
        // one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    // The window owns it as parent, so the pointer need not be kept.
    new PlainToast(window, message, kind);
}

} // namespace tallyra

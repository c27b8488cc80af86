/*
 * Prepares a hidden native window for the plug-ins and turns its Qt events into program-wide
 * effects. open() places the widget first and forces the native handle afterwards, since the theme
 * and the scale are taken from that handle. Showing emits shown(), and an accepted close quits the
 * event loop.
 */
#include "host_window.h"

#include "host_platform.h"
#include "window_geometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QScreen>
#include <QWindow>

namespace tallyra::host {

HostWindow::HostWindow() {
    setObjectName(QStringLiteral("hostWindow"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // runHost keeps the window on its stack, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

bool HostWindow::open(const QString &title, QPoint origin, QSize size) {
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    // Centring replaces the origin whenever a screen is found: 1280 × 720 on a free area of 1920 ×
    // 1080 at (0, 0) gives (959, 539) - (639, 359) = (320, 180).
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        screen && screen != QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    else if (QScreen *primary = QGuiApplication::primaryScreen())
        move(primary->availableGeometry().center() - rect().center());
    winId(); // the native window, still hidden
    QWindow *handle = windowHandle();
    if (!handle)
        return false;
    applyWindowTheme(reinterpret_cast<void *>(winId()));
    const double scale = handle->screen() ? handle->screen()->devicePixelRatio() : 1.0;
    const WindowRect physical = toPhysical({x(), y(), width(), height()}, scale);
    qDebug().noquote() << "Main window:" << width() << "x" << height() << "logical," << physical.width << "x"
                       << physical.height << "physical at scale" << scale;
    return true;
}

void HostWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    Q_EMIT shown();
}

void HostWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    // A refused close leaves the program running.
    if (event->isAccepted())
        QCoreApplication::quit();
}

bool HostWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result) {
    if (eventType == "windows_generic_MSG")
        handleThemeMessage(message);
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace tallyra::host

/*
 * Keeps one window for the whole process and forwards title, size, visibility and title bar
 * operations to it. These reach it through window(), which makes one if none is attached. The
 * window is either borrowed from a host or owned by the kit, and detach() deletes it only in the
 * second case. An event filter turns its state changes into windowStateChanged.
 */
#include "presentation/components/window_frame_kit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tallyra {

WindowFrameKit &WindowFrameKit::instance() {
    static WindowFrameKit kit;
    return kit;
}

void WindowFrameKit::attach(QWidget *window) {
    instance().adopt(window);
}

void WindowFrameKit::detach() {
    WindowFrameKit &kit = instance();
    // m_window is a QPointer, so a window its owner has already destroyed reads as null and is
    // left alone.
    if (kit.m_window)
        kit.m_window->removeEventFilter(&kit);
    if (kit.m_ownsWindow && kit.m_window)
        kit.m_window->deleteLater();
    kit.m_window = nullptr;
    kit.m_ownsWindow = false;
}

void WindowFrameKit::adopt(QWidget *window) {
    detach();
    m_window = window;
    if (!window)
        return;
    // Changing this flag hides a window that is already visible, so it has to be shown again
    // afterwards.
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->installEventFilter(this);
    if (!window->layout()) {
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
}

QWidget *WindowFrameKit::window() {
    if (!m_window) {
        auto *window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        adopt(window);
        // Set after adopt(), which runs detach() and so clears the flag.
        m_ownsWindow = true;
    }
    return m_window;
}

void WindowFrameKit::setContent(QWidget *content) {
    QWidget *host = window();
    QLayout *layout = host->layout();
    // takeAt() hands over only the layout item, so the widget is deleted separately, and later, in
    // case it is still handling an event.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (content)
        layout->addWidget(content);
}

void WindowFrameKit::waitUntilReadyToShow(std::function<void()> action) {
    QWidget *host = window();
    host->winId(); // the native window now exists, still hidden
    action();
}

void WindowFrameKit::setTitle(const QString &title) {
    window()->setWindowTitle(title);
}

QString WindowFrameKit::title() {
    return window()->windowTitle();
}

void WindowFrameKit::setMinimumSize(QSize size) {
    window()->setMinimumSize(size);
}

void WindowFrameKit::setSize(QSize size) {
    QWidget *host = window();
    const QSize minimum = host->minimumSize();
    // With a minimum of 800 x 600, a request for 700 x 900 becomes 800 x 900.
    host->resize(std::max(size.width(), minimum.width()), std::max(size.height(), minimum.height()));
}

void WindowFrameKit::show() {
    QWidget *host = window();
    host->show();
    host->raise();
    host->activateWindow();
}

bool WindowFrameKit::isShown() {
    return window()->isVisible();
}

bool WindowFrameKit::startDragging() {
    QWindow *handle = window()->windowHandle();
    // The handle is null until the native window exists; the answer is then false.
    return handle && handle->startSystemMove();
}

void WindowFrameKit::maximizeOrRestore() {
    QWidget *host = window();
    if (host->isMaximized())
        host->showNormal();
    else
        host->showMaximized();
}

bool WindowFrameKit::isMaximized() {
    return window()->isMaximized();
}

void WindowFrameKit::minimize() {
    window()->showMinimized();
}

void WindowFrameKit::close() {
    window()->close();
}

bool WindowFrameKit::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        Q_EMIT windowStateChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace tallyra

#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

// The main window as the application drives it: a frameless top-level window that stays hidden until the
// application shows it, with the operations of a custom title bar. The host attaches its own window before the
// application starts; without a host (tests, helper programs) the kit makes one on first use.
class WindowFrameKit : public QObject {
    Q_OBJECT
public:
    static constexpr int titleBarHeight = 36;
    static constexpr int borderWidth = 1;
    static constexpr QRgb borderColor = 0xFFE6E6E6;

    static WindowFrameKit &instance();

    // Hands the kit the main window. The kit takes no ownership; the window is made frameless here.
    static void attach(QWidget *window);
    // Forgets the window (tests).
    static void detach();

    QWidget *window();
    // Puts the root view in the window, filling it.
    void setContent(QWidget *content);

    // Runs `action` once the native window exists (made now, still hidden, when it does not yet).
    void waitUntilReadyToShow(std::function<void()> action);

    void setTitle(const QString &title);
    QString title();
    void setMinimumSize(QSize size);
    // Keeps the position; a side below the minimum is raised to it.
    void setSize(QSize size);
    void show();
    bool isShown();

    // The system's move loop, from where the pointer is now. False where the platform has none.
    bool startDragging();
    void maximizeOrRestore();
    bool isMaximized();
    void minimize();
    // A normal close, as the system's close button would.
    void close();

Q_SIGNALS:
    // The window was maximised, restored or minimised.
    void windowStateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(QWidget *window);

    QPointer<QWidget> m_window;
    bool m_ownsWindow = false;
};

} // namespace tallyra

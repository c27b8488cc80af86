#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace tallyra::host {

// The main window: frameless (the application draws its own title bar) and hidden until the application shows
// it. Closing it ends the program.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow();

    // Creates the native window, still hidden, at `origin` with `size` in logical pixels (Qt applies the
    // monitor's scale), centred on the monitor under the pointer. False when the system refuses the window.
    bool open(const QString &title, QPoint origin, QSize size);

Q_SIGNALS:
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
};

} // namespace tallyra::host

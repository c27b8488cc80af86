#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tallyra {

// One of the title bar's window buttons: a glyph on a background that changes on hover and press.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { minimize, maximize, close };

    explicit WindowButton(Kind kind, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    Kind kind() const { return m_kind; }

    QColor backgroundColor() const;
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind m_kind;
};

// The custom title bar: the application title, the version, a drag area and the window buttons, 36 px high.
// It titles the window when it is built and again on every retranslate().
class DesktopTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit DesktopTitleBar(QWidget *parent = nullptr);

    // The translation of "app_title_bar", " v" and the version.
    static QString windowTitle();
    // Texts of the current locale; sets the window title.
    void retranslate();

    QWidget *dragArea() const { return m_dragArea; }
    WindowButton *button(WindowButton::Kind kind) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_version;
    QWidget *m_dragArea;
    WindowButton *m_minimize;
    WindowButton *m_maximize;
    WindowButton *m_close;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// The window's content: a 1 px border around the title bar and the page below it. Its edges resize the
// frameless window.
class DesktopWindowFrame : public QWidget {
    Q_OBJECT
public:
    explicit DesktopWindowFrame(QWidget *page = nullptr, QWidget *parent = nullptr);

    DesktopTitleBar *titleBar() const { return m_titleBar; }
    QWidget *page() const { return m_page; }
    // Replaces the page (a null page leaves an empty area).
    void setPage(QWidget *page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Qt::Edges edgesAt(QPoint position) const;

    DesktopTitleBar *m_titleBar;
    QVBoxLayout *m_layout;
    QWidget *m_page = nullptr;
};

} // namespace tallyra

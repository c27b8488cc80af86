#pragma once

#include <QDialog>

#include <optional>

class QScrollArea;

namespace tallyra {

// A modal dialog as the screens show them: a white panel with rounded corners over a dimmed copy of the window,
// closed by its own buttons, by Escape or by a tap outside the panel.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        int radius = 16;
        int padding = 16;
        // Kept free around the panel inside the window.
        int margin = 24;
        bool scrollable = false;
        bool dismissOnBarrier = true;
        // The panel's width; none: as wide as its content wants.
        std::optional<int> width{};
    };

    // The dialog covers `context`'s window; it takes ownership of `content` and deletes itself when closed.
    AppDialog(QWidget *context, QWidget *content, Options options);
    AppDialog(QWidget *context, QWidget *content);

    QWidget *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Options m_options;
    QSize currentHint() const;

    QWidget *m_panel;
    QWidget *m_content;
    QScrollArea *m_scroll = nullptr;
    bool m_placing = false;
    QSize m_placedHint;
};

} // namespace tallyra

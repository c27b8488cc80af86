#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;

namespace tallyra {

class CircleIconButton;

// The top row of the sale screen's dialogs: the title at the start, at most two lines, and, when asked for, a round
// close button at the end.
class DialogHeader : public QWidget {
    Q_OBJECT
public:
    explicit DialogHeader(const QString &title, bool withClose = false, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    // Null without a close button.
    CircleIconButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

private:
    QLabel *m_title;
    CircleIconButton *m_close = nullptr;
};

// A flat text button in the brand colour ("cancel" and the like), with the press effect.
class TextActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TextActionButton(const QString &title, QColor color = QColor(), QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A row of a list of choices: an icon glyph and a text, the whole row one tap target.
class DialogOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    DialogOptionRow(char32_t glyph, const QString &text, QColor glyphColor = Qt::black, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_glyph;
    QColor m_glyphColor;
};

} // namespace tallyra

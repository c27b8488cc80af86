#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tallyra {

class LoginButton;

// The white card of the print previews (invoice and payment receipt): 300 px wide (scaled), corners rounded, its
// rows in one column that scrolls when the card is given less height than they need.
class PrintPreviewCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;

    explicit PrintPreviewCard(QWidget *parent = nullptr);

    // Where the rows go, top to bottom.
    QVBoxLayout *rows() const { return m_rows; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QSize sizeHint() const override;

    // Plain text in Cairo at `size` (scaled) and `weight`.
    static QLabel *text(const QString &text, qreal size, int weight, QWidget *parent);
    static QWidget *dashedSeparator(QWidget *parent);
    static QWidget *divider(const QColor &color, QWidget *parent);
    // The card's print buttons: brand-filled, the card's width.
    static LoginButton *button(const QString &title, QWidget *parent);
    // What a print button says of a ticket that did not print: "print_error", ": " and the reason.
    static QString printFailure(const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_rows;
};

} // namespace tallyra

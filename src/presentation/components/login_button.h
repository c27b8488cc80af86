#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

namespace tallyra {

// The standard filled action button: rounded 8, a 1 px border, the title bold on one line, a white spinner in
// place of the title while loading, and the press effect. It reports every tap, active or not, loading or not:
// callers that must not act then check for themselves.
class LoginButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int defaultHeight = 40;
    static constexpr QRgb inactiveBackground = 0xFFA0A09C;

    struct Look {
        QColor background{};
        QColor text = Qt::white;
        QColor border{};
        int height = defaultHeight;
    };

    explicit LoginButton(const QString &title, Look look, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    Look m_look;
    bool m_loading = false;
    bool m_active = true;
    bool m_keyboardFocus = false;
    QTimer m_spin;
};

} // namespace tallyra

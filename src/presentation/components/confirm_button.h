#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tallyra {

// The confirm and cancel buttons of confirmations: rounded 15, a 1 px border, the title centred (16, weight 500;
// all scaled), with the press effect. Inactive it is filled 0xFFF8F8F8 and reports no taps.
class ConfirmButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill{};
        QColor border{};
        QColor text = Qt::white;
        qreal height = 48; // scaled by the height factor
    };

    explicit ConfirmButton(const QString &title, Look look, bool active = true, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rescale();

    Look m_look;
    bool m_active;
};

} // namespace tallyra

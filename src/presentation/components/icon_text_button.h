#pragma once

#include <QAbstractButton>

namespace tallyra {

// A filled brand-coloured button with a white "add" icon and a white title (size 13, weight 500).
class IconTextButton : public QAbstractButton {
    Q_OBJECT
public:
    IconTextButton(const QString &title, qreal height, qreal borderRadius, QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_height;
    qreal m_radius;
};

} // namespace tallyra

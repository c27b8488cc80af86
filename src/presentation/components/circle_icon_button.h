#pragma once

#include <QAbstractButton>

namespace tallyra {

// A round transparent 48 × 48 button (scaled) with a black close icon.
class CircleIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CircleIconButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tallyra

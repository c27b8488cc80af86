#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tallyra {

// An indeterminate circular progress indicator: a turning arc of the given colour and stroke.
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(QColor color = Qt::black, qreal stroke = 4, QWidget *parent = nullptr);

    // Paints one frame into a rectangle of another widget (controls that draw the indicator themselves).
    static void paintArc(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, int angle);
    // The angle of the arc now: every indicator turns in step.
    static int currentAngle();

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_stroke;
    QTimer m_timer;
};

} // namespace tallyra

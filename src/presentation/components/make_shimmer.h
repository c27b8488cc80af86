#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace tallyra {

// A loading placeholder box: a rounded box of `color` over which a light band sweeps from the shimmer base to the
// shimmer highlight colour, again and again.
class MakeShimmer : public QWidget {
    Q_OBJECT
public:
    static constexpr int periodMs = 1500;

    explicit MakeShimmer(QColor color, qreal radius = 0, QWidget *parent = nullptr);

    // Where the band is, from 0 to 1.
    qreal phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_radius;
    qreal m_phase = 0;
    QVariantAnimation m_sweep;
};

} // namespace tallyra

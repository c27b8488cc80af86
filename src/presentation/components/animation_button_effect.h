#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QWidget;

namespace tallyra {

// The press effect of a control: it grows from 0.95 to full size when first shown, shrinks back to 0.95 over
// 80 ms while pressed and snaps to full size on release. It belongs to the widget it animates.
class AnimationButtonEffect : public QObject {
    Q_OBJECT
public:
    static constexpr qreal lowerBound = 0.95;
    static constexpr qreal upperBound = 1.0;
    static constexpr int durationMs = 80;

    // `enabled` is kept for the callers that pass it; the effect works the same either way.
    explicit AnimationButtonEffect(QWidget *target, bool enabled = true);

    qreal scale() const { return m_scale; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QWidget *target() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setScale(qreal scale);
    void runTo(qreal end);

    QPointer<QWidget> m_target;
    QVariantAnimation m_animation;
    qreal m_scale = lowerBound;
    bool m_shown = false;
};

} // namespace tallyra

/*
 * Animates a widget's size on show and press without touching its layout. An event filter on the
 * target turns show and mouse events into animation runs, whose values pass through setScale() to
 * a graphics effect that paints the widget scaled. The scale is kept here as well as in the
 * effect, so that each run can start from the size now on screen.
 */
#include "presentation/components/animation_button_effect.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>

namespace tallyra {

namespace {

// Draws the widget, children included, scaled about its centre.
class ScaleEffect : public QGraphicsEffect {
public:
    explicit ScaleEffect(QObject *parent)
        : QGraphicsEffect(parent) {}

    void setScale(qreal scale) {
        if (qFuzzyCompare(m_scale, scale))
            return;
        m_scale = scale;
        update();
    }

protected:
    // Moving the origin to the centre before scaling and back afterwards keeps the centre fixed.
    // At 0.95 a box 100 wide is painted from 2.5 to 97.5, so scales up to 1 stay inside the
    // widget's own bounds.
    void draw(QPainter *painter) override {
        QPoint offset;
        const QPixmap pixmap =
            sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QRectF box = boundingRect();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(box.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-box.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_scale = 1.0;
};

} // namespace

AnimationButtonEffect::AnimationButtonEffect(QWidget *target, bool)
    : QObject(target)
    , m_target(target) {
    auto *effect = new ScaleEffect(target);
    target->setGraphicsEffect(effect);
    target->installEventFilter(this);
    m_animation.setDuration(durationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setScale(value.toReal()); });
    effect->setScale(m_scale);
}

void AnimationButtonEffect::setScale(qreal scale) {
    m_scale = scale;
    // The cast gives null when the target has no effect or has been given another kind; the scale
    // is then only remembered.
    if (m_target)
        if (auto *effect = dynamic_cast<ScaleEffect *>(m_target->graphicsEffect()))
            effect->setScale(scale);
}

void AnimationButtonEffect::runTo(qreal end) {
    m_animation.stop();
    m_animation.setStartValue(m_scale);
    m_animation.setEndValue(end);
    m_animation.start();
}

bool AnimationButtonEffect::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Show:
            // Later shows leave the scale as it is.
            if (!m_shown) {
                m_shown = true;
                runTo(upperBound);
            }
            break;
        case QEvent::MouseButtonPress:
        // Qt sends the second press of a quick pair as a double click, not as a press.
        case QEvent::MouseButtonDblClick:
            runTo(lowerBound);
            break;
        case QEvent::MouseButtonRelease:
            // A press animation still running would overwrite the full size with its next value.
            m_animation.stop();
            setScale(upperBound);
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the target still handles its own events.
    return QObject::eventFilter(watched, event);
}

} // namespace tallyra

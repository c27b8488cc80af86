#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tallyra {

// The pointer gestures a KeyboardDismisser can react to, one per callback of a gesture detector.
enum class GestureType {
    onTap,
    onTapDown,
    onTapUp,
    onTapCancel,
    onSecondaryTapDown,
    onSecondaryTapUp,
    onSecondaryTapCancel,
    onDoubleTap,
    onLongPress,
    onLongPressStart,
    onLongPressMoveUpdate,
    onLongPressUp,
    onLongPressEnd,
    onVerticalDragDown,
    onVerticalDragStart,
    onVerticalDragEnd,
    onVerticalDragCancel,
    onHorizontalDragDown,
    onHorizontalDragStart,
    onHorizontalDragEnd,
    onHorizontalDragCancel,
    onForcePressStart,
    onForcePressPeak,
    onForcePressUpdate,
    onForcePressEnd,
    onPanDown,
    onPanStart,
    onPanEnd,
    onPanCancel,
    onScaleStart,
    onScaleUpdate,
    onScaleEnd,
    onPanUpdateAnyDirection,
    onPanUpdateDownDirection,
    onPanUpdateUpDirection,
    onPanUpdateRightDirection,
    onPanUpdateLeftDirection,
};

// "GestureType.onTap".
QString toString(GestureType type);
// All 37 members in declaration order.
QList<GestureType> allGestureTypes();

// Whether a pan update of (dx, dy) unfocuses under the directional members of the list: horizontal when
// |dx| − |dy| > 0; down and up count only for vertical moves, right and left only for horizontal ones.
bool panUpdateUnfocuses(const QList<GestureType> &gestures, double dx, double dy);

// Takes the focus away from the focused text field (closing an on-screen keyboard) when the user touches the page
// with one of the listed gestures where no inner control takes the touch. Buttons and fields keep their input.
// Force-press and scale gestures have no mouse source on a desktop and never fire.
class KeyboardDismisser : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardDismisser(QWidget *child, QList<GestureType> gestures = {GestureType::onTap},
                               QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    const QList<GestureType> &gestures() const { return m_gestures; }

    // Loses the focus of the focused widget, if any.
    static void unfocus();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool has(GestureType type) const { return m_gestures.contains(type); }
    bool hasAny(std::initializer_list<GestureType> types) const;
    void longPressed();

    QWidget *m_child;
    QList<GestureType> m_gestures;
    QTimer m_longPress;
    QPointF m_pressPos;
    QPointF m_lastPos;
    Qt::MouseButton m_button = Qt::NoButton;
    bool m_dragging = false;
    bool m_longPressing = false;
    bool m_horizontal = false;
};

} // namespace tallyra

/*
 * Turns raw mouse events into the gestures of GestureType and drops the keyboard focus when a
 * listed one occurs. A press records the button and position and, for the left button, starts the
 * long-press timer. From there the press becomes a drag, a long press or a tap: moving far enough
 * stops the timer, the timer firing sets m_longPressing, and a release with neither counts as a
 * tap. The three outcomes exclude each other, so each handler checks the long-press and drag flags
 * before it goes on.
 */
#include "presentation/components/keyboard_dismisser.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

// toString indexes this table with the enum value, so the entries must stand in the order of
// GestureType.
constexpr const char *gestureNames[] = {
    "onTap",
    "onTapDown",
    "onTapUp",
    "onTapCancel",
    "onSecondaryTapDown",
    "onSecondaryTapUp",
    "onSecondaryTapCancel",
    "onDoubleTap",
    "onLongPress",
    "onLongPressStart",
    "onLongPressMoveUpdate",
    "onLongPressUp",
    "onLongPressEnd",
    "onVerticalDragDown",
    "onVerticalDragStart",
    "onVerticalDragEnd",
    "onVerticalDragCancel",
    "onHorizontalDragDown",
    "onHorizontalDragStart",
    "onHorizontalDragEnd",
    "onHorizontalDragCancel",
    "onForcePressStart",
    "onForcePressPeak",
    "onForcePressUpdate",
    "onForcePressEnd",
    "onPanDown",
    "onPanStart",
    "onPanEnd",
    "onPanCancel",
    "onScaleStart",
    "onScaleUpdate",
    "onScaleEnd",
    "onPanUpdateAnyDirection",
    "onPanUpdateDownDirection",
    "onPanUpdateUpDirection",
    "onPanUpdateRightDirection",
    "onPanUpdateLeftDirection",
};
constexpr int gestureCount = int(std::size(gestureNames));
// Ties the table's length to the last enum member. It catches a missing or extra name, but not two
// names that are swapped.
static_assert(gestureCount == int(GestureType::onPanUpdateLeftDirection) + 1);

constexpr int longPressMs = 500;

} // namespace

QString toString(GestureType type) {
    return QStringLiteral("GestureType.") + QLatin1String(gestureNames[int(type)]);
}

QList<GestureType> allGestureTypes() {
    QList<GestureType> types;
    for (int i = 0; i < gestureCount; ++i)
        types << GestureType(i);
    return types;
}

// A tie counts as vertical: (5, 5) matches the down direction, not the right one. (3, -8) matches
// up, and (0, 0) matches nothing.
bool panUpdateUnfocuses(const QList<GestureType> &gestures, double dx, double dy) {
    const bool horizontal = std::fabs(dx) - std::fabs(dy) > 0;
    return (gestures.contains(GestureType::onPanUpdateDownDirection) && dy > 0 && !horizontal) ||
           (gestures.contains(GestureType::onPanUpdateUpDirection) && dy < 0 && !horizontal) ||
           (gestures.contains(GestureType::onPanUpdateRightDirection) && dx > 0 && horizontal) ||
           (gestures.contains(GestureType::onPanUpdateLeftDirection) && dx < 0 && horizontal);
}

KeyboardDismisser::KeyboardDismisser(QWidget *child, QList<GestureType> gestures, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_gestures(std::move(gestures)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &KeyboardDismisser::longPressed);
}

// The input method is hidden only when a widget really had the focus, so a touch on an unfocused
// page has no effect.
void KeyboardDismisser::unfocus() {
    if (QWidget *focused = QApplication::focusWidget()) {
        focused->clearFocus();
        QGuiApplication::inputMethod()->hide();
    }
}

bool KeyboardDismisser::hasAny(std::initializer_list<GestureType> types) const {
    for (const GestureType type : types)
        if (has(type))
            return true;
    return false;
}

void KeyboardDismisser::mousePressEvent(QMouseEvent *event) {
    m_button = event->button();
    m_pressPos = m_lastPos = event->position();
    m_dragging = false;
    m_longPressing = false;
    if (m_button == Qt::LeftButton) {
        m_longPress.start();
        if (hasAny({GestureType::onTapDown, GestureType::onPanDown, GestureType::onVerticalDragDown,
                    GestureType::onHorizontalDragDown}))
            unfocus();
    } else if (m_button == Qt::RightButton && has(GestureType::onSecondaryTapDown)) {
        unfocus();
    }
    // Accepting the press makes this widget the receiver of the moves and the release that follow.
    event->accept();
}

void KeyboardDismisser::mouseMoveEvent(QMouseEvent *event) {
    // After a release m_button is NoButton, so the mask is zero and stray moves end here.
    if (!(event->buttons() & m_button))
        return;
    // The step since the last event, not since the press; the directional pan gestures judge each
    // step by itself.
    const QPointF delta = event->position() - m_lastPos;
    m_lastPos = event->position();
    // Once a long press has begun, moving no longer turns it into a drag.
    if (m_longPressing) {
        if (has(GestureType::onLongPressMoveUpdate))
            unfocus();
        return;
    }
    if (!m_dragging) {
        const QPointF moved = event->position() - m_pressPos;
        // With a drag distance of 10, a move of (6, 3) sums to 9 and is still a tap, while (6, 5)
        // sums to 11 and starts a drag.
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        m_longPress.stop();
        // The axis is fixed here for the whole drag; the release uses it to choose between the
        // horizontal and vertical end gestures.
        m_horizontal = std::fabs(moved.x()) > std::fabs(moved.y());
        if (m_button == Qt::RightButton) {
            if (has(GestureType::onSecondaryTapCancel))
                unfocus();
            return;
        }
        if (hasAny({GestureType::onTapCancel, GestureType::onPanStart}) ||
            (m_horizontal ? has(GestureType::onHorizontalDragStart) : has(GestureType::onVerticalDragStart)))
            unfocus();
    }
    if (m_button != Qt::LeftButton)
        return;
    if (has(GestureType::onPanUpdateAnyDirection) || panUpdateUnfocuses(m_gestures, delta.x(), delta.y()))
        unfocus();
}

void KeyboardDismisser::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != m_button)
        return;
    m_longPress.stop();
    // The button is cleared before any return below, so the next press starts from a clean state.
    const Qt::MouseButton button = std::exchange(m_button, Qt::NoButton);
    if (m_longPressing) {
        if (hasAny({GestureType::onLongPressUp, GestureType::onLongPressEnd}))
            unfocus();
        return;
    }
    if (m_dragging) {
        if (button == Qt::LeftButton &&
            (has(GestureType::onPanEnd) ||
             (m_horizontal ? has(GestureType::onHorizontalDragEnd) : has(GestureType::onVerticalDragEnd))))
            unfocus();
        return;
    }
    if (button == Qt::LeftButton && hasAny({GestureType::onTap, GestureType::onTapUp}))
        unfocus();
    else if (button == Qt::RightButton && has(GestureType::onSecondaryTapUp))
        unfocus();
}

void KeyboardDismisser::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double click.
    if (event->button() == Qt::LeftButton && has(GestureType::onDoubleTap))
        unfocus();
    // Qt sends this event in place of the second press, so the press state is set up here too;
    // otherwise the following release would not match m_button.
    mousePressEvent(event);
}

void KeyboardDismisser::longPressed() {
    // A right press during the wait replaces m_button but leaves the timer running, so the button
    // is checked again.
    if (m_dragging || m_button != Qt::LeftButton)
        return;
    m_longPressing = true;
    if (hasAny({GestureType::onLongPress, GestureType::onLongPressStart}))
        unfocus();
}

} // namespace tallyra

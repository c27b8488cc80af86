#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace tallyra {

// Lets a scroll area be dragged by presses that start on its children (tiles, chips) as well as between them:
// once a press moves past the drag distance along the area's direction, the child's own press is cancelled and
// the area follows the pointer until the release, which no child then sees. Owned by the area.
class PressDragScroll : public QObject {
    Q_OBJECT
public:
    PressDragScroll(QAbstractScrollArea *area, Qt::Orientation orientation);

    // A child whose press a drag cancels.
    void watch(QWidget *child, std::function<void()> cancelPress);
    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_area;
    Qt::Orientation m_orientation;
    double m_pressAt = 0;
    int m_pressValue = 0;
    QHash<QObject *, std::function<void()>> m_cancels;
    QPointer<QObject> m_pressed;
    bool m_dragging = false;
};

// A wheel turned over a sideways row moves it along: an upward turn towards the row's start, in either
// direction of writing. Owned by the area.
class SidewaysWheel : public QObject {
    Q_OBJECT
public:
    explicit SidewaysWheel(QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_area;
};

} // namespace tallyra

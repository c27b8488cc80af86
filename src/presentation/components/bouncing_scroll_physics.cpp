/*
 * Scrolls an area by mouse drags and flings, with closed formulas giving the position at any
 * moment. A driver filters the viewport's mouse events, turns moves into a fractional offset and,
 * on release, asks the physics for a simulation, which a timer then samples until it is done. That
 * simulation joins two others: friction inside the extents and a damped spring at an edge, each
 * with its own clock. The scroll bar holds only the clamped, rounded offset, so the driver keeps
 * the exact one itself.
 */
#include "presentation/components/bouncing_scroll_physics.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace tallyra {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

double sign(double value) {
    return value > 0 ? 1.0 : value < 0 ? -1.0 : 0.0;
}

bool nearEqual(double a, double b, double epsilon) {
    return std::fabs(a - b) <= epsilon;
}

} // namespace

// A ratio of 1 is critical damping, below it the spring swings past its end, above it the spring
// creeps back. Mass 0.5, stiffness 100 and ratio 1.1 give 1.1 × 2 × √50, about 15.56.
SpringDescription SpringDescription::withDampingRatio(double mass, double stiffness, double ratio) {
    return SpringDescription{mass, stiffness, ratio * 2.0 * std::sqrt(mass * stiffness)};
}

// The drag must lie between 0 and 1 for the motion to slow down; at exactly 1 its logarithm is 0,
// and the formulas below divide by it.
FrictionSimulation::FrictionSimulation(double drag, double position, double velocity)
    : m_drag(drag)
    , m_dragLog(std::log(drag))
    , m_x(position)
    , m_v(velocity) {}

// The integral of dx from 0 to `time`, added to the starting position.
double FrictionSimulation::x(double time) const {
    return m_x + m_v * std::pow(m_drag, time) / m_dragLog - m_v / m_dragLog;
}

double FrictionSimulation::dx(double time) const {
    return m_v * std::pow(m_drag, time);
}

bool FrictionSimulation::isDone(double time) const {
    return std::fabs(dx(time)) < tolerance.velocity;
}

// The limit of x as drag^t goes to 0. With drag 0.135 (logarithm about -2.0), a start at 0 and
// 1000 px/s, the motion comes to rest near 499.
double FrictionSimulation::finalX() const {
    return m_x - m_v / m_dragLog;
}

double FrictionSimulation::timeAtX(double position) const {
    if (position == m_x)
        return 0;
    // Positions behind the start or beyond the resting point are never reached; turning them away
    // also keeps the logarithm below from getting a negative argument.
    if (m_v == 0 || (m_v > 0 ? (position < m_x || position > finalX()) : (position > m_x || position < finalX())))
        return infinity;
    // x solved for time. With drag 0.135, from 0 at 1000 px/s, position 300 gives ln(1 - 0.601) /
    // -2.0, about 0.46 s.
    return std::log(m_dragLog * (position - m_x) / m_v + 1.0) / m_dragLog;
}

ScrollSpringSimulation::ScrollSpringSimulation(const SpringDescription &spring, double start, double end,
                                               double velocity, ScrollTolerance tolerance_)
    : m_end(end) {
    tolerance = tolerance_;
    // The spring is solved around its end, so the displacement tends to 0 and x adds the end back.
    const double x0 = start - end;
    // The discriminant of mass × r² + damping × r + stiffness = 0 picks the form of the solution.
    // The default spring gives 242 - 200 = 42, hence the overdamped one. In each branch the
    // constants are set so that at time 0 the displacement is x0 and the speed is `velocity`.
    const double cmp = spring.damping * spring.damping - 4 * spring.mass * spring.stiffness;
    if (cmp == 0) {
        m_kind = Kind::critical;
        m_r1 = -spring.damping / (2 * spring.mass);
        m_c1 = x0;
        m_c2 = velocity - m_r1 * x0;
    } else if (cmp > 0) {
        m_kind = Kind::over;
        m_r1 = (-spring.damping - std::sqrt(cmp)) / (2 * spring.mass);
        m_r2 = (-spring.damping + std::sqrt(cmp)) / (2 * spring.mass);
        m_c2 = (velocity - m_r1 * x0) / (m_r2 - m_r1);
        m_c1 = x0 - m_c2;
    } else {
        m_kind = Kind::under;
        m_w = std::sqrt(4 * spring.mass * spring.stiffness - spring.damping * spring.damping) / (2 * spring.mass);
        m_r1 = -spring.damping / (2 * spring.mass);
        m_c1 = x0;
        m_c2 = (velocity - m_r1 * x0) / m_w;
    }
}

double ScrollSpringSimulation::displacement(double t) const {
    switch (m_kind) {
    case Kind::critical:
        return (m_c1 + m_c2 * t) * std::exp(m_r1 * t);
    case Kind::over:
        return m_c1 * std::exp(m_r1 * t) + m_c2 * std::exp(m_r2 * t);
    case Kind::under:
        return std::exp(m_r1 * t) * (m_c1 * std::cos(m_w * t) + m_c2 * std::sin(m_w * t));
    }
    return 0;
}

// Once at rest it answers the end itself, so the last frame lands exactly on the edge rather than
// up to the distance tolerance away.
double ScrollSpringSimulation::x(double time) const {
    return isDone(time) ? m_end : m_end + displacement(time);
}

double ScrollSpringSimulation::dx(double t) const {
    switch (m_kind) {
    case Kind::critical:
        return (m_c2 + m_r1 * (m_c1 + m_c2 * t)) * std::exp(m_r1 * t);
    case Kind::over:
        return m_c1 * m_r1 * std::exp(m_r1 * t) + m_c2 * m_r2 * std::exp(m_r2 * t);
    case Kind::under:
        return std::exp(m_r1 * t) *
               ((m_c1 * m_r1 + m_c2 * m_w) * std::cos(m_w * t) + (m_c2 * m_r1 - m_c1 * m_w) * std::sin(m_w * t));
    }
    return 0;
}

// Both must be small: a fling entering the spring at an edge starts with displacement 0 but at
// full speed, and must not count as finished.
bool ScrollSpringSimulation::isDone(double time) const {
    return nearEqual(displacement(time), 0.0, tolerance.distance) && nearEqual(dx(time), 0.0, tolerance.velocity);
}

CustomBouncingScrollSimulation::CustomBouncingScrollSimulation(const SpringDescription &spring,
                                                               ScrollTolerance tolerance_, double leadingExtent,
                                                               double position, double trailingExtent, double velocity)
    : m_leading(leadingExtent)
    , m_trailing(trailingExtent) {
    tolerance = tolerance_;
    const auto limited = [](double v) {
        return std::fabs(v) > maxSpringInVelocity ? sign(v) * maxSpringInVelocity : v;
    };
    if (position < leadingExtent) {
        m_springVelocity = limited(velocity);
        m_spring =
            std::make_unique<ScrollSpringSimulation>(spring, position, leadingExtent, *m_springVelocity, tolerance);
        // Any finite time is later than this, so the spring answers from the first moment and no
        // friction simulation is made.
        m_springTime = -infinity;
    } else if (position > trailingExtent) {
        m_springVelocity = limited(velocity);
        m_spring =
            std::make_unique<ScrollSpringSimulation>(spring, position, trailingExtent, *m_springVelocity, tolerance);
        m_springTime = -infinity;
    } else {
        m_friction = std::make_unique<FrictionSimulation>(frictionDrag, position, velocity);
        m_friction->tolerance = tolerance;
        const double finalX = m_friction->finalX();
        // A spring is prepared only when friction alone would carry the motion past the edge,
        // which also makes the time computed next finite.
        if (velocity > 0 && finalX > trailingExtent) {
            m_springTime = m_friction->timeAtX(trailingExtent);
            // The spring takes over at the speed left at the edge, here at most 5000 px/s. From
            // 900 at 1000 px/s towards an edge at 1000, that is after about 0.11 s at about 800
            // px/s.
            m_springVelocity = std::min(m_friction->dx(m_springTime), maxFlingIntoSpring);
            m_spring = std::make_unique<ScrollSpringSimulation>(spring, trailingExtent, trailingExtent,
                                                                *m_springVelocity, tolerance);
        } else if (velocity < 0 && finalX < leadingExtent) {
            m_springTime = m_friction->timeAtX(leadingExtent);
            m_springVelocity = std::min(m_friction->dx(m_springTime), maxFlingIntoSpring);
            m_spring = std::make_unique<ScrollSpringSimulation>(spring, leadingExtent, leadingExtent, *m_springVelocity,
                                                                tolerance);
        } else {
            m_springTime = infinity;
        }
    }
}

// Picks the simulation in charge at `time`; the callers subtract `offset` to get that simulation's
// own time. A spring running from the start has an infinite springTime, which cannot be
// subtracted, so its offset is 0. Friction can be dereferenced at the end because it is missing
// only when the spring runs from the start.
const Simulation &CustomBouncingScrollSimulation::active(double time, double &offset) const {
    if (time > m_springTime && m_spring) {
        offset = std::isfinite(m_springTime) ? m_springTime : 0.0;
        return *m_spring;
    }
    offset = 0.0;
    return *m_friction;
}

double CustomBouncingScrollSimulation::x(double time) const {
    double offset = 0;
    const Simulation &simulation = active(time, offset);
    return simulation.x(time - offset);
}

double CustomBouncingScrollSimulation::dx(double time) const {
    double offset = 0;
    const Simulation &simulation = active(time, offset);
    return simulation.dx(time - offset);
}

// Only the simulation in charge is asked, so a fling that friction slows below the velocity
// tolerance ends there, even if a spring was prepared for later.
bool CustomBouncingScrollSimulation::isDone(double time) const {
    double offset = 0;
    const Simulation &simulation = active(time, offset);
    return simulation.isDone(time - offset);
}

QString CustomBouncingScrollSimulation::toString() const {
    return QStringLiteral("BouncingScrollSimulation(leadingExtent: %1, trailingExtent: %2)")
        .arg(m_leading)
        .arg(m_trailing);
}

CustomBouncingScrollPhysics::CustomBouncingScrollPhysics(std::shared_ptr<const CustomBouncingScrollPhysics> parent)
    : m_parent(std::move(parent)) {}

CustomBouncingScrollPhysics
CustomBouncingScrollPhysics::applyTo(std::shared_ptr<const CustomBouncingScrollPhysics> ancestor) const {
    // The usual chain: this physics' own parent is applied to the ancestor, else the ancestor is the parent.
    std::shared_ptr<const CustomBouncingScrollPhysics> combined =
        m_parent ? std::make_shared<const CustomBouncingScrollPhysics>(m_parent->applyTo(std::move(ancestor)))
                 : std::move(ancestor);
    CustomBouncingScrollPhysics result(combined);
    // The result keeps this physics' own values; the calculations below read only these and never
    // ask the parent.
    result.spring = spring;
    result.tolerance = tolerance;
    return result;
}

double CustomBouncingScrollPhysics::applyPhysicsToUserOffset(const ScrollMetrics &position, double offset) const {
    // Judged by the position before the move, so a move that starts inside the extents counts in
    // full even if it crosses an edge.
    if (!position.outOfRange())
        return offset;
    const double pastStart = std::max(position.minScrollExtent - position.pixels, 0.0);
    const double pastEnd = std::max(position.pixels - position.maxScrollExtent, 0.0);
    const double past = std::max(pastStart, pastEnd);
    const bool easing = (pastStart > 0 && offset < 0) || (pastEnd > 0 && offset > 0);
    // The share of the viewport already pulled past the edge; moving back is judged by where the
    // move would end, which resists less. With 100 px past in a 500 px viewport, a 10 px move
    // outwards has ratio 0.2, factor 0.0576 and moves 0.58 px; the same move back has ratio 0.18
    // and moves 0.61 px.
    const double ratio = position.viewportDimension > 0
                             ? (easing ? (past - std::fabs(offset)) : past) / position.viewportDimension
                             : 0.0;
    const double friction = frictionFactor * std::pow(1 - ratio, 2);
    const double a = std::fabs(offset);
    double result = a;
    if (past > 0) {
        // The finger travel whose resisted move equals the distance past the edge; travel beyond
        // it counts in full. At a ratio of 1 the friction is 0 and the limit infinite, so nothing
        // moves.
        const double limit = past / friction;
        result = a < limit ? a * friction : past + (a - limit);
    }
    return sign(offset) * result;
}

std::unique_ptr<CustomBouncingScrollSimulation>
CustomBouncingScrollPhysics::createBallisticSimulation(const ScrollMetrics &position, double velocity) const {
    // Past an edge even a release at rest needs a simulation, to bring the content back.
    if (std::fabs(velocity) >= tolerance.velocity || position.outOfRange())
        return std::make_unique<CustomBouncingScrollSimulation>(spring, tolerance, position.minScrollExtent,
                                                                position.pixels, position.maxScrollExtent, velocity);
    return nullptr;
}

namespace {

// Drives one vertical scroll area by drags and flings under the bouncing physics.
class BouncingScrollDriver : public QObject {
public:
    // Being a child of the area, the driver is deleted with it. It filters the viewport because
    // that is where a scroll area receives its mouse events.
    BouncingScrollDriver(QAbstractScrollArea *area, CustomBouncingScrollPhysics physics, bool bounce)
        : QObject(area)
        , m_area(area)
        , m_physics(std::move(physics))
        , m_bounce(bounce) {
        m_area->viewport()->installEventFilter(this);
        // The interval sets only how often the motion is drawn: step takes the position from the
        // elapsed time, so late ticks do not slow the fling.
        m_tick.setInterval(16);
        connect(&m_tick, &QTimer::timeout, this, &BouncingScrollDriver::step);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            stopFling();
            // Read afresh, since the wheel or the scroll bar may have moved the area after the
            // last drag.
            m_pixels = bar()->value();
            m_pressY = m_lastY = mouse->position().y();
            m_dragging = false;
            m_samples.clear();
            // One clock serves two phases: it stamps the samples during a drag and is restarted at
            // release to time the fling.
            m_clock.start();
            return false;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!(mouse->buttons() & Qt::LeftButton))
                return false;
            const double y = mouse->position().y();
            // Shorter moves stay a click and go on to the widgets. m_lastY still holds the press
            // point, so the first move taken as a drag includes the travel held back until then.
            if (!m_dragging && std::fabs(y - m_pressY) < QApplication::startDragDistance())
                return false;
            m_dragging = true;
            // The user offset is the finger's move (down is positive); the offset in pixels goes the other way.
            const double fingerDelta = y - m_lastY;
            m_lastY = y;
            m_pixels -= m_bounce ? m_physics.applyPhysicsToUserOffset(metrics(), fingerDelta) : fingerDelta;
            if (!m_bounce)
                m_pixels = clamped(m_pixels);
            render();
            m_samples.push_back({double(m_clock.elapsed()), m_pixels});
            // Only the latest five samples count, so the fling takes the speed at the end of the
            // drag, not its average.
            while (m_samples.size() > 5)
                m_samples.pop_front();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_dragging)
                return false;
            m_dragging = false;
            double velocity = 0;
            if (m_samples.size() >= 2) {
                const auto &first = m_samples.front();
                const auto &last = m_samples.back();
                // Samples within the same millisecond would divide by zero and leave the velocity
                // at 0. Going from 100 to 140 px in 40 ms gives 1000 px/s.
                if (last.first > first.first)
                    velocity = (last.second - first.second) / ((last.first - first.first) / 1000.0);
            }
            m_simulation = m_physics.createBallisticSimulation(metrics(), velocity);
            if (m_simulation) {
                m_clock.start();
                m_tick.start();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    QScrollBar *bar() const { return m_area->verticalScrollBar(); }

    ScrollMetrics metrics() const {
        return ScrollMetrics{m_pixels, double(bar()->minimum()), double(bar()->maximum()),
                             double(m_area->viewport()->height())};
    }

    void step() {
        const double t = m_clock.elapsed() / 1000.0;
        m_pixels = m_simulation->x(t);
        bool done = m_simulation->isDone(t);
        // Without bounce the first position beyond an edge ends the fling, before the spring can
        // show; the clamp below then puts it on the edge.
        if (!m_bounce && m_pixels != clamped(m_pixels))
            done = true;
        if (done) {
            m_pixels = clamped(m_pixels);
            stopFling();
        }
        render();
    }

    double clamped(double pixels) const {
        return std::clamp(pixels, double(bar()->minimum()), double(bar()->maximum()));
    }

    // The timer and the simulation end together: step uses the simulation without a check, so the
    // timer must not run without one.
    void stopFling() {
        m_tick.stop();
        m_simulation.reset();
    }

    void render() {
        const int value = int(std::lround(clamped(m_pixels)));
        // Set before the content is moved, because a scroll area places its widget itself when the
        // value changes, which would undo the shift.
        bar()->setValue(value);
        // Past an edge the content itself is shifted; it springs back with the simulation.
        if (auto *scrollArea = qobject_cast<QScrollArea *>(m_area); scrollArea && scrollArea->widget()) {
            QWidget *content = scrollArea->widget();
            // With a maximum of 1000 and an offset of 1030, the bar stays at 1000 and the content
            // goes to -1030. Areas other than QScrollArea show no overscroll.
            content->move(content->x(), -value - int(std::lround(m_pixels - value)));
        }
    }

    QAbstractScrollArea *m_area;
    CustomBouncingScrollPhysics m_physics;
    std::unique_ptr<CustomBouncingScrollSimulation> m_simulation;
    QTimer m_tick;
    QElapsedTimer m_clock;
    // Pairs of milliseconds since the press and the offset in pixels, oldest first.
    std::deque<std::pair<double, double>> m_samples;
    // The exact offset, which may be fractional or past the extents; rounding it at each move
    // would lose the tiny steps made against the resistance.
    double m_pixels = 0;
    bool m_bounce;
    double m_pressY = 0;
    double m_lastY = 0;
    bool m_dragging = false;
};

} // namespace

void installBouncingScroll(QAbstractScrollArea *area, CustomBouncingScrollPhysics physics) {
    if (area)
        new BouncingScrollDriver(area, std::move(physics), true);
}

// The default physics still supplies the friction of the fling, while the driver clamps drags and
// stops at the edges. Each call adds another driver, so an area should get only one of the two
// installers, once.
void installDragScroll(QAbstractScrollArea *area) {
    if (area)
        new BouncingScrollDriver(area, CustomBouncingScrollPhysics(), false);
}

} // namespace tallyra

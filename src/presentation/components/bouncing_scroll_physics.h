#pragma once

#include <QString>

#include <memory>
#include <optional>

class QAbstractScrollArea;

namespace tallyra {

// Where a scrollable is: its offset and its extents, all in logical pixels.
struct ScrollMetrics {
    double pixels = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;
    double viewportDimension = 0;

    bool outOfRange() const { return pixels < minScrollExtent || pixels > maxScrollExtent; }
};

// When a moving scrollable counts as at rest.
struct ScrollTolerance {
    double distance = 1.0;  // px
    double time = 0.001;    // s
    double velocity = 20.0; // px/s: slower flings do not move the list
};

// A damped spring: mass, stiffness and damping (damping = ratio × 2√(mass × stiffness)).
struct SpringDescription {
    double mass = 0.5;
    double stiffness = 100.0;
    double damping = 1.1 * 2.0 * 7.0710678118654755; // ratio 1.1 of critical damping for mass 0.5, stiffness 100

    static SpringDescription withDampingRatio(double mass, double stiffness, double ratio);
};

// A motion in time: position, velocity and whether it has come to rest.
class Simulation {
public:
    virtual ~Simulation() = default;
    virtual double x(double time) const = 0;
    virtual double dx(double time) const = 0;
    virtual bool isDone(double time) const = 0;

    ScrollTolerance tolerance;
};

// Motion slowed by drag: the velocity decays as v × drag^t.
class FrictionSimulation final : public Simulation {
public:
    FrictionSimulation(double drag, double position, double velocity);
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;
    double finalX() const;
    // When the motion reaches `position`; +infinity when it never does.
    double timeAtX(double position) const;

private:
    double m_drag;
    double m_dragLog;
    double m_x;
    double m_v;
};

// A damped spring pulling from `start` to `end`, starting with `velocity`.
class ScrollSpringSimulation final : public Simulation {
public:
    ScrollSpringSimulation(const SpringDescription &spring, double start, double end, double velocity,
                           ScrollTolerance tolerance = {});
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;

private:
    double displacement(double time) const;

    double m_end;
    double m_r1 = 0, m_r2 = 0, m_c1 = 0, m_c2 = 0; // over- and critically damped
    double m_w = 0;                                // under-damped
    enum class Kind { critical, over, under } m_kind;
};

// The fling after a release: friction while inside the extents, then a spring back to the edge it passes;
// a release already past an edge springs back at once.
class CustomBouncingScrollSimulation final : public Simulation {
public:
    static constexpr double frictionDrag = 0.135;
    static constexpr double maxSpringInVelocity = 1000.0; // a release already past an edge
    static constexpr double maxFlingIntoSpring = 5000.0;  // a fling that reaches an edge

    CustomBouncingScrollSimulation(const SpringDescription &spring, ScrollTolerance tolerance, double leadingExtent,
                                   double position, double trailingExtent, double velocity);

    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;

    double leadingExtent() const { return m_leading; }
    double trailingExtent() const { return m_trailing; }
    // When the spring takes over: -infinity when it runs from the start, +infinity when it never does.
    double springTime() const { return m_springTime; }
    // The spring's velocity when it takes over; none without a spring.
    std::optional<double> springStartVelocity() const { return m_springVelocity; }
    // "BouncingScrollSimulation(leadingExtent: …, trailingExtent: …)".
    QString toString() const;

private:
    const Simulation &active(double time, double &offset) const;

    double m_leading;
    double m_trailing;
    std::unique_ptr<FrictionSimulation> m_friction;
    std::unique_ptr<ScrollSpringSimulation> m_spring;
    double m_springTime;
    std::optional<double> m_springVelocity;
};

// Scrolling that resists strongly past an edge (a friction factor of 0.09) and bounces back.
class CustomBouncingScrollPhysics {
public:
    CustomBouncingScrollPhysics() = default;
    explicit CustomBouncingScrollPhysics(std::shared_ptr<const CustomBouncingScrollPhysics> parent);

    static constexpr double frictionFactor = 0.09;

    // A physics whose parent is `ancestor` combined with this one's parent.
    CustomBouncingScrollPhysics applyTo(std::shared_ptr<const CustomBouncingScrollPhysics> ancestor) const;
    const CustomBouncingScrollPhysics *parent() const { return m_parent.get(); }

    // How far the content moves for a finger move of `offset` (positive towards the start: pixels go down by the
    // result): unchanged inside the extents, much less past an edge (less still the further past it is, and less
    // resisted when moving back towards the content).
    double applyPhysicsToUserOffset(const ScrollMetrics &position, double offset) const;
    // None when the list stays where it is (a slow release inside the extents).
    std::unique_ptr<CustomBouncingScrollSimulation> createBallisticSimulation(const ScrollMetrics &position,
                                                                              double velocity) const;

    SpringDescription spring;
    ScrollTolerance tolerance;

private:
    std::shared_ptr<const CustomBouncingScrollPhysics> m_parent;
};

// Lets a vertical scroll area be dragged with the mouse (and the touch and pen input that arrives as mouse input)
// under the physics above: overscroll shows as a shift of the content, which springs back. Owned by the area.
void installBouncingScroll(QAbstractScrollArea *area, CustomBouncingScrollPhysics physics = {});
// The same drag and fling, stopping at the edges.
void installDragScroll(QAbstractScrollArea *area);

} // namespace tallyra

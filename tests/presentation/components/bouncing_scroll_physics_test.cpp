#include "presentation/components/bouncing_scroll_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tallyra;

namespace {

ScrollMetrics at(double pixels, double viewport = 600) {
    return ScrollMetrics{pixels, 0, 1000, viewport};
}

} // namespace

TEST(CustomBouncingScrollPhysicsTest, userOffsetIsResistedPastAnEdge) {
    const CustomBouncingScrollPhysics physics;
    EXPECT_DOUBLE_EQ(physics.applyPhysicsToUserOffset(at(500), 10), 10) << "inside the extents nothing changes";
    // 30 px past the start in a 600 px viewport, pulling 10 px further out (a positive offset moves towards the
    // start).
    EXPECT_NEAR(physics.applyPhysicsToUserOffset(at(-30), 10), 10 * 0.09 * std::pow(1 - 30.0 / 600, 2), 1e-12);
    EXPECT_NEAR(physics.applyPhysicsToUserOffset(at(-30), 10), 0.812, 0.001);
    // Moving back towards the content eases: the smaller ratio (past - |offset|) / viewport.
    const double easing = physics.applyPhysicsToUserOffset(at(-30), -10);
    EXPECT_NEAR(easing, -10 * 0.09 * std::pow(1 - 20.0 / 600, 2), 1e-12);
    EXPECT_GT(std::fabs(easing), physics.applyPhysicsToUserOffset(at(-30), 10));
    // Past the end the same rules hold with the signs turned.
    EXPECT_NEAR(physics.applyPhysicsToUserOffset(at(1030), -10), -10 * 0.09 * std::pow(1 - 30.0 / 600, 2), 1e-12);
    // A move longer than past / friction passes one to one beyond that, plus `past`.
    const double past = 3;
    const double friction = 0.09 * std::pow(1 - past / 600, 2);
    EXPECT_NEAR(physics.applyPhysicsToUserOffset(at(-past), 200), past + (200 - past / friction), 1e-9);
}

TEST(CustomBouncingScrollPhysicsTest, releaseSpringsBackOrFlings) {
    const CustomBouncingScrollPhysics physics;
    EXPECT_EQ(physics.createBallisticSimulation(at(500), physics.tolerance.velocity / 2), nullptr)
        << "a slow release inside the extents leaves the list where it is";

    // 20 px past the end with 3000 px/s: the spring starts at once with 1000.
    const auto back = physics.createBallisticSimulation(at(1020), 3000);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->springTime(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(*back->springStartVelocity(), 1000);
    EXPECT_NEAR(back->dx(0), 1000, 1e-6);
    EXPECT_NEAR(back->x(0), 1020, 1e-6);
    EXPECT_TRUE(back->isDone(10.0));
    EXPECT_NEAR(back->x(10.0), 1000, 1) << "it settles on the edge";
    const auto slowBack = physics.createBallisticSimulation(at(-20), -300);
    EXPECT_DOUBLE_EQ(*slowBack->springStartVelocity(), -300) << "a velocity under the limit is kept";

    // A hard fling from inside: friction to the edge, then a spring that takes at most 5000.
    const auto fling = physics.createBallisticSimulation(at(990), 20000);
    ASSERT_NE(fling, nullptr);
    ASSERT_TRUE(std::isfinite(fling->springTime()));
    EXPECT_DOUBLE_EQ(*fling->springStartVelocity(), 5000);
    EXPECT_NEAR(fling->x(fling->springTime()), 1000, 1e-6) << "the spring takes over at the edge";
    EXPECT_NEAR(fling->dx(fling->springTime() + 1e-9), 5000, 1);

    // A gentle fling that stops inside never springs.
    const auto gentle = physics.createBallisticSimulation(at(100), 100);
    EXPECT_EQ(gentle->springTime(), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(gentle->springStartVelocity());
    EXPECT_NEAR(gentle->x(100), 100 - 100 / std::log(CustomBouncingScrollSimulation::frictionDrag), 1e-6);
    EXPECT_EQ(gentle->toString(), QStringLiteral("BouncingScrollSimulation(leadingExtent: 0, trailingExtent: 1000)"));
}

TEST(CustomBouncingScrollPhysicsTest, applyToChainsTheParents) {
    auto ancestor = std::make_shared<const CustomBouncingScrollPhysics>();
    const CustomBouncingScrollPhysics bare;
    EXPECT_EQ(bare.applyTo(ancestor).parent(), ancestor.get());
    const CustomBouncingScrollPhysics withParent(std::make_shared<const CustomBouncingScrollPhysics>());
    const CustomBouncingScrollPhysics chained = withParent.applyTo(ancestor);
    ASSERT_NE(chained.parent(), nullptr);
    EXPECT_EQ(chained.parent()->parent(), ancestor.get()) << "the own parent is applied to the ancestor";
}

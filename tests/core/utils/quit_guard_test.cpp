/*
 * Checks that waiting for held guards returns true once none is left and false when the time limit
 * passes first.
 */
#include "core/utils/quit_guard.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

TEST(QuitGuardTest, theWaitLastsUntilTheWorkEndsOrTheLimitPasses) {
    EXPECT_TRUE(QuitGuard::waitForPending(0ms)) << "nothing held: no wait";

    auto work = std::make_unique<QuitGuard>();
    EXPECT_EQ(QuitGuard::pending(), 1);
    // This fires only if the wait keeps the event loop running.
    QTimer::singleShot(50ms, [&work] { work.reset(); });
    EXPECT_TRUE(QuitGuard::waitForPending(10s));
    EXPECT_EQ(QuitGuard::pending(), 0);

    const QuitGuard stuck;
    EXPECT_FALSE(QuitGuard::waitForPending(30ms));
}

} // namespace

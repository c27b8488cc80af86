/*
 * Checks how a connectivity report turns into an online or offline verdict. The static rule gets
 * hand-made reports first, then an object is asked twice through an injected probe, and the last
 * test lets the real platform answer, so its result depends on the network interfaces of the
 * machine.
 */
#include "core/network/app_connectivity.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;
using K = ConnectionKind;

TEST(AppConnectivity, onlineWhenTheFirstKindIsMobileWifiOrEthernet) {
    struct Row {
        QList<K> kinds;
        bool online;
    };
    // Only the first kind decides: wifi before vpn is online, vpn before ethernet is not, and an
    // empty list is offline.
    const Row rows[] = {
        {{K::ethernet}, true},
        {{K::wifi}, true},
        {{K::mobile}, true},
        {{K::wifi, K::vpn}, true},
        {{K::vpn, K::ethernet}, false},
        {{K::bluetooth}, false},
        {{K::other}, false},
        {{K::none}, false},
        {{}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AppConnectivity::isOnline(ConnectivityReport{row.kinds, false}, false), row.online);
}

TEST(AppConnectivity, loopbackCountsOnlyForAServerOnThisMachine) {
    const ConnectivityReport onlyLoopback{{K::none}, true};
    EXPECT_TRUE(AppConnectivity::isOnline(onlyLoopback, true));
    EXPECT_FALSE(AppConnectivity::isOnline(onlyLoopback, false));
    EXPECT_FALSE(AppConnectivity::isOnline(ConnectivityReport{{K::none}, false}, true));
}

TEST(AppConnectivity, asksTheProbeEachTime) {
    ConnectivityReport report{{K::none}, false};
    // The probe captures the report by reference, so changing its kinds between the two calls
    // shows that the first answer is not kept.
    AppConnectivity connectivity(false, [&report] { return report; });
    EXPECT_EQ(runTask(connectivity.connectivity()).value, std::optional<bool>(false));
    report.kinds = {K::wifi};
    EXPECT_EQ(runTask(connectivity.connectivity()).value, std::optional<bool>(true));
}

TEST(AppConnectivity, platformSeesTheLoopbackInterfaceOfThisMachine) {
    // Every machine that runs the tests has an up loopback interface; a local server is therefore reachable.
    EXPECT_TRUE(AppConnectivity::interfaceReport().loopbackUp);
    EXPECT_FALSE(AppConnectivity::platformReport().kinds.isEmpty());
    AppConnectivity connectivity(true);
    EXPECT_EQ(runTask(connectivity.connectivity()).value, std::optional<bool>(true));
}

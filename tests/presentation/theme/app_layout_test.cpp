/*
 * Pins the sizes the layout picks for a window and the factors the scaler derives from it. Layout
 * values are mostly a share of the window held between a lower and an upper bound, or a choice
 * between a compact and a wide figure. The scaler is a shared instance that signals when its
 * window size changes, so the test that uses it has to put the design size back.
 */
#include "presentation/theme/app_layout.h"
#include "presentation/theme/screen_scaler.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(AppLayoutTest, compactBreakpoint) {
    struct Case {
        QSize window;
        bool compact;
    };
    // Either side alone makes a window compact: 1399 wide is compact at any of these heights, and
    // 900 high is compact even at 1600 wide. The edges are 1400 for the width and 901 for the
    // height.
    for (const Case &c : {Case{{1400, 901}, false}, Case{{1399, 1000}, true}, Case{{1600, 900}, true},
                          Case{{1366, 768}, true}, Case{{1920, 1080}, false}, Case{{1000, 1500}, true}})
        EXPECT_EQ(AppLayout::isCompactPosScreen(c.window), c.compact) << c.window.width() << "x" << c.window.height();
}

TEST(AppLayoutTest, limitedSizes) {
    EXPECT_EQ(AppLayout::productGridCrossAxisCount(700), 5);
    EXPECT_EQ(AppLayout::productGridCrossAxisCount(1860), 10);
    EXPECT_EQ(AppLayout::productGridCrossAxisCount(1085), 7);
    // The figures fit 0.28 of the width held within 320 to 400: 280 is raised to 320, 420 is
    // lowered to 400, and 1300 gives 364 unbounded.
    EXPECT_DOUBLE_EQ(AppLayout::cartPanelWidth(1000), 320);
    EXPECT_DOUBLE_EQ(AppLayout::cartPanelWidth(1500), 400);
    EXPECT_DOUBLE_EQ(AppLayout::cartPanelWidth(1300), 364);

    const QSize compact(1366, 768);
    const QSize wide(1920, 1080);
    EXPECT_DOUBLE_EQ(AppLayout::loginFormMaxWidth(compact), 480);          // 0.52 × 1366 lowered to 480
    EXPECT_DOUBLE_EQ(AppLayout::loginFormMaxWidth(QSize(1024, 600)), 480); // 532.48 lowered
    EXPECT_DOUBLE_EQ(AppLayout::loginFormMaxWidth(QSize(600, 800)), 360);  // 312 raised to 360
    EXPECT_EQ(AppLayout::loginPagePadding(compact), 32);
    EXPECT_EQ(AppLayout::loginPagePadding(wide), 48);
    EXPECT_EQ(AppLayout::loginVerticalGap(compact, 8, 16), 8);
    EXPECT_EQ(AppLayout::loginVerticalGap(wide, 8, 16), 16);
    EXPECT_EQ(AppLayout::deviceQrImageSize(compact), 200);
    EXPECT_EQ(AppLayout::deviceQrImageSize(wide), 220);
    // Compact windows take 0.42 of the width within 300 to 380, while the wide window gets a fixed
    // 340.
    EXPECT_DOUBLE_EQ(AppLayout::deviceQrDialogWidth(compact), 380);         // 573.7 lowered
    EXPECT_DOUBLE_EQ(AppLayout::deviceQrDialogWidth(QSize(700, 600)), 300); // 294 raised
    EXPECT_DOUBLE_EQ(AppLayout::deviceQrDialogWidth(wide), 340);
    EXPECT_DOUBLE_EQ(AppLayout::printerFormDialogHeight(compact), 0.55 * 768);
    EXPECT_DOUBLE_EQ(AppLayout::printerChoiceDialogWidth(wide), 360);
    EXPECT_DOUBLE_EQ(AppLayout::dialogMaxHeight(compact), 0.78 * 768);
}

TEST(ScreenScalerTest, heightNeverCountsBelowSevenHundred) {
    EXPECT_DOUBLE_EQ(ScreenScaler::widthFactorFor({1024, 600}), 1024.0 / 1194.0);
    // A height of 600 counts as 700, giving about 0.78 and not 0.67. The width has no such floor
    // at 1024.
    EXPECT_DOUBLE_EQ(ScreenScaler::heightFactorFor({1024, 600}), 700.0 / 900.0);
    EXPECT_DOUBLE_EQ(ScreenScaler::heightFactorFor({1366, 768}), 768.0 / 900.0);

    ScreenScaler &scaler = ScreenScaler::instance();
    int changes = 0;
    const auto connection = QObject::connect(&scaler, &ScreenScaler::changed, [&] { ++changes; });
    // Twice the design size both ways, 2388 / 1194 and 1800 / 900, so both factors are 2.
    scaler.setWindowSize({2388, 1800});
    EXPECT_DOUBLE_EQ(scaler.w(10), 20);
    EXPECT_DOUBLE_EQ(scaler.h(10), 20);
    EXPECT_DOUBLE_EQ(scaler.sp(16), 32);
    // Now the width factor is 2 and the height factor 1, which shows which of them a radius
    // follows.
    scaler.setWindowSize({2388, 900});
    EXPECT_DOUBLE_EQ(scaler.r(10), 10) << "radii use the smaller factor";
    scaler.setWindowSize({2388, 900});
    EXPECT_EQ(changes, 2) << "an unchanged size rebuilds nothing";
    // The scaler outlives this test and the lambda refers to a local variable, so the connection
    // must end here.
    QObject::disconnect(connection);
    scaler.setWindowSize(ScreenScaler::designSize);
}

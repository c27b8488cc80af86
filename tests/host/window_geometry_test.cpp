/*
 * Checks the scaling of window rectangles from logical to physical pixels at 96, 120 and 144 dpi.
 */
#include "window_geometry.h"

#include <gtest/gtest.h>

using namespace tallyra::host;

TEST(WindowGeometryTest, scalesByTheMonitorsDpiTruncatingTowardZero) {
    struct Case {
        unsigned dpi;
        WindowRect logical;
        WindowRect physical;
    };
    // At 120 dpi 10 becomes 12.5 and is cut to 12; at 144 dpi -3 becomes -4.5 and is cut to -4,
    // where rounding down would give -5.
    for (const Case &c :
         {Case{144, {10, 10, 1280, 720}, {15, 15, 1920, 1080}}, Case{120, {10, 10, 1280, 720}, {12, 12, 1600, 900}},
          Case{96, {10, 10, 1280, 720}, {10, 10, 1280, 720}}, Case{120, {-3, 7, 1281, 721}, {-3, 8, 1601, 901}},
          Case{144, {-3, 1, 3, 1}, {-4, 1, 4, 1}}}) {
        const WindowRect got = toPhysical(c.logical, scaleForDpi(c.dpi));
        EXPECT_EQ(got, c.physical) << c.dpi << " dpi: " << got.x << "," << got.y << " " << got.width << "x"
                                   << got.height;
    }
    EXPECT_DOUBLE_EQ(scaleForDpi(144), 1.5);
    EXPECT_DOUBLE_EQ(scaleForDpi(120), 1.25);
}

/*
 * Checks the module grid of a QR code and the image drawn from it, using one short id for both.
 */
#include "core/utils/qr_code_image.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(QrCodeImageTest, drawsScannableModulesInsideTheMargin) {
    const QString id = QStringLiteral("7C-2E-0D-1A-99-B4");
    const auto rows = QrCodeImage::modules(id);
    // The finder offsets below rest on this size: a pattern 7 modules wide starts at 0 or at 21 -
    // 7 = 14.
    ASSERT_EQ(rows.size(), 21u) << "a short id fits version 1 at the low correction level";
    // The three finder patterns: a dark 7 × 7 ring with a dark 3 × 3 centre, in three corners.
    for (const auto &[top, left] : {std::pair{0, 0}, std::pair{0, 14}, std::pair{14, 0}}) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(rows[std::size_t(top)][std::size_t(left + i)]);
            EXPECT_TRUE(rows[std::size_t(top + i)][std::size_t(left)]);
        }
        EXPECT_FALSE(rows[std::size_t(top + 1)][std::size_t(left + 1)]);
        EXPECT_TRUE(rows[std::size_t(top + 3)][std::size_t(left + 3)]);
    }

    const QImage image = QrCodeImage::render(id, 220, 10);
    ASSERT_EQ(image.size(), QSize(220, 220));
    // The margins leave 220 - 2 * 10 = 200 pixels, so a module is 9 pixels wide, the code 189, and
    // the offset (220 - 189) / 2 = 15.
    const int cell = 200 / 21;
    const int offset = (220 - cell * 21) / 2;
    EXPECT_GE(offset, 10);
    for (int i = 0; i < 220; ++i) {
        EXPECT_EQ(image.pixel(i, offset - 1), qRgb(255, 255, 255)) << "the margin stays white";
        EXPECT_EQ(image.pixel(offset - 1, i), qRgb(255, 255, 255));
    }
    EXPECT_EQ(image.pixel(offset, offset), qRgb(0, 0, 0));
    // Pixel 15 + 9 + 1 = 25 lies in the second module both ways, the light ring inside the finder
    // pattern.
    EXPECT_EQ(image.pixel(offset + cell + 1, offset + cell + 1), qRgb(255, 255, 255));
    EXPECT_TRUE(QrCodeImage::render(id, 20, 10).isNull()) << "no room for the code";
}

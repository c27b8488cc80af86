#include "core/services/ticket_renderer.h"

#include "core/storage/app_assets.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// The columns holding black pixels: [first, last], or {-1, -1} for none.
std::pair<int, int> inkColumns(const QImage &image, int fromX = 0, int toX = -1) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    int first = -1;
    int last = -1;
    for (int x = fromX; x < (toX < 0 ? gray.width() : toX); ++x)
        for (int y = 0; y < gray.height(); ++y)
            if (gray.pixelColor(x, y).value() < 128) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

class TicketRendererTest : public ::testing::Test {
protected:
    void SetUp() override { AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets")); }
    void TearDown() override { AppAssets::setDirectory({}); }
};

TEST_F(TicketRendererTest, singleTexts) {
    using R = TicketRenderer;
    const QImage plain = R::arabicTextToImage(QStringLiteral("  مطعم النخيل  "), 36);
    const QImage trimmed = R::arabicTextToImage(QStringLiteral("مطعم النخيل"), 36);
    EXPECT_EQ(plain.size(), trimmed.size()); // as wide as the trimmed text
    EXPECT_LT(plain.width(), 300);

    const QImage centred = R::arabicTextToImage(QStringLiteral("مطعم النخيل"), 36, {.center = true, .wrap = true});
    EXPECT_EQ(centred.width(), R::width);
    const auto [left, right] = inkColumns(centred);
    EXPECT_NEAR(left, R::width - 1 - right, 6);

    const QString longText = QStringLiteral("مطعم النخيل للمأكولات الشعبية والمشويات ").repeated(3);
    const QImage wrapped = R::arabicTextToImage(longText, 36, {.wrap = true});
    EXPECT_EQ(wrapped.width(), R::width);
    EXPECT_GE(wrapped.height(), 3 * trimmed.height() - 3);

    // One-line texts keep their first line with an ellipsis; a line wider than the paper wraps instead.
    const QImage firstLine = R::arabicTextToImage(QStringLiteral("الرياض\nحي العليا"), 24);
    EXPECT_EQ(firstLine.height(), R::arabicTextToImage(QStringLiteral("الرياض…"), 24).height());
    EXPECT_EQ(firstLine.width(), R::arabicTextToImage(QStringLiteral("الرياض…"), 24).width());
    EXPECT_EQ(R::arabicTextToImage(longText, 24).width(), R::width);

    EXPECT_GE(R::arabicTextToImage(QString(), 24).height(), 1);
    EXPECT_EQ(R::arabicTextToImage(QStringLiteral("سطر ").repeated(2000), 40, {.wrap = true}).height(), 2000);
}

TEST_F(TicketRendererTest, rowsColumnsAndTheRiyalSign) {
    using R = TicketRenderer;
    const QImage one = R::arabicTextToImageRow({26}, {QStringLiteral("العميل")});
    EXPECT_LT(inkColumns(one).first, 6); // a single text starts at the left edge

    const QImage two = R::arabicTextToImageRow({26, 26}, {QStringLiteral("15"), QStringLiteral("رقم الفاتورة")});
    EXPECT_LT(inkColumns(two).first, 6);
    EXPECT_GT(inkColumns(two).second, R::width - 6);

    // Widths that do not match the texts: equal columns of 189; the middle text sits in the middle column.
    const QImage columns =
        R::arabicTextToImageRowFixedColumns({150, 100}, {26, 26, 26}, {QString(), QStringLiteral("20"), QString()});
    const auto [from, to] = inkColumns(columns);
    EXPECT_GT(from, 189);
    EXPECT_LT(to, 378);
    EXPECT_NEAR((from + to) / 2.0, 283.5, 4);
    // A long name wraps inside its column and makes the row taller; the other columns stay on their line.
    const QImage shortRow = R::arabicTextToImageRowFixedColumns({150, 100, 80, 230}, {26, 26, 26, 22},
                                                                {"40", "20", "2", QStringLiteral("برجر")}, true);
    const QImage longRow = R::arabicTextToImageRowFixedColumns(
        {150, 100, 80, 230}, {26, 26, 26, 22},
        {"40", "20", "2", QStringLiteral("برجر لحم مشوي مع صلصة الجبن والفطر (حبة)")}, true);
    EXPECT_GT(longRow.height(), shortRow.height() * 3 / 2);
    EXPECT_LE(inkColumns(longRow, 330).second, R::width - 1);

    const QImage label = R::arabicTextToImage2Col(QStringLiteral("العميل :"), QStringLiteral("عميل نقدي"), 23, 23);
    EXPECT_LT(inkColumns(label).first, 6);
    EXPECT_GT(inkColumns(label).second, R::width - 6);

    // Both signs shown: each stands at the left of its text.
    const QImage signs = R::arabicTextToImage2ColWithSvg(QStringLiteral("المدفوع : 50"), QStringLiteral("الباقي : 4"),
                                                         {.showSvgNextToText1 = true, .showSvgNextToText2 = true});
    EXPECT_GE(inkColumns(signs, 0, R::symbolSize).first, 0);                             // the left sign
    EXPECT_EQ(inkColumns(signs, R::symbolSize, R::symbolSize + R::symbolGap).first, -1); // then its gap
    const QImage noSigns = R::arabicTextToImage2ColWithSvg(QStringLiteral("المدفوع : 50"), QStringLiteral("الباقي : 4"),
                                                           {.showSvgNextToText1 = false, .showSvgNextToText2 = false});
    EXPECT_LT(inkColumns(noSigns).first, 6); // the text itself at the left edge
    // Without the sign's asset the texts print alone.
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/missing"));
    const QImage without = R::arabicTextToImage2ColWithSvg(QStringLiteral("الإجمالي :"), QStringLiteral("46"));
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    const QImage with = R::arabicTextToImage2ColWithSvg(QStringLiteral("الإجمالي :"), QStringLiteral("46"));
    EXPECT_LT(inkColumns(without).first, 4);
    EXPECT_GE(inkColumns(with).first, 0);
    EXPECT_TRUE(with.save(tallyra::test::testArtifactPath(QStringLiteral("riyal_row.png"))));
}

} // namespace

/*
 * Puts the shared controls through mouse clicks, key presses and resizes, then reads back their
 * state or their pixels. Looks that change over time are awaited by running the event loop, while
 * a check placed directly after a call requires the effect to be immediate. For the network image
 * a scoped loader takes over and waits on a flag, so the loading state can be inspected before the
 * picture arrives. The last test lays the controls out on one page and saves a picture for each
 * language.
 */
#include "presentation/components/animation_button_effect.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/circle_choosing_button.h"
#include "presentation/components/circle_icon_button.h"
#include "presentation/components/common_image.h"
#include "presentation/components/confirm_button.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/icon_text_button.h"
#include "presentation/components/invoice_download.h"
#include "presentation/components/login_button.h"
#include "presentation/components/make_shimmer.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/product_grid_list_shimmer.h"
#include "presentation/theme/app_icons.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra;
using tallyra::test::processEventsFor;
using tallyra::test::processEventsUntil;

namespace {

class ControlsTest : public tallyra::test::UiTest {};

QString pngDataUri() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    // The buffer writes straight into png, so the bytes are in place once save() returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

TEST_F(ControlsTest, loginButtonReportsEveryTapButConfirmButtonOnlyActiveOnes) {
    LoginButton login(QStringLiteral("Sign in"), {Qt::blue, Qt::white, Qt::blue});
    QSignalSpy loginTaps(&login, &LoginButton::tapped);
    login.resize(200, 40);
    login.setActive(false);
    QTest::mouseClick(&login, Qt::LeftButton);
    // The button is still inactive from the step before, so the second tap meets both states
    // together and has to be reported all the same.
    login.setLoading(true);
    QTest::mouseClick(&login, Qt::LeftButton);
    EXPECT_EQ(loginTaps.count(), 2);
    // The height is the class's own constant, whatever the resize above asked for.
    EXPECT_EQ(login.height(), LoginButton::defaultHeight);

    ConfirmButton confirm(QStringLiteral("Delete"), {Qt::red, Qt::red, Qt::white}, /*active=*/false);
    QSignalSpy confirmTaps(&confirm, &ConfirmButton::tapped);
    confirm.resize(200, 48);
    QTest::mouseClick(&confirm, Qt::LeftButton);
    // The tap is dropped rather than held back: after activation the count goes to 1, not 2.
    EXPECT_EQ(confirmTaps.count(), 0);
    confirm.setActive(true);
    QTest::mouseClick(&confirm, Qt::LeftButton);
    EXPECT_EQ(confirmTaps.count(), 1);
}

TEST_F(ControlsTest, pressEffectShrinksWhilePressedAndSnapsBackOnRelease) {
    QWidget target;
    target.resize(100, 40);
    AnimationButtonEffect effect(&target);
    // Before its first show the target waits at the small scale, which gives the opening animation
    // something to grow from.
    EXPECT_DOUBLE_EQ(effect.scale(), AnimationButtonEffect::lowerBound);
    target.show();
    EXPECT_TRUE(processEventsUntil([&] { return effect.scale() == AnimationButtonEffect::upperBound; }))
        << "grows to full size when first shown";
    QTest::mousePress(&target, Qt::LeftButton);
    // The exact comparison becomes true when the animation has landed on its bound, so this also
    // waits for the shrinking to finish before the release.
    EXPECT_TRUE(processEventsUntil([&] { return effect.scale() == AnimationButtonEffect::lowerBound; }));
    QTest::mouseRelease(&target, Qt::LeftButton);
    // No events are processed after the release, so an animated way back would still be near the
    // lower bound here.
    EXPECT_DOUBLE_EQ(effect.scale(), AnimationButtonEffect::upperBound) << "at once";
}

TEST_F(ControlsTest, busyCoverTakesTapsAtOnceAndVeilsOnlyWorkThatLasts) {
    QWidget area;
    area.resize(240, 120);
    area.setAutoFillBackground(true);
    QPalette palette = area.palette();
    // Against black the white veil shows up as lightness: 0 without it, above 100 with it.
    palette.setColor(QPalette::Window, Qt::black);
    area.setPalette(palette);
    auto *button = new QPushButton(QStringLiteral("Pay"), &area);
    // The button spans x 10 to 89 and y 10 to 39. The tap at (50, 25) therefore lands on it, while
    // the pixel read at (200, 100) is plain background.
    button->setGeometry(10, 10, 80, 30);
    QSignalSpy taps(button, &QPushButton::clicked);
    auto *cover = new BlurLoadingWidget(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // What the cashier sees: the window's pixels, and taps sent to the window where the button lies.
    const auto seen = [&] { return area.screen()->grabWindow(area.winId()).toImage().pixelColor(200, 100); };
    // Clicking the window rather than the button lets Qt find the topmost widget at that point. A
    // click sent to the button directly would bypass the cover.
    const auto tapButton = [&] { QTest::mouseClick(area.windowHandle(), Qt::LeftButton, {}, QPoint(50, 25)); };
    processEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(seen(), QColor(Qt::black));

    cover->setBusy(true);
    tapButton();
    EXPECT_EQ(taps.count(), 0) << "taken at once";
    // This wait is shorter than the veil's delay, so the cover already takes taps while it is
    // still see-through.
    processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(seen(), QColor(Qt::black)) << "no veil yet";
    EXPECT_TRUE(processEventsUntil([&] { return seen().lightness() > 100; })) << "washed white once due";
    cover->setBusy(false);
    processEventsFor(std::chrono::milliseconds(30));
    tapButton();
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(seen(), QColor(Qt::black));

    cover->setBusy(true);
    processEventsFor(std::chrono::milliseconds(30));
    cover->setBusy(false);
    // Long enough for a veil left pending from the 30 ms spell to appear, had setBusy(false) not
    // called it off.
    processEventsFor(std::chrono::milliseconds(250));
    EXPECT_EQ(seen(), QColor(Qt::black)) << "a short spell leaves no veil behind";
    tapButton();
    EXPECT_EQ(taps.count(), 2);

    // Work that holds the GUI thread, or a parent that changes size, cannot wait for the veil.
    cover->setBusy(true);
    // The pixel is read with no event loop in between, so the veil must be on the screen when this
    // call returns. Work that blocks the GUI thread would give it no later chance.
    cover->setBusyNow(true);
    EXPECT_GT(seen().lightness(), 100) << "veiled at once";
    // Ends the veiled spell and starts a new one, so that the resize meets a cover that is busy
    // but not yet veiled.
    cover->setBusy(false);
    cover->setBusy(true);
    area.resize(260, 130);
    EXPECT_TRUE(processEventsUntil([&] { return seen().lightness() > 100; }, std::chrono::milliseconds(60)))
        << "a resize veils before the veil is due";
}

TEST_F(ControlsTest, aPanelRepaintedInPartsLooksAsWhenPaintedWhole) {
    class Panel : public QWidget {
    protected:
        // The event is passed on because it carries the region to repaint, and partial repaints
        // are what this test is about.
        void paintEvent(QPaintEvent *event) override { PosDesign::paintPanel(*this, *event); }
    } panel;
    panel.resize(300, 200);
    const auto painted = [&](const QRegion &area) {
        QImage picture(panel.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // render() puts the region's top left corner at the given offset. Passing that same corner
        // keeps the pixels where they belong: the area at (100, 80) is drawn at (100, 80) and not
        // at (0, 0), so it can be compared with the whole picture.
        panel.render(&picture, area.boundingRect().topLeft(), area); // in place
        return picture;
    };
    const QImage whole = painted(QRegion(panel.rect()));
    // Inside, by the border, in and beside each rounded corner, and a scroll bar's strip near one.
    for (const QRect area :
         {QRect(100, 80, 50, 30), QRect(2, 60, 20, 20), QRect(0, 0, 10, 10), QRect(6, 6, 8, 8), QRect(284, 4, 12, 12),
          QRect(282, 20, 6, 170), QRect(4, 186, 10, 10), QRect(288, 188, 8, 8)}) {
        // Both pictures are cut to the area first, since the partial one stays transparent outside
        // it.
        EXPECT_EQ(painted(QRegion(area)).copy(area), whole.copy(area)) << area.x() << "," << area.y();
    }
}

TEST_F(ControlsTest, checkboxMovesBetweenItsLooksAndOnlyReportsTaps) {
    CustomCheckbox box(true);
    EXPECT_DOUBLE_EQ(box.decorationProgress(), 1.0) << "a box starts in its look, without animating";
    EXPECT_FALSE(box.isAnimating());
    int taps = 0;
    QObject::connect(&box, &CustomCheckbox::tapped, [&] { ++taps; });
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(box.checkedValue()) << "the owner keeps the value";

    // The owner answers the tap with a separate call. It changes the value and starts the move
    // from 1.0 towards 0.0.
    box.setCheckedValue(false);
    EXPECT_TRUE(box.isAnimating());
    EXPECT_DOUBLE_EQ(box.decorationProgress(), 1.0) << "the look changes over time, not at once";
    EXPECT_TRUE(processEventsUntil([&] { return !box.isAnimating(); }));
    EXPECT_DOUBLE_EQ(box.decorationProgress(), 0.0);
}

TEST_F(ControlsTest, backIconFollowsTheReadingDirection) {
    // Arabic reads from right to left, so going back points the way that forward does in English.
    EXPECT_EQ(BackNavButton::iconFor(QStringLiteral("ar")), AppIcons::arrowForward);
    EXPECT_EQ(BackNavButton::iconFor(QStringLiteral("en")), AppIcons::arrowBack);
}

TEST_F(ControlsTest, textFieldsHideCharactersAndLimitLengthAsAsked) {
    CustomTextField field;
    field.setText(QStringLiteral("s3cret"));
    EXPECT_EQ(field.field()->displayText(), QStringLiteral("s3cret")) << "visible unless told otherwise";
    field.setVisibleText(false);
    // One mask character stands for each typed one, six in all. QLineEdit takes that character
    // from the widget style, so the asterisk depends on the style the tests run with.
    EXPECT_EQ(field.field()->displayText(), QStringLiteral("******"));
    field.setMessage(QStringLiteral("Wrong password"), true);
    EXPECT_TRUE(field.isMessageShown());
    field.setMessage(QString(), false);
    EXPECT_FALSE(field.isMessageShown());

    OutlinedBorderTextField outlined({.label = QStringLiteral("Note"), .maxLength = 10});
    outlined.show();
    outlined.field()->setFocus();
    // Eleven characters are typed as a user would; the limit of 10 drops the last 1.
    QTest::keyClicks(outlined.field(), QStringLiteral("12345678901"));
    EXPECT_EQ(outlined.text(), QStringLiteral("1234567890"));
    EXPECT_TRUE(outlined.findChildren<QLabel *>().size() == 1) << "no counter beside the label";
}

TEST_F(ControlsTest, commonImageChoosesItsSource) {
    const QString file = tempPath(QStringLiteral("product.png"));
    QImage(8, 8, QImage::Format_RGB32).save(file);
    struct Case {
        std::optional<QString> ref;
        CommonImage::Shown shown;
    };
    // A missing or empty reference, undecodable data and an absent file all end in the
    // placeholder. So does the web address here, whereas the network test further down installs a
    // loader and sees the loading state.
    for (const Case &c :
         {Case{std::nullopt, CommonImage::Shown::placeholder}, Case{QString(), CommonImage::Shown::placeholder},
          Case{file, CommonImage::Shown::image}, Case{pngDataUri(), CommonImage::Shown::image},
          Case{QStringLiteral("data:image/png;base64,@@not base64@@"), CommonImage::Shown::placeholder},
          Case{tempPath(QStringLiteral("missing.png")), CommonImage::Shown::placeholder},
          Case{QStringLiteral("https://shop.example/p.png"), CommonImage::Shown::placeholder}}) {
        CommonImage image(c.ref, {.width = 80, .height = 50});
        // The state is read straight after construction, so each of these sources has to be
        // settled by then. A data URI can be long, hence the cut in the failure text.
        EXPECT_EQ(image.shown(), c.shown) << c.ref.value_or(QStringLiteral("<none>")).left(60).toStdString();
    }
}

TEST_F(ControlsTest, hiddenFallbackTellsItsOwnerAfterTheFrame) {
    int failures = 0;
    // The payload is not base64, so loading fails during construction. The callback has to wait
    // for the event loop, because at that moment the owner does not have the finished image yet.
    CommonImage image(QStringLiteral("data:image/png;base64,%%%"),
                      {.height = 50, .hideOnFailure = true, .onLoadFailed = [&] { ++failures; }});
    EXPECT_EQ(image.shown(), CommonImage::Shown::nothing);
    EXPECT_EQ(failures, 0) << "not while the fallback is being built";
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(failures, 1);
    // A maximum size of zero makes a layout give the image no room, although a height of 50 was
    // asked for.
    EXPECT_EQ(image.maximumSize(), QSize(0, 0));
}

// Held until the test has looked at the loading state, so a slow machine cannot finish the load first.
static bool networkImageReleased = false;

TEST_F(ControlsTest, networkImageShowsAShimmerOfFreeWidthWhileItLoads) {
    // The flag is static and keeps its value between runs in one process, so a repeated run would
    // otherwise start with the image already released.
    networkImageReleased = false;
    const tallyra::test::CommonImageScope images([](QUrl) -> QCoro::Task<QImage> {
        // Sleeping in the coroutine returns control to the event loop, which lets the row be laid
        // out and the shimmer appear while the load is held.
        while (!networkImageReleased) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        co_return image;
    });
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    // Without margins the single item gets the full 300 of the row, the number the shimmer's width
    // is compared with.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *image = new CommonImage(QStringLiteral("https://shop.example/p.png"), {.height = 50});
    layout->addWidget(image);
    row.resize(300, 80);
    row.show();
    processEventsFor(std::chrono::milliseconds(10));
    EXPECT_EQ(image->shown(), CommonImage::Shown::loading);
    auto *shimmer = image->findChild<MakeShimmer *>();
    ASSERT_NE(shimmer, nullptr);
    EXPECT_EQ(shimmer->width(), 300) << "no width given: the loading box takes the width it gets";
    EXPECT_EQ(shimmer->height(), 50);
    networkImageReleased = true;
    EXPECT_TRUE(processEventsUntil([&] { return image->shown() == CommonImage::Shown::image; }));
    // findChild also finds hidden widgets, so the shimmer must really be gone and not just out of
    // sight.
    EXPECT_EQ(image->findChild<MakeShimmer *>(), nullptr);
}

TEST_F(ControlsTest, shimmerGridUsesTheProductGridColumns) {
    ProductGridListShimmer grid(12);
    EXPECT_EQ(grid.columnsFor(700), 5);
    EXPECT_EQ(grid.columnsFor(1085), 7);
    // 12 tiles in 5 columns: 3 rows of square tiles with 8 between them.
    const double tile = (700 - 4 * 8) / 5.0;
    // In numbers: a tile is (700 - 32) / 5 = 133.6 wide, three rows and two gaps make 416.8, and
    // rounding up gives 417. Rounding down would cut off the last row's edge.
    EXPECT_EQ(grid.contentHeightFor(700), int(std::ceil(3 * tile + 2 * 8)));
}

TEST_F(ControlsTest, controlsScreenshot) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        // The language is set before the page is built, so the controls are created under the
        // locale they are pictured in. Each round makes a new page, which deletes its children
        // when it goes out of scope.
        useLocale(locale);
        QWidget page;
        page.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&page);
        column->addWidget(
            new LoginButton(QStringLiteral("Sign in"), {QColor(0xFF065986), Qt::white, QColor(0xFF065986)}));
        auto *loading = new LoginButton(QStringLiteral("Sign in"), {QColor(0xFF065986), Qt::white, {}});
        loading->setLoading(true);
        column->addWidget(loading);
        auto *inactive = new LoginButton(QStringLiteral("Disabled"), {QColor(0xFF065986), Qt::white, {}});
        inactive->setActive(false);
        column->addWidget(inactive);
        column->addWidget(
            new ConfirmButton(QStringLiteral("Confirm"), {QColor(0xFF065986), QColor(0xFF065986), Qt::white}));
        column->addWidget(new BackNavButton(), 0, Qt::AlignLeading);
        auto *text = new CustomTextField;
        text->setHint(QStringLiteral("Hint"));
        text->setMessage(QStringLiteral("An error under the field"), true);
        column->addWidget(text);
        column->addWidget(new OutlinedBorderTextField({.label = QStringLiteral("Label")}));
        auto *images = new QHBoxLayout;
        images->addWidget(new CommonImage(std::nullopt, {.width = 80, .height = 60, .radius = 8}));
        images->addWidget(new CommonImage(pngDataUri(), {.width = 80, .height = 60, .radius = 8}));
        images->addStretch(1);
        column->addLayout(images);
        auto *more = new QHBoxLayout;
        more->addWidget(new IconTextButton(QStringLiteral("Add new"), 44, 10));
        more->addWidget(new CircleIconButton);
        more->addWidget(new CircleChoosingButton(true));
        more->addWidget(new CircleChoosingButton(false));
        more->addWidget(new CustomCheckbox(true));
        more->addWidget(new CustomCheckbox(false));
        more->addWidget(new InvoiceDownload(Invoice{}));
        more->addStretch(1);
        column->addLayout(more);
        auto *busyArea = new QWidget;
        busyArea->setMinimumHeight(90);
        auto *busyLayout = new QHBoxLayout(busyArea);
        busyLayout->addWidget(new QLabel(QStringLiteral("Content under a busy cover")));
        column->addWidget(busyArea);
        column->addWidget(new ProductGridListShimmer(12));
        page.resize(700, 900);
        page.show();
        processEventsFor(std::chrono::milliseconds(150));
        // The cover is added after the page has been shown and laid out. The wait that follows
        // gives its delayed veil time to appear in the picture.
        auto *busy = new BlurLoadingWidget(busyArea);
        busy->setBusy(true);
        processEventsFor(std::chrono::milliseconds(250));
        saveScreenshot(page, QStringLiteral("controls_%1").arg(locale));
    }
}

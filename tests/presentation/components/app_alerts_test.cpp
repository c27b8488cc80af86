/*
 * Shows the app's messages on a real, exposed window: toasts, dialogs with a completion callback,
 * a dialog awaited as a coroutine, and money amounts as rich text. The fixture gives each test its
 * own window, and toasts and dialogs are looked up beneath it by object name or type. Toasts are
 * first captured by a scoped replacement function and then checked as real widgets once that scope
 * has ended. Closing a dialog and deleting it are separate steps, so guarded pointers and a run of
 * the event loop come between the two checks.
 */
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/currency_text.h"
#include "presentation/components/login_button.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocument>

using namespace tallyra;
using tallyra::test::processEventsFor;
using tallyra::test::processEventsUntil;

namespace {

class AppAlertsTest : public tallyra::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window.resize(1000, 700);
        window.show();
        // A fatal failure here makes GoogleTest skip the test body. The wait matters because an
        // alert can be left out for a page that is not shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

} // namespace

TEST_F(AppAlertsTest, snackBarKindFollowsTheFlagsThroughTheRepointableToast) {
    {
        std::vector<std::pair<QString, ToastKind>> shown;
        // The replacement lasts as long as this object, so the inner block must end before the
        // real toast is tested. The lambda fills shown by reference, so shown is declared first
        // and outlives it.
        const tallyra::test::ToastFunctionScope toasts(
            [&](QWidget *, const QString &message, ToastKind kind) { shown.emplace_back(message, kind); });
        AppAlerts::showSnackBar(&window, QStringLiteral("a"));
        AppAlerts::showSnackBar(&window, QStringLiteral("b"), /*isError=*/true);
        AppAlerts::showSnackBar(&window, QStringLiteral("c"), /*isError=*/true, /*isIcon=*/true);
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].second, ToastKind::info);
        EXPECT_EQ(shown[1].second, ToastKind::error);
        EXPECT_EQ(shown[2].second, ToastKind::success) << "the icon flag wins";
    }

    // Back to the sale screen's toast, which stays until it is dismissed.
    AppAlerts::showSnackBar(&window, QStringLiteral("Saved"));
    EXPECT_EQ(toastText(window), QStringLiteral("Saved"));
    AppAlerts::showSnackBar(&window, QStringLiteral("Saved again"));
    EXPECT_EQ(toastText(window), QStringLiteral("Saved again")) << "a new toast replaces the one shown";
    const auto toasts = window.findChildren<QWidget *>(QStringLiteral("toast"));
    // Counting the widgets tells more than the text does: a replaced toast that was merely hidden,
    // or still waiting for deletion, would remain a child and make this 2.
    ASSERT_EQ(toasts.size(), 1) << "the first one went at once";
    auto *cancel = toasts.front()->findChild<QWidget *>(QStringLiteral("toastCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(toastText(window).isEmpty());
}

TEST_F(AppAlertsTest, alertDialogRunsItsCompletionHoweverItCloses) {
    int completed = 0;
    // QPointer turns null when the dialog is deleted, which is how the deletion is noticed further
    // down. The counter is shared by both dialogs, so a completion run twice for one closing would
    // show as a wrong total.
    QPointer<QDialog> byEscape =
        AppAlerts::showAlertDialog(new QLabel(QStringLiteral("Hello")), &window, [&] { ++completed; });
    QTest::keyClick(byEscape, Qt::Key_Escape);
    EXPECT_EQ(completed, 1);

    QPointer<QDialog> byBarrier =
        AppAlerts::showAlertDialog(new QLabel(QStringLiteral("Hello")), &window, [&] { ++completed; });
    // The click goes to the dialog widget itself, near its corner and away from the panel in the
    // middle.
    QTest::mouseClick(byBarrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(completed, 2);
    // Deletion may come later than the completion, so the event loop has to run before both
    // pointers are null.
    EXPECT_TRUE(processEventsUntil([&] { return byEscape.isNull() && byBarrier.isNull(); }));

    auto *inside = new QLabel(QStringLiteral("Stays"));
    QPointer<QDialog> kept = AppAlerts::showAlertDialog(inside, &window, {}, /*scrollable=*/true);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_TRUE(kept && kept->isVisible()) << "a tap on the panel does not close it";
    kept->reject();
}

TEST_F(AppAlertsTest, insufficientStockAlertCompletesWhenClosedAndNotAtAllForAHiddenPage) {
    QWidget hidden;
    // Nobody presses OK here, so an opened dialog would keep the task waiting; the one second
    // bounds that wait.
    auto skipped = tallyra::test::runTask(AppAlerts::showInsufficientStockAlert(&hidden), std::chrono::seconds(1));
    EXPECT_TRUE(skipped.ok()) << "completes at once, showing nothing";

    bool done = false;
    // Context and flag are parameters because a coroutine copies those into its frame, while
    // captures stay in the lambda object.
    auto waiting = [](QWidget *context, bool *flag) -> QCoro::Task<void> {
        co_await AppAlerts::showInsufficientStockAlert(context);
        *flag = true;
    };
    // The task is not kept: a QCoro coroutine starts at once and goes on after its Task object is
    // dropped. It writes to done, so done must outlive the dialog.
    waiting(&window, &done);
    processEventsFor(std::chrono::milliseconds(20));
    auto *dialog = window.findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(done);
    auto *ok = dialog->findChild<LoginButton *>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->title(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
}

TEST_F(AppAlertsTest, amountWithTheRiyalSign) {
    const QString html = CurrencyText::formatCurrencyWithSvg(1234.5);
    EXPECT_TRUE(html.contains(QStringLiteral("1,234.50"))) << html.left(120).toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("width=\"16\"")));
    // U+2066 and U+2069 isolate the number as left-to-right text, which keeps its order inside an
    // Arabic sentence. With the closing mark right after the 4, a result such as 1,234.00 would
    // not match.
    EXPECT_TRUE(CurrencyText::formatCurrencyWithSvg(1234.0).contains(QStringLiteral("&#x2066;1,234&#x2069;")))
        << "a whole amount shows no decimals";
    EXPECT_TRUE(CurrencyText::formatCurrencyWithSvg(std::nullopt).contains(QStringLiteral("&#x2066;0&#x2069;")));

    // The sign is a real image in the colour asked for.
    const QString url = CurrencyText::riyalSignDataUrl(QColor(0xFF065986));
    // Everything after the first comma of a data URL is the payload, and base64 itself has no
    // comma.
    const QByteArray png = QByteArray::fromBase64(url.section(QLatin1Char(','), 1).toLatin1());
    QImage sign;
    ASSERT_TRUE(sign.loadFromData(png, "PNG"));
    bool brand = false;
    // Smoothed edge pixels are partly transparent, so the search asks for one fully opaque pixel
    // of the exact colour and stops at the first.
    for (int y = 0; y < sign.height() && !brand; ++y)
        for (int x = 0; x < sign.width() && !brand; ++x)
            brand = sign.pixelColor(x, y).alpha() == 255 && sign.pixelColor(x, y).rgb() == QColor(0xFF065986).rgb();
    EXPECT_TRUE(brand);

    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText((locale == QLatin1String("ar") ? QStringLiteral("الإجمالي: ") : QStringLiteral("Total: ")) +
                      CurrencyText::formatCurrencyWithSvg(-98765.25, QColor(0xFF065986)));
        label.setFont(QFont(QStringLiteral("Cairo"), 14));
        label.resize(360, 48);
        label.setAutoFillBackground(true);
        saveScreenshot(label, QStringLiteral("currency_%1").arg(locale));
    }
}

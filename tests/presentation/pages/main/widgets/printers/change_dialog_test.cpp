/*
 * Drives the confirmation dialog with mouse clicks on a shown window and checks what its buttons
 * set off. Each test gets a QPointer from ChangeDialog::open, finds the ChangeDialog inside it and
 * clicks. Cancel ends the dialog without running the action, while confirm starts the action
 * coroutine, which is itself responsible for closing the dialog it is handed.
 */
#include "presentation/pages/main/widgets/printers/change_dialog.h"

#include "presentation/components/login_button.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class ChangeDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The action is a static coroutine with by-value parameters, so nothing in it depends on the
    // lambda that started it. The counter behind runs must outlive it.
    static QCoro::Task<void> closeAfterCounting(int *runs, QPointer<QDialog> dialog) {
        ++*runs;
        if (dialog)
            dialog->accept();
        co_return;
    }

    QWidget window;
};

TEST_F(ChangeDialogTest, asksWithTheSubjectAndCancelRunsNothing) {
    int runs = 0;
    int closed = 0;
    QPointer<QDialog> dialog = ChangeDialog::open(
        &window, QStringLiteral("  The printer's status will change.  "),
        [&runs](QPointer<QDialog> shown) { return closeAfterCounting(&runs, shown); }, [&closed] { ++closed; });
    auto *question = dialog->findChild<ChangeDialog *>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->question(),
              localized("confirm_generic").arg(QStringLiteral("  The printer's status will change.  ")).trimmed());
    saveScreenshot(*dialog->findChild<QWidget *>(QStringLiteral("dialogPanel")), QStringLiteral("change_dialog_en"));

    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    // The close callback has already run when the click returns, but the dialog object goes only
    // once events are processed, hence the wait below.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(processEventsUntil([&dialog] { return dialog.isNull(); }));
}

TEST_F(ChangeDialogTest, confirmRunsTheActionWhichClosesTheDialog) {
    useLocale(QStringLiteral("ar"));
    int runs = 0;
    QPointer<QDialog> dialog = ChangeDialog::open(
        &window, QString(), [&runs](QPointer<QDialog> shown) { return closeAfterCounting(&runs, shown); });
    auto *question = dialog->findChild<ChangeDialog *>();
    EXPECT_EQ(question->question(), localized("confirm_generic").arg(QString()).trimmed())
        << "an empty subject leaves the bare question";
    saveScreenshot(*dialog->findChild<QWidget *>(QStringLiteral("dialogPanel")), QStringLiteral("change_dialog_ar"));
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(processEventsUntil([&dialog] { return dialog.isNull(); }));
}

TEST_F(ChangeDialogTest, confirmLeavesTheDialogOpenUntilTheActionClosesIt) {
    QPointer<QDialog> dialog =
        ChangeDialog::open(&window, QStringLiteral("x"), [](QPointer<QDialog>) -> QCoro::Task<void> { co_return; });
    QTest::mouseClick(dialog->findChild<ChangeDialog *>()->confirmButton(), Qt::LeftButton);
    // The action finishes without touching its dialog, so 50 ms of events would expose a dialog
    // that closes on its own.
    processEventsFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
}

} // namespace

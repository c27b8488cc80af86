/*
 * Tests the dialogs of the cart, for discounts, the order number and notes, both asked for
 * directly and opened from the cart panel. A dialog asked directly runs as a coroutine started by
 * ask(), which hands the test a shared Answer; the test then types and clicks as a user would and
 * turns the event loop until the answer is done. Dialogs opened from the panel are judged by what
 * they change in the sale and its lines. Refusals are read from the toasts and, for discounts,
 * from the dialog's own error text.
 */
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// What an asked dialog answered; `done` once it closed.
template <class T>
struct Answer {
    bool done = false;
    // Before the dialog closes this is a default value, which for an optional looks the same as a
    // cancelled dialog. The tests therefore look at `done` first.
    T value{};
};

// Starts the dialog without waiting for it, so the test can go on and operate it. The answer is
// shared between the coroutine and the test, so it lives as long as either needs it.
template <class T>
std::shared_ptr<Answer<T>> ask(QCoro::Task<T> asking) {
    auto answer = std::make_shared<Answer<T>>();
    // The lambda captures nothing and gets the task and the answer as parameters. Parameters are
    // kept in the coroutine's frame, while captures would be gone with the temporary lambda once
    // this statement ends.
    spawn(
        [](QCoro::Task<T> task, std::shared_ptr<Answer<T>> into) -> QCoro::Task<void> {
            into->value = co_await std::move(task);
            // Set after the value, so a test that sees `done` can read the answer.
            into->done = true;
        }(std::move(asking), answer),
        QStringLiteral("test dialog"));
    return answer;
}

class CartDialogsTest : public CartPanelTest {
protected:
    void SetUp() override {
        CartPanelTest::SetUp();
        // Puts a plain widget on screen, so that dialogs asked for directly have a visible window
        // to open over without a cart panel.
        show(new QWidget);
    }
    // Replaces `answer` with that of the new dialog, so one variable serves several dialogs in
    // turn. The options are given by position: title, present discount, its type (1 percent, 0
    // amount), the amount it is taken of, whether it is for a line, and the user's limit in
    // percent.
    DiscountDialog *openDiscount(DiscountDialog::Options options,
                                 std::shared_ptr<Answer<std::optional<DiscountDialog::Result>>> &answer) {
        answer = ask(DiscountDialog::ask(window.get(), std::move(options)));
        return static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    }
    // Types through key events instead of setting the text, so each character passes the field's
    // own input rules. An empty text just clears the field.
    static void retype(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

TEST_F(CartDialogsTest, aDiscountIsCheckedAgainstItsRangeTheAmountAndTheUsersLimit) {
    struct Case {
        int type;
        QString typed;
        double base;
        std::optional<QString> refusal; // none: applied
    };
    const QString limit = localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(10));
    // The limit is 10 percent for both types. On 100, an amount of 10 is exactly 10 percent and
    // passes, while 11 is refused. A percentage below 1 is refused even though it is under the
    // limit. An amount above the base gets the message about the product amount, not the one about
    // the limit, and on a base of 0 even 5 is too much.
    const std::vector<Case> cases{
        {1, QStringLiteral("10"), 100, std::nullopt},
        {1, QStringLiteral("10.5"), 100, limit},
        {1, QStringLiteral("0.5"), 100, localized("discount_must_be_at_least_1")},
        {0, QStringLiteral("10"), 100, std::nullopt},
        {0, QStringLiteral("11"), 100, limit},
        {0, QStringLiteral("5"), 0, localized("discount_cannot_exceed_product_amount")},
        {0, QStringLiteral("100.01"), 100, localized("discount_cannot_exceed_product_amount")},
    };
    for (const Case &c : cases) {
        std::shared_ptr<Answer<std::optional<DiscountDialog::Result>>> answer;
        DiscountDialog *dialog =
            openDiscount({QStringLiteral("Discount"), std::nullopt, c.type, c.base, true, 10}, answer);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->field(), c.typed);
        // Cleared just before the press, so the comparison below sees only the toast of this case.
        toasts.clear();
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        processEventsFor(20ms);
        const std::string label = c.typed.toStdString() + " type " + std::to_string(c.type);
        if (c.refusal) {
            // A refused discount leaves the dialog open and the answer pending, with the same text
            // in the dialog and in one toast. Cancelling then ends the dialog, so the next case
            // does not find this one still open.
            EXPECT_FALSE(answer->done) << label;
            EXPECT_EQ(dialog->error(), *c.refusal) << label;
            EXPECT_EQ(toasts, QStringList{*c.refusal}) << label;
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
            EXPECT_FALSE(answer->value) << label;
        } else {
            ASSERT_TRUE(processEventsUntil([&] { return answer->done; })) << label;
            EXPECT_EQ(answer->value, (DiscountDialog::Result{c.typed.toDouble(), c.type})) << label;
        }
    }
}

TEST_F(CartDialogsTest, theDiscountFieldsRefuseWhatTheirTypeCannotHoldAndAnEmptyAmountRemovesTheDiscount) {
    std::shared_ptr<Answer<std::optional<DiscountDialog::Result>>> answer;
    // A percentage of 200 with no user limit, so only the range and the field's input rules are at
    // work.
    DiscountDialog *dialog = openDiscount({QStringLiteral("Discount"), std::nullopt, 1, 200, false, {}}, answer);
    EXPECT_EQ(dialog->error(), localized("discount_must_be_at_least_1")) << "checked once at the start";
    QTest::keyClicks(dialog->field(), QStringLiteral("12.5.1"));
    // The second point is refused and the 1 after it is still taken, which gives 12.51.
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("12.51"));
    retype(dialog->field(), QStringLiteral("100.5"));
    processEventsFor(10ms);
    // The last 5 would make 100.5, above the highest percentage, so it is refused and the point
    // stays. The error is still shown, so the user learns why the key had no effect.
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("100."));
    EXPECT_EQ(dialog->error(), localized("discount_must_be_at_most_100"));
    retype(dialog->field(), QStringLiteral("15"));
    processEventsFor(10ms);
    EXPECT_EQ(dialog->error(), QString());
    EXPECT_EQ(dialog->preview(), 30.0) << "15 % of 200";

    // The typed number stays when the type changes and is judged as an amount.
    QTest::mouseClick(dialog->typeButton(0), Qt::LeftButton);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("15"));
    EXPECT_EQ(dialog->preview(), 15.0);
    retype(dialog->field(), QStringLiteral("12.345"));
    // An amount takes two decimals, so the third one, the 5, is dropped and not rounded.
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("12.34"));
    retype(dialog->field(), QString());
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
    // An emptied field is applied as a discount of 0, which removes it. This is a real answer and
    // differs from cancelling, which gives no value.
    EXPECT_EQ(answer->value, (DiscountDialog::Result{0, 0}));

    // Opened with a present amount of 12.5, which must be in the field. Reset answers at once with
    // the same zero result, without a press on apply.
    dialog = openDiscount({QStringLiteral("Discount"), 12.5, 0, 200, false, {}}, answer);
    EXPECT_EQ(dialog->field()->text(), AppHelpers::formatNumber(12.5));
    QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
    EXPECT_EQ(answer->value, (DiscountDialog::Result{0, 0}));
}

TEST_F(CartDialogsTest, theOrderNumberTakesFourDigitsLeftToRightAndCancelGivesNone) {
    UiTest::useLocale(QStringLiteral("ar"));
    auto answer = ask(showOrderNumberDialog(window.get()));
    auto *dialog = static_cast<OrderNumberDialog *>(waitForDialog(QStringLiteral("OrderNumberDialog")));
    ASSERT_NE(dialog, nullptr);
    // The digits field must have taken the focus by itself before typing starts, so the user can
    // type straight away.
    ASSERT_TRUE(processEventsUntil([&] { return dialog->digitsField()->hasFocus(); }));
    EXPECT_LT(dialog->cellRect(0).x(), dialog->cellRect(3).x()) << "left to right in Arabic too";
    QTest::keyClicks(dialog->digitsField(), QStringLiteral("1a23"));
    // The letter is refused, so three digits are in and the next one goes into the last cell,
    // index 3.
    EXPECT_EQ(dialog->digitsField()->text(), QStringLiteral("123"));
    EXPECT_EQ(dialog->activeCell(), 3);
    // Return confirms like the button does. With three digits it only gives the toast, and the
    // number typed so far is kept.
    QTest::keyClick(dialog->digitsField(), Qt::Key_Return);
    EXPECT_EQ(toasts, QStringList{localized("order_number_must_be_4_digits")});
    EXPECT_FALSE(answer->done);
    QTest::keyClicks(dialog->digitsField(), QStringLiteral("45"));
    // The 4 fills the last cell and the 5 has no place left. With all four digits in, no cell is
    // active.
    EXPECT_EQ(dialog->digitsField()->text(), QStringLiteral("1234"));
    EXPECT_EQ(dialog->activeCell(), std::nullopt);
    UiTest::saveScreenshot(*window, QStringLiteral("order_number_dialog_ar"));
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("orderNumberConfirm")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
    EXPECT_EQ(answer->value, QStringLiteral("1234"));

    UiTest::useLocale(QStringLiteral("en"));
    // The answer is replaced by a fresh one, so `done` is false again and cannot come from the
    // first dialog.
    answer = ask(showOrderNumberDialog(window.get()));
    dialog = static_cast<OrderNumberDialog *>(waitForDialog(QStringLiteral("OrderNumberDialog")));
    ASSERT_TRUE(processEventsUntil([&] { return dialog->digitsField()->hasFocus(); }));
    // The focus elsewhere, a tap on the cells gives it back to the digits.
    dialog->findChild<LoginButton *>(QStringLiteral("orderNumberCancel"))->setFocus();
    // The cell's rectangle is in the dialog's coordinates, while a test click goes to the widget
    // it is given. The point is therefore mapped into the child widget that lies there.
    const QPoint at = dialog->cellRect(2).center();
    QWidget *cells = dialog->childAt(at);
    ASSERT_NE(cells, nullptr);
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->mapFrom(dialog, at));
    EXPECT_TRUE(dialog->digitsField()->hasFocus());
    QTest::keyClicks(dialog->digitsField(), QStringLiteral("56"));
    UiTest::saveScreenshot(*window, QStringLiteral("order_number_dialog_en"));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    processEventsFor(20ms);
    EXPECT_NE(openDialog(QStringLiteral("OrderNumberDialog")), nullptr) << "a tap outside does not close it";
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("orderNumberCancel")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
    // Two digits had been typed, and cancelling still gives no number at all.
    EXPECT_EQ(answer->value, std::nullopt);
}

TEST_F(CartDialogsTest, notesAreSavedAsTypedAndOnlyBySave) {
    loadCatalogue();
    RightSide &panel = openPanel({{lineOf(6, 20, 2)}});
    // Set before the dialog opens, so the field must start with the stored note.
    sale().setNote(QStringLiteral("old note"));
    QTest::mouseClick(panel.currentPage()->noteButton(), Qt::LeftButton);
    // The invoice's note and a line's note use the same dialog class and are told apart by object
    // name only: NoteDialog here, ProductNoteDialog for a line.
    auto *invoiceNote = static_cast<ProductNoteDialog *>(waitForDialog(QStringLiteral("NoteDialog")));
    ASSERT_NE(invoiceNote, nullptr);
    EXPECT_EQ(invoiceNote->noteField()->text(), QStringLiteral("old note"));
    retype(invoiceNote->noteField()->field(), QStringLiteral("  ring twice  "));
    QTest::mouseClick(invoiceNote->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("NoteDialog")) == nullptr; }));
    // The spaces at both ends are kept, so the note is not trimmed on saving.
    EXPECT_EQ(sale().state().comment, QStringLiteral("  ring twice  "));

    QTest::mouseClick(linesOf(panel)[0]->noteButton(), Qt::LeftButton);
    auto *lineNote = static_cast<ProductNoteDialog *>(waitForDialog(QStringLiteral("ProductNoteDialog")));
    QTest::keyClicks(lineNote->noteField()->field(), QStringLiteral(" no ice "));
    lineNote->window()->close(); // closed without saving
    processEventsFor(20ms);
    EXPECT_FALSE(cartLines().front().note);
    // The lines are asked from the panel again at each tap instead of being held, as the panel may
    // have built new ones since.
    QTest::mouseClick(linesOf(panel)[0]->noteButton(), Qt::LeftButton);
    lineNote = static_cast<ProductNoteDialog *>(waitForDialog(QStringLiteral("ProductNoteDialog")));
    QTest::keyClicks(lineNote->noteField()->field(), QStringLiteral(" no ice "));
    QTest::mouseClick(lineNote->saveButton(), Qt::LeftButton);
    // The wait is on the cart's data and not on the dialog, because the note must have reached the
    // line itself.
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().note == QStringLiteral(" no ice "); }));
}

TEST_F(CartDialogsTest, aLineDiscountIsTakenOfTheLineBeforeItsOwnDiscountAndNeedsTheRight) {
    loadCatalogue();
    Permission may;
    may.canDiscountProduct = 1;
    loadRights(may);
    BagProductData burger = lineOf(6, 20, 2);
    // Two pieces at 20 make 40, and 10 percent off gives the 36 shown.
    burger.discount = 10;
    burger.discountType = 1;
    RightSide &panel = openPanel({{burger}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1 && totalsShown(panel); }));
    EXPECT_DOUBLE_EQ(linesOf(panel)[0]->shownTotal(), 36);
    QTest::mouseClick(linesOf(panel)[0]->discountButton(), Qt::LeftButton);
    auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->type(), 1);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("10"));
    EXPECT_EQ(dialog->preview(), 4.0) << "10 % of 40, not of the 36 shown after it";
    retype(dialog->field(), QStringLiteral("25"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().discount == 25.0; }));
    // 25 percent of 40 is 10, which leaves 30. Taken of the 36 already reduced, it would leave 27.
    // The cart's line is checked first and the shown total after it, as the total is calculated
    // again before it appears.
    ASSERT_TRUE(processEventsUntil([&] { return totalsShown(panel) && linesOf(panel)[0]->shownTotal() == 30; }));

    Permission mayNot;
    mayNot.canDiscountProduct = 0;
    // The rights change while the panel is open, so the next tap must go by the new ones and not
    // by those known when the panel was built.
    loadRights(mayNot);
    QTest::mouseClick(linesOf(panel)[0]->discountButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{localized("no_permission_discount")});
    EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);
}

// Rights still loading after the short wait are the user's stored ones, never those of a user without a record.
TEST_F(CartDialogsTest, aLineDiscountTappedWhileTheRightsLoadGoesByTheStoredRights) {
    loadCatalogue();
    // Five pieces at 20 make a line of 100, with no discount to start from.
    RightSide &panel = openPanel({{lineOf(6, 20, 5)}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1 && totalsShown(panel); }));
    holdRightsLoading();
    // One tap made under rights that are still loading. The events run first so that the tap's
    // wait is under way, and then the test's timers are moved 100 ms on to end it without real
    // time passing.
    const auto tapDiscount = [&] {
        toasts.clear();
        QTest::mouseClick(linesOf(panel)[0]->discountButton(), Qt::LeftButton);
        processEventsFor(20ms);
        timers.advance(100ms);
    };

    Permission limited;
    limited.canDiscountProduct = 1;
    limited.allowedDiscountPercent = 10;
    storeRights(limited);
    tapDiscount();
    auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    ASSERT_NE(dialog, nullptr);
    // The line has no discount yet, so the percent type is chosen before the number is typed.
    QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
    retype(dialog->field(), QStringLiteral("10.5"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    processEventsFor(20ms);
    const QString limit = localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(10));
    // Comparing with the same pointer shows that the first dialog stayed open, and not that a new
    // one took its place.
    ASSERT_EQ(openDialog(QStringLiteral("DiscountDialog")), dialog) << "the stored limit holds";
    EXPECT_EQ(dialog->error(), limit);
    retype(dialog->field(), QStringLiteral("10"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().discount == 10.0; }));

    Permission denied;
    denied.canDiscountProduct = 0;
    // Only the stored rights change here. The second tap must read them again, since those of the
    // first tap would still allow a discount.
    storeRights(denied);
    tapDiscount();
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{localized("no_permission_discount")});
    // The toast could be followed by the dialog, so a little time passes before its absence is
    // checked.
    processEventsFor(50ms);
    EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);
    EXPECT_TRUE(container.read(permissionsNotifierProvider).state().isLoading()) << "still loading throughout";
}

TEST_F(CartDialogsTest, screenshotsOfTheDiscountAndNoteDialogs) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        std::shared_ptr<Answer<std::optional<DiscountDialog::Result>>> answer;
        DiscountDialog *dialog =
            openDiscount({localized("product_discount"), 15, 1, 200, true, std::optional<double>(10)}, answer);
        processEventsFor(20ms);
        UiTest::saveScreenshot(*window, QStringLiteral("discount_dialog_") + locale);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Waited for before the note dialog is asked for, so that only one dialog is on screen in
        // each picture.
        ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
        auto note = ask(ProductNoteDialog::ask(window.get(), QStringLiteral("No onions")));
        waitForDialog(QStringLiteral("ProductNoteDialog"));
        UiTest::saveScreenshot(*window, QStringLiteral("note_dialog_") + locale);
        // Closing the window without a button must also end the task, or the wait for the note's
        // answer would fail.
        openDialog(QStringLiteral("ProductNoteDialog"))->window()->close();
        ASSERT_TRUE(processEventsUntil([&] { return note->done; }));
    }
}

// Each button of the discount dialogs shows its whole label, "Remove discount" included, for a line's and the
// invoice's discount in both languages.
TEST_F(CartDialogsTest, theDiscountDialogsButtonsShowTheirWholeLabels) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        for (const bool forProduct : {true, false}) {
            SCOPED_TRACE(locale.toStdString() + (forProduct ? " line" : " invoice"));
            std::shared_ptr<Answer<std::optional<DiscountDialog::Result>>> answer;
            // The title follows the kind of discount, and a present discount of 5 is given, as
            // there would be nothing to remove without one.
            DiscountDialog *dialog = openDiscount(
                {localized(forProduct ? "product_discount" : "invoice_discount"), 5, 0, 200, forProduct, {}}, answer);
            ASSERT_NE(dialog, nullptr);
            // The layout needs a turn of the event loop before the buttons have the widths that
            // are measured below.
            processEventsFor(20ms);
            for (LoginButton *button : {dialog->cancelButton(), dialog->resetButton(), dialog->applyButton()}) {
                // The label is drawn 12 pixels in from each side, cut with an ellipsis where it does not fit.
                const int room = button->width() - 24;
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room)
                    << button->text().toStdString() << " in " << button->width() << " pixels";
            }
            // The line's dialog is already pictured by the test above, so only the invoice's is
            // saved here.
            if (!forProduct)
                UiTest::saveScreenshot(*window, QStringLiteral("invoice_discount_dialog_") + locale);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return answer->done; }));
        }
    }
    // The loop ends in Arabic, so English is set again for what runs next.
    UiTest::useLocale(QStringLiteral("en"));
}

} // namespace

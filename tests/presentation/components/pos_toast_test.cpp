/*
 * Checks the register's short messages and some small parts around them: where a toast stands, how
 * it is replaced or dismissed, which texts are cut, and then the pill decorations, the click on
 * adding to the cart and the category pills. The toast tests share one path: windowOf() builds and
 * stores a window, PosToast::show() puts a toast into it, and toast() finds that toast again by
 * its object name. windowOf() has to come first, as the lookups go through the stored window. The
 * category pill tests borrow the same fixture for its locale and screenshot helpers.
 */
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/category_tab_bar_item.h"
#include "presentation/components/pos_cart_feedback.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/pos_toast.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::processEventsFor;
using tallyra::test::runTask;

namespace {

class PosToastTest : public tallyra::test::UiTest {
protected:
    // A window of the given size with an app bar line under which the toast should float.
    QWidget &windowOf(QSize size) {
        // Replaces the stored window and so destroys the earlier one together with its toast. A
        // reference from an earlier call must not be used after this.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("window"));
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(PosDesign::pageBackground));
        window->setPalette(palette);
        auto *appBar = new QLabel(QStringLiteral("  Tallyra"), window.get());
        // The label ends exactly at the line from which the toast's distance is measured, so the
        // screenshots show the real gap.
        appBar->setGeometry(0, 0, size.width(), PosToast::appBarHeight + PosToast::appBarGap);
        appBar->setStyleSheet(QStringLiteral("background: white; border-bottom: 1px solid #E6E6E6;"));
        window->resize(size);
        return *window;
    }
    // Asks isVisibleTo() and not isVisible(), as windowOf() does not show the window and a child
    // of an unshown window is never visible. A toast that is hidden but not yet deleted is left
    // out.
    std::vector<QWidget *> shownToasts() const {
        std::vector<QWidget *> shown;
        for (QWidget *toast : window->findChildren<QWidget *>(QStringLiteral("toast")))
            if (toast->isVisibleTo(window.get()))
                shown.push_back(toast);
        return shown;
    }
    // Null stands for none and also for more than one, so a non-null result proves that exactly
    // one toast is up.
    QWidget *toast() const {
        const auto shown = shownToasts();
        return shown.size() == 1 ? shown.front() : nullptr;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(PosToastTest, atTheRegistersSizeAToastFloatsUnderTheAppBarAtTheLeftInBothDirections) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        QWidget &w = windowOf({1366, 768});
        PosToast::show(
            &w, locale == QStringLiteral("ar") ? QStringLiteral("تم حفظ الفاتورة") : QStringLiteral("Invoice saved"),
            PosToastType::success);
        ASSERT_NE(toast(), nullptr);
        const QRect box = toast()->geometry();
        // Measured from the left in Arabic too: the box is not mirrored with the layout direction.
        EXPECT_EQ(box.left(), 120) << locale.toStdString();
        EXPECT_EQ(box.width(), 320);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge
        // below it.
        EXPECT_EQ(box.bottom() + 1, PosToast::appBarHeight + PosToast::appBarGap + PosToast::belowAppBar)
            << "its lower edge 44 px below the line under the app bar";
        saveScreenshot(w, QStringLiteral("pos_toast_1366_%1").arg(locale));
    }
}

TEST_F(PosToastTest, aWindowTooSmallForTheFloatingBoxGetsAFullWidthBarAtTheBottom) {
    struct Case {
        QSize window;
        bool floating;
    };
    // 120 + 320 = 440 px of width, and room for the app bar, decide.
    for (const Case &c : {Case{{500, 768}, true}, Case{{440, 600}, true}, Case{{439, 600}, false},
                          Case{{1366, 111}, false}, Case{{32, 400}, false}}) {
        const QRect box = PosToast::placement(c.window, 48);
        if (c.floating) {
            // The lower edge is the fixed one: a toast 48 px high starts at y = 64 to end at 112.
            EXPECT_EQ(box, QRect(120, 112 - 48, 320, 48)) << c.window.width() << "x" << c.window.height();
        } else {
            // The bar touches the bottom edge: in a window 600 px high it starts at 552.
            EXPECT_EQ(box, QRect(0, c.window.height() - 48, c.window.width(), 48))
                << c.window.width() << "x" << c.window.height();
        }
    }
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        // 500 px floats and 420 px gets the bar. The narrow width comes last because the checks
        // after the loop look at the toast it leaves behind.
        for (int width : {500, 420}) {
            QWidget &w = windowOf({width, 700});
            PosToast::show(&w, QStringLiteral("No internet connection"), PosToastType::error);
            ASSERT_NE(toast(), nullptr);
            saveScreenshot(w, QStringLiteral("pos_toast_%1px_%2").arg(width).arg(locale));
        }
        const QRect bar = toast()->geometry();
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), 420);
        EXPECT_EQ(bar.bottom() + 1, 700);
    }
}

TEST_F(PosToastTest, aSecondToastReplacesTheFirstAtOnceAndEachStaysUntilDismissed) {
    QWidget &w = windowOf({1366, 768});
    PosToast::show(&w, QStringLiteral("first"), PosToastType::info);
    PosToast::show(&w, QStringLiteral("second"), PosToastType::info);
    ASSERT_EQ(shownToasts().size(), 1u) << "never queued";
    EXPECT_EQ(toastText(w), QStringLiteral("second"));

    processEventsFor(200ms);
    EXPECT_NE(toast(), nullptr) << "persistent: no time closes it";
    // The lookup follows straight after the click, so the toast has to be hidden by then, with no
    // closing animation to wait for.
    QTest::mouseClick(toast()->findChild<QWidget *>(QStringLiteral("toastCancel")), Qt::LeftButton);
    EXPECT_EQ(toast(), nullptr);

    // Swiped away sideways; a short drag puts it back.
    PosToast::show(&w, QStringLiteral("third"), PosToastType::info);
    // Kept as a pointer to show below that the short drag leaves the same widget in place and not
    // a new one. After the long drag it is not used again, since the toast may be gone.
    QWidget *third = toast();
    const QPoint start = third->rect().center();
    QTest::mousePress(third, Qt::LeftButton, {}, start);
    QTest::mouseMove(third, start + QPoint(30, 0));
    QTest::mouseRelease(third, Qt::LeftButton, {}, start + QPoint(30, 0));
    ASSERT_EQ(toast(), third);
    // Back at its resting place of 120 as soon as the button is released.
    EXPECT_EQ(third->x(), 120);
    QTest::mousePress(third, Qt::LeftButton, {}, start);
    // A move that carries the held left button and a global position matching its local one. Its
    // 150 px are enough to dismiss the toast, where the 30 px before were not.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(150, 0)),
                     third->mapToGlobal(QPointF(start + QPoint(150, 0))), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(third, &move);
    QTest::mouseRelease(third, Qt::LeftButton, {}, start + QPoint(150, 0));
    EXPECT_EQ(toast(), nullptr);
}

TEST_F(PosToastTest, aLongMessageShowsFourLinesEndingInAnEllipsisAndNoHostOnlyWritesALine) {
    QWidget &w = windowOf({1366, 768});
    const QString longText = QStringLiteral(
        "The invoice could not be uploaded because the server did not answer in time, and it will be sent again "
        "with the next automatic upload or when you press upload in the orders screen. Until then it stays in the "
        "list of documents waiting for upload, and the badge of the app bar counts it.");
    PosToast::show(&w, longText, PosToastType::error);
    // toastText() gives the whole message, while the label below holds only the cut one. Tests
    // that compare messages can therefore ignore the clamping.
    EXPECT_EQ(toastText(w), longText);
    const QString shown = toast()->findChild<QLabel *>(QStringLiteral("toastText"))->text();
    // The toast breaks the lines itself and stores the breaks in the label's text, so four lines
    // show as three line breaks.
    EXPECT_EQ(shown.count(QLatin1Char('\n')), PosToast::maxLines - 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    saveScreenshot(w, QStringLiteral("pos_toast_four_lines_en"));

    // Lines the server joined with line breaks count as lines too.
    const QString fiveLines = QStringLiteral("The name is required.\nThe price is required.\nThe unit is required.\n"
                                             "The category is required.\nThe tax is required.");
    // Five short lines, none of which needs wrapping: the fifth has to go and the fourth has to
    // end in the ellipsis.
    PosToast::show(&w, fiveLines, PosToastType::error);
    const QString clamped = toast()->findChild<QLabel *>(QStringLiteral("toastText"))->text();
    EXPECT_EQ(clamped.count(QLatin1Char('\n')), PosToast::maxLines - 1) << clamped.toStdString();
    EXPECT_TRUE(clamped.endsWith(QChar(0x2026))) << clamped.toStdString();

    // Has to exist before the call below, as without a host the log is the only place where the
    // message can be seen.
    tallyra::test::LogCapture log;
    PosToast::show(nullptr, QStringLiteral("lost message"), PosToastType::info);
    EXPECT_TRUE(log.contains(QStringLiteral("lost message")));
}

// A refusal of a document's bounds states the rule and the amounts: it is read whole, in both languages, with the
// longest names and numbers a shop gives it.
TEST_F(PosToastTest, theRefusalsOfADocumentsBoundsAreShownWhole) {
    const QString product = QStringLiteral("Cheddar cheese slices family pack 400 g");
    const QString sale = QStringLiteral("INV-20261216-000123");
    const QString refund = QStringLiteral("REF-20261216-000045");
    const QString amount = QStringLiteral("SAR 12,345.67");
    const QString table = QStringLiteral("Terrace table 24");
    // Each key comes with its arguments in the order of its placeholders. A new refusal is covered
    // by adding its key here with the longest values it may get; a key without arguments is shown
    // as it is.
    const std::vector<std::pair<const char *, QStringList>> refusals = {
        {"refund_more_than_sold", {product, sale, QStringLiteral("12")}},
        {"refund_not_on_invoice", {product, sale}},
        {"refund_more_than_paid", {amount, sale, amount}},
        {"refund_cash_over_taken", {sale, amount, amount}},
        {"refund_card_over_taken", {sale, amount, amount}},
        {"invoice_edit_below_refund_lines", {refund, QStringLiteral("12"), product}},
        {"invoice_edit_below_refund_amount", {refund, amount}},
        {"invoice_edit_below_refund_cash", {refund, amount}},
        {"invoice_edit_below_refund_card", {refund, amount}},
        {"invoice_refunded_not_deleted", {sale, refund}},
        {"invoice_edit_not_this_cart", {sale}},
        {"refund_cart_not_reopened", {}},
        {"invoice_edit_cart_not_reopened", {}},
        {"refund_lines_not_a_sale", {}},
        {"invoice_edit_lines_not_a_sale", {}},
        {"user_rights_unavailable", {}},
        {"invoice_edit_card_over_charged", {amount, amount}},
        {"invoice_edit_card_under_charged", {amount, amount}},
        {"card_charge_other_amount", {amount, amount}},
        {"card_charge_over_total", {amount, amount}},
        {"card_charge_holds_its_cart", {amount}},
        {"card_charge_pending_holds_its_cart", {amount}},
        {"card_charge_holds_cart", {QStringLiteral("12"), amount}},
        {"card_charge_pending_holds_cart", {QStringLiteral("12"), amount}},
        {"card_charge_held_over_total", {amount, amount}},
        {"terminal_test_charge_pending", {amount, sale, QStringLiteral("12")}},
        {"terminal_test_charge_quiet", {amount, sale, QStringLiteral("17:39:19")}},
        {"card_charge_taken_off", {amount}},
        {"tables_closed_order_no_additions", {table, amount}},
        {"tables_closed_order_lines_fixed", {table, amount}},
        {"tables_closed_order_pay_first", {table, amount}},
        {"tables_order_going_back", {}},
        {"tables_checkout_order_being_paid_elsewhere", {}},
        {"tables_cart_order_being_paid_elsewhere", {}},
        {"tables_closed_order_drop_no_right", {table, amount}},
        {"tables_closed_order_amount_changed", {table, amount, amount}},
        {"tables_order_left_nothing_added", {}},
        {"tables_order_going_back_no_changes", {}},
        {"tables_wait_for_hand_back", {}},
        {"tables_sign_out_after_hand_back", {}},
        {"refund_customer_fixed", {sale}},
        {"invoice_saved_before_stop", {sale}},
        {"refund_saved_before_stop", {refund}},
        {"call_saved_before_stop", {sale}},
        {"card_charge_holds_cart", {QStringLiteral("12"), amount}},
        {"sync_log_table_rows_kept", {}},
        {"invoice_repair_held_by_upload", {}},
    };
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        QWidget &w = windowOf({1366, 768});
        for (const auto &[key, arguments] : refusals) {
            QString message = localized(key);
            // arg() fills the lowest-numbered placeholder left, so the list's order decides what
            // goes where: for "refund_more_than_sold" first the product, then the invoice, then
            // the 12. An argument must not itself contain a marker such as %1, or the next round
            // would fill that.
            for (const QString &argument : arguments)
                message = message.arg(argument);
            PosToast::show(&w, message, PosToastType::error);
            const QString shown = toast()->findChild<QLabel *>(QStringLiteral("toastText"))->text();
            // A cut text ends in an ellipsis, so its absence means the message fitted. This works
            // only as long as no translation ends in an ellipsis of its own.
            EXPECT_FALSE(shown.endsWith(QChar(0x2026)))
                << locale.toStdString() << " " << key << ": " << shown.toStdString();
        }
        // Shown again for the screenshot, because the loop ends on the last refusal of the table,
        // which has no arguments. Here arg() fills all three placeholders in one call.
        PosToast::show(&w, localized("refund_more_than_sold").arg(product, sale, QStringLiteral("12")),
                       PosToastType::error);
        saveScreenshot(w, QStringLiteral("pos_toast_refusal_") + locale);
    }
}

// What the back office says of documents an upload left held: why the upload left them so, for one document and for
// many, and the refusal of a held document's edit or delete, each whole in both languages.
TEST_F(PosToastTest, theMessagesOfDocumentsHeldByAnUploadAreShownWhole) {
    using Kind = UploadRequestEnd::Kind;
    // The ways an upload can end that the text is built from, with the HTTP status where the
    // server answered. The unnamed kind appears with two statuses because 401 refuses the sign-in
    // and 422 the content. The empty optional stands for no known end.
    const std::optional<UploadRequestEnd> ends[] = {
        std::nullopt,
        UploadRequestEnd{Kind::notSent},
        UploadRequestEnd{Kind::noAnswer},
        UploadRequestEnd{Kind::serverError, 503},
        UploadRequestEnd{Kind::unreadable, 200},
        UploadRequestEnd{Kind::unnamed, 401},
        UploadRequestEnd{Kind::unnamed, 422},
    };
    const QString number = QStringLiteral("INV-20261216-000123");
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        QWidget &w = windowOf({1366, 768});
        // Collected anew for each locale, after useLocale(), since the texts are put together in
        // the language then in force. Each pass gathers 14 texts for the ends, 6 for held
        // documents and 4 for refusals, 24 in all.
        std::vector<QString> messages;
        // One document and many are worded apart, so each of the seven ends is tried with both
        // counts.
        for (const std::optional<UploadRequestEnd> &end : ends)
            for (const int held : {1, 128})
                messages.push_back(NewOrdersNotifier::heldAfterUploadText(end, held));
        const QString reason = QStringLiteral("The customer is blocked.");
        for (const UploadDocumentTable table :
             {UploadDocumentTable::invoices, UploadDocumentTable::refunds, UploadDocumentTable::receipts}) {
            // The reason is optional: the first text goes without it and the second has to fit the
            // same four lines with it.
            messages.push_back(heldByUploadText(table, number));
            messages.push_back(heldByUploadText(table, number, reason));
        }
        // The documents an answer refused by name: one kept held, one of each, four, two reasons.
        const auto refusal = [&](const char *ref, bool held, const QString &why) {
            // `held` tells whether the document stays held after the refusal; the lists below mix
            // both values, as the text has to cover both.
            return UploadRefusal{UploadDocumentTable::invoices, QString::fromLatin1(ref), why, held};
        };
        const QString other = QStringLiteral("The total does not match the lines.");
        // The last list gives its two documents different reasons, where the others repeat one, so
        // the message has to find room for both reasons.
        for (const std::vector<UploadRefusal> &refused :
             {std::vector{refusal("11420", true, reason)},
              std::vector{refusal("11420", true, reason), refusal("11421", false, reason)},
              std::vector{refusal("11420", true, reason), refusal("11421", true, reason),
                          refusal("11422", true, reason), refusal("11423", true, reason)},
              std::vector{refusal("11420", true, reason), refusal("11421", false, other)}})
            messages.push_back(NewOrdersNotifier::refusedUploadText(refused));
        for (const QString &message : messages) {
            PosToast::show(&w, message, PosToastType::error);
            const QString shown = toast()->findChild<QLabel *>(QStringLiteral("toastText"))->text();
            EXPECT_FALSE(shown.endsWith(QChar(0x2026))) << locale.toStdString() << ": " << shown.toStdString();
        }
        // Put up again after the loop so that the screenshot shows the refused sign-in and not the
        // last text of the list.
        PosToast::show(&w, NewOrdersNotifier::heldAfterUploadText(UploadRequestEnd{Kind::unnamed, 401}, 3),
                       PosToastType::error);
        saveScreenshot(w, QStringLiteral("pos_toast_upload_sign_in_refused_") + locale);
    }
}

TEST_F(PosToastTest, aToastFromADialogWindowReplacesTheMainWindowsOneAndOutlivesTheDialog) {
    QWidget &w = windowOf({1366, 768});
    PosToast::show(&w, QStringLiteral("first"), PosToastType::info);
    // Qt::Window makes it a window of its own on screen, though it stays a child of `w` in the
    // object tree.
    auto *dialog = new QWidget(&w, Qt::Window);
    dialog->resize(400, 300);
    dialog->show();
    PosToast::show(dialog, QStringLiteral("from the dialog"), PosToastType::info);
    // Deleting a widget deletes its children. A toast placed inside the dialog would go with it,
    // so the one still found afterwards must belong to the main window.
    delete dialog;
    ASSERT_EQ(shownToasts().size(), 1u);
    EXPECT_EQ(toastText(w), QStringLiteral("from the dialog"));
}

TEST_F(PosToastTest, snackBarsGoThroughThePosToast) {
    QWidget &w = windowOf({1366, 768});
    AppAlerts::showSnackBar(&w, QStringLiteral("Copied"), false, true);
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->geometry().left(), 120) << "placed as a PosToast";
    EXPECT_EQ(toastText(w), QStringLiteral("Copied"));
    // The values are written as alpha, red, green, blue; the leading FF makes each background
    // opaque.
    EXPECT_EQ(PosToast::colorsFor(PosToastType::success).background, QColor::fromRgba(0xFF1B7F5A));
    EXPECT_EQ(PosToast::colorsFor(PosToastType::error).background, QColor::fromRgba(0xFFEF233C));
    EXPECT_EQ(PosToast::colorsFor(PosToastType::info).background, QColor::fromRgba(0xFF065986));
    EXPECT_EQ(PosToast::colorsFor(PosToastType::info).foreground, QColor(Qt::white));
}

TEST(PosDesign, pillsPanelsAndFooterHaveTheirBorders) {
    // Only visibility is asked for, so a selected pill may still carry a border that cannot be
    // seen, for instance to keep its size.
    EXPECT_FALSE(PosDesign::pillDecoration(true).hasVisibleBorder()) << "selected: no visible border";
    EXPECT_EQ(PosDesign::pillDecoration(true).fill, QColor::fromRgba(0xFF065986));
    const BoxDecoration unselected = PosDesign::pillDecoration(false);
    EXPECT_TRUE(unselected.hasVisibleBorder());
    EXPECT_EQ(unselected.border, QColor::fromRgba(0xFFE6E6E6));
    EXPECT_EQ(unselected.borderWidth, 1);
    EXPECT_EQ(unselected.topLeftRadius, 20);
    // Fixes the default corner radius at 16, the same as the footer's bottom corners below.
    EXPECT_EQ(PosDesign::panelDecoration(), PosDesign::panelDecoration(16));
    const BoxDecoration footer = PosDesign::summaryFooterDecoration();
    EXPECT_TRUE(footer.topBorderOnly);
    EXPECT_EQ(footer.topLeftRadius, 0);
    // Square above and rounded below, so the footer can close the lower end of a panel with the
    // same radius.
    EXPECT_EQ(footer.bottomLeftRadius, 16);
    ASSERT_EQ(footer.shadows.size(), 1u);
    // y grows downwards in Qt, so a negative offset puts the shadow above the footer.
    EXPECT_EQ(footer.shadows.front().offset, QPointF(0, -4)) << "cast upwards";
}

using PosCartFeedbackTest = tallyra::test::TempDirTest;

TEST_F(PosCartFeedbackTest, onlyKeyboardModeClicksOncePerAdd) {
    LocalStorage storage;
    ASSERT_TRUE(
        runTask(storage.open(std::make_shared<KeyValueStore>(tempPath()), std::make_shared<MemorySecretStore>())).ok());
    int clicks = 0;
    // Takes the place of the real sound while it is in scope, which lets the test count clicks
    // without a sound device.
    const tallyra::test::AddBeepScope sound([&] { ++clicks; });
    PosCartFeedback::playAddBeep(storage);
    EXPECT_EQ(clicks, 0) << "no settings: touch mode";
    // Fresh settings leave isTouchScreen without a value, which is a different case from having no
    // settings at all; both must stay silent.
    Setting settings;
    storage.setSettingsList(settings);
    PosCartFeedback::playAddBeep(storage);
    EXPECT_EQ(clicks, 0) << "no value: touch mode";
    settings.isTouchScreen = 1;
    storage.setSettingsList(settings);
    PosCartFeedback::playAddBeep(storage);
    EXPECT_EQ(clicks, 0);
    // Zero is the one value that means keyboard mode. Empty and 1 were silent above, so the two
    // calls below account for the whole count of 2.
    settings.isTouchScreen = 0;
    storage.setSettingsList(settings);
    EXPECT_TRUE(PosCartFeedback::isKeyboardPosMode(storage));
    PosCartFeedback::playAddBeep(storage);
    PosCartFeedback::playAddBeep(storage);
    EXPECT_EQ(clicks, 2);

    // Installed over the counting sound. An exception from the sound has to end inside
    // playAddBeep(), or a missing device would stop the cashier's add.
    const tallyra::test::AddBeepScope failing([] { throw std::runtime_error("no sound device"); });
    EXPECT_NO_THROW(PosCartFeedback::playAddBeep(storage));
}

using CategoryTabBarItemTest = PosToastTest;

TEST_F(CategoryTabBarItemTest, aSelectedPillIgnoresTapsButReportsLongPresses) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    // In use before the pill is built, so that its long press timer runs on the manual clock and
    // fires when advance() is called, without real waiting.
    const ScopedTimerSource inUse(timers);
    CategoryTabBarItem pill(QStringLiteral("Bakery"));
    QSignalSpy taps(&pill, &CategoryTabBarItem::tapped);
    QSignalSpy longPresses(&pill, &CategoryTabBarItem::longPressed);
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.sizeHint().height(), 40);

    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    pill.setSelected(true);
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1) << "no tap action while selected";

    // The unselected pass is the telling one for taps: there a release would normally count as a
    // tap, while a selected pill ignores it anyway. Each pass adds one long press, which makes 2.
    for (bool selected : {true, false}) {
        pill.setSelected(selected);
        QTest::mousePress(&pill, Qt::LeftButton);
        timers.advance(CategoryTabBarItem::longPressDelay);
        QTest::mouseRelease(&pill, Qt::LeftButton);
    }
    EXPECT_EQ(longPresses.count(), 2) << "in every state";
    EXPECT_EQ(taps.count(), 1) << "the release after a long press is no tap";

    // The loop left the pill unselected, so this starts a real change of its decoration.
    pill.setSelected(true);
    // The extra 100 ms leave the event loop time to deliver the last step of the change; without
    // them a colour from halfway could be compared.
    processEventsFor(std::chrono::milliseconds(CategoryTabBarItem::decorationMs + 100));
    EXPECT_EQ(pill.currentDecoration(), PosDesign::pillDecoration(true)) << "the change has run its 200 ms";
}

TEST_F(CategoryTabBarItemTest, aBarOfPillsInBothDirections) {
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useLocale(locale);
        // Built inside the loop, so that the bar and its pills are created after useLocale() and
        // start in the right direction. The row and the pills belong to the bar and go with it at
        // the end of each pass.
        QWidget bar;
        bar.setAutoFillBackground(true);
        QPalette palette = bar.palette();
        palette.setColor(QPalette::Window, Qt::white);
        bar.setPalette(palette);
        auto *row = new QHBoxLayout(&bar);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        const bool arabic = locale == QStringLiteral("ar");
        const QStringList labels = arabic ? QStringList{QStringLiteral("الكل"), QStringLiteral("المفضلة"),
                                                        QStringLiteral("مخبوزات"), QStringLiteral("ألبان وأجبان")}
                                          : QStringList{QStringLiteral("All"), QStringLiteral("Favorites"),
                                                        QStringLiteral("Bakery"), QStringLiteral("Dairy")};
        // Index 2, the bakery label in both languages, is the selected pill, so the picture shows
        // both looks side by side.
        for (int i = 0; i < labels.size(); ++i)
            row->addWidget(new CategoryTabBarItem(labels[i], i == 2, &bar));
        // Takes up the rest of the 640 px, so the pills keep their own width at the start of the
        // row.
        row->addStretch();
        bar.resize(640, 56);
        bar.show();
        // Waits out any running decoration change before the picture is taken.
        processEventsFor(std::chrono::milliseconds(CategoryTabBarItem::decorationMs + 100));
        saveScreenshot(bar, QStringLiteral("category_tab_bar_%1").arg(locale));
    }
}

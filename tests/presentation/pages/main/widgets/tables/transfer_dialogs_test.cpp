/*
 * Drives the table, order and item transfer dialogs with mouse clicks and checks what each awaited
 * task finally gives. A test usually starts a dialog's ask through run, which leaves the coroutine
 * going in the background, finds the dialog's content with open, clicks its children by object
 * name, and then processes events until the shared done flag turns true. The result may be read
 * only after that. The fixture's window is the parent handed to ask, so open searches among its
 * children.
 */
#include "presentation/pages/main/widgets/tables/transfer_dialogs.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"

#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// A null name makes the dialog build a title from the id instead: id 9 is shown as the localized
// word for table followed by 9.
Table table(std::int64_t id, std::optional<QString> name) {
    Table row;
    row.id = id;
    row.name = std::move(name);
    return row;
}

// The session id and the table id are separate arguments so that tests can give them different
// values and tell which one a dialog used.
TableSession session(std::int64_t id, std::int64_t tableId, double total, std::int64_t count) {
    TableSession row;
    row.id = id;
    row.table_id = tableId;
    row.total = total;
    row.items_count = count;
    return row;
}

// Price and quantity stay separate because the item tile prints both, as in 10 × 1.0, not their
// product.
TableSessionItem item(std::int64_t id, std::optional<QString> name, double price, double quantity) {
    TableSessionItem row;
    row.id = id;
    row.product_name = std::move(name);
    row.unit_price = price;
    row.quantity = quantity;
    return row;
}

// The dialogs opened as the floor opens them, over a window of the register's size.
class TransferDialogsTest : public UiTest {
protected:
    // The window has to be on screen before a dialog opens, since open accepts only visible
    // dialogs and a child widget is not visible while its parent is hidden. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        UiTest::SetUp();
        window.resize(1366, 768);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Waits, because the dialog is shown from a running coroutine. It returns the dialog's content
    // widget, not the AppDialog around it. On a timeout it records a failure and returns null, so
    // a caller has to check the pointer before using it.
    QWidget *open(const QString &name) {
        QWidget *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            // The visibility test keeps a hidden dialog of the same name that is still a child of
            // the window from being taken for the open one.
            for (AppDialog *dialog : window.findChildren<AppDialog *>())
                if (dialog->isVisible() && dialog->content()->objectName() == name)
                    found = dialog->content();
            return found != nullptr;
        })) << name.toStdString();
        return found;
    }
    bool closed(const QString &name) {
        return processEventsUntil([&] {
            for (AppDialog *dialog : window.findChildren<AppDialog *>())
                if (dialog->isVisible() && dialog->content()->objectName() == name)
                    return false;
            return true;
        });
    }
    // Clicks the centre of the named child. The assertion leaves only this helper, so after a
    // missing child the test itself goes on with the failure recorded.
    static void tap(QWidget *dialog, const QString &name) {
        QWidget *target = dialog->findChild<QWidget *>(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // The parameters are taken by value so that they live in the coroutine's frame while it is
    // suspended. The result is stored before the flag is set, so a true flag means the result is
    // there.
    template <typename T>
    static QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into,
                                  std::shared_ptr<bool> done) {
        *into = co_await std::move(task);
        *done = true;
    }
    // The outer optional is empty until the task ends, while T may be an optional of its own that
    // is empty when the dialog was closed without a choice. Tests therefore write **result: the
    // first star goes through the shared pointer, the second through the outer optional, which
    // leaves the dialog's own answer.
    template <typename T>
    std::pair<std::shared_ptr<std::optional<T>>, std::shared_ptr<bool>> run(QCoro::Task<T> task) {
        auto result = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<bool>(false);
        spawn(keep(std::move(task), result, done), QStringLiteral("dialog"));
        return {result, done};
    }

    QWidget window;
};

} // namespace

TEST_F(TransferDialogsTest, tableDialogConfirmsOnlyAChosenTableAndClosingGivesNothing) {
    // The nameless table is second, so tile 1 checks the title made from the id and also shows
    // that the answer is the id 9, not the position 1.
    const std::vector<Table> candidates{table(4, QStringLiteral("T4")), table(9, std::nullopt)};
    // Closing ends the task, so each way of closing needs a dialog of its own.
    for (const QString &closer : {QStringLiteral("transferClose"), QStringLiteral("transferShellClose")}) {
        auto [result, done] = run(TransferTableDialog::ask(&window, QStringLiteral("T1"), candidates));
        QWidget *dialog = open(QStringLiteral("TransferTableDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("transferSubtitle"))->text(),
                  localized("from") + QStringLiteral(": T1"));
        EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("transferTile1"))
                      ->findChild<QLabel *>(QStringLiteral("tileTitle"))
                      ->text(),
                  localized("table") + QStringLiteral(" 9"));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("transferConfirm"));
        EXPECT_FALSE(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible()) << "nothing chosen: confirm does nothing";
        tap(dialog, closer);
        ASSERT_TRUE(processEventsUntil([&] { return *done; }));
        // The outer optional is filled and the inner one empty: finished without a choice, as
        // opposed to not finished yet.
        EXPECT_EQ(**result, std::nullopt) << closer.toStdString();
    }
    auto [result, done] = run(TransferTableDialog::ask(&window, QStringLiteral("T1"), candidates));
    QWidget *dialog = open(QStringLiteral("TransferTableDialog"));
    // A table is a single choice, so a repeated tap leaves it chosen, unlike the rows of the item
    // dialog, where it removes the row.
    tap(dialog, QStringLiteral("transferTile1"));
    tap(dialog, QStringLiteral("transferTile1"));
    EXPECT_TRUE(dialog->findChild<TransferSelectTile *>(QStringLiteral("transferTile1"))->isSelected())
        << "a second tap keeps it";
    EXPECT_FALSE(dialog->findChild<TransferSelectTile *>(QStringLiteral("transferTile0"))->isSelected());
    tap(dialog, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    EXPECT_EQ(**result, std::optional<std::int64_t>(9));
}

TEST_F(TransferDialogsTest, orderDialogGivesTheChosenSession) {
    // The callback names a session's table from table_id, giving T2 and T5. Tile 1 stands for
    // session 12 on table 5, so a mix-up of the two ids would show in the final check.
    auto [result, done] =
        run(TransferPickOrderDialog::ask(&window, QStringLiteral("T1"), {session(11, 2, 25, 3), session(12, 5, 8, 1)},
                                         [](const TableSession &s) { return QStringLiteral("T%1").arg(s.table_id); }));
    QWidget *dialog = open(QStringLiteral("TransferPickOrderDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("transferTile0"))
                  ->findChild<QLabel *>(QStringLiteral("tileSubtitle"))
                  ->text(),
              AppHelpers::formatNumber(25) + QStringLiteral(" · 3 ") + localized("items"));
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("transferConfirm"))->isEnabled());
    tap(dialog, QStringLiteral("transferTile1"));
    tap(dialog, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    // Stops the test before the next line would read an empty optional.
    ASSERT_TRUE(**result);
    EXPECT_EQ((**result)->id, 12);
}

TEST_F(TransferDialogsTest, itemsComeBackInTheOrderChosenAndSelectAllToggles) {
    // The ids 3, 5 and 7 sit at rows 0, 1 and 2, so no row number can pass for an id.
    const std::vector<TableSessionItem> items{item(3, QStringLiteral("Tea"), 4, 2), item(5, std::nullopt, 2.5, 1.5),
                                              item(7, QStringLiteral("Cake"), 10, 1)};
    auto [result, done] = run(TransferPickItemsDialog::ask(&window, QStringLiteral("T4"), items));
    // open matches by object name alone, and the cast is unchecked. A null pointer stays null
    // through it, so the assertion below still catches a dialog that did not open.
    auto *dialog = static_cast<TransferPickItemsDialog *>(open(QStringLiteral("TransferPickItemsDialog")));
    ASSERT_NE(dialog, nullptr);
    auto *toggleAll = dialog->findChild<QPushButton *>(QStringLiteral("transferSelectAll"));
    auto *badge = dialog->findChild<QLabel *>(QStringLiteral("transferSelectedCount"));
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("transferItem1"))
                  ->findChild<QLabel *>(QStringLiteral("tileTitle"))
                  ->text(),
              localized("item_name") + QStringLiteral(" #5"));
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("transferItem2"))
                  ->findChild<QLabel *>(QStringLiteral("tileSubtitle"))
                  ->text(),
              AppHelpers::formatNumber(10) + QStringLiteral(" × 1.0"));
    // isHidden reads the badge's own state, whatever its parents' visibility is.
    EXPECT_TRUE(badge->isHidden());

    // Chosen one by one, then all by hand: the button offers to clear.
    tap(dialog, QStringLiteral("transferItem2"));
    tap(dialog, QStringLiteral("transferItem0"));
    // Row 2 was tapped before row 0, so the ids come as 7, 3 and not in list order.
    EXPECT_EQ(dialog->chosenIds(), (std::vector<std::int64_t>{7, 3}));
    EXPECT_EQ(badge->text(), localized("tables_transfer_selected_count").arg(2));
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(toggleAll->text(), localized("tables_transfer_select_all"));
    // This is the third of three rows, so the button changes its text although it was not pressed
    // itself.
    tap(dialog, QStringLiteral("transferItem1"));
    EXPECT_EQ(toggleAll->text(), localized("tables_transfer_clear_all"));
    QTest::mouseClick(toggleAll, Qt::LeftButton);
    EXPECT_TRUE(dialog->chosenIds().empty());
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("transferConfirm"))->isEnabled());
    QTest::mouseClick(toggleAll, Qt::LeftButton);
    EXPECT_EQ(dialog->chosenIds(), (std::vector<std::int64_t>{3, 5, 7})) << "select all: list order";
    // A second tap on a chosen row takes it off.
    tap(dialog, QStringLiteral("transferItem0"));
    tap(dialog, QStringLiteral("transferItem0"));
    // From 3, 5, 7 the first tap leaves 5, 7 and the second puts 3 at the end.
    EXPECT_EQ(dialog->chosenIds(), (std::vector<std::int64_t>{5, 7, 3}));
    tap(dialog, QStringLiteral("transferConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    EXPECT_EQ(**result, (std::optional<std::vector<std::int64_t>>{{5, 7, 3}}));
}

// With no items, "every item is chosen" would hold trivially. allChosen has to answer false here,
// or the button would offer to clear a list that has nothing in it.
TEST_F(TransferDialogsTest, anEmptyItemListChoosesNothing) {
    TransferPickItemsDialog dialog(QStringLiteral("T4"), {});
    EXPECT_FALSE(dialog.allChosen());
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("transferSelectAll"))->text(),
              localized("tables_transfer_select_all"));
    dialog.toggleAll();
    EXPECT_TRUE(dialog.chosenIds().empty());
}

TEST_F(TransferDialogsTest, theShellFitsANarrowWindow) {
    EXPECT_EQ(TransferDialogShell::widthFor(420, 1366), 420);
    // A 400 wide window leaves 352, which is 48 less, so the wanted 460 gives way. Above, 420 fits
    // into 1366 and is kept.
    EXPECT_EQ(TransferDialogShell::widthFor(460, 400), 352);
    // 768 * 0.72 is 552.96, cut to 552, and less 150 that gives 402. The cut comes before the
    // subtraction.
    EXPECT_EQ(TransferDialogShell::bodyHeightFor(768), int(768 * 0.72) - 150);
    window.resize(400, 700);
    // The new size has to be in place before the dialog opens, as the width expected below follows
    // from it.
    ASSERT_TRUE(processEventsUntil([&] { return window.size() == QSize(400, 700); }));
    auto [result, done] =
        run(TransferTableDialog::ask(&window, QStringLiteral("T1"), {table(4, QStringLiteral("T4"))}));
    QWidget *dialog = open(QStringLiteral("TransferTableDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), 352);
    dialog->findChild<TransferDialogShell *>()->dismiss();
    ASSERT_TRUE(processEventsUntil([&] { return *done; }));
}

// The pictures are saved, not compared. Each block dismisses its dialog and waits for the task to
// end, so that the next picture does not show the previous dialog.
TEST_F(TransferDialogsTest, screenshotsInArabicAndEnglish) {
    std::vector<TableSessionItem> items;
    // Quantities run 2, 3, 1 and repeat, while prices grow by 4.5: the third item costs 13.5 with
    // quantity 1.
    for (int i = 1; i <= 9; ++i)
        items.push_back(item(i, QStringLiteral("صنف %1").arg(i), 4.5 * i, i % 3 + 1));
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        // Set before the dialogs open, so each is built under this locale.
        useLocale(locale);
        {
            auto [result, done] = run(TransferTableDialog::ask(
                &window, QStringLiteral("T1"),
                {table(2, QStringLiteral("T2")), table(5, std::nullopt), table(6, QStringLiteral("طاولة 6"))}));
            QWidget *dialog = open(QStringLiteral("TransferTableDialog"));
            tap(dialog, QStringLiteral("transferTile1"));
            saveScreenshot(window, QStringLiteral("transfer_table_dialog_%1").arg(locale));
            dialog->findChild<TransferDialogShell *>()->dismiss();
            ASSERT_TRUE(processEventsUntil([&] { return *done; }));
        }
        {
            auto [result, done] = run(TransferPickOrderDialog::ask(
                &window, QStringLiteral("T1"), {session(11, 2, 25, 3), session(12, 5, 1250.5, 12)},
                [](const TableSession &s) { return QStringLiteral("T%1").arg(s.table_id); }));
            QWidget *dialog = open(QStringLiteral("TransferPickOrderDialog"));
            tap(dialog, QStringLiteral("transferTile0"));
            saveScreenshot(window, QStringLiteral("transfer_order_dialog_%1").arg(locale));
            dialog->findChild<TransferDialogShell *>()->dismiss();
            ASSERT_TRUE(processEventsUntil([&] { return *done; }));
        }
        {
            auto [result, done] = run(TransferPickItemsDialog::ask(&window, QStringLiteral("T5"), items));
            QWidget *dialog = open(QStringLiteral("TransferPickItemsDialog"));
            // Two of nine rows are tapped so that the picture has both chosen and unchosen ones.
            tap(dialog, QStringLiteral("transferItem1"));
            tap(dialog, QStringLiteral("transferItem3"));
            saveScreenshot(window, QStringLiteral("transfer_items_dialog_%1").arg(locale));
            dialog->findChild<TransferDialogShell *>()->dismiss();
            ASSERT_TRUE(processEventsUntil([&] { return *done; }));
        }
    }
}

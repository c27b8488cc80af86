/*
 * Checks the geometry, drawing and input of the invoice table, first through the pure cell layout
 * and then through a shown DocumentTable. Rows come from a function called with a row index, so
 * the tests can use ten thousand of them and find their places through rowRect, actionRect and
 * showMoreRect. Clicks and hovers are sent to the body's viewport at those places, which ties the
 * reported rectangles to what the mouse really hits. The last test covers the date text alone.
 */
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"

#include "core/storage/localization.h"

#include "support/ui_test.h"

#include <QHelpEvent>
#include <QListView>
#include <QTest>
#include <QToolTip>

using namespace tallyra;
using namespace tallyra::test;

namespace {

std::vector<TableColumn> columns() {
    using L = InvoiceTableLayout;
    // Shares of 1, 2 and 1 beside the fixed action column, so the second column is to be twice as
    // wide as the first.
    return {L::headerCell(1, QStringLiteral("id")), L::headerCell(2, QStringLiteral("a customer name far too long")),
            L::headerCell(1, QStringLiteral("status"), Qt::AlignHCenter), L::actionPlaceholder()};
}

// Rows that show their number only.
TableRow numberedRow(int row) {
    // One cell for each of the four columns, the blank ones included, so the action cell stays in
    // the last place.
    return TableRow{InvoiceTableLayout::dataCell(QString::number(row)), InvoiceTableLayout::dataCell({}),
                    InvoiceTableLayout::dataCell({}), InvoiceTableLayout::actionCell()};
}

class InvoiceTableLayoutTest : public UiTest {};

} // namespace

TEST_F(InvoiceTableLayoutTest, theActionColumnIsFortyFourPixelsInTheHeaderAndTheRowsAndTheRestIsShared) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // The 1001 pixels less 44 leave 957 for four shares, 239.25 each. The shares cannot all be
        // whole pixels, so the sum is checked exactly and the proportion only to within one pixel.
        const std::vector<QRect> cells = InvoiceTableLayout::cellRects(columns(), QRect(0, 0, 1001, 48), direction);
        ASSERT_EQ(cells.size(), 4u);
        EXPECT_EQ(cells[3].width(), InvoiceTableLayout::actionColumnWidth);
        EXPECT_EQ(cells[0].width() + cells[1].width() + cells[2].width(), 1001 - 44) << "no pixel lost";
        EXPECT_NEAR(cells[1].width(), 2 * cells[0].width(), 1) << "by their shares";
        if (direction == Qt::RightToLeft) {
            // QRect::right() is left plus width minus one, so the last pixel of a 1001 wide row is
            // 1000.
            EXPECT_EQ(cells[0].right(), 1000) << "the first column on the right";
            EXPECT_EQ(cells[3].left(), 0);
        } else {
            EXPECT_EQ(cells[3].right(), 1000);
        }
    }
}

TEST_F(InvoiceTableLayoutTest, tenThousandRowsAreDrawnNotBuiltAndTapsReachTheirRowsAndActions) {
    DocumentTable table(columns());
    table.resize(900, 500);
    table.show();
    // Counted before any row is set, as the table has child widgets of its own.
    const int widgetsBefore = int(table.findChildren<QWidget *>().size());
    table.setRows(10000, [](int row) {
        return TableRow{InvoiceTableLayout::dataCell(QString::number(row)),
                        InvoiceTableLayout::dataCell(QStringLiteral("customer %1").arg(row)),
                        InvoiceTableLayout::statusPill(Qt::darkGreen, 0.12, QStringLiteral("synced")),
                        InvoiceTableLayout::actionCell()};
    });
    table.setShowMore(true);
    EXPECT_EQ(int(table.findChildren<QWidget *>().size()), widgetsBefore) << "no widget per row";
    // The 10000 documents and one more row for the "show more" bar.
    EXPECT_EQ(table.body()->model()->rowCount(), 10001);

    std::vector<int> rows;
    std::vector<int> actions;
    QObject::connect(&table, &DocumentTable::rowClicked, [&rows](int row) { rows.push_back(row); });
    QObject::connect(&table, &DocumentTable::actionClicked, [&actions](int row, QPoint) { actions.push_back(row); });
    QTest::mouseClick(table.body()->viewport(), Qt::LeftButton, {}, table.rowRect(2).center());
    QTest::mouseClick(table.body()->viewport(), Qt::LeftButton, {}, table.actionRect(3).center());
    // Checked after both clicks: the press on row 3's action cell must not count as a click on the
    // row as well.
    EXPECT_EQ(rows, std::vector<int>{2});
    EXPECT_EQ(actions, std::vector<int>{3});
    EXPECT_EQ(table.actionRect(3).width(), InvoiceTableLayout::actionColumnWidth);

    // No row function is needed for a count of zero. The bar is turned off too, leaving the table
    // with nothing to list.
    table.setRows(0, {});
    table.setShowMore(false);
    EXPECT_TRUE(table.isEmptyStateShown());
    table.setLoading(true);
    EXPECT_FALSE(table.isEmptyStateShown()) << "a load shows its placeholder rows";
    EXPECT_EQ(table.body()->model()->rowCount(), InvoiceTableLayout::placeholderRows);
}

TEST_F(InvoiceTableLayoutTest, documentPlaceholderAndShowMoreRowsEachHaveTheirHeight) {
    DocumentTable table(columns());
    table.resize(900, 500);
    table.show();
    table.setRows(10000, numberedRow);
    EXPECT_EQ(table.rowRect(0).height(), 48);
    // Row 9999 starts 9999 * 48 = 479952 pixels below row 0, so one row of another height among
    // them would show here.
    EXPECT_EQ(table.rowRect(9999).top() - table.rowRect(0).top(), 9999 * 48);

    table.setLoading(true);
    table.setShowMore(true);
    EXPECT_EQ(table.rowRect(0).height(), 48);
    EXPECT_EQ(table.rowRect(9999).top() - table.rowRect(0).top(), 9999 * 48);
    // Placeholder rows go on from the documents' numbering: with 10000 documents the first
    // placeholder is row 10000, and the bar comes after the last one.
    const QRect firstPlaceholder = table.rowRect(10000);
    EXPECT_EQ(firstPlaceholder.height(), 44);
    // QRect::bottom() is the last pixel inside the row, so the next row starts one further down.
    EXPECT_EQ(firstPlaceholder.top(), table.rowRect(9999).bottom() + 1);
    EXPECT_EQ(table.rowRect(10000 + InvoiceTableLayout::placeholderRows - 1).height(), 44);
    EXPECT_EQ(table.showMoreRect().height(), 40);
    EXPECT_EQ(table.showMoreRect().top(), firstPlaceholder.top() + InvoiceTableLayout::placeholderRows * 44);

    // Loaded: the bar alone follows the rows; then the documents alone.
    table.setLoading(false);
    EXPECT_EQ(table.showMoreRect().height(), 40);
    EXPECT_EQ(table.showMoreRect().top(), table.rowRect(9999).bottom() + 1);
    table.setShowMore(false);
    EXPECT_EQ(table.rowRect(9999).height(), 48);
}

TEST_F(InvoiceTableLayoutTest, theRowMenuCellSaysActionsOnHover) {
    for (const char *locale : {"en", "ar"}) {
        // Set before the table is built, so that the table is made in the language whose text is
        // expected.
        useLocale(QString::fromLatin1(locale));
        DocumentTable table(columns());
        table.resize(900, 300);
        table.show();
        table.setRows(3, numberedRow);
        table.setShowMore(true);
        QWidget *viewport = table.body()->viewport();
        // Sends the tooltip event directly after the move, so the test need not wait for Qt's own
        // hover delay.
        const auto hover = [viewport](QPoint at) {
            QTest::mouseMove(viewport, at);
            QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &help);
        };
        hover(table.actionRect(1).center());
        EXPECT_TRUE(QToolTip::isVisible()) << locale;
        EXPECT_EQ(QToolTip::text(), localized("actions")) << locale;
        hover(table.rowRect(1).center());
        // Waited for, not checked at once, because QToolTip may take a moment to hide. The bar's
        // check below can be immediate, as no tooltip is left by then.
        EXPECT_TRUE(processEventsUntil([] { return !QToolTip::isVisible(); })) << "the rest of the row has none";
        hover(table.showMoreRect().center());
        EXPECT_FALSE(QToolTip::isVisible());
    }
}

TEST_F(InvoiceTableLayoutTest, datesShowLocalTimeOrDashesAndUnreadableOnesAsStoredWhereAsked) {
    // The flag decides what unreadable text becomes: "soon" turns into dashes with true and stays
    // "soon" with false. Empty and missing dates give dashes even with false.
    EXPECT_EQ(InvoiceTableLayout::dateText(QStringLiteral("2025-03-10 14:05:00"), true),
              QStringLiteral("10/03/2025 14:05"));
    // A date without a time is read as midnight.
    EXPECT_EQ(InvoiceTableLayout::dateText(QStringLiteral("2025-03-10"), false), QStringLiteral("10/03/2025 00:00"));
    EXPECT_EQ(InvoiceTableLayout::dateText(QStringLiteral("soon"), true), QStringLiteral("--"));
    EXPECT_EQ(InvoiceTableLayout::dateText(QStringLiteral("soon"), false), QStringLiteral("soon"));
    EXPECT_EQ(InvoiceTableLayout::dateText(QString(), false), QStringLiteral("--"));
    EXPECT_EQ(InvoiceTableLayout::dateText(std::nullopt, false), QStringLiteral("--"));
}

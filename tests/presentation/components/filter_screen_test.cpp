/*
 * Drives the date range filter with simulated clicks and keys while the clock stands at 10 March
 * 2025, 09:41, and checks the start and end it hands back. The helpers turn day numbers and times
 * into clicks on the screen's calendar and time boxes, and save() catches the emitted pair. They
 * all work through the `filter` pointer, so a test has to set it, with openFilter() or by hand,
 * before it taps or saves. The last two tests put the StartEndDate control into the same host and
 * compare its text with the order table's state.
 */
#include "presentation/components/filter_screen.h"

#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/orders_table/order_table_notifier.h"
#include "presentation/pages/main/widgets/orders_table/start_end_date.h"

#include "support/manual_clock.h"
#include "support/ui_test.h"

#include <QDialog>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>
#include <vector>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class FilterScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Set before a test builds its widgets, so that "today" is 10 March 2025 in every default
        // range.
        clock.setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 41)));
        host.resize(900, 800);
        host.show();
    }

    FilterScreen &openFilter() {
        filter = new FilterScreen(&host);
        filter->setFixedWidth(360);
        filter->show();
        // Lets the show and layout events run, since the helpers read cell positions right after
        // this returns.
        processEventsFor(std::chrono::milliseconds(10));
        return *filter;
    }
    // Where the day of the month shown is, in the calendar's view (days below 23 are never the month before).
    std::pair<QWidget *, QPoint> dayCell(int day) {
        auto *view = filter->picker()->calendar()->findChild<QTableView *>();
        EXPECT_NE(view, nullptr);
        // Row 0 is skipped as it holds the weekday names. The first match in row order wins, so
        // day 3 gives 3 March and not the 3 April that may close the grid.
        for (int row = 1; view && row < view->model()->rowCount(); ++row)
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                const QModelIndex index = view->model()->index(row, column);
                if (index.data().toInt() == day)
                    return {view->viewport(), view->visualRect(index).center()};
            }
        ADD_FAILURE() << "no day " << day;
        return {nullptr, {}};
    }
    void tapDay(int day) {
        const auto [viewport, at] = dayCell(day);
        if (viewport)
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    }
    // As a cashier's double-click: a click, then a second press the platform reports as a double-click.
    void doubleTapDay(int day) {
        const auto [viewport, at] = dayCell(day);
        if (!viewport)
            return;
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    // Picks a time in the box's picker and confirms it.
    void pickTime(TimeBox &box, QTime time) {
        QTest::mouseClick(box.box(), Qt::LeftButton);
        QDialog *picker = nullptr;
        // Opening the picker may take a few turns of the event loop. The visibility check passes
        // over a picker that was closed but still exists. On a timeout the assertion leaves only
        // pickTime(); the calling test goes on with the time not picked.
        ASSERT_TRUE(processEventsUntil([&] {
            for (QDialog *dialog : host.findChildren<QDialog *>())
                if (dialog->isVisible() && dialog->findChild<QTimeEdit *>())
                    picker = dialog;
            return picker != nullptr;
        }));
        picker->findChild<QTimeEdit *>()->setTime(time);
        QTest::mouseClick(picker->findChild<LoginButton *>(QStringLiteral("okTime")), Qt::LeftButton);
    }
    // The pair is returned right after the click, so the signal has to come while the click is
    // handled. Two empty values are what a click without a signal gives.
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> save() {
        std::pair<std::optional<QDateTime>, std::optional<QDateTime>> saved;
        QObject::connect(filter, &FilterScreen::saved,
                         [&saved](std::optional<QDateTime> start, std::optional<QDateTime> end) {
                             saved = {start, end};
                         });
        QTest::mouseClick(filter->saveButton(), Qt::LeftButton);
        return saved;
    }

    ManualClock clock;
    // Declared after `clock`, which it refers to, and before `host`: members die in reverse order,
    // so the widgets go first, while the manual clock is still in use.
    ScopedClock clockInUse{clock};
    QWidget host;
    // Not owned here. The screen belongs to its parent widget: `host` after openFilter(), the
    // opened picker in the range control's test.
    FilterScreen *filter = nullptr;
};

TEST_F(FilterScreenTest, anUntouchedSaveIsTodayFromMidnightToTheLastMinute) {
    openFilter();
    const auto [start, end] = save();
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    EXPECT_EQ(end, QDateTime(QDate(2025, 3, 10), QTime(23, 59)));
    // Already implied by the line above; it spells out that the day ends at 23:59:00 and not at
    // 23:59:59.
    EXPECT_EQ(end->time().second(), 0);
}

TEST_F(FilterScreenTest, aPickedRangeTakesItsTimesAndASingleDayHasNoEnd) {
    openFilter();
    tapDay(3);
    tapDay(5);
    pickTime(*filter->startTime(), QTime(8, 30));
    pickTime(*filter->endTime(), QTime(17, 0));
    EXPECT_EQ(filter->startTime()->box()->text(), QStringLiteral("08:30"));
    auto [start, end] = save();
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 3), QTime(8, 30)));
    EXPECT_EQ(end, QDateTime(QDate(2025, 3, 5), QTime(17, 0)));

    tapDay(12); // a third tap starts a new range
    std::tie(start, end) = save();
    // The start time outlives the old range: 08:30 was picked for 3 March and now applies to 12
    // March. The 17:00 picked for the end has no day to go with.
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 12), QTime(8, 30)));
    EXPECT_FALSE(end) << "a single day has no end";
    EXPECT_EQ(TimeBox::text(QTime(7, 5)), QStringLiteral("07:05"));
}

TEST_F(FilterScreenTest, aDoubleTappedDayIsOneDayAndReturnStillPicksADay) {
    openFilter();
    doubleTapDay(4);
    // The second press falls on the same day and must not be taken as the range's end, which would
    // give 4 to 4 March.
    EXPECT_EQ(filter->picker()->value(), CustomDatePicker::Value{QDate(2025, 3, 4)});
    const auto [start, end] = save();
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
    EXPECT_FALSE(end) << "one day, no end";

    // From the keyboard: the arrow moves to the next day, Return ends the range there.
    auto *view = filter->picker()->calendar()->findChild<QTableView *>();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Return);
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // braces.
    EXPECT_EQ(filter->picker()->value(), (CustomDatePicker::Value{QDate(2025, 3, 4), QDate(2025, 3, 5)}));
}

TEST_F(FilterScreenTest, theCalendarNamesTheMonthInArabicWithWesternYearsAndKeepsItsBounds) {
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        openFilter();
        // The same Arabic month name is expected in both locales, with the year in Western digits.
        EXPECT_EQ(filter->picker()->headerText(), QStringLiteral("مارس 2025")) << locale;
        EXPECT_EQ(filter->picker()->calendar()->minimumDate(), QDate(1970, 1, 1));
        EXPECT_EQ(filter->picker()->calendar()->maximumDate(), QDate(2075, 1, 1));
        tapDay(3);
        tapDay(5);
        saveScreenshot(*filter, QStringLiteral("date_filter_%1").arg(QLatin1String(locale)));
        // `host` lives through both passes and would otherwise keep the first screen beside the
        // second.
        delete filter;
    }
}

TEST_F(FilterScreenTest, theRangeControlShowsTodayUntilARangeIsSavedThroughItsPicker) {
    ProviderContainer container;
    auto *range = new StartEndDate(container, &host);
    range->resize(420, 40);
    range->show();
    OrderTableNotifier &table = container.read(orderTableProvider);
    // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the order of the
    // enclosed text inside a right-to-left line. The control nests them, one around each half and
    // one around its date, so its text ends in two closing marks.
    const auto isolated = [](const QString &text) { return QChar(0x2066) + text + QChar(0x2069); };
    EXPECT_EQ(range->text(),
              isolated(localized("from") + QLatin1Char(' ') + isolated(QStringLiteral("10/03/2025 00:00"))) +
                  QStringLiteral(" — ") +
                  isolated(localized("to") + QLatin1Char(' ') + isolated(QStringLiteral("10/03/2025 23:59"))));
    EXPECT_FALSE(table.state().start) << "only the text shows today";

    QWidget *opened = nullptr;
    // `opened` is read straight after the click, so the picker has to open without blocking the
    // caller.
    QObject::connect(range, &StartEndDate::pickerOpened, [&opened](QWidget *dialog) { opened = dialog; });
    QTest::mouseClick(range, Qt::LeftButton);
    ASSERT_NE(opened, nullptr);
    // Set by hand, because tapDay() looks for the calendar through this pointer.
    filter = opened->findChild<FilterScreen *>();
    tapDay(4);
    QTest::mouseClick(filter->saveButton(), Qt::LeftButton);
    EXPECT_EQ(table.state().start, QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
    EXPECT_FALSE(table.state().end);
    // The state has no end now, but the text still fills that half with today's 23:59.
    EXPECT_TRUE(range->text().endsWith(QStringLiteral("10/03/2025 23:59\u2069\u2069")));

    // The start, 6 March, lies after the end, 1 March: the notifier keeps the order it is given.
    table.setTime(QDateTime(QDate(2025, 3, 6), QTime(9, 0)), QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
    EXPECT_EQ(table.state().end, QDateTime(QDate(2025, 3, 1), QTime(9, 0))) << "stored unchecked";
    OrderTableState same = table.state();
    EXPECT_EQ(same, table.state());
}

TEST_F(FilterScreenTest, inArabicTheRangeStillReadsFromItsStartToItsEndLeftToRight) {
    useLocale(QStringLiteral("ar"));
    ProviderContainer container;
    auto *range = new StartEndDate(container, &host);
    range->resize(420, 40);
    range->show();
    container.read(orderTableProvider)
        .setTime(QDateTime(QDate(2024, 2, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 3), QTime(18, 30)));
    const QString shown = range->text();
    // Laid out as the control paints it, left to right: "from", its date, its time, then "to", its date, its time.
    QTextLayout layout(shown, range->font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<qreal> xs;
    // Each search starts at the previous hit, so the parts also have to follow one another in the
    // string itself.
    qsizetype from = 0;
    for (const QString &part : {localized("from"), QStringLiteral("01/02/2024"), QStringLiteral("00:00"),
                                localized("to"), QStringLiteral("03/02/2024"), QStringLiteral("18:30")}) {
        from = shown.indexOf(part, from);
        ASSERT_GE(from, 0) << part.toStdString();
        // Turns the part's index in the string into the x position at which the layout draws it.
        xs.push_back(layout.lineAt(0).cursorToX(int(from)));
    }
    // is_sorted() accepts equal neighbours and adjacent_find() rules them out; together they ask
    // for strictly growing positions.
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) && std::adjacent_find(xs.begin(), xs.end()) == xs.end())
        << shown.toStdString();
    saveScreenshot(*range, QStringLiteral("start_end_date_ar"));
    useLocale(QStringLiteral("en"));
    range->setRange(QDateTime(QDate(2024, 2, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 3), QTime(18, 30)));
    saveScreenshot(*range, QStringLiteral("start_end_date_en"));
}

} // namespace

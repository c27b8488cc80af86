#include "presentation/components/filter_screen.h"

#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/orders_table/order_table_notifier.h"
#include "presentation/pages/main/widgets/orders_table/start_end_date.h"

#include "support/manual_clock.h"
#include "support/ui_test.h"

#include <QDialog>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class FilterScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        clock.setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 41)));
        host.resize(900, 800);
        host.show();
    }

    FilterScreen &openFilter() {
        filter = new FilterScreen(&host);
        filter->setFixedWidth(360);
        filter->show();
        processEventsFor(std::chrono::milliseconds(10));
        return *filter;
    }
    // Taps the day of the month shown (days below 23 are never the month before).
    void tapDay(int day) {
        auto *view = filter->picker()->calendar()->findChild<QTableView *>();
        ASSERT_NE(view, nullptr);
        for (int row = 1; row < view->model()->rowCount(); ++row)
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                const QModelIndex index = view->model()->index(row, column);
                if (index.data().toInt() == day) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                    return;
                }
            }
        FAIL() << "no day " << day;
    }
    // Picks a time in the box's picker and confirms it.
    void pickTime(TimeBox &box, QTime time) {
        QTest::mouseClick(box.box(), Qt::LeftButton);
        QDialog *picker = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (QDialog *dialog : host.findChildren<QDialog *>())
                if (dialog->isVisible() && dialog->findChild<QTimeEdit *>())
                    picker = dialog;
            return picker != nullptr;
        }));
        picker->findChild<QTimeEdit *>()->setTime(time);
        QTest::mouseClick(picker->findChild<LoginButton *>(QStringLiteral("okTime")), Qt::LeftButton);
    }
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
    ScopedClock clockInUse{clock};
    QWidget host;
    FilterScreen *filter = nullptr;
};

TEST_F(FilterScreenTest, anUntouchedSaveIsTodayFromMidnightToTheLastMinute) {
    openFilter();
    const auto [start, end] = save();
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    EXPECT_EQ(end, QDateTime(QDate(2025, 3, 10), QTime(23, 59)));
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
    EXPECT_EQ(start, QDateTime(QDate(2025, 3, 12), QTime(8, 30)));
    EXPECT_FALSE(end) << "a single day has no end";
    EXPECT_EQ(TimeBox::text(QTime(7, 5)), QStringLiteral("07:05"));
}

TEST_F(FilterScreenTest, theCalendarNamesTheMonthInArabicWithWesternYearsAndKeepsItsBounds) {
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        openFilter();
        EXPECT_EQ(filter->picker()->headerText(), QStringLiteral("مارس 2025")) << locale;
        EXPECT_EQ(filter->picker()->calendar()->minimumDate(), QDate(1970, 1, 1));
        EXPECT_EQ(filter->picker()->calendar()->maximumDate(), QDate(2075, 1, 1));
        tapDay(3);
        tapDay(5);
        saveScreenshot(*filter, QStringLiteral("date_filter_%1").arg(QLatin1String(locale)));
        delete filter;
    }
}

TEST_F(FilterScreenTest, theRangeControlShowsTodayUntilARangeIsSavedThroughItsPicker) {
    ProviderContainer container;
    auto *range = new StartEndDate(container, &host);
    range->resize(420, 40);
    range->show();
    OrderTableNotifier &table = container.read(orderTableProvider);
    EXPECT_EQ(range->text(), localized("from") + QStringLiteral(" 10/03/2025 00:00 — ") + localized("to") +
                                 QStringLiteral(" 10/03/2025 23:59"));
    EXPECT_FALSE(table.state().start) << "only the text shows today";

    QWidget *opened = nullptr;
    QObject::connect(range, &StartEndDate::pickerOpened, [&opened](QWidget *dialog) { opened = dialog; });
    QTest::mouseClick(range, Qt::LeftButton);
    ASSERT_NE(opened, nullptr);
    filter = opened->findChild<FilterScreen *>();
    tapDay(4);
    QTest::mouseClick(filter->saveButton(), Qt::LeftButton);
    EXPECT_EQ(table.state().start, QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
    EXPECT_FALSE(table.state().end);
    EXPECT_TRUE(range->text().endsWith(QStringLiteral("10/03/2025 23:59")));

    table.setTime(QDateTime(QDate(2025, 3, 6), QTime(9, 0)), QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
    EXPECT_EQ(table.state().end, QDateTime(QDate(2025, 3, 1), QTime(9, 0))) << "stored unchecked";
    OrderTableState same = table.state();
    EXPECT_EQ(same, table.state());
}

} // namespace

/*
 * Lets the user pick a range of days from a month grid, with a list of years as a second page in
 * the same place. Clicks and keyboard activations on the calendar both end in pick(), which
 * updates the value, hands the range to RangeCalendar for painting and then emits valueChanged().
 * The header button switches between the two pages, and updateHeader() derives its text from the
 * page and month in view. Today and the last allowed day come from the shared Clock.
 */
#include "presentation/components/custom_date_picker.h"

#include "core/utils/clock.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr QRgb selected = 0xFF065986;
constexpr QRgb unavailable = 0xFF898989;

TextStyle dayStyle() {
    return AppTypography::body(500).withSize(AppTypography::smallBodySize);
}

QFont dayFont() {
    QFont font = dayStyle().font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

} // namespace

RangeCalendar::RangeCalendar(QWidget *parent)
    : QCalendarWidget(parent) {
    setObjectName(QStringLiteral("rangeCalendar"));
    // CustomDatePicker supplies its own header and arrows in place of the built-in bar.
    setNavigationBarVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setFirstDayOfWeek(Qt::Sunday);
    setGridVisible(false);
    setFont(dayFont());
    // Day numbers in Western digits whatever the screens' language.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTextCharFormat header;
    header.setFont(dayFont());
    header.setForeground(Qt::black);
    header.setBackground(Qt::white);
    setHeaderTextFormat(header);
    // Qt gives weekend names a red format by default, and a weekday's format is applied over the
    // header's, so each of the seven days gets the header format too.
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        setWeekdayTextFormat(Qt::DayOfWeek(day), header);
}

void RangeCalendar::setRange(std::optional<QDate> first, std::optional<QDate> last) {
    m_first = first;
    m_last = last;
    updateCells();
}

// Paints the whole cell itself, without the base class, so the selection colours of
// QCalendarWidget do not appear. The painter is shared with the other cells, hence the save and
// restore around the changes.
void RangeCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, Qt::white);
    // A first day alone marks just that day; with both ends, the ends count too: 10 to 12 March
    // marks three cells. Without a first day nothing is marked.
    const bool inRange = m_first && ((!m_last && date == *m_first) || (m_last && date >= *m_first && date <= *m_last));
    const bool choosable = date >= minimumDate() && date <= maximumDate();
    // The grid also shows days of the neighbouring months. They get grey text even when they can
    // be chosen, but a range reaching into them is still painted in full, because inRange sets the
    // text colour afterwards.
    const bool otherMonth = date.month() != monthShown() || date.year() != yearShown();
    QColor text = choosable && !otherMonth ? QColor(Qt::black) : QColor::fromRgba(unavailable);
    if (inRange) {
        const qreal radius = ScreenScaler::instance().r(10);
        QPainterPath cell;
        cell.addRoundedRect(QRectF(rect.adjusted(2, 2, -2, -2)), radius, radius);
        painter->fillPath(cell, QColor::fromRgba(selected));
        text = Qt::white;
    } else if (date == Clock::current().now().date()) {
        // Today gets only an outline, and only outside the range, where the fill already marks the
        // cell.
        painter->setPen(QColor::fromRgba(selected));
        painter->drawRoundedRect(QRectF(rect.adjusted(2, 2, -2, -2)), 10, 10);
    }
    painter->setFont(dayFont());
    painter->setPen(text);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

CustomDatePicker::CustomDatePicker(Value initial, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(initial)) {
    setObjectName(QStringLiteral("customDatePicker"));
    m_calendar = new RangeCalendar(this);
    m_calendar->setDateRange(firstDate(), lastDate());
    const QDate today = Clock::current().now().date();
    m_calendar->setSelectedDate(today);
    m_calendar->setCurrentPage(today.year(), today.month());

    m_previous = new QToolButton(this);
    m_next = new QToolButton(this);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("calendarHeader"));
    m_header->setAutoRaise(true);
    m_header->setFont(dayStyle().withWeight(700).font());
    m_header->setStyleSheet(QStringLiteral("color: black;"));
    for (auto [button, glyph, name] : {std::tuple{m_previous, char32_t(0xE408), "previousMonth"},
                                       std::tuple{m_next, char32_t(0xE409), "nextMonth"}}) {
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setIcon(AppIcons::icon(glyph, Qt::black, 20));
    }
    // The arrows keep their order in both languages: the month before is on the left.
    auto *arrows = new QWidget(this);
    arrows->setLayoutDirection(Qt::LeftToRight);
    auto *arrowRow = new QHBoxLayout(arrows);
    arrowRow->setContentsMargins(0, 0, 0, 0);
    arrowRow->addWidget(m_previous);
    arrowRow->addWidget(m_next);
    auto *navigation = new QHBoxLayout;
    navigation->setContentsMargins(4, 0, 4, 0);
    navigation->addWidget(m_header);
    navigation->addStretch(1);
    navigation->addWidget(arrows);

    m_years = new QListWidget(this);
    m_years->setObjectName(QStringLiteral("calendarYears"));
    m_years->setFont(dayFont());
    // Rows follow the years without gaps, so a year's row is its distance from the first year:
    // 2000 is row 30. showYears() relies on this.
    for (int year = firstDate().year(); year <= lastDate().year(); ++year)
        m_years->addItem(QString::number(year));

    auto *pageHolder = new QWidget(this);
    m_pages = new QStackedLayout(pageHolder);
    m_pages->addWidget(m_calendar);
    m_pages->addWidget(m_years);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(navigation);
    column->addWidget(pageHolder, 1);
    setMinimumHeight(300);

    connect(m_previous, &QToolButton::clicked, m_calendar, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, m_calendar, &QCalendarWidget::showNextMonth);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { updateHeader(); });
    connect(m_header, &QToolButton::clicked, this, [this] { showYears(m_pages->currentWidget() != m_years); });
    // Picking a year keeps the month. showYears(false) refreshes the header as well, which matters
    // when the year is the one already shown and the page does not change.
    connect(m_years, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_calendar->setCurrentPage(item->text().toInt(), m_calendar->monthShown());
        showYears(false);
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        m_lastClick = day;
        m_sinceClick.start();
        pick(day);
    });
    // Return on a day picks it too; a double-click (or a style that activates on a single click) reports its day
    // once more right after the click, which would end the range on its own first day.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) {
        // The activation is dropped only for the day just clicked and within the double-click
        // interval. With an interval of 400 ms, one arriving 250 ms after the click is an echo,
        // while Return on the same day after 900 ms is a pick of its own.
        const bool echoOfClick = m_lastClick == day && m_sinceClick.isValid() &&
                                 m_sinceClick.elapsed() <= QApplication::doubleClickInterval();
        // Each click can excuse one activation at most; the next one counts as a pick.
        m_lastClick.reset();
        if (!echoOfClick)
            pick(day);
    });

    // The starting value may hold no entries, one or two. With one entry front() and back() are
    // the same day, so an end is taken only from two entries on. Setting the range here emits no
    // valueChanged().
    const std::optional<QDate> first = m_value.empty() ? std::nullopt : m_value.front();
    const std::optional<QDate> last = m_value.size() < 2 ? std::nullopt : m_value.back();
    m_calendar->setRange(first, last);
    updateHeader();
}

QDate CustomDatePicker::firstDate() {
    return {1970, 1, 1};
}

QDate CustomDatePicker::lastDate() {
    // In 2030 this is 1 January 2080, so the last year in the list offers a single day.
    return {Clock::current().now().date().year() + yearsAhead, 1, 1};
}

QString CustomDatePicker::headerText() const {
    return m_header->text();
}

// The page is switched first because updateHeader() looks at the current page to choose its text.
// The arrows step by month and are hidden while the years show.
void CustomDatePicker::showYears(bool shown) {
    m_pages->setCurrentWidget(shown ? static_cast<QWidget *>(m_years) : m_calendar);
    m_previous->setVisible(!shown);
    m_next->setVisible(!shown);
    if (shown)
        if (QListWidgetItem *item = m_years->item(m_calendar->yearShown() - firstDate().year()))
            m_years->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    updateHeader();
}

void CustomDatePicker::updateHeader() {
    const QString year = QString::number(m_calendar->yearShown());
    if (m_pages->currentWidget() == m_years) {
        m_header->setText(year);
        return;
    }
    // Arabic month names with Western years, in both languages.
    const QString month = QLocale(QLocale::Arabic).standaloneMonthName(m_calendar->monthShown());
    m_header->setText(month + QLatin1Char(' ') + year);
}

// Starts a new range unless exactly one day is held and the new day is not before it. From empty,
// the 5th gives {5}, then the 9th gives {5, 9}, then the 7th gives {7}, then the 3rd gives {3}; a
// second 5th after {5} would give {5, 5}. The size is tested before front() is read, since an
// empty vector has none.
void CustomDatePicker::pick(QDate day) {
    const bool startsAgain = m_value.size() != 1 || !m_value.front() || day < *m_value.front();
    if (startsAgain)
        m_value = {day};
    else
        m_value = {m_value.front(), day};
    // The calendar is updated before the signal, so listeners find it in step with the value.
    m_calendar->setRange(m_value.front(), m_value.size() > 1 ? m_value.back() : std::nullopt);
    Q_EMIT valueChanged(m_value);
}

} // namespace tallyra

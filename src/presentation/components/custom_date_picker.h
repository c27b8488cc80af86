#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QElapsedTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QStackedLayout;
class QToolButton;

namespace tallyra {

// The calendar of the range picker: the days of a range drawn in the primary blue with rounded corners, days
// that cannot be chosen in grey. A tap on a day reports it (clicked or, from the keyboard, activated).
class RangeCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit RangeCalendar(QWidget *parent = nullptr);
    void setRange(std::optional<QDate> first, std::optional<QDate> last);

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;

private:
    std::optional<QDate> m_first;
    std::optional<QDate> m_last;
};

// A range of days picked on the calendar: the first tap starts a range, a second tap on the same or a later day
// ends it, a tap before its first day starts it again. Days from 1 January 1970 to 1 January fifty years after
// this year; the header names the month in Arabic and the year in Western digits, in both languages.
class CustomDatePicker : public QWidget {
    Q_OBJECT
public:
    // Each day may be absent.
    using Value = std::vector<std::optional<QDate>>;

    static constexpr int yearsAhead = 50;

    explicit CustomDatePicker(Value initial, QWidget *parent = nullptr);

    const Value &value() const { return m_value; }
    RangeCalendar *calendar() const { return m_calendar; }
    // The header: "<month in Arabic> <year>", or the year alone in the year view.
    QString headerText() const;
    static QDate firstDate();
    static QDate lastDate();

Q_SIGNALS:
    void valueChanged(const CustomDatePicker::Value &value);

private:
    void pick(QDate day);
    void showYears(bool shown);
    void updateHeader();

    Value m_value;
    std::optional<QDate> m_lastClick; // the day of the last click, to know the activation a double-click adds
    QElapsedTimer m_sinceClick;
    RangeCalendar *m_calendar;
    QListWidget *m_years;
    QStackedLayout *m_pages;
    QToolButton *m_header;
    QToolButton *m_previous;
    QToolButton *m_next;
};

} // namespace tallyra

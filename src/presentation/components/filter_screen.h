#pragma once

#include "presentation/components/custom_date_picker.h"

#include <QDateTime>
#include <QTime>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace tallyra {

class LoginButton;

// A time of day in a box under its label, "HH:mm"; a tap opens a time picker at that time.
class TimeBox : public QWidget {
    Q_OBJECT
public:
    TimeBox(const QString &label, std::optional<QTime> time, QWidget *parent = nullptr);
    std::optional<QTime> time() const { return m_time; }
    void setTime(std::optional<QTime> time);
    QAbstractButton *box() const { return m_box; }
    // "07:05", or the text of "select_time".
    static QString text(std::optional<QTime> time);

private:
    void openPicker();

    std::optional<QTime> m_time;
    QAbstractButton *m_box;
};

// The date-and-time filter of the invoices page: a range of days, a start time (00:00) and an end time (23:59).
// "save" reports the start (the first day at the start time) and the end (the last day at the end time; none
// for a single day); untouched, that is today from 00:00 to 23:59.
class FilterScreen : public QWidget {
    Q_OBJECT
public:
    explicit FilterScreen(QWidget *parent = nullptr);

    CustomDatePicker *picker() const { return m_picker; }
    TimeBox *startTime() const { return m_start; }
    TimeBox *endTime() const { return m_end; }
    LoginButton *saveButton() const { return m_save; }

    // What "save" reports now.
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> range() const;

Q_SIGNALS:
    void saved(std::optional<QDateTime> start, std::optional<QDateTime> end);

private:
    CustomDatePicker::Value m_initial;
    CustomDatePicker::Value m_picked;
    CustomDatePicker *m_picker;
    TimeBox *m_start;
    TimeBox *m_end;
    LoginButton *m_save;
};

} // namespace tallyra

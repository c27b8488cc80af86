/*
 * Lets the user choose days and two times of day and reports them as an optional start and an
 * optional end. The day picker's changes are kept in m_picked and each TimeBox holds its own time;
 * range() combines them only when asked, as the save button does on a tap. A TimeBox gets its new
 * time from a dialog through a callback, so the box must cope with being gone when the answer
 * comes. The current day and time are taken from Clock::current().
 */
#include "presentation/components/filter_screen.h"

#include "core/storage/localization.h"
#include "core/utils/clock.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr QRgb brand = 0xFF065986;
constexpr char32_t clockGlyph = 0xE8B5; // schedule

// The box of a time: the time (or the hint) and a clock icon, in a white box with a thin border.
class TimeBoxButton : public QToolButton {
public:
    explicit TimeBoxButton(QWidget *parent)
        : QToolButton(parent) {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIcon(AppIcons::icon(clockGlyph, QColor::fromRgba(AppColors::grey), 18));
        setFont(AppTypography::body(600).withSize(14).font());
        setMinimumHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #E6E6E6; "
                                     "border-radius: 8px; padding: 4px 10px; color: black; }"));
    }
};

// The time picker: hours and minutes, "cancel" and "ok". Answers the picked time, none when cancelled.
void pickTime(QWidget *context, QTime initial, std::function<void(QTime)> picked) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("timePicker"));
    auto *column = new QVBoxLayout(content);
    auto *edit = new QTimeEdit(initial, content);
    edit->setObjectName(QStringLiteral("timeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // The C locale keeps the digits 0 to 9 whatever the language of the application.
    edit->setLocale(QLocale::c());
    edit->setFont(AppTypography::body(700).withSize(28).font());
    edit->setAlignment(Qt::AlignCenter);
    // Keeps the hours to the left of the minutes in a right-to-left interface too.
    edit->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(edit);
    auto *row = new QHBoxLayout;
    auto *cancel =
        new LoginButton(localized("cancel"), {Qt::white, QColor::fromRgba(brand), QColor::fromRgba(brand)}, content);
    cancel->setObjectName(QStringLiteral("cancelTime"));
    auto *ok = new LoginButton(localized("ok"), {QColor::fromRgba(brand), Qt::white, QColor::fromRgba(brand)}, content);
    ok->setObjectName(QStringLiteral("okTime"));
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    content->setMinimumWidth(260);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    // Cancelling closes the dialog without calling picked, so the earlier time stays. The dialog
    // is the receiver, which is why both connections wait until it exists.
    QObject::connect(cancel, &LoginButton::tapped, dialog, &QDialog::reject);
    QObject::connect(ok, &LoginButton::tapped, dialog, [dialog, edit, picked = std::move(picked)] {
        // Read before accept(), so that the value does not depend on the edit outliving the
        // dialog's closing.
        const QTime time = edit->time();
        dialog->accept();
        picked(time);
    });
}

} // namespace

TimeBox::TimeBox(const QString &label, std::optional<QTime> time, QWidget *parent)
    : QWidget(parent)
    , m_time(time) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new QLabel(label, this);
    caption->setFont(AppTypography::body(600).withSize(13).font());
    column->addWidget(caption);
    m_box = new TimeBoxButton(this);
    m_box->setObjectName(QStringLiteral("timeBox"));
    column->addWidget(m_box);
    // Needs m_box, so it comes after the box is created; it also gives the box its first text.
    setTime(time);
    connect(m_box, &QAbstractButton::clicked, this, &TimeBox::openPicker);
}

QString TimeBox::text(std::optional<QTime> time) {
    return time ? time->toString(QStringLiteral("HH:mm")) : localized("select_time");
}

// Stores the time and refreshes the box together, so the text shown matches what time() returns.
// An empty value brings the hint back.
void TimeBox::setTime(std::optional<QTime> time) {
    m_time = time;
    m_box->setText(text(time));
}

void TimeBox::openPicker() {
    // The answer may come after this widget is destroyed; the guarded pointer is then null and the
    // picked time is dropped.
    QPointer<TimeBox> self(this);
    // Without a time yet, the picker opens at the current time.
    pickTime(this, m_time.value_or(Clock::current().now().time()), [self](QTime picked) {
        if (self)
            self->setTime(picked);
    });
}

FilterScreen::FilterScreen(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FilterScreen"));
    const QDate today = Clock::current().now().date();
    // Today is entered twice, as first and last day, because range() gives an end only for two or
    // more entries.
    m_initial = {today, today};
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QLabel(localized("selectDesiredOrderHistory"), this);
    title->setFont(AppTypography::body(700).font());
    title->setWordWrap(true);
    column->addWidget(title);
    m_picker = new CustomDatePicker(m_initial, this);
    column->addWidget(m_picker);
    auto *times = new QHBoxLayout;
    // The object name set here replaces none of the inner box's: both TimeBoxes contain a button
    // named "timeBox", so a lookup has to start from "startTime" or "endTime".
    m_start = new TimeBox(localized("start_time"), QTime(0, 0), this);
    m_start->setObjectName(QStringLiteral("startTime"));
    m_end = new TimeBox(localized("end_time"), QTime(23, 59), this);
    m_end->setObjectName(QStringLiteral("endTime"));
    times->addWidget(m_start, 1);
    times->addWidget(m_end, 1);
    column->addLayout(times);
    m_save = new LoginButton(localized("save"), {QColor::fromRgba(brand), Qt::white, QColor::fromRgba(brand)}, this);
    m_save->setObjectName(QStringLiteral("saveFilter"));
    column->addWidget(m_save);

    // Until this first fires m_picked is empty, which range() takes as "untouched".
    connect(m_picker, &CustomDatePicker::valueChanged, this,
            [this](const CustomDatePicker::Value &value) { m_picked = value; });
    connect(m_save, &LoginButton::tapped, this, [this] {
        // Computed at the tap, so it includes the latest days and times.
        const auto [start, end] = range();
        Q_EMIT saved(start, end);
    });
}

std::pair<std::optional<QDateTime>, std::optional<QDateTime>> FilterScreen::range() const {
    // An empty selection falls back to today, whether nothing was picked yet or the picker
    // reported an empty value.
    const CustomDatePicker::Value &days = m_picked.empty() ? m_initial : m_picked;
    // Both a day and a time are needed; if either is missing, that end of the range is none rather
    // than a guessed moment.
    const auto at = [](const std::optional<QDate> &day, const std::optional<QTime> &time) -> std::optional<QDateTime> {
        if (!day || !time)
            return std::nullopt;
        // Rebuilding the time from hour and minute drops the seconds: 14:30:25 becomes 14:30:00,
        // in local time.
        return QDateTime(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
    };
    std::optional<QDateTime> start = days.empty() ? std::nullopt : at(days.front(), m_start->time());
    // With 08:00 and 17:00, the days 3 May and 5 May give 3 May 08:00 to 5 May 17:00; 3 May alone
    // gives the start and no end.
    std::optional<QDateTime> end = days.size() < 2 ? std::nullopt : at(days.back(), m_end->time());
    return {start, end};
}

} // namespace tallyra

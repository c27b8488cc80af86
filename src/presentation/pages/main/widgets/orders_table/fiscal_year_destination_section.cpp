/*
 * Shows the current fiscal year in a box and lets the cashier switch to another. watchCurrent
 * follows the provider's notifier and render turns its state into the label and the box's
 * visibility. A click starts onEdit, which asks the service whether a change is blocked, reads the
 * years, waits for selectYear's dialog and then asks the service to switch. A successful switch
 * invalidates the providers, which leads back through watchCurrent to a fresh read.
 */
#include "presentation/pages/main/widgets/orders_table/fiscal_year_destination_section.h"

#include "DB/fiscal_year_db_database.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_providers.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

constexpr char32_t calendarGlyph = 0xE916;
constexpr char32_t lockGlyph = 0xE897;
constexpr char32_t checkGlyph = 0xE5CA;
constexpr QRgb closedRed = 0xFFEF233C;
constexpr QRgb currentBlue = 0xFF065986;

// A Latin label would stand on the left in Arabic: pin it to the screen's reading start.
Qt::Alignment readingStart(const QWidget *widget) {
    // Qt mirrors left and right in a right-to-left widget. AlignAbsolute turns that off, so the
    // side chosen here is the real one; without it AlignRight would end up on the left.
    return (widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
           Qt::AlignVCenter;
}

QLabel *iconLabel(char32_t glyph, QRgb color, QWidget *parent) {
    auto *icon = new QLabel(parent);
    icon->setPixmap(AppIcons::icon(glyph, QColor::fromRgba(color), 20).pixmap(20, 20));
    icon->setFixedSize(20, 20);
    return icon;
}

// One year of the selection dialog.
QPushButton *yearRow(const FiscalYearDb &year, bool current, QWidget *parent) {
    // The value 1 marks a closed year; onEdit applies the same test to the chosen year, so the two
    // must stay in step.
    const bool closed = year.transferInventory == 1;
    auto *row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("fiscalYearRow"));
    row->setProperty("databaseName", year.databaseName);
    row->setFlat(true);
    row->setMinimumHeight(closed ? 56 : 44);
    row->setCursor(closed ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A disabled button emits no clicked signal, so the dialog cannot be accepted with a closed
    // year.
    row->setEnabled(!closed);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; background: transparent; }"
                                      "QPushButton:hover { background: #F8FAFC; }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Closed wins over current: a year that is both is drawn red, in weight 400 and with the lock,
    // not blue, bold and checked.
    const QRgb color = closed ? closedRed : (current ? currentBlue : 0xFF000000);
    auto *label = new QLabel(year.displayLabel(), row);
    label->setObjectName(QStringLiteral("fiscalYearRowLabel"));
    label->setFont(AppTypography::body(current && !closed ? 700 : 400, QColor::fromRgba(color)).font());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name()));
    // The labels lie on top of the button; letting the mouse through makes the whole row one click
    // target.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(readingStart(row));
    texts->addWidget(label);
    if (closed) {
        auto *subtitle = new QLabel(localized("fiscal_year_inventory_closed"), row);
        subtitle->setWordWrap(true);
        subtitle->setAlignment(readingStart(row));
        subtitle->setFont(AppTypography::label().font());
        subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(closedRed).name()));
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(subtitle);
    }
    line->addLayout(texts, 1);
    if (closed)
        line->addWidget(iconLabel(lockGlyph, closedRed, row));
    else if (current)
        line->addWidget(iconLabel(checkGlyph, currentBlue, row));
    // A button keeps its own height: make room for a subtitle wrapped in the list's width.
    row->setMinimumHeight(std::max(row->minimumHeight(), line->totalHeightForWidth(360)));
    return row;
}

} // namespace

FiscalYearDestinationSection::FiscalYearDestinationSection(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("FiscalYearDestinationSection"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("fiscalYearBox"));
    box->setStyleSheet(QStringLiteral("QFrame#fiscalYearBox { background: white; border: 1px solid #E6E6E6; "
                                      "border-radius: 8px; }"));
    outer->addWidget(box);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    line->addWidget(iconLabel(calendarGlyph, PosDesign::primary, box));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *caption = new QLabel(localized("fiscal_year_sync_destination"), box);
    caption->setFont(AppTypography::label(QColor(0x89, 0x89, 0x89)).font());
    caption->setStyleSheet(QStringLiteral("color: #898989; border: none;"));
    m_label = new QLabel(box);
    m_label->setObjectName(QStringLiteral("fiscalYearLabel"));
    m_label->setFont(AppTypography::body(700).font());
    m_label->setStyleSheet(QStringLiteral("border: none;"));
    m_label->setAlignment(readingStart(box));
    texts->addWidget(caption);
    texts->addWidget(m_label);
    line->addLayout(texts, 1);
    m_edit = new QPushButton(localized("edit_button"), box);
    m_edit->setObjectName(QStringLiteral("fiscalYearEdit"));
    m_edit->setFlat(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setFont(AppTypography::body(600).font());
    m_edit->setStyleSheet(QStringLiteral("QPushButton { color: #065986; border: none; padding: 4px 8px; }"));
    line->addWidget(m_edit);
    // The coroutine gets a guarded pointer rather than `this`, because the section can be
    // destroyed while a read or the dialog is still pending.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        spawn(onEdit(QPointer<FiscalYearDestinationSection>(this)), QStringLiteral("fiscal year edit"));
    });
    // Comes last because it renders at once, and render writes to m_label.
    watchCurrent();
}

// Runs once from the constructor and again after each notifier it watched is destroyed. The zero
// timer puts the new watch off until the event loop runs, so the provider is not read from inside
// the old notifier's destruction; with the section as its context it does not fire once the
// section is gone. In between m_current is null.
void FiscalYearDestinationSection::watchCurrent() {
    m_current = &m_container.watch(currentFiscalYearProvider, this);
    connect(m_current, &NotifierBase::changed, this, &FiscalYearDestinationSection::render);
    // An invalidation destroys the holder: the section reads the year again.
    connect(m_current, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, &FiscalYearDestinationSection::watchCurrent); });
    // The notifier may already hold an answer, for which no further signal would come, so the
    // state is drawn without waiting for one.
    render();
}

void FiscalYearDestinationSection::render() {
    // Null between the end of one notifier and the next watch; the box then stays as it is.
    if (!m_current)
        return;
    const auto &state = m_current->state();
    // A re-read (after an upload, a pull or a switch) keeps the year shown until its answer: the table below
    // does not jump. Only an answer shows or hides the box.
    if (state.isLoading()) {
        // Before the first answer m_answered is false and the box stays hidden. After a failed
        // read it is false too, so the next read also runs with the box hidden.
        setVisible(m_answered);
        return;
    }
    // Two levels of absence: a null pointer means there is no answer to show and hides the box,
    // while a pointer to an empty optional means that no year is current and shows the
    // "fiscal_year_not_configured" text.
    const std::optional<FiscalYearDb> *year = state.value();
    m_answered = year != nullptr;
    setVisible(m_answered);
    if (year)
        m_label->setText(*year ? (*year)->displayLabel() : localized("fiscal_year_not_configured"));
}

// After a failed read the hidden label still holds its earlier text, so the flag decides and not
// the label.
QString FiscalYearDestinationSection::labelText() const {
    return m_answered ? m_label->text() : QString();
}

// Builds the rows first, shows the dialog, then connects the buttons to it and waits until it
// closes. `years` may be empty here, which gives a dialog with only the cancel button; onEdit
// stops before that.
QCoro::Task<std::optional<FiscalYearDb>> FiscalYearDestinationSection::selectYear(QWidget *context,
                                                                                  std::vector<FiscalYearDb> years,
                                                                                  std::optional<FiscalYearDb> current) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("fiscalYearSelectDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(8);
    auto *title = new QLabel(localized("fiscal_year_select_title"), content);
    title->setFont(AppTypography::dialogTitle().font());
    column->addWidget(title);
    auto *list = new QWidget(content);
    // yearRow works out the height of a wrapped subtitle for this same width of 360; change both
    // together, or the text may be cut off.
    list->setFixedWidth(360);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Shared by the button handlers and this coroutine. It starts empty and only a tapped row
    // fills it, so cancelling or closing the dialog in another way gives none.
    auto chosen = std::make_shared<std::optional<FiscalYearDb>>();
    // The handlers need the dialog, which exists only once the content is shown, so each button is
    // kept with its year until then.
    std::vector<std::pair<QPushButton *, FiscalYearDb>> buttons;
    for (std::size_t i = 0; i < years.size(); ++i) {
        // Lines go between rows only: three years get two, a single year none.
        if (i > 0) {
            auto *divider = new QFrame(list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #E6E6E6;"));
            rows->addWidget(divider);
        }
        // Years are compared by database name; without a current year no row is marked.
        const bool isCurrent = current && current->databaseName == years[i].databaseName;
        QPushButton *row = yearRow(years[i], isCurrent, list);
        rows->addWidget(row);
        buttons.emplace_back(row, years[i]);
    }
    column->addWidget(list);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(localized("cancel_button"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #065986; border: none; padding: 6px 12px; }"));
    actions->addWidget(cancel);
    column->addLayout(actions);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    for (const auto &[button, year] : buttons)
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, year = year] {
            *chosen = year;
            // The year is stored before the dialog closes, because closing ends the wait below,
            // after which it is read.
            dialog->accept();
        });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Sent before the wait, so a listener gets the dialog while it is still open; a context of
    // another class gets no signal.
    if (auto *section = qobject_cast<FiscalYearDestinationSection *>(context))
        Q_EMIT section->dialogOpened(dialog);
    auto waiting = AppAlerts::untilClosed(dialog);
    co_await std::move(waiting);
    co_return std::optional<FiscalYearDb>(*chosen);
}

// Static, working through `self` alone: it is tested again after every wait, and a section that
// has gone ends the edit quietly.
QCoro::Task<void> FiscalYearDestinationSection::onEdit(QPointer<FiscalYearDestinationSection> self) {
    if (!self)
        co_return;
    FiscalYearSyncService &service = self->m_container.read(fiscalYearSyncServiceProvider);
    auto checking = service.changeBlockedByPendingInCurrentYear();
    const std::optional<FiscalYearGuard> blocked = co_await std::move(checking);
    if (!self)
        co_return;
    // Asked before the dialog opens, so the cashier learns of a block without first choosing a
    // year.
    if (blocked) {
        AppAlerts::showSnackBar(self, fiscalYearGuardText(*blocked));
        co_return;
    }
    auto readingYears = FiscalYearDbDatabase::instance().readVisible();
    std::vector<FiscalYearDb> years = co_await std::move(readingYears);
    if (!self)
        co_return;
    if (years.empty()) {
        AppAlerts::showSnackBar(self, localized("fiscal_year_none_available"));
        co_return;
    }
    // Read from the database for this edit rather than taken from the label's notifier, which may
    // be loading or have failed.
    auto readingCurrent = FiscalYearDbDatabase::instance().getCurrent();
    const std::optional<FiscalYearDb> current = co_await std::move(readingCurrent);
    if (!self)
        co_return;
    auto selecting = selectYear(self, std::move(years), current);
    const std::optional<FiscalYearDb> chosen = co_await std::move(selecting);
    if (!self || !chosen)
        co_return;
    // Choosing the year already current changes nothing and shows no message. Without a current
    // year, any open year goes on to the switch.
    if ((current && chosen->databaseName == current->databaseName) || chosen->transferInventory == 1)
        co_return;
    // The service can still refuse here, although the first check passed: the dialog may have
    // stood open for a while. A refusal leaves the providers as they were, so the box keeps its
    // year.
    auto switching = service.trySetCurrentFiscalYear(chosen->databaseName);
    const std::optional<FiscalYearGuard> refused = co_await std::move(switching);
    if (!self)
        co_return;
    if (refused) {
        AppAlerts::showSnackBar(self, fiscalYearGuardText(*refused));
        co_return;
    }
    // Only after a successful switch: dropping the old notifiers makes the section read and show
    // the new year.
    invalidateFiscalYears(self->m_container);
    AppToast::show(self, localized("fiscal_year_switched").arg(chosen->fiscalYearLabel), ToastKind::success);
}

} // namespace tallyra

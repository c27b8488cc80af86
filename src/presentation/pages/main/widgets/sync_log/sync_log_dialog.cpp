/*
 * Builds the window that lists logged sync outcomes and lets the user refresh them, clear them or
 * repair invoice numbers. What it shows follows from m_rows, m_loading, m_readFailed and
 * m_repairing: the slow work runs in static coroutines that change these fields and then have the
 * list or the buttons drawn anew. A read goes from load through read to render and buildTile; a
 * clear and a successful repair both end in load. The coroutines hold the dialog through a
 * QPointer, because it can be destroyed while they wait, and test it after a wait before they
 * touch it.
 */
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"

#include "core/network/network_exceptions.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/storage/localization.h"
#include "core/storage/sync_log_store.h"
#include "core/utils/async.h"
#include "core/utils/sync_logger.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/clamped_label.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tallyra {

namespace {

constexpr char32_t syncGlyph = 0xE627;
constexpr char32_t closeGlyph = 0xE5CD;
constexpr char32_t expandGlyph = 0xE5CF;
constexpr QRgb successGreen = 0xFF16AA16;
constexpr QRgb duplicateBlue = 0xFF065986;
constexpr QRgb failedRed = 0xFFEF233C;
constexpr QRgb warningOrange = 0xFFFF8A00;
constexpr QRgb otherGrey = 0xFF898989;

QString hexOf(const QColor &color) {
    return color.name(QColor::HexRgb);
}

// A titled block of copyable text.
QWidget *detailBlock(const QString &title, const QString &text, QWidget *parent) {
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    auto *heading = new QLabel(title, block);
    heading->setFont(AppTypography::body(600).font());
    auto *body = new QLabel(text, block);
    body->setObjectName(QStringLiteral("detailText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A label guesses the format by default, so a logged body that holds markup would be rendered
    // instead of shown as it was stored.
    body->setTextFormat(Qt::PlainText);
    body->setStyleSheet(QStringLiteral("background: #F8FAFC; border-radius: 6px; padding: 6px;"));
    body->setFont(AppTypography::label().font());
    column->addWidget(heading);
    column->addWidget(body);
    return block;
}

// The tile's tappable head, as tall as the lines its layout holds at its width.
class TileHead : public QPushButton {
public:
    explicit TileHead(QWidget *parent)
        : QPushButton(parent) {
        // A button is as tall as its hint; this one grows with its wrapped message.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    // The button has no text of its own, so the hint QPushButton works out would ignore the labels
    // in its layout. The base answers serve while no layout is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    // A narrower tile wraps its message into more lines, so the parent layout has to ask for the
    // height at a given width; a fixed hint would cut the text off or leave a gap.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

} // namespace

SyncLogDialog::SyncLogDialog(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SyncLogDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(AppIcons::icon(syncGlyph, QColor::fromRgba(PosDesign::primary), 24).pixmap(24, 24));
    auto *title = new QLabel(localized("sync_log_title"), this);
    title->setFont(AppTypography::dialogTitle().font());
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(AppIcons::icon(closeGlyph, Qt::black, 22));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);
    connect(close, &QToolButton::clicked, this, &SyncLogDialog::closeRequested);

    const QColor primary = QColor::fromRgba(PosDesign::primary);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_refresh = new LoginButton(localized("sync_log_refresh"), {Qt::white, primary, primary}, this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_clear =
        new LoginButton(localized("sync_log_clear"),
                        {Qt::white, QColor::fromRgba(PosDesign::danger), QColor::fromRgba(PosDesign::danger)}, this);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    buttons->addWidget(m_refresh, 1);
    buttons->addWidget(m_clear, 1);
    column->addLayout(buttons);

    auto *repairRow = new QHBoxLayout;
    m_repair = new LoginButton(localized("invoice_repair_run"), {primary, Qt::white, primary}, this);
    m_repair->setObjectName(QStringLiteral("repairButton"));
    m_repairSpinner = new CircularProgress(primary, 2, this);
    m_repairSpinner->setFixedSize(18, 18);
    repairRow->addWidget(m_repair, 1);
    repairRow->addWidget(m_repairSpinner);
    column->addLayout(repairRow);

    m_stack = new QStackedLayout;
    auto *progress = new QWidget(this);
    auto *progressColumn = new QVBoxLayout(progress);
    progressColumn->addStretch(1);
    progressColumn->addWidget(new CircularProgress(primary, 4, progress), 0, Qt::AlignCenter);
    progressColumn->addStretch(1);
    m_empty = new QLabel(localized("sync_log_empty"), this);
    m_empty->setObjectName(QStringLiteral("syncLogEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #898989;"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    // This stretch stays the last item: it pushes the tiles to the top, and render relies on it
    // being there when it empties and fills the column.
    m_listColumn->addStretch(1);
    scroll->setWidget(m_list);
    // The order sets the indexes that render switches to: 0 the progress ring, 1 the empty or
    // failed text, 2 the list. A page added in between would make it show the wrong one.
    m_stack->addWidget(progress);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(scroll);
    column->addLayout(m_stack, 1);

    connect(m_refresh, &LoginButton::tapped, this, [this] {
        if (!m_repairing)
            load();
    });
    connect(m_clear, &LoginButton::tapped, this, [this] {
        if (!m_repairing)
            spawn(clear(QPointer<SyncLogDialog>(this)), QStringLiteral("sync log: clear"));
    });
    // Tests m_repairStarted and not m_repairing, because the button stays enabled during the
    // password prompt and the questions, when a second tap must not open another prompt.
    connect(m_repair, &LoginButton::tapped, this, [this] {
        if (!m_repairStarted)
            spawn(runRepair(QPointer<SyncLogDialog>(this)), QStringLiteral("sync log: repair"));
    });
    renderButtons();
    load();
}

// The trailing stretch is a layout item without a widget, so it is skipped; while a read runs the
// result is empty.
std::vector<QWidget *> SyncLogDialog::tiles() const {
    std::vector<QWidget *> found;
    for (int i = 0; i < m_listColumn->count(); ++i)
        if (QWidget *tile = m_listColumn->itemAt(i)->widget())
            found.push_back(tile);
    return found;
}

// A status without a case here is shown as stored, and statusColor gives such a row grey.
QString SyncLogDialog::statusLabel(const QString &status) {
    if (status == QLatin1String("success"))
        return localized("sync_log_success");
    if (status == QLatin1String("failed"))
        return localized("sync_log_failed");
    if (status == QLatin1String("duplicate"))
        return localized("sync_log_duplicate");
    if (status == SyncLogStore::warningStatus)
        return localized("sync_log_warning");
    return status;
}

QColor SyncLogDialog::statusColor(const QString &status) {
    if (status == QLatin1String("success"))
        return QColor::fromRgba(successGreen);
    if (status == QLatin1String("duplicate"))
        return QColor::fromRgba(duplicateBlue);
    if (status == QLatin1String("failed"))
        return QColor::fromRgba(failedRed);
    if (status == SyncLogStore::warningStatus)
        return QColor::fromRgba(warningOrange);
    return QColor::fromRgba(otherGrey);
}

QString SyncLogDialog::typeLabel(const QString &syncType) {
    if (syncType == QLatin1String("invoice"))
        return localized("sync_invoices");
    if (syncType == QLatin1String("refund"))
        return localized("nav_refunds");
    if (syncType == SyncLogStore::catalogueSyncType)
        return localized("sync_log_catalogue");
    if (syncType == SyncLogStore::tableOrderSyncType)
        return localized("sync_log_table_order");
    return syncType;
}

// Tries the ISO form first, then the plain form with a space. A text with an offset is shifted to
// the local zone, so 10:00:00Z reads 13:00:00 at UTC+3; one without an offset is taken as local
// time and keeps its digits.
QString SyncLogDialog::timeText(const std::optional<QString> &createdAt) {
    const QString stored = createdAt.value_or(QString()).trimmed();
    if (stored.isEmpty())
        return QStringLiteral("-");
    QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return stored;
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empties the list and shows the progress ring before the read starts. Raising m_generation makes
// an earlier read that is still under way stale: if reads 1 and 2 overlap, read 1 finds the
// counter at 2 and drops its rows, and read 2 ends the loading state.
void SyncLogDialog::load() {
    m_loading = true;
    render();
    spawn(read(QPointer<SyncLogDialog>(this), ++m_generation), QStringLiteral("sync log: read"));
}

QCoro::Task<void> SyncLogDialog::read(QPointer<SyncLogDialog> self, unsigned generation) {
    // Stays without a value when the read throws, which keeps a failed read apart from a log that
    // was read and has no rows.
    std::optional<std::vector<SyncLog>> rows;
    try {
        auto reading = SyncLogStore::readAll();
        rows = co_await std::move(reading);
    } catch (...) {
        SyncLogger::error(QStringLiteral("sync log read"), thrownText(std::current_exception()));
    }
    // Must come before any use of self: the dialog may be gone, or a newer read may own m_loading
    // and m_rows by now. A stale read that failed ends here too, without a toast.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    if (rows) {
        self->m_rows = std::move(*rows);
        self->m_readFailed = false;
    } else {
        // The rows shown before stay; a log never read says it could not be read rather than that it is empty.
        self->m_readFailed = self->m_rows.empty();
        AppToast::show(self, localized("sync_log_read_failed"), ToastKind::error);
    }
    // Drawn after a failure as well: load had emptied the list, so the rows kept in m_rows need
    // their tiles built again.
    self->render();
}

// Waits for the store to delete, then reads the log again instead of emptying m_rows, because some
// rows can survive a clear. The list stays on screen until then.
QCoro::Task<void> SyncLogDialog::clear(QPointer<SyncLogDialog> self) {
    try {
        auto clearing = SyncLogStore::clearAll();
        co_await std::move(clearing);
    } catch (...) {
        SyncLogger::error(QStringLiteral("sync log clear"), thrownText(std::current_exception()));
        // Nothing was deleted: the rows shown stay as they are.
        if (self)
            AppToast::show(self, localized("sync_log_clear_failed"), ToastKind::error);
        co_return;
    }
    if (!self)
        co_return;
    // The rows it kept would otherwise look like a clear that failed.
    if (std::any_of(self->m_rows.begin(), self->m_rows.end(), &SyncLogStore::keptOnClear))
        AppToast::show(self, localized("sync_log_table_rows_kept"), ToastKind::info);
    // Comes after the test for kept rows, which needs m_rows as it was before the clear; the new
    // read replaces them.
    self->load();
}

// Derives everything from m_repairing, so it has to be called after a change of that flag, or the
// buttons show the old state.
void SyncLogDialog::renderButtons() {
    m_refresh->setEnabled(!m_repairing);
    m_clear->setEnabled(!m_repairing);
    m_repair->setEnabled(!m_repairing);
    m_repair->setTitle(m_repairing ? localized("invoice_repair_running") : localized("invoice_repair_run"));
    m_repairSpinner->setVisible(m_repairing);
}

// Rebuilds the page from the fields. Tiles are made anew and start closed, so details the user had
// opened are closed again by a refresh.
void SyncLogDialog::render() {
    renderButtons();
    // Stops at one item, the stretch: with three tiles the count is 4 and three items are taken.
    // takeAt hands over the item but not its widget, so both are deleted.
    while (m_listColumn->count() > 1) {
        QLayoutItem *item = m_listColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_rows.empty()) {
        m_empty->setText(localized(m_readFailed ? "sync_log_read_failed" : "sync_log_empty"));
        m_stack->setCurrentIndex(1);
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_listColumn->insertWidget(int(i), buildTile(m_rows[i]));
    m_stack->setCurrentIndex(2);
}

// Makes one row's tile: a clickable head over details that start hidden. The widgets hang below
// the tile, so deleting the tile in render frees them and their connections.
QWidget *SyncLogDialog::buildTile(const SyncLog &row) {
    auto *tile = new QFrame(m_list);
    tile->setObjectName(QStringLiteral("syncLogTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#syncLogTile { background: white; border: 1px solid #E6E6E6; "
                                       "border-radius: 8px; }"));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);

    auto *head = new TileHead(tile);
    head->setObjectName(QStringLiteral("tileHead"));
    head->setFlat(true);
    head->setCursor(Qt::PointingHandCursor);
    head->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    const QColor color = statusColor(row.status);
    QColor chipBackground = color;
    chipBackground.setAlphaF(0.12);
    auto *chip = new QLabel(statusLabel(row.status), head);
    chip->setObjectName(QStringLiteral("statusChip"));
    chip->setFont(AppTypography::body(600).font());
    // The chip's background is the status colour at low opacity: 31 of 255 is about 0.12. A
    // success row gets rgba(22, 170, 22, 31).
    chip->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, 31); border-radius: 10px; "
                                       "padding: 2px 10px;")
                            .arg(hexOf(color))
                            .arg(chipBackground.red())
                            .arg(chipBackground.green())
                            .arg(chipBackground.blue()));
    QString kind = typeLabel(row.syncType);
    if (row.refNo && !row.refNo->isEmpty())
        // Isolated, a reference keeps its own order inside Arabic.
        kind += QStringLiteral(" • ") + QChar(0x2066) + *row.refNo + QChar(0x2069);
    auto *type = new ClampedLabel(kind, 1, head);
    type->setObjectName(QStringLiteral("typeLine"));
    type->setFont(AppTypography::body(600).font());
    type->setMinimumWidth(40);
    type->setToolTip(kind);
    auto *arrow = new QLabel(head);
    arrow->setPixmap(AppIcons::icon(expandGlyph, QColor::fromRgba(otherGrey), 20).pixmap(20, 20));
    first->addWidget(chip);
    first->addWidget(type, 1);
    first->addWidget(arrow);
    headColumn->addLayout(first);
    if (row.message && !row.message->trimmed().isEmpty()) {
        auto *message = new ClampedLabel(*row.message, 2, head);
        message->setObjectName(QStringLiteral("messageLine"));
        message->setFont(AppTypography::label().font());
        message->setToolTip(*row.message);
        headColumn->addWidget(message);
    }
    // Digits and dashes keep their order inside Arabic.
    auto *time = new ClampedLabel(timeText(row.createdAt), 1, head, true);
    time->setObjectName(QStringLiteral("timeLine"));
    time->setFont(AppTypography::label(QColor::fromRgba(otherGrey)).font());
    time->setStyleSheet(QStringLiteral("color: #898989;"));
    headColumn->addWidget(time);
    // The labels would otherwise take the mouse events that fall on them, so clicks are let
    // through to the head. findChildren reaches what exists now: a child added after this loop
    // would not be covered.
    for (QWidget *child : head->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(head);

    auto *details = new QWidget(tile);
    details->setObjectName(QStringLiteral("tileDetails"));
    auto *detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    // Skips a missing or empty field together with its heading. It captures by reference, so it
    // must not outlive this call.
    const auto addBlock = [&](const char *key, const std::optional<QString> &text) {
        if (text && !text->isEmpty())
            detailColumn->addWidget(detailBlock(localized(key), *text, details));
    };
    addBlock("sync_log_endpoint", row.endpoint);
    addBlock("sync_log_request", row.requestData);
    addBlock("sync_log_response", row.responseData);
    details->setVisible(false);
    column->addWidget(details);
    connect(head, &QPushButton::clicked, details, [details] { details->setVisible(!details->isVisible()); });
    return tile;
}

// Gives the text typed when the prompt is confirmed, and no value when it is cancelled; an empty
// field that is confirmed gives an empty text, not a missing one. The password is not checked
// here.
QCoro::Task<std::optional<QString>> SyncLogDialog::askPassword(QPointer<SyncLogDialog> self) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("repairPasswordDialog"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto *title = new QLabel(localized("invoice_repair_password_title"), content);
    title->setFont(AppTypography::dialogTitle().font());
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(localized("invoice_repair_password_hint"));
    field->setMinimumHeight(40);
    column->addWidget(title);
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    const QColor primary = QColor::fromRgba(PosDesign::primary);
    auto *cancel = new LoginButton(localized("cancel"), {Qt::white, primary, primary}, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new LoginButton(localized("confirm"), {primary, Qt::white, primary}, content);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    column->addLayout(row);
    content->setMinimumWidth(360);
    AppDialog::Options options;
    options.dismissOnBarrier = false;
    auto *dialog = new AppDialog(self, content, options);
    // Shared by the accept handler and this coroutine, so it can be read after the dialog and its
    // field are gone.
    auto answer = std::make_shared<std::optional<QString>>();
    // Takes the text before accept closes the dialog, as the waiting coroutine reads it after the
    // close. The confirm button and the return key both come here.
    const auto accept = [dialog, field, answer] {
        *answer = field->text();
        dialog->accept();
    };
    QObject::connect(cancel, &LoginButton::tapped, dialog, &QDialog::reject);
    QObject::connect(confirm, &LoginButton::tapped, dialog, accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, accept);
    dialog->open();
    field->setFocus();
    if (self)
        Q_EMIT self->dialogOpened(dialog);
    auto waiting = AppAlerts::untilClosed(dialog);
    co_await std::move(waiting);
    co_return std::optional<QString>(*answer);
}

// Runs the repair as a chain that can stop early: password, preview, an optional forced preview,
// confirmation, repair, message. The dialog is tested again after each wait, since the sync log
// may have been closed meanwhile.
QCoro::Task<void> SyncLogDialog::runRepair(QPointer<SyncLogDialog> self) {
    if (!self || self->m_repairStarted)
        co_return;
    // One repair at a time, from its password prompt to its last message, however it ends.
    self->m_repairStarted = true;
    // Its destructor runs at whichever co_return ends the coroutine, so no exit has to reset the
    // flags itself. It holds its own QPointer because the dialog may be destroyed first, and then
    // there is nothing to reset.
    struct RepairEnd {
        QPointer<SyncLogDialog> dialog;
        ~RepairEnd() {
            if (!dialog)
                return;
            dialog->m_repairStarted = false;
            dialog->m_repairing = false;
            dialog->renderButtons();
        }
    } const end{self};
    auto asking = askPassword(self);
    const std::optional<QString> entered = co_await std::move(asking);
    if (!self || !entered)
        co_return;
    if (!InvoiceCollisionRepairService::verifyRepairPassword(*entered)) {
        AppToast::show(self, localized("invoice_repair_password_wrong"), ToastKind::error);
        co_return;
    }
    const QString password = entered->trimmed();
    try {
        bool forceAll = false;
        auto previewing = InvoiceCollisionRepairService::preview(false);
        InvoiceCollisionRepairPreview preview = co_await std::move(previewing);
        if (!self)
            co_return;
        // The preview brought a message or no invoices. With noneFound the user may ask for a
        // forced preview, which replaces the first. With another message, or a count of 0 and no
        // message, no question is asked here and canRepair decides whether to go on.
        if (preview.messageKey || preview.count() == 0) {
            if (preview.messageKey == InvoiceCollisionRepairService::noneFound) {
                auto confirming =
                    askQuestion(self, QStringLiteral("repairForceAllDialog"), localized("invoice_repair_title"),
                                localized("invoice_repair_force_all_confirm"), localized("cancel"),
                                localized("invoice_repair_force_all"));
                // The wait comes first in the condition: self is tested after the answer, when the
                // dialog may be gone.
                if (!co_await std::move(confirming) || !self)
                    co_return;
                auto forced = InvoiceCollisionRepairService::preview(true);
                preview = co_await std::move(forced);
                if (!self)
                    co_return;
                // The repair must run in the mode of the preview the user confirms, so this is set
                // once the forced one has replaced the first.
                forceAll = true;
            }
            // Also judges a forced preview. One that cannot be repaired ends here with its own
            // message, or with noneFound when it has none.
            if (!preview.canRepair()) {
                AppAlerts::showSnackBar(self, Localization::instance().translate(preview.messageKey.value_or(
                                                  InvoiceCollisionRepairService::noneFound)));
                co_return;
            }
        }
        // Each arg fills the lowest numbered marker left, so the translations must use %1 to %4
        // for the count, first and last number and server count: 3, 41, 43 and 120 land in that
        // order.
        auto confirming = askQuestion(self, QStringLiteral("repairConfirmDialog"), localized("invoice_repair_title"),
                                      localized("invoice_repair_confirm")
                                          .arg(preview.count())
                                          .arg(preview.firstSequence)
                                          .arg(preview.lastSequence)
                                          .arg(preview.serverCount),
                                      localized("cancel"), localized("invoice_repair_run"));
        if (!co_await std::move(confirming) || !self)
            co_return;
        // Set after the last question, so the spinner and the disabled buttons cover the repair
        // and not the time spent answering.
        self->m_repairing = true;
        self->renderButtons();
        InvoiceCollisionRepairResult result;
        // Has its own try so that a failed repair is logged as such and reported through result,
        // while the outer handler is left for the previews and questions.
        try {
            auto repairing = InvoiceCollisionRepairService::repair(forceAll, password);
            result = co_await std::move(repairing);
        } catch (...) {
            SyncLogger::error(QStringLiteral("invoice repair"), thrownText(std::current_exception()));
            result.messageKey = InvoiceCollisionRepairService::failed;
        }
        if (!self)
            co_return;
        self->m_repairing = false;
        self->renderButtons();
        // Success needs both: no message and at least one repaired invoice. A count of 0 without a
        // message falls through to the failed text below.
        if (!result.messageKey && result.repairedCount > 0) {
            AppAlerts::showSnackBar(self, localized("invoice_repair_done")
                                              .arg(result.repairedCount)
                                              .arg(result.firstSequence)
                                              .arg(result.lastSequence));
            self->load();
            co_return;
        }
        AppAlerts::showSnackBar(self, Localization::instance().translate(
                                          result.messageKey.value_or(InvoiceCollisionRepairService::failed)));
    } catch (...) {
        // A preview that could not be read: the repair ends and says so.
        SyncLogger::error(QStringLiteral("invoice repair preview"), thrownText(std::current_exception()));
        if (self)
            AppAlerts::showSnackBar(self, localized("invoice_repair_failed"));
    }
}

// The content takes the smaller of its own limit and the window less 80: 1366 by 768 gives 688 by
// 588, and a window of 700 by 600 gives 620 by 520. Returns while the dialog is still open.
QWidget *showSyncLogDialog(QWidget *context) {
    auto *content = new SyncLogDialog;
    const QSize window = context ? context->window()->size() : QSize(1366, 768);
    content->setFixedSize(std::min(SyncLogDialog::maxWidth - 32, window.width() - 80),
                          std::min(SyncLogDialog::maxHeight - 32, window.height() - 80));
    auto *dialog = new AppDialog(context, content, AppDialog::Options{});
    QObject::connect(content, &SyncLogDialog::closeRequested, dialog, &QDialog::reject);
    dialog->open();
    return dialog;
}

} // namespace tallyra

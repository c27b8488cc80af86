/*
 * These are the controls, dialogs and checks that document lists share. A change to a document
 * first passes the upload checks: a refusal is worded, remembered by its exact text in one
 * process-wide list, and taken off the screens by that text once the hold has ended. The
 * coroutines keep widgets and the provider container in QPointers and test them after waiting,
 * because either can be destroyed while a store or a dialog answers. Messages go to the screen
 * only while it exists, but results are still returned without it.
 */
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"

#include "core/services/app_helpers.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace tallyra {

// The order of the items is fixed: setValue addresses them by index 0, 1 and 2, while value()
// reads the data attached to them. The first item carries no data on purpose, which is what makes
// it mean no filter.
SyncFilterDropdown::SyncFilterDropdown(QWidget *parent)
    : QComboBox(parent) {
    setObjectName(QStringLiteral("syncFilter"));
    setFixedSize(160, 40);
    setFont(PosDesign::dropdownTextStyle().font());
    addItem(localized("all"));
    addItem(localized("synced"), QVariant::fromValue<qint64>(1));
    addItem(localized("not_synced"), QVariant::fromValue<qint64>(0));
    PosDesign::wrapDropdownMenu(this);
    setStyleSheet(documentChoiceStyle());
    // QComboBox emits activated for a user's choice only, so setValue can follow outside state
    // without sending chosen back and starting a loop.
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT chosen(value()); });
}

void SyncFilterDropdown::setValue(std::optional<std::int64_t> value) {
    // No value gives index 0, the value 1 gives index 1, and 0 or another number gives index 2.
    const int index = !value ? 0 : *value == 1 ? 1 : 2;
    if (index != currentIndex())
        setCurrentIndex(index);
}

std::optional<std::int64_t> SyncFilterDropdown::value() const {
    const QVariant data = currentData();
    // An item added without data returns an invalid QVariant, which is told apart here from a
    // stored 0; reading the number directly would turn "all" into "not_synced".
    return data.isValid() ? std::optional<std::int64_t>(data.toLongLong()) : std::nullopt;
}

TitleBarIconButton::TitleBarIconButton(char32_t codePoint, const QString &tooltip, QWidget *parent)
    : QToolButton(parent) {
    setFixedSize(40, 40);
    setIcon(AppIcons::icon(InvoiceTableLayout::glyph(codePoint), QColor::fromRgba(PosDesign::primary), 22));
    setIconSize(QSize(22, 22));
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #E6E6E6; border-radius: 8px; }"
                                 "QToolButton:hover { background: #F8FAFC; }"));
    // Clicks are filtered here instead of disabling the button, so callers should listen to tapped
    // and not to clicked, which still fires while busy.
    connect(this, &QToolButton::clicked, this, [this] {
        if (!m_busy)
            Q_EMIT tapped();
    });
}

// The repaint matters in both directions: it starts the spinner's chain of frames in paintEvent,
// or brings the icon back.
void TitleBarIconButton::setBusy(bool busy) {
    m_busy = busy;
    update();
}

void TitleBarIconButton::paintEvent(QPaintEvent *event) {
    if (!m_busy) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres an 18 pixel ring: in the 40 pixel button it starts at (40 - 18) / 2 = 11 on both
    // axes.
    const QRectF ring((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
    CircularProgress::paintArc(painter, ring, QColor::fromRgba(PosDesign::primary), 2,
                               CircularProgress::currentAngle());
    // Each busy frame asks for the next one about 16 ms later, roughly 60 a second. No timer has
    // to be stopped: once m_busy is false the early return above ends the chain, and a hidden
    // button gets no paint events to continue it.
    QTimer::singleShot(16, this, qOverload<>(&QWidget::update));
}

namespace {

// Where a menu of `size` opened at the screen position `at` goes to lie inside `window` (as far as it is on its
// screen): from `at` in the reading direction, back from it where that side has no room, and moved in as far as
// the window needs.
QPoint placeInWindow(const QWidget &window, QPoint at, QSize size, bool rightToLeft) {
    // Everything is computed in screen coordinates, since both the opening point and the screen's
    // available area are given in them.
    QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    if (const QScreen *screen = window.screen(); screen && area.intersects(screen->availableGeometry()))
        area = area.intersected(screen->availableGeometry());
    const int forward = rightToLeft ? at.x() - size.width() : at.x();
    const int back = rightToLeft ? at.x() : at.x() - size.width();
    // QRect::right() is left + width - 1, so the + 1 gives the edge just past the area. In a
    // window from 0 to 1000, a 200 wide menu at x = 900 would end at 1100, so it does not fit
    // forward and goes back to 700.
    const bool forwardFits = forward >= area.left() && forward + size.width() <= area.right() + 1;
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires; a menu wider than the area then starts at its left edge.
    const int x =
        std::clamp(forwardFits ? forward : back, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int below = at.y();
    // The same rule vertically: below the point when there is room, otherwise ending at the point,
    // and finally moved inside the area. A menu taller than the area starts at its top.
    const int y = std::clamp(below + size.height() <= area.bottom() + 1 ? below : at.y() - size.height(), area.top(),
                             std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace

// Returns while the menu is still open. The menu deletes itself on closing, so a caller that keeps
// the pointer must not use it after that.
QMenu *openRowMenu(QWidget *parent, QPoint at, std::vector<RowMenuAction> actions) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(AppTypography::body(500).withSize(14).font());
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E6E6E6; border-radius: 8px; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px 0 12px; color: black; }"
                                       "QMenu::item:selected { background: rgba(6,89,134,0.08); }"));
    // The action is queued on the owner rather than the menu, because the menu is on its way to
    // deletion when an entry triggers; the guard drops the action if the owner has gone.
    QPointer<QWidget> owner(parent);
    for (RowMenuAction &entry : actions) {
        QAction *action = menu->addAction(
            AppIcons::icon(InvoiceTableLayout::glyph(entry.glyph), QColor::fromRgba(AppColors::grey), 20), entry.label);
        action->setObjectName(entry.name);
        // The callback is moved out of the entry, which is why the loop takes a non-const
        // reference; the icon, label and name are read before this point.
        QObject::connect(action, &QAction::triggered, menu, [owner, run = std::move(entry.run)] {
            // After the menu has closed, so what it opens is not a child of the going menu's event.
            if (owner)
                QTimer::singleShot(0, owner.data(), run);
        });
    }
    // Applies the style sheet before measuring; otherwise sizeHint could miss the 48 pixel rows
    // and the padding, and the menu would be placed for the wrong size.
    menu->ensurePolished();
    const QPoint place = parent ? placeInWindow(*parent->window(), at, menu->sizeHint(), menu->isRightToLeft()) : at;
    menu->popup(place);
    // Qt keeps a menu on the screen only, and in right-to-left flows it back from the pointer when it opens there.
    if (menu->pos() != place)
        menu->move(place);
    return menu;
}

// Picks one of two message families, then the wording for the table; a table that is neither
// refunds nor receipts gets the invoice wording. An empty but present reason still selects the
// after-refusal family, since only presence is tested.
QString heldByUploadText(UploadDocumentTable table, const QString &number,
                         const std::optional<QString> &laterCopyRefused) {
    const QString shown = AppHelpers::isolateLeftToRight(number);
    if (laterCopyRefused) {
        const char *key = table == UploadDocumentTable::refunds    ? "refund_held_after_refusal"
                          : table == UploadDocumentTable::receipts ? "receipt_held_after_refusal"
                                                                   : "invoice_held_after_refusal";
        // Passing both texts in one arg call fills the placeholders in a single pass, so a percent
        // sign followed by a digit inside the number or the server's reason is not taken for
        // another placeholder.
        return localized(key).arg(shown, refusalShown(*laterCopyRefused, reasonInMessage));
    }
    const char *key = table == UploadDocumentTable::refunds    ? "refund_held_by_upload"
                      : table == UploadDocumentTable::receipts ? "receipt_held_by_upload"
                                                               : "invoice_held_by_upload";
    return localized(key).arg(shown);
}

QString refusalShown(const QString &reason, qsizetype longest) {
    // A refusal can carry a whole answer: a message shows its start.
    const QString words = reason.simplified();
    // The ellipsis counts towards the limit: with a limit of 60, a text of 61 characters becomes
    // its first 59 plus the ellipsis, while one of exactly 60 is left whole.
    return words.size() <= longest ? words : words.left(longest - 1) + QChar(0x2026);
}

namespace {

// A refusal given while an upload held a document: the document, and the words shown. The GUI thread only.
struct HoldRefusal {
    UploadDocumentTable table;
    QString number;
    QString message;
};
// The reference is to the live list, which can change whenever a coroutine waits; do not hold it
// or an iterator into it across a co_await.
std::vector<HoldRefusal> &holdRefusals() {
    static std::vector<HoldRefusal> shown;
    return shown;
}

} // namespace

QCoro::Task<std::optional<QString>> uploadHoldRefusal(UploadDocumentTable table, std::optional<QString> number) {
    // Holds are looked up by document number, so a document without one is answered at once,
    // without asking the store.
    if (!number || number->isEmpty())
        co_return std::nullopt;
    try {
        auto asking = UploadOutcomesDatabase::instance().holdOf(table, *number);
        if (const std::optional<UploadHold> hold = co_await std::move(asking))
            co_return rememberedHoldRefusal(table, *number, hold->refusedReason);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Whether an upload holds" << *number << "could not be read:" << e.what();
    }
    co_return std::nullopt;
}

QString rememberedHoldRefusal(UploadDocumentTable table, const QString &number,
                              const std::optional<QString> &laterCopyRefused) {
    QString refusal = heldByUploadText(table, number, laterCopyRefused);
    std::vector<HoldRefusal> &shown = holdRefusals();
    // The message is the key for taking a refusal off the screen, so one entry per text is enough.
    // The same document refused with another reason yields another text and its own entry.
    if (std::none_of(shown.begin(), shown.end(), [&](const HoldRefusal &kept) { return kept.message == refusal; }))
        shown.push_back({table, number, refusal});
    return refusal;
}

QCoro::Task<void> endPastHoldRefusals() {
    // Works on a copy because each wait below lets other code add or remove refusals, which would
    // invalidate the loop's iterators. Refusals added meanwhile are left for the next run.
    const std::vector<HoldRefusal> told = holdRefusals();
    for (const HoldRefusal &refusal : told) {
        bool held = true;
        try {
            auto asking = UploadOutcomesDatabase::instance().isHeld(refusal.table, refusal.number);
            held = co_await std::move(asking);
        } catch (const std::exception &e) {
            // Unknown: the refusal stays until an upload's end can read it.
            qWarning().noquote() << "Whether an upload holds" << refusal.number << "could not be read:" << e.what();
            continue;
        }
        if (held)
            continue;
        // Searches the live list again by text instead of using a position from the copy; if
        // another run already removed the entry, nothing is erased.
        std::erase_if(holdRefusals(), [&](const HoldRefusal &kept) { return kept.message == refusal.message; });
        AppToast::dismissEverywhere(refusal.message);
        AddReceiptDialog::dismissEverywhere(refusal.message);
    }
}

QCoro::Task<bool> refusedAsHeldByUpload(QPointer<QWidget> context, UploadDocumentTable table,
                                        std::optional<QString> number) {
    auto asking = uploadHoldRefusal(table, std::move(number));
    const std::optional<QString> sent = co_await std::move(asking);
    // A vanished context only silences the message; the result below still reports the refusal, so
    // the caller does not go on.
    if (sent && context)
        AppAlerts::showSnackBar(context, *sent);
    co_return sent.has_value();
}

QCoro::Task<bool> mayReplaceEveryCart(QPointer<QWidget> context, QPointer<ProviderContainer> screens,
                                      QString question) {
    // Dereferences the container without a test, so call it only once screens is known to be
    // alive. It also shows the message itself, the cart's own refusal coming before the one about
    // a table's order, so at most one is told per call.
    const auto refused = [&] {
        std::optional<QString> held = screens->read(rightSideProvider).bagsDropRefusal();
        if (!held)
            held = tableOrderInCartRefusal(*screens);
        if (held)
            AppAlerts::showSnackBar(context, *held);
        return held.has_value();
    };
    // The order of the tests matters: the pointers are checked before refused() uses them.
    if (!context || !screens || refused())
        co_return false;
    // Every cart counts, also those the keyboard page does not show: the document takes the place of them all.
    const auto bags = screens->read(rightSideProvider).storage().bagList();
    // A bag whose product list is absent or empty does not count; if no bag has lines there is
    // nothing to lose, and the question is skipped.
    const bool holdsLines = std::any_of(
        bags->begin(), bags->end(), [](const BagData &bag) { return bag.bag_products && !bag.bag_products->empty(); });
    if (!holdsLines)
        co_return true;
    auto asking = ChangeDialog::ask(context, question);
    // The dialog can stay open for long, so both pointers are tested again before the final check
    // uses them. Declining and a vanished screen give the same answer.
    if (!co_await std::move(asking) || !context || !screens)
        co_return false;
    // The cart may have taken a charge meanwhile.
    co_return !refused();
}

// refusedKey is a bare pointer read after the waits, so it must outlive the whole task, as a
// string literal does. A document without a local row ends the task silently, and neither callback
// runs.
QCoro::Task<void> deleteUnsyncedDocument(QWidget *context, ListedDocument document, const char *refusedKey,
                                         std::function<QCoro::Task<int>(std::int64_t)> remove,
                                         std::function<QCoro::Task<void>(int deleted)> after) {
    QPointer<QWidget> screen(context);
    if (!document.id)
        co_return;
    // The synced mark takes precedence: a synced document is refused with refusedKey even while an
    // upload is running.
    if (document.synced || SyncUploadCoordinator::isInProgress()) {
        if (screen)
            AppAlerts::showSnackBar(screen, localized(document.synced ? refusedKey : "sync_upload_in_progress"));
        co_return;
    }
    try {
        auto deleting = remove(*document.id);
        const int deleted = co_await std::move(deleting);
        // Runs for a count of 0 too and before the screen is tested, so the follow-up does not
        // depend on the context still being shown.
        auto following = after(deleted);
        co_await std::move(following);
        std::optional<QString> held;
        // Zero rows alone does not say why. The hold is asked for only then, and without one the
        // message falls back to refusedKey.
        if (deleted == 0) {
            auto asking = uploadHoldRefusal(document.table, document.number);
            held = co_await std::move(asking);
        }
        if (!screen)
            co_return;
        if (deleted == 0)
            AppAlerts::showSnackBar(screen, held ? *held : localized(refusedKey));
        else
            AppToast::show(screen, localized("deleted"), ToastKind::success);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The document could not be deleted:" << e.what();
        if (screen)
            AppAlerts::showSnackBar(screen, localized("document_not_deleted"));
    }
}

QCoro::Task<void> countAgainAfter(QPointer<ProviderContainer> screens, QCoro::Task<void> deleting) {
    // The failure is kept instead of leaving at once, so the count is invalidated on both paths;
    // it is rethrown afterwards and the caller still sees the original exception.
    std::exception_ptr failed;
    try {
        co_await std::move(deleting);
    } catch (...) {
        failed = std::current_exception();
    }
    if (screens)
        invalidateUnsyncedInvoicesCount(*screens);
    if (failed)
        std::rethrow_exception(failed);
}

QString documentChoiceStyle() {
    return QStringLiteral("QComboBox { background: white; border: 1px solid #E6E6E6; border-radius: 8px; "
                          "padding: 0 10px; color: black; }");
}

QDialog *openPreviewDialog(QWidget *context, QWidget *page) {
    const QSize window = context ? context->window()->size() : QSize(1366, 768);
    // The page's fixed size determines the dialog's, computed once at opening; a later window
    // resize does not change it. Without a context the 1366 by 768 fallback gives 546 by 537, the
    // fractions being cut off.
    page->setFixedSize(int(window.width() * 0.4), int(window.height() * 0.7));
    AppDialog::Options options;
    options.padding = 8;
    auto *dialog = new AppDialog(context, page, options);
    dialog->open();
    return dialog;
}

QDialog *openPrintPreview(QWidget *context, QWidget *page) {
    if (!page) {
        AppAlerts::showSnackBar(context, localized("print_preview_unavailable"));
        return nullptr;
    }
    return openPreviewDialog(context, page);
}

QDialog *confirmDialog(QWidget *context, const QString &title, const QString &name, std::function<void()> onYes) {
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(16);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    heading->setFont(AppTypography::dialogTitle().font());
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *no = new LoginButton(localized("no_button"),
                               {Qt::white, QColor::fromRgba(PosDesign::primary), QColor::fromRgba(PosDesign::primary)},
                               content);
    no->setObjectName(QStringLiteral("noButton"));
    auto *yes =
        new LoginButton(localized("yes_button"),
                        {QColor::fromRgba(PosDesign::danger), Qt::white, QColor::fromRgba(PosDesign::danger)}, content);
    yes->setObjectName(QStringLiteral("yesButton"));
    for (LoginButton *button : {no, yes}) {
        button->setFixedWidth(100);
        row->addWidget(button);
    }
    // Together with the stretch added before the buttons, this keeps the pair centred at its fixed
    // width.
    row->addStretch(1);
    column->addLayout(row);
    content->setMinimumWidth(320);
    // The content is wrapped in its dialog before the buttons are connected, because their
    // handlers need that dialog to close it.
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    QObject::connect(no, &LoginButton::tapped, dialog, &QDialog::reject);
    QObject::connect(yes, &LoginButton::tapped, dialog, [dialog, onYes = std::move(onYes)] {
        // Closing comes first, so whatever onYes opens does not appear on top of this
        // confirmation. An empty onYes is allowed and leaves a dialog that merely closes.
        dialog->accept();
        if (onYes)
            onYes();
    });
    return dialog;
}

// The texts are taken by value because a coroutine's reference parameters could dangle once it is
// suspended, while its own copies live as long as the task.
QCoro::Task<bool> askQuestion(QWidget *context, QString name, QString title, QString text, QString cancelText,
                              QString confirmText) {
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(16);
    auto *heading = new QLabel(title, content);
    heading->setFont(AppTypography::dialogTitle().font());
    heading->setWordWrap(true);
    auto *body = new QLabel(text, content);
    body->setObjectName(QStringLiteral("questionText"));
    body->setWordWrap(true);
    body->setFont(AppTypography::body().font());
    column->addWidget(heading);
    column->addWidget(body);
    auto *row = new QHBoxLayout;
    const QColor primary = QColor::fromRgba(PosDesign::primary);
    auto *cancel = new LoginButton(cancelText, {Qt::white, primary, primary}, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new LoginButton(confirmText, {primary, Qt::white, primary}, content);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    column->addLayout(row);
    content->setMinimumWidth(360);
    content->setMaximumWidth(520);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    // The flag is shared by the handler and this coroutine, so it can be read after the dialog is
    // gone. It starts false, and closing in another way than the confirming button leaves it so.
    auto confirmed = std::make_shared<bool>(false);
    QObject::connect(cancel, &LoginButton::tapped, dialog, &QDialog::reject);
    QObject::connect(confirm, &LoginButton::tapped, dialog, [dialog, confirmed] {
        *confirmed = true;
        dialog->accept();
    });
    auto waiting = AppAlerts::untilClosed(dialog);
    co_await std::move(waiting);
    co_return *confirmed;
}

} // namespace tallyra

/*
 * Shows the payment receipts as a table with a sync filter, an add button and a menu of actions on
 * each row. User actions go to the list notifier, and its change signal leads back to render,
 * which redraws everything from the notifier's state, so the view keeps no rows of its own. A
 * second notifier supplies the marks of refused uploads and is reloaded whenever the list changes
 * and is not loading. Editing and deleting test the user's rights before any dialog appears, and
 * opened dialogs are announced through dialogOpened.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"

#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/theme/app_icons.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr char32_t addGlyph = 59923;
constexpr char32_t emptyGlyph = 61285;
constexpr char32_t editGlyph = 61408;
constexpr char32_t printGlyph = 60500;
constexpr char32_t deleteGlyph = 60458;

// One preview factory shared by all the views. As a static inside the function it is created on
// first use, so it can be set before any view exists. It stays empty until setPreviewPage is
// called, which print allows for.
ReceiptsListView::PreviewPage &previewPage() {
    static ReceiptsListView::PreviewPage page;
    return page;
}

// The eight columns must stay in the same order and number as the cells of receiptCells; a column
// added here needs its cell there.
std::vector<TableColumn> receiptColumns() {
    using L = InvoiceTableLayout;
    return {L::headerCell(1, localized("id")),
            L::headerCell(2, localized("customer")),
            L::headerCell(2, localized("paymentMethod")),
            L::headerCell(2, localized("user")),
            L::headerCell(1, localized("amount")),
            L::headerCell(2, localized("receipt_date"), Qt::AlignHCenter),
            L::headerCell(1, localized("sync_status"), Qt::AlignHCenter),
            L::actionPlaceholder()};
}

// Customer, payment method and user may be absent from a receipt, and their cells then receive no
// name. The receipt's number goes to the sync pill together with the refusal marks, so that it can
// be looked up among them.
TableRow receiptCells(const Receipt &receipt, const UploadRefusalMarks &refused) {
    using L = InvoiceTableLayout;
    return {L::nameCell(receipt.receiptId),
            L::nameCell(receipt.customer ? receipt.customer->name : std::nullopt),
            L::nameCell(receipt.paymentMethod ? receipt.paymentMethod->name : std::nullopt),
            L::nameCell(receipt.user ? receipt.user->firstname : std::nullopt),
            L::amountCell(receipt.amount),
            L::dataCell(L::dateText(receipt.date, false), true),
            L::syncPill(receipt.isSynced, QColor::fromRgba(PosDesign::primary), receipt.receiptId, refused),
            L::actionCell()};
}

} // namespace

void ReceiptsListView::setPreviewPage(PreviewPage page) {
    previewPage() = std::move(page);
}

ReceiptsListView::ReceiptsListView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_list(container.watch(receiptsListProvider, this))
    , m_refusals(container.watch(uploadRefusalsProvider, this)) {
    setObjectName(QStringLiteral("ReceiptsListView"));
    auto *add =
        new QPushButton(AppIcons::icon(InvoiceTableLayout::glyph(addGlyph), Qt::white, 18), localized("add_new"), this);
    add->setObjectName(QStringLiteral("addReceipt"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(AppTypography::button().withSize(14).font());
    add->setStyleSheet(QStringLiteral("QPushButton { background: #065986; color: white; border: none; "
                                      "border-radius: 8px; padding: 0 14px; min-height: 40px; }"));
    m_filter = new SyncFilterDropdown(this);

    m_table = new DocumentTable(receiptColumns(), this);
    m_table->setEmptyState(emptyGlyph, localized("no_receipts"));
    m_footer = new DocumentTableFooter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(InvoiceTableLayout::pageTitleBar(localized("tab_receipts"), {add, m_filter}));
    column->addWidget(m_table, 1);
    column->addWidget(m_footer);

    // No receipt means that the dialog opens for a new one.
    connect(add, &QPushButton::clicked, this, [this] { openAddDialog(nullptr); });
    connect(m_filter, &SyncFilterDropdown::chosen, this,
            [this](std::optional<std::int64_t> value) { m_list.setSyncFilter(value); });
    connect(m_table, &DocumentTable::actionClicked, this, &ReceiptsListView::openActions);
    connect(m_table, &DocumentTable::showMoreClicked, this,
            [this] { spawn(m_list.fetchReceipts(), QStringLiteral("receipts list: next page")); });
    connect(&m_list, &NotifierBase::changed, this, &ReceiptsListView::render);
    connect(&m_refusals, &NotifierBase::changed, this, &ReceiptsListView::render);
    // The rows read again: what the answers refused of them is read with them.
    connect(&m_list, &NotifierBase::changed, this, [this] {
        // Waits for the change that ends loading, when the rows are in place. The marks' own
        // change leads to render but not back to this handler, so reloading them does not set off
        // another reload.
        if (!m_list.state().isLoading)
            spawn(m_refusals.reload(UploadDocumentTable::receipts), QStringLiteral("receipts list: refusals"));
    });
    // Draws the state as it is now, so the table does not have to wait for the first change
    // signal.
    render();
    // The zero timer puts the first read off until control is back in the event loop, after the
    // constructor has finished. With `this` as its context, the call is dropped if the view is
    // destroyed before then.
    QTimer::singleShot(0, this,
                       [this] { spawn(m_list.fetchReceipts(true), QStringLiteral("receipts list: first page")); });
}

void ReceiptsListView::render() {
    const ReceiptsListState &state = m_list.state();
    // The dropdown follows the notifier's state, so it shows the filter actually in force even
    // when that was not chosen in this view.
    m_filter->setValue(state.syncFilter);
    // "Show more" is offered just for the unsearched list: a search is read without a starting id,
    // so it has no next page to ask for.
    showDocumentRows<Receipt>(*m_table, *m_footer,
                              {.documents = state.receipts,
                               .cellsOf = receiptCells,
                               .amount = &Receipt::amount,
                               .name = localized("tab_receipts"),
                               .loading = state.isLoading,
                               .showMore = state.hasMore && state.query.isEmpty(),
                               .refused = m_refusals.state().receipts});
}

void ReceiptsListView::openActions(int row, QPoint at) {
    using Entry = DocumentMenuEntry<ReceiptsListView, Receipt>;
    // The row number is resolved against the notifier's current receipts, and the chosen entry
    // calls its method with the receipt found there.
    openDocumentRowMenu(this, at, m_list.state().receipts, row,
                        {Entry{"edit_receipt", editGlyph, &ReceiptsListView::startEdit},
                         Entry{"print_button", printGlyph, &ReceiptsListView::print},
                         Entry{"delete_button", deleteGlyph, &ReceiptsListView::askDelete}});
}

// The tests go from cheap to slow: the user's right, then the sync state known from the row, and
// last, in edit, the question to the store whether an upload holds the receipt.
void ReceiptsListView::startEdit(const Receipt &receipt) {
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::edit)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    // Spares the cashier filling in a form that could not be saved. updateReceipt tests again on
    // the stored receipt, because this copy may be out of date by then.
    if (receipt.isSynced.value_or(0) == 1) {
        AppAlerts::showSnackBar(this, localized("cannot_edit_synced_receipt"));
        return;
    }
    spawn(edit(QPointer<ReceiptsListView>(this), receipt), QStringLiteral("receipts list: edit"));
}

QCoro::Task<void> ReceiptsListView::edit(QPointer<ReceiptsListView> self, Receipt receipt) {
    // Sent by an upload whose answer has not come: refused now rather than at the dialog's save.
    auto asking =
        refusedAsHeldByUpload(QPointer<QWidget>(self.data()), UploadDocumentTable::receipts, receipt.receiptId);
    // The left side is evaluated first, so `self` is tested after the wait, during which the view
    // may have been closed.
    if (co_await std::move(asking) || !self)
        co_return;
    // The pointer refers to this coroutine's own copy; openAddDialog copies the receipt again
    // before it returns, so the dialog does not depend on it.
    self->openAddDialog(&receipt);
}

void ReceiptsListView::openAddDialog(const Receipt *receipt) {
    Q_EMIT dialogOpened(
        AddReceiptDialog::show(this, m_container, receipt ? std::optional<Receipt>(*receipt) : std::nullopt));
}

void ReceiptsListView::print(const Receipt &receipt) {
    // Without a preview factory a null page is passed on, and dialogOpened is emitted just when a
    // dialog really came back.
    if (QDialog *dialog = openPrintPreview(this, previewPage() ? previewPage()(receipt, nullptr) : nullptr))
        Q_EMIT dialogOpened(dialog);
}

void ReceiptsListView::askDelete(const Receipt &receipt) {
    // A receipt is money taken: deleting it takes the same right as deleting a sale.
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::remove)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    // The answer to the question comes later, when the view, the notifier or the container may no
    // longer exist, so the callback holds guarded pointers to them and its own copy of the
    // receipt.
    QPointer<ReceiptsListView> self(this);
    QPointer<ReceiptsListNotifier> list(&m_list);
    QPointer<ProviderContainer> screens(&m_container);
    Q_EMIT dialogOpened(confirmDialog(this, localized("confirm_delete_receipt"), QStringLiteral("confirmDeleteReceipt"),
                                      [self, list, screens, receipt] {
                                          // Both are needed: the notifier deletes, and the view is
                                          // the place where its messages appear. If either is
                                          // gone, the confirmation does nothing.
                                          if (self && list)
                                              spawn(countAgainAfter(screens, list->deleteReceipt(self, receipt)),
                                                    QStringLiteral("receipts list: delete"));
                                      }));
}

} // namespace tallyra

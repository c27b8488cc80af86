/*
 * Shows the refunds held by the list notifier as table rows and turns the cashier's taps into work
 * on them. Data flows one way: the filter and the "show more" button ask the notifier, its changed
 * signal leads to render(), and render() fills the table and footer from the state. The row menu
 * starts an edit, a print or a delete. Edit and delete first pass a chain of refusals, and their
 * slow parts run as spawned tasks that hold the view through a QPointer, since it may be closed
 * meanwhile.
 */
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/invoice_download.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/document_price_group.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr char32_t emptyGlyph = 61542;
constexpr char32_t editGlyph = 61408;
constexpr char32_t printGlyph = 60500;
constexpr char32_t deleteGlyph = 60458;

// The order here is the contract with refundCells: both list nine entries, and a column added or
// moved in one must be added or moved in the other, or values land under the wrong heading.
std::vector<TableColumn> refundColumns() {
    using L = InvoiceTableLayout;
    return {L::headerCell(1, localized("id")),
            L::headerCell(1, localized("original_sale")),
            L::headerCell(2, localized("customer")),
            L::headerCell(2, localized("paymentMethod")),
            L::headerCell(2, localized("user")),
            L::headerCell(1, localized("amount")),
            L::headerCell(2, localized("invoice_date"), Qt::AlignHCenter),
            L::headerCell(1, localized("sync_status"), Qt::AlignHCenter),
            L::actionPlaceholder()};
}

// Builds one row in the column order of refundColumns. The customer, payment method and user are
// optional, so each is checked before its name is read and a missing one passes on as nullopt. The
// refund's number is used twice: as the first cell and to look the refund up among the refused
// uploads for the sync pill.
TableRow refundCells(const Refund &refund, const UploadRefusalMarks &refused) {
    using L = InvoiceTableLayout;
    // A source invoice no longer stored is named by its local id.
    const QString source = refund.originalSaleRef ? *refund.originalSaleRef : QString::number(refund.InvoiceRefId);
    return {L::nameCell(refund.refundId),
            L::dataCell(source),
            L::nameCell(refund.customer ? refund.customer->name : std::nullopt),
            L::paymentCell(InvoiceTicket::shownPaymentNames(refund),
                           refund.paymentMethod ? refund.paymentMethod->name : std::nullopt),
            L::nameCell(refund.user ? refund.user->firstname : std::nullopt),
            L::amountCell(refund.total),
            L::dataCell(L::dateText(refund.refundDateTime, true), true),
            L::syncPill(refund.isSynced, QColor::fromRgba(PosDesign::primary), refund.refundId, refused),
            L::actionCell()};
}

} // namespace

RefundsListView::RefundsListView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_list(container.watch(refundsListProvider, this))
    , m_refusals(container.watch(uploadRefusalsProvider, this)) {
    // The widgets are made before the signals are connected and before the first render(), which
    // uses the filter, the table and the footer.
    setObjectName(QStringLiteral("RefundsListView"));
    m_filter = new SyncFilterDropdown(this);
    m_table = new DocumentTable(refundColumns(), this);
    m_table->setEmptyState(emptyGlyph, localized("no_refunds"));
    m_footer = new DocumentTableFooter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(InvoiceTableLayout::pageTitleBar(localized("tab_refunds"), {m_filter}));
    column->addWidget(m_table, 1);
    column->addWidget(m_footer);

    connect(m_filter, &SyncFilterDropdown::chosen, this,
            [this](std::optional<std::int64_t> value) { m_list.setSyncFilter(value); });
    connect(m_table, &DocumentTable::actionClicked, this, &RefundsListView::openActions);
    connect(m_table, &DocumentTable::rowClicked, this, [this](int row) {
        // The list may have become shorter since the row was drawn. The cast also turns a negative
        // row into a huge number, so this one test rejects both.
        if (std::size_t(row) >= m_list.state().refunds.size())
            return;
        // The detail view shows invoices, so the refund is converted to one first. Index 1 brings
        // up the page with that view, while an edit goes to index 0.
        MainNotifier &main = m_container.read(mainProvider);
        main.changeIndex(1);
        main.setOrder(m_list.state().refunds[std::size_t(row)].toInvoiceForDisplay());
    });
    connect(m_table, &DocumentTable::showMoreClicked, this,
            [this] { spawn(m_list.fetchRefunds(), QStringLiteral("refunds list: next page")); });
    // Either notifier can change alone: new rows come from the list, new refusal marks from the
    // refusals. Both lead to the same full render.
    connect(&m_list, &NotifierBase::changed, this, &RefundsListView::render);
    connect(&m_refusals, &NotifierBase::changed, this, &RefundsListView::render);
    // The rows read again: what the answers refused of them is read with them.
    connect(&m_list, &NotifierBase::changed, this, [this] {
        // While a load runs the rows are still about to change, so the refusals wait for the
        // change that ends it. Their own change then renders the rows once more with the marks.
        if (!m_list.state().isLoading)
            spawn(m_refusals.reload(UploadDocumentTable::refunds), QStringLiteral("refunds list: refusals"));
    });
    // The notifiers may already hold a state from before this view was made, and no changed signal
    // would announce it.
    render();
}

// Redraws everything from the two states and keeps nothing of its own, so it can run at any time
// and in any number. The filter is set from the state too, so it follows a change made elsewhere.
// "Show more" is offered only without a search text, because paging continues the unsearched list.
void RefundsListView::render() {
    const RefundsListState &state = m_list.state();
    m_filter->setValue(state.syncFilter);
    showDocumentRows<Refund>(*m_table, *m_footer,
                             {.documents = state.refunds,
                              .cellsOf = refundCells,
                              .amount = &Refund::total,
                              .name = localized("tab_refunds"),
                              .loading = state.isLoading,
                              .showMore = state.hasMore && state.query.isEmpty(),
                              .refused = m_refusals.state().refunds});
}

// Each entry ties a label key and a glyph to the member function that handles the chosen refund,
// so a new action needs one more entry and one more method.
void RefundsListView::openActions(int row, QPoint at) {
    using Entry = DocumentMenuEntry<RefundsListView, Refund>;
    openDocumentRowMenu(this, at, m_list.state().refunds, row,
                        {Entry{"edit_refund", editGlyph, &RefundsListView::startEdit},
                         Entry{"print_button", printGlyph, &RefundsListView::print},
                         Entry{"delete_button", deleteGlyph, &RefundsListView::askDelete}});
}

// The checks run from cheapest to widest: the cashier's right, the refund's sync state, then
// whether the bags may be dropped. The first that fails shows its message and ends the attempt
// before anything is changed.
void RefundsListView::startEdit(const Refund &refund) {
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::edit)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    if (refund.isSynced.value_or(0) == 1) {
        AppAlerts::showSnackBar(this, localized("cannot_edit_synced_refund"));
        return;
    }
    // The edit takes the place of every bag.
    if (const std::optional<QString> held = m_container.read(rightSideProvider).bagsDropRefusal()) {
        AppAlerts::showSnackBar(this, *held);
        return;
    }
    // From here on the work waits for answers, so the task gets a guarded pointer to the view and
    // its own copy of the refund.
    spawn(edit(QPointer<RefundsListView>(this), refund), QStringLiteral("refunds list: edit"));
}

// A static coroutine, because a member one would rely on `this` across its waits. `self` is tested
// again after each question to the cashier or the upload state, and the cart is touched only once
// both have let the edit pass.
QCoro::Task<void> RefundsListView::edit(QPointer<RefundsListView> self, Refund refund) {
    // Sent by an upload whose answer has not come: refused now rather than at the edit's save.
    auto asking = refusedAsHeldByUpload(QPointer<QWidget>(self.data()), UploadDocumentTable::refunds, refund.refundId);
    if (co_await std::move(asking) || !self)
        co_return;
    // The cashier is asked with the refund's number in the text. A refund without a number puts an
    // empty text in its place.
    auto replacing = mayReplaceEveryCart(self.data(), &self->m_container,
                                         localized("refund_edit_discard_open_bags")
                                             .arg(AppHelpers::isolateLeftToRight(refund.refundId.value_or(QString()))));
    if (!co_await std::move(replacing) || !self)
        co_return;
    // Taken once the last test of `self` has passed. The code after the next wait no longer uses
    // the view, so closing it then does not matter.
    ProviderContainer &container = self->m_container;
    RightSideNotifier &sale = container.read(rightSideProvider);
    MainNotifier &main = container.read(mainProvider);
    // The detail view is emptied before the switch to the sale screen, so it does not keep showing
    // the refund while that is being edited.
    main.setOrder(std::nullopt);
    main.changeIndex(0);
    // The refund's price list first, so the cart prices its lines with it.
    selectDocumentPriceGroup(container, refund.priceGroupId);
    auto loading = sale.loadRefundForEdit(refund);
    co_await std::move(loading);
}

void RefundsListView::print(const Refund &refund) {
    // The invoice preview, without the kitchen tickets.
    if (QDialog *dialog =
            openPrintPreview(this, InvoiceDownload::makePreviewPage(refund.toInvoiceForDisplay(), nullptr)))
        Q_EMIT dialogOpened(dialog);
}

// Refuses at once for a missing right or an edit open in the cart, and otherwise only opens the
// confirmation. The delete itself starts from the dialog's callback.
void RefundsListView::askDelete(const Refund &refund) {
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::remove)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    if (const QString held = heldByTheCart(refund); !held.isEmpty()) {
        AppAlerts::showSnackBar(this, held);
        return;
    }
    // The confirmation can outlast this view, so its callback holds a guarded pointer and a copy
    // of the refund.
    QPointer<RefundsListView> self(this);
    Q_EMIT dialogOpened(
        confirmDialog(this, localized("confirm_delete_refund"), QStringLiteral("confirmDeleteRefund"), [self, refund] {
            if (!self)
                return;
            // Asked a second time because the cart may have taken up an edit of this refund while
            // the confirmation was open.
            if (const QString held = self->heldByTheCart(refund); !held.isEmpty()) {
                AppAlerts::showSnackBar(self, held);
                return;
            }
            spawn(countAgainAfter(QPointer<ProviderContainer>(&self->m_container),
                                  self->m_list.deleteRefund(self->m_container, self, refund)),
                  QStringLiteral("refunds list: delete"));
        }));
}

QString RefundsListView::heldByTheCart(const Refund &refund) const {
    // An edit of the refund open in the cart saves over it: deleted, that save would find nothing.
    const RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The cart's edit is matched by local id, so a refund without one is not held. The empty
    // result means the delete may go on.
    if (!refund.id || !sale.cartEditsRefund(*refund.id))
        return {};
    QString refusal = localized("refund_edit_open_not_deleted")
                          .arg(AppHelpers::isolateLeftToRight(refund.refundId.value_or(QString())));
    // It goes once that edit leaves the cart.
    sale.rememberCartMessage(refusal);
    return refusal;
}

} // namespace tallyra

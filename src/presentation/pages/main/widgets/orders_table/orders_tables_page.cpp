/*
 * Shows the stored invoices as a filtered, paged table and swaps in a detail view when an order is
 * selected. The table is drawn from the list and refusal notifiers whenever either changes; a row
 * click goes to the main notifier, whose change brings up or removes the detail view. Actions that
 * wait run as coroutines holding a QPointer to the page, since it may be closed meanwhile. A
 * refund or an edit takes over the cart, so open bags are dealt with before the invoice is loaded.
 * Upload, pull and sales report start from the title bar.
 */
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"

#include "DB/refunds_database.h"
#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/invoice_download.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/master_data_auto_pull_service.h"
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/document_price_group.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_destination_section.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/order_table_notifier.h"
#include "presentation/pages/main/widgets/orders_table/report/report_dialog.h"
#include "presentation/pages/main/widgets/orders_table/start_end_date.h"
#include "presentation/pages/main/widgets/orders_table/sync_dialog.h"
#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"

#include <QBoxLayout>
#include <QDebug>
#include <QDialog>
#include <QStackedLayout>
#include <QTimer>

namespace tallyra {

namespace {

constexpr char32_t refundGlyph = 61285;
constexpr char32_t editGlyph = 61408;
constexpr char32_t printGlyph = 60500;
constexpr char32_t deleteGlyph = 60458;
constexpr char32_t reportGlyph = 60665;
constexpr char32_t emptyGlyph = 60655;
constexpr char32_t uploadGlyph = 0xE2C3;   // cloud upload
constexpr char32_t downloadGlyph = 0xE2C0; // cloud download
constexpr QRgb waitingOrange = 0xFFFF8A00;

// Nine columns, in the order in which invoiceCells fills its nine cells: a column added, removed
// or moved here needs the same change there.
std::vector<TableColumn> invoiceColumns() {
    using L = InvoiceTableLayout;
    return {L::headerCell(1, localized("id")),
            L::headerCell(2, localized("customer")),
            L::headerCell(2, localized("paymentMethod")),
            L::headerCell(2, localized("user")),
            L::headerCell(1, localized("amount")),
            L::headerCell(2, localized("invoice_date"), Qt::AlignHCenter),
            L::headerCell(1, localized("status"), Qt::AlignHCenter),
            L::headerCell(1, localized("sync_status"), Qt::AlignHCenter),
            L::actionPlaceholder()};
}

// 1 is shown as completed and 0 as pending; another number, or no status at all, which becomes -1,
// is shown as canceled.
TableCell statusCell(std::optional<std::int64_t> status) {
    const std::int64_t value = status.value_or(-1);
    if (value == 1)
        return InvoiceTableLayout::statusPill(QColor::fromRgba(PosDesign::success), 0.15, localized("completed"));
    if (value == 0)
        return InvoiceTableLayout::statusPill(QColor::fromRgba(waitingOrange), 0.15, localized("pending"));
    return InvoiceTableLayout::statusPill(QColor::fromRgba(PosDesign::danger), 0.15, localized("canceled"));
}

// Turns one invoice into a table row. A missing customer, user or payment method is passed on as
// no value, so a row is still made, and the refusal marks go to the sync cell together with the
// invoice number.
TableRow invoiceCells(const Invoice &invoice, const UploadRefusalMarks &refused) {
    using L = InvoiceTableLayout;
    return {L::nameCell(invoice.invoiceId),
            L::nameCell(invoice.customer ? invoice.customer->name : std::nullopt),
            L::paymentCell(InvoiceTicket::shownPaymentNames(invoice),
                           invoice.paymentMethod ? invoice.paymentMethod->name : std::nullopt),
            L::nameCell(invoice.user ? invoice.user->firstname : std::nullopt),
            L::amountCell(invoice.total),
            L::dataCell(L::dateText(invoice.invoiceDateTime, true), true),
            statusCell(invoice.status),
            L::syncPill(invoice.isSynced, QColor::fromRgba(PosDesign::primary), invoice.invoiceId, refused),
            L::actionCell()};
}

// Compares the database id and the invoice number and nothing else, so a change to another field,
// such as the total, still counts as the same order. Two absent orders are equal; one absent and
// one present are not.
bool sameOrder(const std::optional<Invoice> &a, const std::optional<Invoice> &b) {
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->invoiceId == b->invoiceId;
}

} // namespace

// Builds the widgets, connects them to the notifiers, then fills them once by hand, because the
// signals report later changes and not the present state. The first fetch is left to the timer at
// the end.
OrdersTablesPage::OrdersTablesPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_list(container.watch(newOrdersProvider, this))
    , m_refusals(container.watch(uploadRefusalsProvider, this))
    , m_main(container.read(mainProvider))
    , m_range(container.read(orderTableProvider)) {
    setObjectName(QStringLiteral("OrdersTablesPage"));
    m_stack = new QStackedLayout(this);
    m_listPage = new QWidget(this);
    m_stack->addWidget(m_listPage);

    m_filter = new SyncFilterDropdown(m_listPage);
    m_dates = new StartEndDate(container, m_listPage);
    m_report = new TitleBarIconButton(reportGlyph, QString(), m_listPage);
    m_report->setObjectName(QStringLiteral("reportButton"));
    m_upload = new TitleBarIconButton(uploadGlyph, localized("sync_upload_tooltip"), m_listPage);
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_pull = new TitleBarIconButton(downloadGlyph, localized("sync_pull_tooltip"), m_listPage);
    m_pull->setObjectName(QStringLiteral("pullButton"));
    QWidget *titleBar =
        InvoiceTableLayout::pageTitleBar(localized("invoices"), {m_filter, m_dates, m_report, m_upload, m_pull});
    // The date range takes the width the other controls leave. The cast gives null if the bar's
    // layout is not a box layout, and the stretch is then left out.
    if (auto *row = qobject_cast<QBoxLayout *>(titleBar->layout()))
        row->setStretchFactor(m_dates, 1);
    m_fiscalYear = new FiscalYearDestinationSection(container, m_listPage);
    m_table = new DocumentTable(invoiceColumns(), m_listPage);
    m_table->setEmptyState(emptyGlyph, localized("no_invoices"));
    m_footer = new DocumentTableFooter(m_listPage);

    auto *column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(m_fiscalYear);
    column->addSpacing(8);
    column->addWidget(m_table, 1);
    column->addWidget(m_footer);
    // The table stops at its height: what is left over while the footer is away (a re-read) stays below, so the
    // bars above never stretch and the table never jumps.
    column->addStretch(0);

    // The choice is kept in the page because render() writes it back into the dropdown on each
    // redraw. A new choice reads the list again from its first page.
    connect(m_filter, &SyncFilterDropdown::chosen, this, [this](std::optional<std::int64_t> value) {
        m_selectedSyncFilter = value;
        spawn(m_list.fetchNewOrders({.isRefresh = true, .isSynced = value, .applySyncFilter = true}),
              QStringLiteral("invoices list: sync filter"));
    });
    connect(m_dates, &StartEndDate::pickerOpened, this, &OrdersTablesPage::dialogOpened);
    // The range is read when the button is tapped, so the report covers the dates chosen last and
    // not those of the moment the page was built.
    connect(m_report, &TitleBarIconButton::tapped, this, [this] {
        spawn(openSalesReport(this, m_container, m_range.state().start, m_range.state().end),
              QStringLiteral("invoices page: sales report"));
    });
    connect(m_upload, &TitleBarIconButton::tapped, this, [this] {
        spawn(uploadPendingSales(QPointer<OrdersTablesPage>(this)), QStringLiteral("invoices page: upload"));
    });
    connect(m_pull, &TitleBarIconButton::tapped, this,
            [this] { spawn(pullServerData(QPointer<OrdersTablesPage>(this)), QStringLiteral("invoices page: pull")); });
    connect(m_table, &DocumentTable::actionClicked, this, &OrdersTablesPage::openActions);
    // A click may name a row the list no longer has. The cast also turns a negative row into a
    // huge number, so one comparison rejects both. setOrder then leads to showSelectedOrder
    // through the main notifier's change.
    connect(m_table, &DocumentTable::rowClicked, this, [this](int row) {
        if (std::size_t(row) < m_list.state().orders.size())
            m_main.setOrder(m_list.state().orders[std::size_t(row)]);
    });
    connect(m_table, &DocumentTable::showMoreClicked, this,
            [this] { spawn(m_list.fetchNewOrders(), QStringLiteral("invoices list: next page")); });
    connect(&m_list, &NotifierBase::changed, this, &OrdersTablesPage::render);
    connect(&m_refusals, &NotifierBase::changed, this, &OrdersTablesPage::render);
    // The rows read again: what the answers refused of them is read with them.
    connect(&m_list, &NotifierBase::changed, this, [this] {
        // Skipped while loading, so the refusals are read once the rows are there. Their arrival
        // is reported by m_refusals, whose change only renders, so it does not lead back here.
        if (!m_list.state().isLoading)
            spawn(m_refusals.reload(UploadDocumentTable::invoices), QStringLiteral("invoices list: refusals"));
    });
    connect(&m_main, &NotifierBase::changed, this, &OrdersTablesPage::showSelectedOrder);
    connect(&m_range, &NotifierBase::changed, this,
            [this] { m_dates->setRange(m_range.state().start, m_range.state().end); });
    m_dates->setRange(m_range.state().start, m_range.state().end);
    render();
    showSelectedOrder();

    // After the first frame: the first page afresh (the stored filter kept) and today's range for the report.
    QTimer::singleShot(0, this, [this] {
        spawn(m_list.fetchNewOrders({.isRefresh = true}), QStringLiteral("invoices list: first page"));
        const QDate today = Clock::current().now().date();
        // Runs from 00:00 to 23:59 of the current day and replaces the range the provider held;
        // the connection above passes it on to the date control.
        m_range.setTime(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59)));
    });
}

void OrdersTablesPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The limit follows the window's height, not this widget's, and does not fall below 200: if
    // the reserve were 250, a window 900 high would give 650, and one 400 high would give 200
    // instead of 150.
    m_table->setMaximumHeight(std::max(200, window()->height() - tableHeightReserve));
}

void OrdersTablesPage::render() {
    const NewOrdersState &state = m_list.state();
    m_filter->setValue(m_selectedSyncFilter);
    // More rows are offered only when the list has further ones, is not empty and no search is
    // active. The refusal marks come from the other notifier, so a row can change its look without
    // the list being read again.
    showDocumentRows<Invoice>(*m_table, *m_footer,
                              {.documents = state.orders,
                               .cellsOf = invoiceCells,
                               .amount = &Invoice::total,
                               .name = localized("invoices"),
                               .loading = state.isLoading,
                               .showMore = state.hasMore && state.query.isEmpty() && !state.orders.empty(),
                               .refused = m_refusals.state().invoices});
    m_upload->setBusy(state.isSyncing);
}

// Keeps the stack in step with the main notifier's selected order: none shows the list, one shows
// its detail page, no matter where the order was changed.
void OrdersTablesPage::showSelectedOrder() {
    const std::optional<Invoice> &selected = m_main.state().selectedOrder;
    // The main screen changes for many reasons; the view is rebuilt only for another order.
    if (m_detail && sameOrder(selected, m_detailSource))
        return;
    // The old view leaves the stack at once but is deleted from the event loop, since the change
    // may have been started by a signal of that very view, whose code would still be running. The
    // pointer is cleared so the next change does not touch it.
    if (m_detail) {
        m_stack->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    m_detailSource = selected;
    if (!selected) {
        m_stack->setCurrentWidget(m_listPage);
        return;
    }
    m_detail = new OrderDetailPage(m_container, *selected, this);
    m_stack->addWidget(m_detail);
    m_stack->setCurrentWidget(m_detail);
}

void OrdersTablesPage::openActions(int row, QPoint at) {
    using Entry = DocumentMenuEntry<OrdersTablesPage, Invoice>;
    // Each entry joins a translation key and an icon with the member function that runs on the
    // chosen invoice.
    openDocumentRowMenu(this, at, m_list.state().orders, row,
                        {Entry{"refund_invoice", refundGlyph, &OrdersTablesPage::startRefund},
                         Entry{"edit_invoice", editGlyph, &OrdersTablesPage::startEdit},
                         Entry{"print_button", printGlyph, &OrdersTablesPage::print},
                         Entry{"delete_button", deleteGlyph, &OrdersTablesPage::askDelete}});
}

void OrdersTablesPage::startRefund(const Invoice &invoice) {
    // The coroutine gets its own copy of the invoice, because this reference may point into a list
    // that is read again during its waits.
    spawn(refund(QPointer<OrdersTablesPage>(this), invoice), QStringLiteral("invoices page: refund"));
}

// Loads a sold invoice into the cart as a refund. Checks that need no wait come first, then the
// database, then the question to the user, so nobody is asked to give up open bags for a refund
// that is refused anyway.
QCoro::Task<void> OrdersTablesPage::refund(QPointer<OrdersTablesPage> self, Invoice invoice) {
    if (!invoice.id) {
        AppAlerts::showSnackBar(self, localized("error_saving_refund"));
        co_return;
    }
    // The refund takes the place of every bag.
    if (const std::optional<QString> held = self->m_container.read(rightSideProvider).bagsDropRefusal()) {
        AppAlerts::showSnackBar(self, *held);
        co_return;
    }
    // Waiting and cancelled call invoices were never sold nor uploaded: there is nothing to give back.
    if (invoice.status.value_or(-1) != 1) {
        AppAlerts::showSnackBar(self, localized("invoice_not_refundable"));
        co_return;
    }
    try {
        auto checking = RefundsDatabase::instance().hasRefundForSourceInvoiceDbId(*invoice.id);
        const bool refunded = co_await std::move(checking);
        if (!self)
            co_return;
        if (refunded) {
            AppAlerts::showSnackBar(self, localized("invoice_already_refunded"));
            co_return;
        }
        const QString number = AppHelpers::isolateLeftToRight(invoice.invoiceId.value_or(QString()));
        auto asking =
            mayReplaceEveryCart(self.data(), &self->m_container, localized("refund_discard_open_bags").arg(number));
        if (!co_await std::move(asking) || !self)
            co_return;
        ProviderContainer &container = self->m_container;
        // With no order selected, showSelectedOrder returns this page to its list. The steps after
        // changeIndex go through container, and self is not used until it has been tested again.
        self->m_main.setOrder(std::nullopt);
        self->m_main.changeIndex(0);
        selectDocumentPriceGroup(container, invoice.priceGroupId);
        RightSideNotifier &sale = container.read(rightSideProvider);
        auto loading = sale.loadInvoiceForRefund(invoice);
        co_await std::move(loading);
        if (!self)
            co_return;
        // The load returns no result, so its success is read from the cart: without a source
        // invoice there, the refund was not opened.
        if (!sale.state().refundSourceInvoice)
            AppAlerts::showSnackBar(self, localized("error_saving_refund"));
    } catch (const std::exception &error) {
        qDebug().noquote() << "Refund of invoice failed:" << error.what();
        if (self)
            AppAlerts::showSnackBar(self, localized("error_saving_refund"));
    }
}

// Makes the refusals that need no wait, in order: the user's right, an invoice already uploaded,
// bags that may not be dropped. A missing isSynced counts as not uploaded.
void OrdersTablesPage::startEdit(const Invoice &invoice) {
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::edit)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    if (invoice.isSynced.value_or(0) == 1) {
        AppAlerts::showSnackBar(this, localized("cannot_edit_synced_invoice"));
        return;
    }
    // The edit takes the place of every bag.
    if (const std::optional<QString> held = m_container.read(rightSideProvider).bagsDropRefusal()) {
        AppAlerts::showSnackBar(this, *held);
        return;
    }
    spawn(edit(QPointer<OrdersTablesPage>(this), invoice), QStringLiteral("invoices page: edit"));
}

// Puts the invoice into the cart for editing, after a check for an unanswered upload and the
// question about open bags. Both can end it before the cart is loaded.
QCoro::Task<void> OrdersTablesPage::edit(QPointer<OrdersTablesPage> self, Invoice invoice) {
    // Sent by an upload whose answer has not come: refused now rather than at the edit's save.
    auto asking =
        refusedAsHeldByUpload(QPointer<QWidget>(self.data()), UploadDocumentTable::invoices, invoice.invoiceId);
    if (co_await std::move(asking) || !self)
        co_return;
    // A waiting call opens to be paid: giving it up leaves it waiting.
    const char *question =
        invoice.status.value_or(1) == 0 ? "call_payment_discard_open_bags" : "invoice_edit_discard_open_bags";
    // Status 0 has chosen the call payment question, while 1 or a missing status gives the edit
    // question. The invoice number is isolated so that it keeps its order in right-to-left text.
    auto replacing = mayReplaceEveryCart(
        self.data(), &self->m_container,
        localized(question).arg(AppHelpers::isolateLeftToRight(invoice.invoiceId.value_or(QString()))));
    if (!co_await std::move(replacing) || !self)
        co_return;
    ProviderContainer &container = self->m_container;
    RightSideNotifier &sale = container.read(rightSideProvider);
    self->m_main.setOrder(std::nullopt);
    self->m_main.changeIndex(0);
    // The invoice's price list first, so the cart prices its lines with it.
    selectDocumentPriceGroup(container, invoice.priceGroupId);
    auto loading = sale.loadInvoiceForEdit(invoice);
    co_await std::move(loading);
}

void OrdersTablesPage::print(const Invoice &invoice) {
    // The preview without the kitchen tickets a checkout print adds.
    if (QDialog *dialog = openPrintPreview(this, InvoiceDownload::makePreviewPage(invoice, nullptr)))
        Q_EMIT dialogOpened(dialog);
}

// Makes the quick checks before the question; confirmDelete and its callback make the later ones.
// The id test has to stay ahead of heldByTheCart, which reads invoice.id without testing it.
void OrdersTablesPage::askDelete(const Invoice &invoice) {
    if (const char *refusal = documentRightRefusal(m_container, DocumentRight::remove)) {
        AppAlerts::showSnackBar(this, localized(refusal));
        return;
    }
    // Only a stored invoice can be deleted: no use asking about one this register does not hold.
    if (!invoice.id) {
        AppAlerts::showSnackBar(this, localized("invoice_not_deletable"));
        return;
    }
    if (const QString held = heldByTheCart(invoice); !held.isEmpty()) {
        AppAlerts::showSnackBar(this, held);
        return;
    }
    spawn(confirmDelete(QPointer<OrdersTablesPage>(this), invoice), QStringLiteral("invoices list: delete question"));
}

// Returns the refusal to show, or an empty text when the cart does not hold the invoice. The
// caller must make sure that invoice.id is set. Besides answering, it leaves the text with the
// sale through rememberCartMessage.
QString OrdersTablesPage::heldByTheCart(const Invoice &invoice) const {
    // A refund or an edit the cart works on saves against this sale: deleted, its save would find nothing.
    using Held = RightSideNotifier::CartDocument;
    const RightSideNotifier &sale = m_container.read(rightSideProvider);
    const Held held = sale.cartDocumentOfInvoice(*invoice.id);
    if (held == Held::none)
        return {};
    QString refusal =
        localized(held == Held::refund ? "invoice_refund_open_not_deleted" : "invoice_edit_open_not_deleted")
            .arg(AppHelpers::isolateLeftToRight(invoice.invoiceId.value_or(QString())));
    // It goes once that document leaves the cart.
    sale.rememberCartMessage(refusal);
    return refusal;
}

// Looks for refunds of the invoice, then asks. A failed read leaves the list empty, so the
// question is still put; the deletion itself is started from the dialog's callback. askDelete has
// already made sure of the id.
QCoro::Task<void> OrdersTablesPage::confirmDelete(QPointer<OrdersTablesPage> self, Invoice invoice) {
    std::vector<Refund> refunds;
    try {
        auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(*invoice.id);
        refunds = co_await std::move(reading);
    } catch (const std::exception &e) {
        // The delete's own transaction still keeps a refunded invoice.
        qDebug().noquote() << "The refunds of invoice" << *invoice.id
                           << "could not be read before its delete:" << e.what();
    }
    if (!self)
        co_return;
    if (!refunds.empty()) {
        AppAlerts::showSnackBar(self, NewOrdersNotifier::refundedRefusal(invoice.invoiceId, refunds));
        co_return;
    }
    // The callback runs when the user confirms, when this coroutine may long have ended, so it
    // captures the QPointer and a copy of the invoice. The cart is asked again because a refund or
    // an edit may have been opened while the question stood.
    Q_EMIT self->dialogOpened(confirmDialog(
        self, localized("confirm_delete_invoice"), QStringLiteral("confirmDeleteInvoice"), [self, invoice] {
            if (!self)
                return;
            if (invoice.isSynced.value_or(0) == 1) {
                AppAlerts::showSnackBar(self, localized("cannot_edit_synced_invoice"));
                return;
            }
            if (const QString held = self->heldByTheCart(invoice); !held.isEmpty()) {
                AppAlerts::showSnackBar(self, held);
                return;
            }
            // The store deletes only while the invoice still waits for upload: one uploaded since
            // the list was read is kept and refused.
            spawn(countAgainAfter(QPointer<ProviderContainer>(&self->m_container),
                                  self->m_list.deleteOrder(self, *invoice.id)),
                  QStringLiteral("invoices list: delete"));
        }));
}

// The page passes itself as the widget for the messages. The button's busy state comes from the
// notifier through render() and is not set here.
QCoro::Task<void> OrdersTablesPage::uploadPendingSales(QPointer<OrdersTablesPage> self) {
    if (!self)
        co_return;
    // The upload reads the lists and the badge again itself.
    auto uploading = self->m_list.uploadPendingSales(self, self->m_container);
    co_await std::move(uploading);
}

// Lets the user choose what to pull, pulls it and refreshes the screens for the chosen kinds. A
// tap while a pull is running is ignored.
QCoro::Task<void> OrdersTablesPage::pullServerData(QPointer<OrdersTablesPage> self) {
    if (!self || self->m_isPulling)
        co_return;
    auto choosing = SyncDialog::choose(self, [self](QDialog *dialog) {
        if (self)
            Q_EMIT self->dialogOpened(dialog);
    });
    const std::optional<std::set<PullSyncType>> kinds = co_await std::move(choosing);
    // A dismissed dialog and an empty choice both end here, before the page is marked as pulling.
    if (!self || !kinds || kinds->empty())
        co_return;
    self->m_isPulling = true;
    self->m_pull->setBusy(true);
    // The destructor frees the button on each way out below, an exception included, and the
    // QPointer keeps it from touching a page that has been destroyed.
    struct PullingReset {
        QPointer<OrdersTablesPage> page;
        ~PullingReset() {
            if (page) {
                page->m_isPulling = false;
                page->m_pull->setBusy(false);
            }
        }
    } const reset{self};
    QPointer<ProviderContainer> container(&self->m_container);
    auto pulling = self->m_main.pullServerData(*kinds, [self] {
        if (self)
            AppAlerts::showSnackBar(self, localized("check_network_login"));
    });
    const bool pulled = co_await std::move(pulling);
    if (!self || !pulled)
        co_return;
    auto refreshing = MasterDataAutoPullService::refreshScreensAfterPull(container, *kinds);
    co_await std::move(refreshing);
    // Shown after the refresh has ended, so the message does not run ahead of the screens it
    // speaks for.
    if (self)
        AppToast::show(self, localized("sync_pull_done"), ToastKind::success);
}

} // namespace tallyra

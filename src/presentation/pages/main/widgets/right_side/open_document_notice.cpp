/*
 * Puts the document open in the sale into localized words and gives that document up on request.
 * openDocumentWords reads the RightSideState alone, and the other functions take its empty result
 * to mean that nothing is open. Both ways of leaving end in leaveOpenDocument: the notice's button
 * calls it at once, leaveOpenDocumentAsked only after a confirmed question. The notice keeps no
 * copy of the state, so it has to be rendered again after a change.
 */
#include "presentation/pages/main/widgets/right_side/open_document_notice.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/theme/app_typography.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

// A missing number and an empty one both become "-", so the sentences filled with it never show a
// gap.
QString numberText(const std::optional<QString> &number) {
    return AppHelpers::isolateLeftToRight(number && !number->isEmpty() ? *number : QStringLiteral("-"));
}

QCoro::Task<void> closeAsked(QPointer<QDialog> dialog) {
    if (dialog)
        dialog->close();
    co_return;
}

} // namespace

std::optional<OpenDocumentWords> openDocumentWords(const RightSideState &state) {
    OpenDocumentWords words;
    words.cancel = localized("cancel_edit");
    // The order of these tests decides which words win when several fields are set: an edited
    // refund, then an edited invoice, then the source of a new refund.
    if (state.editingRefund) {
        const QString number = numberText(state.editingRefund->refundId);
        words.banner = localized("edit_refund_number").arg(number);
        words.clearQuestion = localized("refund_edit_clear_confirm").arg(number);
    } else if (state.isEditing) {
        const std::optional<Invoice> &edited = state.editingInvoice.value();
        const QString number = numberText(edited ? edited->invoiceId : std::nullopt);
        words.banner = localized("edit_invoice_number").arg(number);
        // A waiting call being paid was never sold: giving it up leaves it waiting.
        const bool waitingCall = edited && edited->status.value_or(1) == 0;
        // Status 0 marks the waiting call. An invoice without a status counts as 1 and gets the
        // question for an ordinary edit.
        words.clearQuestion =
            localized(waitingCall ? "call_payment_clear_confirm" : "invoice_edit_clear_confirm").arg(number);
    } else if (state.refundSourceInvoice) {
        const QString number = numberText(state.refundSourceInvoice->invoiceId);
        words.banner = localized("refund_banner").arg(number);
        words.cancel = localized("cancel_refund");
        words.clearQuestion = localized("refund_clear_confirm").arg(number);
        words.refundDraft = true;
    } else {
        return std::nullopt;
    }
    return words;
}

bool selectedCartHoldsOpenDocument(const RightSideState &state) {
    // While a document is open its own cart stays the selected one.
    const BagData *bag = state.selectedBag();
    // Both halves are needed: the bag must be marked as a document's, and the state must still
    // have that document open.
    return bag && bag->holdsDocument() && openDocumentWords(state).has_value();
}

bool leaveOpenDocument(ProviderContainer &container, QWidget *context) {
    RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<OpenDocumentWords> open = openDocumentWords(sale.state());
    if (!open)
        return false;
    // The cancel comes before any change to the main state, because it can be refused. On a
    // refusal the order, the tab and the price date stay as they are.
    if (const std::optional<QString> refusal = open->refundDraft ? sale.cancelRefundDraft() : sale.cancelEditing()) {
        AppAlerts::showSnackBar(context, *refusal);
        return false;
    }
    MainNotifier &main = container.read(mainProvider);
    main.setOrder(std::nullopt);
    main.changeIndex(0);
    main.setPriceDate(std::nullopt);
    return true;
}

QCoro::Task<bool> leaveOpenDocumentAsked(ProviderContainer &container, QPointer<QWidget> context) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<OpenDocumentWords> open = openDocumentWords(sale.state());
    if (!open || !context)
        co_return false;
    // A card charge holding the cart is not asked about: its cancel would be refused all the same.
    if (const std::optional<QString> held = sale.bagDropRefusal(sale.state().selectedBagIndex)) {
        AppAlerts::showSnackBar(context, *held);
        co_return false;
    }
    // Shared between this coroutine and the dialog's callback. It stays false when the dialog is
    // closed without confirming.
    auto confirmed = std::make_shared<bool>(false);
    QDialog *dialog = ChangeDialog::open(context, open->clearQuestion, [confirmed](QPointer<QDialog> shown) {
        *confirmed = true;
        return closeAsked(std::move(shown));
    });
    auto closing = AppAlerts::untilClosed(dialog);
    // The wait ends however the dialog was closed, so only the flag tells a confirmation from a
    // dismissal.
    co_await std::move(closing);
    // Another document opened meanwhile is not the one the cashier gave up.
    const std::optional<OpenDocumentWords> now = openDocumentWords(container.read(rightSideProvider).state());
    // The banner serves as the document's identity, since its text depends on the kind of document
    // and its number. A question answered for invoice 12 is thus not applied to invoice 13 opened
    // meanwhile.
    if (!*confirmed || !context || !now || now->banner != open->banner)
        co_return false;
    co_return leaveOpenDocument(container, context);
}

OpenDocumentNotice::OpenDocumentNotice(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("cartEmptyDocument"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("cartEmptyDocumentText"));
    m_text->setFont(AppTypography::body(700).font());
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: #065986;"));
    column->addWidget(m_text);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cartEmptyDocumentCancel"));
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setFont(AppTypography::body(700).font());
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(QColor::fromRgba(PosDesign::danger).name()));
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // No question is asked here, because the notice shows only while the selected cart has no
    // lines to lose.
    connect(m_cancel, &QPushButton::clicked, this, [this] { leaveOpenDocument(m_container, this); });
    hide();
}

void OpenDocumentNotice::render() {
    const RightSideState &state = m_container.read(rightSideProvider).state();
    const BagData *bag = state.selectedBag();
    // No bag, a bag without a product list and a bag with an empty list all count as an empty
    // cart.
    const bool empty = !bag || !bag->bag_products || bag->bag_products->empty();
    // With lines in the cart the words are not even looked up, so the notice hides although a
    // document may be open.
    const std::optional<OpenDocumentWords> open = empty ? openDocumentWords(state) : std::nullopt;
    if (open) {
        m_text->setText(open->banner);
        m_cancel->setText(open->cancel);
    }
    setVisible(open.has_value());
}

void OpenDocumentNotice::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Both texts are set only in render, so a new language needs another pass through it.
    if (event->type() == QEvent::LanguageChange)
        render();
}

} // namespace tallyra

// The save and call-invoice actions of the payment form: the form's checks, the order body handed to the sale
// engine and the completion after a successful save (table session, lists, tickets or preview, leaving).
#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/number_text.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/right_side/table_order_follow.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "repository/table_session_repository.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <memory>

namespace tallyra {

namespace {

using Screens = QPointer<ProviderContainer>;

std::optional<std::int64_t> selectedPriceGroupId(ProviderContainer &container) {
    const std::optional<PriceGroup> &group = container.read(mainProvider).state().selectedPriceGroup;
    return group ? group->id : std::nullopt;
}

// The walk-in customer (id 1) is no customer for a credit sale, as the sale engine counts it.
bool hasCustomer(const BagData &bag) {
    return bag.selected_user && bag.selected_user->id.value_or(1) != 1;
}

OrderBodyData orderBody(const RightSideState &state, QString note, BagData bag) {
    OrderBodyData body;
    body.comment = std::move(note);
    body.user_id = state.selectedUser && state.selectedUser->id ? *state.selectedUser->id : 0;
    body.currency_id = state.selectedCurrency && state.selectedCurrency->id ? *state.selectedCurrency->id : 1;
    body.bag = std::move(bag);
    return body;
}

// What the cashier must know of the tickets just sent; empty when everything printed.
QStringList ticketProblems(const InvoicePrintResult &result) {
    QStringList problems;
    if (!result.ticket.printed)
        problems << PrintPreviewCard::printFailure(result.ticket.error);
    if (result.copy && !result.copy->printed)
        problems << PrintPreviewCard::printFailure(result.copy->error);
    return problems;
}

// Where the completion's messages go: the form while it is shown, else the window it was shown in, so that a
// cashier who left the screen (or signed out) during the save still learns about the sale at the next screen.
struct Cashier {
    QPointer<OrderInformation> form;
    QPointer<QWidget> window;

    explicit Cashier(OrderInformation *shown)
        : form(shown)
        , window(shown ? shown->window() : nullptr) {}
    void tell(const QString &message) const {
        if (message.isEmpty())
            return;
        if (form)
            AppAlerts::showSnackBar(form, message);
        else if (window)
            AppAlerts::showSnackBar(window, message);
        else
            qWarning().noquote() << "checkout:" << message;
    }
};

// What the cashier must hear of a sale's kitchen tickets. A shop whose kitchen tickets have no printer at all hears
// what to do once a run, not after every sale.
QString kitchenProblems(const KitchenPrintOutcome &outcome) {
    if (!outcome.needsAttention() || (outcome.noKitchenPrinter && !PrintService::takeKitchenSetupNotice()))
        return {};
    return outcome.attentionMessage();
}

void refreshInvoicesList(ProviderContainer &screens) {
    // A list that is not built yet reads its first page when it is.
    if (NewOrdersNotifier *orders = screens.existing(newOrdersProvider))
        spawn(orders->fetchNewOrders({.isRefresh = true}), QStringLiteral("checkout: invoices list"));
}

QCoro::Task<KitchenPrintOutcome> heardNothing() {
    co_return KitchenPrintOutcome{};
}

// The customer ticket (and copy) and, with the kitchen split on, the kitchen tickets (of a table order, only those
// the kitchen was not told along the way); or the preview while printing is not automatic. The print service never
// throws: what it answers is told to the cashier.
QCoro::Task<void> printIfConfigured(Screens screens, Cashier cashier, bool tableOrder) {
    RightSideNotifier &sale = screens->read(rightSideProvider);
    const std::optional<Invoice> document = sale.getPrintInvoice();
    if (!document)
        co_return;
    // An edit's kitchen heard of the invoice as it was stored: it hears only what changed.
    const std::optional<Invoice> replaced = sale.getPrintInvoiceReplaced();
    auto reading = sale.storage().getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(reading);
    if (!screens)
        co_return;
    if (!settings || settings->autoPrint != 1) {
        if (cashier.form) {
            // A table order's kitchen tickets by the table's rule, as when printing is automatic.
            GenerateCheckPage::KitchenOfSave tableBill;
            if (tableOrder)
                tableBill = [screens](Invoice bill) -> QCoro::Task<KitchenPrintOutcome> {
                    return screens ? printTableBillForKitchen(*screens, std::move(bill)) : heardNothing();
                };
            QDialog *preview = GenerateCheckPage::openAfterSave(cashier.form, *document, replaced, tableBill);
            auto closing = AppAlerts::untilClosed(preview);
            co_await std::move(closing);
        } else {
            // No screen to preview on, and printing is the cashier's choice here: the sale is in the invoices list.
            cashier.tell(localized("sale_saved_ticket_not_printed").arg(document->invoiceId.value_or(QString())));
        }
    } else {
        auto printing = PrintService::printInvoice(*document);
        const InvoicePrintResult printed = co_await std::move(printing);
        QStringList problems = ticketProblems(printed);
        // The register may have stopped while the ticket printed: a table's kitchen is told through its screens.
        if (settings->invoiceSplit == 1 && (screens || !tableOrder)) {
            auto kitchen = tableOrder ? printTableBillForKitchen(*screens, *document)
                                      : PrintService::printKitchenOfSave(*document, replaced);
            const KitchenPrintOutcome outcome = co_await std::move(kitchen);
            if (const QString heard = kitchenProblems(outcome); !heard.isEmpty())
                problems << heard;
        }
        cashier.tell(problems.join(QLatin1Char('\n')));
    }
    if (screens)
        screens->read(rightSideProvider).removePrintInvoice();
}

// The cart's table order `bound` was found closed elsewhere, or the cart let it go meanwhile (the main screen does
// as soon as a change finds it closed): the form lets go, and the order's lines leave the cart (the checkout closes
// with them), which the window says; `paidElsewhere` says instead that another register's payment closed it.
bool refuseClosedTableOrder(ProviderContainer &container, OrderInformation &form, std::optional<std::int64_t> bound,
                            QString paidElsewhere = {}) {
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    if (!table.state().orderClosedElsewhere() && table.sessionId() == bound)
        return false;
    const QPointer<QWidget> window = form.window();
    const bool cancelled = table.state().session && table.state().session->isCancelled();
    form.endBusy();
    leaveClosedTableOrderThen(container, window, [window, cancelled, paidElsewhere](const QString &left) {
        if (!left.isEmpty() && window)
            AppToast::show(window, cancelled || paidElsewhere.isEmpty() ? left : paidElsewhere, ToastKind::error);
    });
    return true;
}

// The checkout closes and the cart at `position` is shown, when the open document lets the selection go.
void openCartAskedFor(ProviderContainer &container, QPointer<QWidget> window, int position) {
    RightSideNotifier &sale = container.read(rightSideProvider);
    if (const std::optional<QString> refusal = sale.bagChangeRefusal(position)) {
        if (window)
            AppToast::show(window, *refusal, ToastKind::error);
        return;
    }
    MainNotifier &main = container.read(mainProvider);
    main.setPriceDate(std::nullopt);
    sale.setSelectedBagIndex(position);
    const std::optional<PriceGroup> &group = main.state().selectedPriceGroup;
    spawn(sale.fetchCarts({.priceGroupId = group ? group->id : std::nullopt}),
          QStringLiteral("checkout: totals of the cart opened"));
}

// The order of a table's sale was closed before its money was taken.
QCoro::Task<void> finishSave(Screens screens, Cashier cashier, bool refundFlow, bool newRefund, bool tableOrder) {
    refreshInvoicesList(*screens);
    if (newRefund)
        if (RefundsListNotifier *refunds = screens->existing(refundsListProvider))
            spawn(refunds->fetchRefunds(true), QStringLiteral("checkout: refunds list"));
    try {
        if (refundFlow) {
            screens->read(rightSideProvider).removePrintInvoice();
        } else {
            auto printing = printIfConfigured(screens, cashier, tableOrder);
            co_await std::move(printing);
        }
        if (screens)
            screens->read(mainProvider).setPriceDate(std::nullopt);
    } catch (const std::exception &e) {
        qWarning().noquote() << "checkout: printing after the save failed:" << e.what();
        cashier.tell(localized("print_error"));
        if (screens)
            screens->read(mainProvider).setPriceDate(std::nullopt);
    }
    if (cashier.form)
        cashier.form->endBusy();
    if (screens)
        screens->read(rightSideProvider).setOrderLoading();
}

QCoro::Task<void> finishCallInvoice(Screens screens, Cashier cashier) {
    RightSideNotifier &sale = screens->read(rightSideProvider);
    spawn(sale.fetchCallInvoiceBags(), QStringLiteral("checkout: call invoices"));
    refreshInvoicesList(*screens);
    try {
        // A call invoice's kitchen tickets print whatever the print settings say; the customer gets no ticket yet.
        if (const std::optional<Invoice> document = sale.getPrintInvoice()) {
            auto kitchen = PrintService::printSplit(*document);
            const KitchenPrintOutcome outcome = co_await std::move(kitchen);
            cashier.tell(kitchenProblems(outcome));
        }
        if (screens)
            screens->read(mainProvider).setPriceDate(std::nullopt);
    } catch (const std::exception &e) {
        qWarning().noquote() << "checkout: printing after the save failed:" << e.what();
        cashier.tell(localized("print_error"));
        if (screens)
            screens->read(mainProvider).setPriceDate(std::nullopt);
    }
    if (cashier.form)
        cashier.form->endBusy();
    if (screens) {
        screens->read(rightSideProvider).removePrintInvoice();
        screens->read(rightSideProvider).setOrderLoading();
    }
}

// How the close of a table order before its payment ended; for another register's close, whether the server holds
// that register's sale yet (it names the sale once its upload arrived): until then its payment may still fail there.
struct NotedClose {
    std::optional<RightSideNotifier::TableOrderClose> close;
    bool paidThere = false;
};

// The close of a table order before its payment, its outcome noted for the form that asked.
QCoro::Task<RightSideNotifier::TableOrderClose> closeAndNote(Screens screens, QPointer<QWidget> window,
                                                             TableOrderClaim claim, std::shared_ptr<NotedClose> noted) {
    using Close = RightSideNotifier::TableOrderClose;
    if (!screens)
        co_return Close::notConfirmed;
    const std::int64_t sessionId = claim.sessionId;
    auto closing = closePaidTableOrder(*screens, std::move(window), std::move(claim));
    const Close closed = co_await std::move(closing);
    noted->close = closed;
    if (closed == Close::closedElsewhere && screens) {
        auto reading = screens->read(tableSessionRepositoryProvider).getSession(sessionId);
        const ApiResult<TableSession> read = co_await std::move(reading);
        const TableSession *now = read.data();
        noted->paidThere = now && !now->isOpen() && now->sale_id.has_value();
    }
    co_return closed;
}

} // namespace

QCoro::Task<void> OrderInformation::save(QPointer<OrderInformation> form) {
    const Screens screens(&form->m_container);
    RightSideNotifier &sale = form->m_sale;
    const RightSideState state = sale.state();
    const BagData bag = state.selectedBag() ? *state.selectedBag() : BagData{};
    const std::optional<std::int64_t> paymentId = state.selectedPayment ? state.selectedPayment->id : std::nullopt;
    auto checkingDiscount = discountOverLimit(form);
    const bool overLimit = co_await std::move(checkingDiscount);
    if (!form)
        co_return;
    if (overLimit) {
        form->endBusy();
        co_return;
    }
    if (!form->handOverPayment(bag, paymentId, Road::save)) {
        form->endBusy();
        co_return;
    }

    const bool newRefund = state.refundSourceInvoice.has_value();
    const bool refundFlow = newRefund || state.editingRefund.has_value();
    const bool newSale = !state.isEditing && !state.editingRefund && !newRefund;
    // A stored sale or refund is changed only by a user the lists would let open its edit, however the edit came to
    // the cart (a restart, another user's sign-out). Paying a waiting call changes nothing stored.
    const std::optional<Invoice> &edited = state.editingInvoice.value();
    if (state.editingRefund || (state.isEditing && edited && edited->status.value_or(1) != 0)) {
        auto checkingRight = documentRightRefusalLoaded(form->m_container, DocumentRight::edit);
        const char *refusal = co_await std::move(checkingRight);
        if (!form)
            co_return;
        if (refusal) {
            form->toast(QString::fromLatin1(refusal));
            form->endBusy();
            co_return;
        }
    }
    QString note = state.comment;
    auto reading = sale.storage().getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(reading);
    if (!form)
        co_return;
    if (settings && settings->order_n_required == 1 && newSale) {
        auto asking = showOrderNumberDialog(form);
        const std::optional<QString> number = co_await std::move(asking);
        if (!form)
            co_return;
        if (!number) {
            form->endBusy();
            co_return;
        }
        const QString trimmed = note.trimmed();
        note = trimmed.isEmpty() ? *number : *number + QLatin1Char(' ') + trimmed;
    }

    ProviderContainer &container = form->m_container;
    // A table's bill is read again right before it is taken: paid or cancelled at another register meanwhile, it is
    // nobody's sale any more.
    std::optional<std::int64_t> bound = container.read(activeTableSessionProvider).sessionId();
    if (bound) {
        auto rereading = container.read(activeTableSessionProvider).refreshSession();
        co_await std::move(rereading);
        if (!form)
            co_return;
        // Closed under this register's own claim (an earlier try's answer lost): the bag is the order's bill. The
        // main screen's leave of the closed order may be the one that finds it so.
        auto keeping = keepPaidTableOrder(container);
        co_await std::move(keeping);
        if (!form)
            co_return;
        if (!container.read(activeTableSessionProvider).state().session && sale.tableOrderClaimOf(bag))
            bound.reset();
    }
    if (refuseClosedTableOrder(container, *form, bound))
        co_return;
    // The bill is what the server holds: another register's change since the cart last followed the order is shown
    // first, and the cashier saves that.
    if (bound) {
        auto bringing = bringTableBillToOrder(container);
        const bool behind = co_await std::move(bringing);
        if (!form)
            co_return;
        if (behind) {
            form->toast(QStringLiteral("tables_checkout_order_changed_elsewhere"));
            form->endBusy();
            co_return;
        }
    }
    // Whether the user is a waiter, who sells only at a table, is known only once the rights are.
    if (rightsUnavailable(container)) {
        auto reading = rightsReadThrough(container);
        co_await std::move(reading);
        if (!form)
            co_return;
    }
    const WaiterPermissions waiter = currentWaiterPermissions(container);
    const ActiveTableSessionState &table = container.read(activeTableSessionProvider).state();
    const std::optional<TableSession> session = table.hasSession() ? table.session : std::nullopt;
    // The bill of an order this register closed, or is closing, under its claim (no longer bound): a waiter who may
    // close orders finishes it.
    const bool paidOrderBill = !session && sale.tableOrderClaimOf(bag).has_value();
    const char *waiterRefusal = nullptr;
    if (rightsUnavailable(container))
        waiterRefusal = rightsUnavailableKey;
    else if (waiter.isWaiterOnly() && !session && !paidOrderBill)
        waiterRefusal = "waiter_no_permission_normal_pos";
    else if (session && !waiter.canOperateSession(*session))
        waiterRefusal = "waiter_no_permission_others_orders";
    else if ((session || paidOrderBill) && !waiter.canCloseOrder())
        waiterRefusal = "waiter_no_permission_close_order";
    if (waiterRefusal) {
        form->toast(QString::fromUtf8(waiterRefusal));
        form->endBusy();
        co_return;
    }

    auto completed = std::make_shared<bool>(false);
    const Cashier cashier(form);
    const bool tableOrder = session.has_value() || paidOrderBill;
    auto onDone = [screens, cashier, refundFlow, newRefund, tableOrder, completed] {
        *completed = true;
        if (screens)
            spawn(finishSave(screens, cashier, refundFlow, newRefund, tableOrder),
                  QStringLiteral("checkout: completion"));
    };
    // The table order is closed for this register before any money is taken; how that ended is told here.
    auto closed = std::make_shared<NotedClose>();
    RightSideNotifier::TableOrderClosing closing;
    closing.tableLabel = table.tableLabel();
    closing.close = [screens, window = cashier.window, closed](TableOrderClaim claim) {
        return closeAndNote(screens, window, std::move(claim), closed);
    };
    auto saving =
        sale.createOrder(form, orderBody(sale.state(), note, bag), std::move(onDone), selectedPriceGroupId(container),
                         session ? std::optional<std::int64_t>(session->table_id) : std::nullopt,
                         session ? std::optional<std::int64_t>(session->id) : std::nullopt, std::move(closing));
    co_await std::move(saving);
    // A stop in the sale engine calls no completion; the form is free again.
    if (!form || *completed)
        co_return;
    // The cashier chose to open the cart whose card charge holds up this one's: the checkout gives way to it.
    if (const std::optional<int> asked = sale.takeCartAskedFor()) {
        form->endBusy();
        openCartAskedFor(container, form->window(), *asked);
        co_return;
    }
    using Close = RightSideNotifier::TableOrderClose;
    if (closed->close == Close::closedElsewhere) {
        const QString paidElsewhere = localized(closed->paidThere ? "tables_checkout_order_paid_elsewhere"
                                                                  : "tables_checkout_order_being_paid_elsewhere");
        if (refuseClosedTableOrder(container, *form, bound, paidElsewhere))
            co_return;
        // Its bill no longer bound (an earlier try closed nothing): an unbound table bag, which leaves the cart.
        const QPointer<QWidget> window = form->window();
        form->endBusy();
        if (leaveUnboundTableBag(container) && window)
            AppToast::show(window, paidElsewhere, ToastKind::error);
        co_return;
    } else if (closed->close == Close::changedElsewhere) {
        // The bill behind the order is brought to it first, as when the read before the save finds it so.
        auto bringing = bringTableBillToOrder(container);
        co_await std::move(bringing);
        if (!form)
            co_return;
        form->toast(QStringLiteral("tables_checkout_order_changed_elsewhere"));
    } else if (closed->close == Close::notConfirmed) {
        form->toast(QStringLiteral("tables_close_not_confirmed"));
    }
    form->endBusy();
}

QCoro::Task<void> OrderInformation::callInvoice(QPointer<OrderInformation> form) {
    const Screens screens(&form->m_container);
    RightSideNotifier &sale = form->m_sale;
    const BagData *shown = sale.state().selectedBag();
    if (!shown || !shown->bag_products || shown->bag_products->empty()) {
        form->toast(QStringLiteral("bag_empty"));
        form->endBusy();
        co_return;
    }
    // Before the caller's name is asked: a table order is paid at its table, never parked as a second document.
    if (const std::optional<QString> table = RightSideNotifier::callInvoiceRefusal(*shown)) {
        AppAlerts::showSnackBar(form, *table);
        form->endBusy();
        co_return;
    }
    // Nor does a cart holding a card charge become a waiting call: refused before a name is typed for nothing.
    if (const std::optional<QString> held = sale.bagDropRefusal(sale.state().selectedBagIndex)) {
        AppAlerts::showSnackBar(form, *held, true);
        form->endBusy();
        co_return;
    }
    QString caller = shown->caller_name.value_or(QString()).trimmed();
    if (caller.isEmpty()) {
        auto asking = askCallerName(form);
        const std::optional<QString> answer = co_await std::move(asking);
        if (!form)
            co_return;
        caller = answer.value_or(QString()).trimmed();
        if (caller.isEmpty()) {
            form->toast(QStringLiteral("please_enter_caller_name"));
            form->endBusy();
            co_return;
        }
        // Not kept in the cart: a call refused below would leave the name on the next ordinary sale.
    }
    const RightSideState state = sale.state();
    BagData bag = state.selectedBag() ? *state.selectedBag() : BagData{};
    const std::optional<std::int64_t> paymentId = state.selectedPayment ? state.selectedPayment->id : std::nullopt;
    if (!form->handOverPayment(bag, paymentId, Road::callInvoice)) {
        form->endBusy();
        co_return;
    }
    bag.caller_name = caller;

    auto completed = std::make_shared<bool>(false);
    const Cashier cashier(form);
    auto onDone = [screens, cashier, completed] {
        *completed = true;
        if (screens)
            spawn(finishCallInvoice(screens, cashier), QStringLiteral("checkout: call invoice completion"));
    };
    auto parking = sale.createCallInvoice(form, orderBody(state, state.comment, std::move(bag)), std::move(onDone),
                                          selectedPriceGroupId(form->m_container));
    co_await std::move(parking);
    if (form && !*completed)
        form->endBusy();
}

bool OrderInformation::handOverPayment(const BagData &bag, std::optional<std::int64_t> paymentId, Road road) {
    if (paymentId == credit && !hasCustomer(bag)) {
        toast(QStringLiteral("customer_required_credit"));
        return false;
    }
    // The credit button is gone without the right; a bag may still hold credit from a preset or an earlier user.
    if (paymentId == credit && !mayCredit()) {
        toast(QString::fromUtf8(readRights() ? "no_permission_credit_sale" : rightsUnavailableKey));
        return false;
    }
    if (blockIfVisaMissing(&bag, paymentId))
        return false;
    // Everything paid is at the currency's decimals, so a sale paid in full keeps no remainder.
    const double cashPaid = AppHelpers::shownAmount(cashAmount());
    const double cardPaid = AppHelpers::shownAmount(cardAmount());
    const double paid = paidAmount();
    const double due = amountDue();
    // A call invoice is paid in full, on credit too; a credit sale may leave some to pay.
    if (road == Road::callInvoice && !AppHelpers::paidMatchesTotal(paid, due)) {
        AppAlerts::showSnackBar(this, QStringLiteral("Paid amount must equal invoice total"));
        return false;
    }
    // A card part above the total is the card's own matter, told in its own words: the amount the terminal took
    // for a cart that holds a charge, else that the card amount is above the sale's total.
    const RightSideState &now = m_sale.state();
    if (road == Road::save && !now.refundSourceInvoice && !now.editingRefund &&
        AppHelpers::paidExceedsTotal(cardPaid, due)) {
        const std::optional<CardApproval> held = m_sale.heldCardCharge(now.selectedBagIndex);
        const bool charged = held && !held->pending;
        const QString message =
            charged && std::llround(held->amount * 100.0) != std::llround(cardPaid * 100.0)
                ? AppHelpers::getTranslation(QStringLiteral("card_charge_other_amount"))
                      .arg(AppHelpers::formatCurrency(held->amount), AppHelpers::formatCurrency(cardPaid))
                : AppHelpers::getTranslation(
                      QString::fromLatin1(charged ? "card_charge_held_over_total" : "card_charge_over_total"))
                      .arg(AppHelpers::formatCurrency(cardPaid), AppHelpers::formatCurrency(due));
        AppAlerts::showSnackBar(this, message);
        m_sale.rememberCartMessage(message);
        return false;
    }
    if (road == Road::save &&
        (paymentId == credit ? AppHelpers::paidExceedsTotal(paid, due) : !AppHelpers::paidMatchesTotal(paid, due))) {
        toast(QStringLiteral("paid_amount_must_equal_invoice_total"));
        return false;
    }
    m_sale.setPaymentAmounts(cardPaid, cashPaid, roundTo9(paid - due), paid);
    return true;
}

QCoro::Task<std::optional<QString>> OrderInformation::askCallerName(QWidget *context) {
    auto answer = std::make_shared<std::optional<QString>>();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("callerNameDialog"));
    content->setMinimumWidth(320);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    column->addWidget(new DialogHeader(localized("caller_name"), false, content));
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("callerNameField"));
    field->setPlaceholderText(localized("caller_name"));
    field->setMinimumHeight(40);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new LoginButton(
        localized("cancel"), {Qt::white, QColor::fromRgba(PosDesign::primary), QColor::fromRgba(PosDesign::primary)},
        content);
    cancel->setObjectName(QStringLiteral("callerNameCancel"));
    auto *ok = new LoginButton(localized("ok"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, content);
    ok->setObjectName(QStringLiteral("callerNameOk"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    column->addLayout(buttons);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    QObject::connect(cancel, &LoginButton::tapped, dialog, &QDialog::reject);
    QObject::connect(ok, &LoginButton::tapped, dialog, [dialog, field, answer] {
        *answer = field->text().trimmed();
        dialog->accept();
    });
    QObject::connect(field, &QLineEdit::returnPressed, ok, &LoginButton::tapped);
    field->setFocus(Qt::OtherFocusReason);
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra

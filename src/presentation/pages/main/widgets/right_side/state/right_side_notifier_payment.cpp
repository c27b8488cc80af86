// How the sale is paid: the payment method and card type of the selected bag, the paid amounts, the invoice
// type and the caller name.
#include "DB/visa_type_database.h"
#include "core/utils/async.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "repository/payments_repository.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tallyra {

namespace {

// Decides whether a bag carries a card type: only a method with this id keeps one, and choosing
// another clears it.
constexpr std::int64_t cardPaymentId = 2;

// A bag with no payment method chosen yet gives false, so it gets no default card type.
bool paysByCardWithoutType(const BagData &bag) {
    return bag.selected_payment && bag.selected_payment->id == cardPaymentId && !bag.selected_visa;
}

} // namespace

// The common path for changing one bag: copy the list, change the copy, store it and hand back the
// list as stored. The state is not touched, so callers must put the returned list into it
// themselves. Null means the index was outside the list and nothing was stored.
std::shared_ptr<const std::vector<BagData>>
RightSideNotifier::changeStoredBag(int bagIndex, const std::function<void(BagData &)> &change) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return nullptr;
    std::vector<BagData> bags = *stored;
    change(bags[size_t(bagIndex)]);
    storeBags(std::move(bags));
    return m_storage.bagList();
}

// The old list is emptied before the wait, so no outdated method can be chosen while loading.
// Success and failure both reach the last update, which ends the loading mark; only a destroyed
// notifier skips it.
QCoro::Task<void> RightSideNotifier::fetchPayments() {
    QPointer<RightSideNotifier> self(this);
    update([](RightSideState &next) {
        next.isPaymentsLoading = true;
        next.payments = SharedList<PaymentMethod>();
    });
    std::vector<PaymentMethod> active;
    try {
        // Thrown so that a missing repository takes the same path as a failed read, ending with an
        // empty list.
        if (!m_repositories.payments)
            throw std::runtime_error("no payment-method store");
        auto reading = m_repositories.payments->getPayments();
        const std::vector<PaymentMethod> all = co_await std::move(reading);
        if (!self)
            co_return;
        std::copy_if(all.begin(), all.end(), std::back_inserter(active),
                     [](const PaymentMethod &method) { return method.active == 1; });
    } catch (const std::exception &e) {
        // The read can also fail after the notifier has gone, so the test is needed on this path
        // too.
        if (!self)
            co_return;
        // With no list every choice falls back to cash, so the register can still sell.
        qWarning().noquote() << "The payment methods could not be read; only cash can be chosen:" << e.what();
    }
    update([&](RightSideState &next) {
        next.isPaymentsLoading = false;
        next.payments = SharedList<PaymentMethod>(std::move(active));
    });
}

// An id that is not in the loaded list becomes cash. With an empty list, asking for id 2 therefore
// stores the cash method.
void RightSideNotifier::setSelectedPayment(std::int64_t paymentMethodId) {
    const SharedList<PaymentMethod> &payments = state().payments;
    const auto found = std::find_if(payments.begin(), payments.end(),
                                    [&](const PaymentMethod &method) { return method.id == paymentMethodId; });
    // Copied, because the reference above points into the state, which is updated below.
    const PaymentMethod method = found != payments.end() ? *found : cashPayment();
    // Judged by the method really chosen, not by the id asked for, so a fallback to cash also
    // drops the card type.
    const bool card = method.id == cardPaymentId;
    const auto bags = changeStoredBag(state().selectedBagIndex, [&](BagData &bag) {
        bag.selected_payment = method;
        if (!card)
            bag.selected_visa = std::nullopt;
    });
    // Without a bag the state keeps its payment method too, so the two cannot drift apart.
    if (!bags) {
        qDebug().noquote() << "No bag" << state().selectedBagIndex << "to set the payment method of";
        return;
    }
    update([&](RightSideState &next) {
        next.selectedPayment = method;
        next.bags = SharedList<BagData>(bags);
    });
    // Started only after the bag is stored, because the task reads the payment method back from
    // storage and would otherwise find the old one.
    if (card)
        spawn(ensureDefaultVisaTypeSelected(), QStringLiteral("choosing the card type"));
}

// An empty value clears the card type. The payment method is not checked or changed here.
void RightSideNotifier::setSelectedVisa(std::optional<VisaType> visa) {
    const auto bags = changeStoredBag(state().selectedBagIndex, [&](BagData &bag) { bag.selected_visa = visa; });
    if (!bags)
        return;
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

// Gives a bag paid by card the first card type of the database, unless it has one. The bag index
// is fixed before the wait, and the condition is tested on both sides of it.
QCoro::Task<void> RightSideNotifier::ensureDefaultVisaTypeSelected() {
    QPointer<RightSideNotifier> self(this);
    const int bagIndex = state().selectedBagIndex;
    const auto before = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= before->size() || !paysByCardWithoutType((*before)[size_t(bagIndex)]))
        co_return;
    std::vector<VisaType> types;
    try {
        auto reading = VisaTypeDatabase::instance().readAllVisaTypes();
        types = co_await std::move(reading);
    } catch (const std::exception &e) {
        // The cashier can still choose the card type by hand.
        qWarning().noquote() << "The card types could not be read; no card type is chosen:" << e.what();
    }
    // A failed read leaves the list empty and so ends here as well, which also keeps front() below
    // from being called on an empty list.
    if (!self || types.empty())
        co_return;
    // The bag is looked at again: it may pay otherwise by now, or have been given a card type. The card type
    // goes to the bag that was checked, even when another one is selected by now.
    const auto bags = changeStoredBag(bagIndex, [&](BagData &bag) {
        if (paysByCardWithoutType(bag))
            bag.selected_visa = types.front();
    });
    // Null when the bag list has become too short for the index during the read.
    if (bags)
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

// The four amounts are taken as given; nothing checks that they add up.
void RightSideNotifier::setPaymentAmounts(double cardPaidAmount, double cashPaidAmount, double remainAmount,
                                          double totalPaidAmount) {
    update([&](RightSideState &next) {
        next.cardPaidAmount = cardPaidAmount;
        next.cashPaidAmount = cashPaidAmount;
        next.remainAmount = remainAmount;
        next.totalPaidAmount = totalPaidAmount;
    });
}

void RightSideNotifier::setSelectedInvoiceType(std::optional<InvoiceType> invoiceType) {
    update([&](RightSideState &next) { next.selectedInvoiceType = std::move(invoiceType); });
}

// When the selected index is outside the list, the name goes to the first bag: index 3 with 2 bags
// becomes 0. As the list is not empty, the change below has a bag to work on.
void RightSideNotifier::setCallerName(QString name) {
    const auto stored = m_storage.bagList();
    if (stored->empty())
        return;
    int bagIndex = state().selectedBagIndex;
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        bagIndex = 0;
    const auto bags = changeStoredBag(bagIndex, [&](BagData &bag) { bag.caller_name = name; });
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

} // namespace tallyra

// Call invoices: a bag parked as a waiting invoice for the kitchen, the list of waiting ones, a cancel, and the
// caller's name on the bag.
#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/services/checkout_invoice_builder.h"
#include "core/utils/clock.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <QDebug>

#include <exception>

namespace tallyra {

namespace {

// A waiting call invoice as a bag of the waiting list: its top-level lines, without modifiers or unit sizes.
BagData waitingBag(const Invoice &invoice, std::int64_t index) {
    BagData bag;
    // The index is the position in the rebuilt waiting list, not one of the cart's bag indexes and
    // not the invoice's database id.
    bag.index = index;
    bag.selected_user = invoice.customer;
    bag.selected_currency = invoice.currency;
    bag.selected_payment = invoice.paymentMethod;
    bag.caller_name = invoice.customerName;
    std::vector<BagProductData> lines;
    for (const InvoiceDetails &stored : invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>{})) {
        if (stored.parentId)
            continue;
        BagProductData line;
        line.product = stored.product;
        line.productId = stored.productId;
        line.variantId = stored.variationId;
        line.quantity = stored.quantity;
        line.unitId = stored.unitId;
        line.price = stored.price;
        line.note = stored.note;
        // A line stored without a discount type counts as type 0, so its discount is read as an
        // amount, not a percentage.
        line.discountType = stored.discountType.value_or(0);
        // Only the field that matches the type is read: with type 1, a stored percent of 10 and a
        // stored amount of 2.5 give 10, and with type 0 they give 2.5.
        const double discount = (line.discountType == 1 ? stored.discountPercent : stored.discount).value_or(0.0);
        // A missing, zero or negative discount leaves the line's own discount field untouched.
        if (discount > 0)
            line.discount = discount;
        lines.push_back(std::move(line));
    }
    bag.bag_products = std::move(lines);
    return bag;
}

} // namespace

// Outer shell of the parking: it keeps a second call out while one runs, hands the work to
// runCallInvoice, and turns an exception that escapes from there into a log entry and a message.
// The caller's onDone runs only after a successful save, never on a refusal.
QCoro::Task<void> RightSideNotifier::createCallInvoice(QWidget *context, OrderBodyData body,
                                                       std::function<void()> onDone,
                                                       std::optional<std::int64_t> priceGroupId) {
    // The flag is tested and set with no co_await in between, so two quick taps on the same thread
    // cannot both get through and park the bag twice.
    if (state().isOrderLoading)
        co_return;
    update([](RightSideState &next) { next.isOrderLoading = true; });
    // The coroutine can outlive the notifier and the widget, because each co_await may return to
    // the event loop. QPointer turns null when its object is destroyed, which is why members are
    // used after an await only once self has been tested.
    QPointer<RightSideNotifier> self(this);
    QPointer<QWidget> screen(context);
    try {
        auto running = runCallInvoice(screen, std::move(body), std::move(onDone), priceGroupId);
        // An exception thrown inside runCallInvoice is rethrown here, at the await, so the handler
        // below sees it like one from an ordinary call.
        co_await std::move(running);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Error creating call invoice: " + QString::fromUtf8(e.what());
        if (self)
            self->stopCheckout(screen, AppHelpers::getTranslation(QStringLiteral("error_creating_call_invoice")));
    }
}

// Works in a fixed order: refusals first, then the settings, tax and user reads, the numbers, the
// amounts, the saving mark, the save, and last the emptying of the cart. A bag turned down by the
// refusals therefore draws no invoice number, and the cart keeps its lines until the invoice is
// stored.
QCoro::Task<void> RightSideNotifier::runCallInvoice(QPointer<QWidget> context, OrderBodyData body,
                                                    std::function<void()> onDone,
                                                    std::optional<std::int64_t> priceGroupId) {
    QPointer<RightSideNotifier> self(this);
    // A waiting sale of a refund's or an edit's lines would be sold once paid.
    if (const std::optional<QString> foreign = documentLinesRefusal(body.bag, true, std::nullopt)) {
        stopCheckout(context, *foreign);
        co_return;
    }
    if (const std::optional<QString> table = callInvoiceRefusal(body.bag)) {
        stopCheckout(context, *table);
        co_return;
    }
    // A waiting call takes nothing paid, and the bag it empties would lose the card payment taken for it.
    if (const std::optional<QString> held = bagDropRefusal(state().selectedBagIndex)) {
        stopCheckout(context, *held);
        co_return;
    }
    auto checkingStorage = checkoutLink().refusalToStore();
    if (const std::optional<QString> unstorable = co_await std::move(checkingStorage)) {
        if (self)
            stopCheckout(context, *unstorable);
        co_return;
    }
    auto fitting = checkoutStockFits(context, state().selectedBagIndex);
    // The await stands first in the condition so that self is tested after the coroutine resumes,
    // when it may have become null.
    if (!co_await std::move(fitting) || !self)
        co_return;
    // A reference is enough here: body is a by-value parameter, so it lives in the coroutine frame
    // across all the awaits below.
    const BagData &bag = body.bag;
    // A bag without a payment method is allowed through as null here and is left for
    // paymentRefusal to judge.
    const std::optional<std::int64_t> paymentMethodId =
        bag.selected_payment ? bag.selected_payment->id : std::optional<std::int64_t>();
    // A bag with no customer, or with one that has no id, is booked on customer 1.
    const std::int64_t customerId = bag.selected_user && bag.selected_user->id ? *bag.selected_user->id : 1;
    // The visa counts only with payment method 2: a bag holding visa 7 gives 7 under method 2 and
    // null under method 1, so a visa left over from an earlier choice is not stored.
    const std::optional<std::int64_t> visaId =
        paymentMethodId == 2 && bag.selected_visa ? bag.selected_visa->id : std::nullopt;
    auto checkingPayment = paymentRefusal(paymentMethodId, customerId, visaId);
    const std::optional<QString> refusal = co_await std::move(checkingPayment);
    if (!self)
        co_return;
    if (refusal) {
        stopCheckout(context, *refusal);
        co_return;
    }
    // Checked as the save checks it: a waiting call would otherwise keep a coupon the shop withdrew. Its use is
    // counted when the call is paid.
    auto checkingCoupon = checkSaleCoupon(state().couponCode, std::nullopt, false);
    const CouponCheck coupon = co_await std::move(checkingCoupon);
    if (!self)
        co_return;
    if (coupon.refusal) {
        stopCheckout(context, *coupon.refusal);
        co_return;
    }

    // Each of these reads starts from a member, so self is tested after one await before the next
    // read begins.
    auto readingSettings = m_storage.getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(readingSettings);
    if (!self)
        co_return;
    auto readingTax = m_storage.getTaxInfoAsync();
    const Tax tax = co_await std::move(readingTax);
    if (!self)
        co_return;
    auto readingUser = m_storage.getUserAsync();
    const std::optional<UserData> user = co_await std::move(readingUser);
    if (!self)
        co_return;
    auto drawingNumber = drawInvoiceNumber();
    const QString number = co_await std::move(drawingNumber);
    // No test of self is needed before this call, since it is static and touches no member; the
    // test after both numbers covers them.
    auto drawingDaily = AppHelpers::getDailyInvoiceNumber();
    const std::int64_t daily = co_await std::move(drawingDaily);
    if (!self)
        co_return;
    // A copy, not a reference: the discount, comment, service type and coupon written below all
    // come from this one moment, even if the cashier changes something while the amounts are being
    // built.
    const RightSideState now = state();

    // The same computation as a paid checkout, but an amount discount is kept whole: nothing is collected yet.
    CheckoutInvoiceBuilder::Options options{{tax.percent.value_or(0.0), settings && settings->taxIncluded == 1},
                                            {now.invoiceDiscount, now.invoiceDiscountType},
                                            priceGroupId,
                                            false,
                                            true};
    // A bag without a product list is built as an empty one.
    auto building =
        CheckoutInvoiceBuilder::build(bag.bag_products.value_or(std::vector<BagProductData>{}), std::move(options));
    CheckoutAmounts built = co_await std::move(building);
    if (!self)
        co_return;

    Invoice invoice;
    invoice.invoiceId = number;
    invoice.dailyInvoiceId = daily;
    invoice.customerId = customerId;
    invoice.paymentMethodId = paymentMethodId;
    invoice.userId = user ? user->id : std::nullopt;
    invoice.currencyId = settings && settings->currency ? settings->currency->id : std::nullopt;
    invoice.invoiceDateTime = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    invoice.taxPercent = tax.percent;
    invoice.taxId = tax.id;
    // Without settings this stays null, although the builder above was then told that tax is not
    // included.
    invoice.taxIncluded = settings ? settings->taxIncluded : std::nullopt;
    invoice.invoiceNote = now.comment;
    invoice.isSynced = 0;
    invoice.typeOfServiceId = now.selectedInvoiceType ? now.selectedInvoiceType->id : std::nullopt;
    invoice.customer = bag.selected_user;
    invoice.priceGroupId = priceGroupId;
    invoice.customerName = resolveInvoiceCustomerName(bag);
    // Status 0 together with isCall 1 is what marks a call as waiting. cancelCallInvoice tests for
    // exactly this pair, so the two places must change together.
    invoice.status = 0;
    invoice.isCall = 1;
    invoice.couponCode = now.couponCode;
    invoice.couponCalcType = now.couponCalcType;
    invoice.couponValue = now.couponValue;
    invoice.couponNote = now.couponNote;
    invoice.visa_id = visaId;
    // Same condition as for visaId above, so the stored visa and its id agree.
    invoice.visaType = paymentMethodId == 2 ? bag.selected_visa : std::nullopt;
    invoice.printCount = 0;
    invoice.editCount = 0;
    invoice.PriceNoTax = built.subtotal;
    invoice.productsDiscount = built.lineDiscounts;
    invoice.invoiceDiscount = built.invoiceDiscount;
    invoice.invoiceDiscountPercent = built.invoiceDiscountPercent;
    invoice.invoiceDiscountType = now.invoiceDiscountType;
    invoice.taxAmount = built.taxAmount;
    invoice.total = built.total;
    // Nothing is collected and nothing is booked as owed: a call with a total of 45 is stored with
    // 0 paid and also 0 remaining.
    invoice.paidAmount = 0.0;
    invoice.remainAmount = 0.0;
    invoice.cashAmount = 0.0;
    invoice.spanAmount = 0.0;
    invoice.invoiceDetails = std::move(built.lines);

    // On disk before the save: a stop after it leaves the next start what it needs to empty the cart, whose lines are
    // the waiting call's, rather than sell them.
    const int bagIndex = state().selectedBagIndex;
    // The bag index was read once, before this await, so that the mark is set on and taken off the
    // same bag even if another one is selected meanwhile.
    auto marking = markSaving(bagIndex, {QStringLiteral("call"), number, invoice.invoiceDateTime.value_or(QString()), 0,
                                         invoice.total.value_or(0)});
    const bool marked = co_await std::move(marking);
    if (!self)
        co_return;
    // Without the mark on disk the save is not attempted at all.
    if (!marked) {
        setSavingMark(bagIndex, std::nullopt);
        stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_creating_call_invoice")));
        co_return;
    }
    try {
        // The invoice is passed without a move because setPrintInvoice still needs it after the
        // save.
        auto saving = InvoicesDatabase::instance().createAllInvoice(invoice);
        co_await std::move(saving);
    } catch (const DuplicateInvoiceIdException &e) {
        // The store's words are for the log; the cashier hears that the call was not made.
        qWarning().noquote() << "Duplicate invoice ID error: " + e.invoiceId();
        if (self) {
            // The call was not stored, so the mark has to go: left in place, it would let the next
            // start empty a cart whose lines exist nowhere else.
            setSavingMark(bagIndex, std::nullopt);
            stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_creating_call_invoice")));
        }
        co_return;
    } catch (const InvoiceSaveException &e) {
        qWarning().noquote() << "Call invoice save error: " + QString::fromUtf8(e.what());
        if (self) {
            setSavingMark(bagIndex, std::nullopt);
            stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_creating_call_invoice")));
        }
        co_return;
    }
    // With the notifier gone the saved invoice stands, and the mark stays behind for the next
    // start to finish the emptying.
    if (!self)
        co_return;

    // Saved: the rest is logged when it fails, never a second save.
    try {
        setPrintInvoice(invoice);
        // fetchCallInvoiceBags handles its own read errors, so a failed refresh does not keep the
        // cart below from being emptied.
        auto refreshing = fetchCallInvoiceBags();
        co_await std::move(refreshing);
        if (!self)
            co_return;
        setCallerName(QString());
        clearBag();
        // The invoice discount went with the lines, as after a save: the next sale in this cart starts without it.
        update([](RightSideState &next) { next.dropInvoiceDiscountAndCoupon(); });
        // The emptied cart's totals, which the keyboard page's sidebar keeps showing.
        auto totalling = fetchCarts({.isNotLoading = true});
        co_await std::move(totalling);
        if (!self)
            co_return;
        AppAlerts::showSnackBar(context, AppHelpers::getTranslation(QStringLiteral("call_invoice_created")), false,
                                true);
        // Reached only with the invoice stored and the cart emptied, so onDone may rely on both.
        runCompletion(onDone);
        checkoutLink().uploadInBackground();
    } catch (const std::exception &e) {
        // Swallowed here on purpose: if it reached createCallInvoice, the cashier would be told
        // that the call failed and might park the same goods again.
        qWarning().noquote() << "The call invoice is saved; its hand-off failed:" << e.what();
    }
}

// Rebuilds the waiting list from the database into two parallel lists, where the id at a position
// belongs to the bag at the same position. Both are published in one update, so a reader never
// sees them out of step.
QCoro::Task<void> RightSideNotifier::fetchCallInvoiceBags() {
    QPointer<RightSideNotifier> self(this);
    std::vector<BagData> bags;
    std::vector<std::int64_t> ids;
    try {
        auto reading = InvoicesDatabase::instance().getCallInvoices();
        const std::vector<Invoice> invoices = co_await std::move(reading);
        for (size_t i = 0; i < invoices.size(); ++i) {
            try {
                if (!invoices[i].id)
                    throw std::runtime_error("no local id");
                // The index comes from the bags kept so far, not from i, so a skipped invoice
                // leaves no gap: if the second of three has no id, the first and third become 0
                // and 1. The bag is built before either list grows, so a failure in waitingBag
                // adds to neither.
                bags.push_back(waitingBag(invoices[i], std::int64_t(bags.size())));
                ids.push_back(*invoices[i].id);
            } catch (const std::exception &e) {
                qDebug().noquote() << QStringLiteral("Error processing call invoice %1: ").arg(i) + e.what();
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error fetching call invoices: " + QString::fromUtf8(e.what());
        // A failed read publishes two empty lists, which replace the earlier ones.
        bags.clear();
        ids.clear();
    }
    if (!self)
        co_return;
    // The lambda moves out of locals it captures by reference, so it must run once and before this
    // coroutine ends.
    update([&](RightSideState &next) {
        next.callInvoiceBags = SharedList<BagData>(std::move(bags));
        next.callInvoiceIds = SharedList<std::int64_t>(std::move(ids));
        // The old selection may point past the end of the new list, so it returns to the first
        // entry. It is 0 for an empty list too, so a reader has to check the size.
        next.selectedCallInvoiceBagIndex = 0;
    });
}

// Cancelling keeps the invoice and only changes its status. The waiting list in the state is not
// touched here; fetchCallInvoiceBags rebuilds it.
QCoro::Task<void> RightSideNotifier::cancelCallInvoice(QWidget *context, std::int64_t invoiceId) {
    QPointer<RightSideNotifier> self(this);
    QPointer<QWidget> screen(context);
    try {
        auto reading = InvoicesDatabase::instance().readInvoice(invoiceId);
        // The row is read afresh rather than taken from the list. In the test below a missing
        // status counts as 1 and a missing isCall as 0, so an incomplete row is refused instead of
        // cancelled.
        Invoice invoice = co_await std::move(reading);
        // The waiting list may be stale: an invoice paid meanwhile is a sale, never to be cancelled here.
        if (invoice.status.value_or(1) != 0 || invoice.isCall.value_or(0) != 1)
            throw std::runtime_error("invoice " + std::to_string(invoiceId) + " is no waiting call invoice");
        // Once the status is 2, a second cancel of the same invoice fails the test above and ends
        // in the error message.
        invoice.status = 2;
        invoice.isCall = 1;
        auto writing = InvoicesDatabase::instance().update(std::move(invoice));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Error cancelling call invoice: " + QString::fromUtf8(e.what());
        if (self)
            AppAlerts::showSnackBar(screen, AppHelpers::getTranslation(QStringLiteral("error_cancelling_invoice")),
                                    true);
        co_return;
    }
    // The cancellation is already written at this point; a notifier that is gone costs only the
    // message.
    if (self)
        AppAlerts::showSnackBar(screen, AppHelpers::getTranslation(QStringLiteral("call_invoice_cancelled")), false,
                                true);
}

} // namespace tallyra

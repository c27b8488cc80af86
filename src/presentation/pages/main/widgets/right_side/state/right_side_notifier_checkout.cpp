// The checkout: the mode, the checks, the document numbers, the invoice with its lines and totals, the card
// charge, the save by mode, the stock and the hand-off to the checkout screen.
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_holds.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/services/app_helpers.h"
#include "core/services/checkout_invoice_builder.h"
#include "core/services/stock_quantity_service.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/key_value_store.h"
#include "core/storage/table_order_claim_store.h"
#include "core/utils/clock.h"
#include "core/utils/document_numbers.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "repository/coupons_repository.h"
#include "repository/orders_repository.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace tallyra {

namespace {

QString nowText() {
    return Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A moment the cashier waits for, as the register's clock shows it.
QString shownTime(const QDateTime &moment) {
    return AppHelpers::isolateLeftToRight(moment.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
}

// No request goes to the terminal before `charge.until`, unless a charge kept already holds it longer.
void keepTerminalQuietFor(LocalStorage &storage, const TakenOffCharge &charge) {
    if (const std::optional<TakenOffCharge> kept = RightSideNotifier::quietTerminalChargeOf(storage);
        kept && kept->until > charge.until)
        return;
    try {
        CardApprovalStore(storage.preferences()).keepTakenOff(charge);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The card charge" << charge.reference
                             << "could not be kept as still answerable:" << e.what();
    }
}

// The refund stored by an edit: numbers, dates, counters and links of the edited refund, the rest of the
// checkout.
Refund mergedRefundEdit(const Refund &edited, Refund checkout) {
    checkout.id = edited.id;
    checkout.refundId = edited.refundId;
    checkout.dailyRefundId = edited.dailyRefundId;
    checkout.refundDateTime = edited.refundDateTime;
    checkout.printCount = edited.printCount.value_or(0);
    checkout.editCount = edited.editCount.value_or(0) + 1;
    checkout.tableId = edited.tableId;
    checkout.status = edited.status;
    checkout.isCall = edited.isCall;
    checkout.InvoiceRefId = edited.InvoiceRefId;
    checkout.originalSaleRef = edited.originalSaleRef;
    checkout.isSynced = 0;
    return checkout;
}

// The stored invoice is the sale this approval paid: it was saved under the approval's sale number at the time the
// approval was tied to, with the amount charged as its card part (whatever method it names: a split payment may be
// stored as cash). Another invoice that took the number has its own time.
bool paidBy(const Invoice &stored, const CardApproval &approval) {
    return !approval.saleAt.isEmpty() && stored.invoiceDateTime == approval.saleAt &&
           std::llround(stored.spanAmount.value_or(0) * 100.0) == std::llround(approval.amount * 100.0);
}

// Card amounts are taken on the payment terminal.
bool terminalTakesCards(const std::optional<Setting> &settings) {
    return settings && settings->paymentTerminalEnabled.value_or(0) == 1;
}

// Whether every change of the preferences made so far (`what`, for the log) is on disk; awaited without holding up
// the screens.
QCoro::Task<bool> keptOnDisk(std::shared_ptr<KeyValueStore> preferences, const char *what) {
    if (!preferences)
        co_return false;
    try {
        auto writing = preferences->written();
        co_await std::move(writing);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QString::fromLatin1(what) << "could not be kept on disk:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> cardPaymentKept(std::shared_ptr<KeyValueStore> preferences) {
    return keptOnDisk(std::move(preferences), "The card payment");
}

// The cashier's answer about a charge kept as asked whose answer was lost (the register stopped, or the terminal's
// answer did not come or could not be read): only the terminal and its slip know whether it went through.
enum class InterruptedChargeAnswer { approved, chargeAgain, otherPayment };

// None when it was not answered.
QCoro::Task<std::optional<InterruptedChargeAnswer>> askAboutInterruptedCharge(QPointer<QWidget> context,
                                                                              CardApproval charge) {
    auto asking = AppAlerts::showChoiceAlert(
        context, AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted_title")),
        AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted"))
            .arg(AppHelpers::formatCurrency(charge.amount), charge.reference),
        QStringLiteral("cardChargeInterruptedAlert"),
        {{QStringLiteral("yesButton"), AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted_approved"))},
         {QStringLiteral("noButton"), AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted_declined"))},
         {QStringLiteral("otherPaymentButton"),
          AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted_other_payment"))}});
    const std::optional<int> chosen = co_await std::move(asking);
    if (!chosen)
        co_return std::nullopt;
    co_return std::array{InterruptedChargeAnswer::approved, InterruptedChargeAnswer::chargeAgain,
                         InterruptedChargeAnswer::otherPayment}[std::size_t(*chosen)];
}

// The cashier's word for an edit refused because an upload took its document meanwhile.
QString sentMeanwhileText(const char *key, const QString &number) {
    return AppHelpers::getTranslation(QString::fromLatin1(key)).arg(AppHelpers::isolateLeftToRight(number));
}

// An edit refused as sent meanwhile: when a later copy was refused after an answer was lost, the words of the lists,
// which say why it stays locked.
QCoro::Task<QString> sentMeanwhileWords(UploadDocumentTable table, const char *key, QString number) {
    std::optional<UploadHold> hold;
    try {
        auto asking = UploadOutcomesDatabase::instance().holdOf(table, number);
        hold = co_await std::move(asking);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Whether an upload holds" << number << "could not be read:" << e.what();
    }
    if (hold && hold->refusedReason)
        co_return rememberedHoldRefusal(table, number, hold->refusedReason);
    co_return sentMeanwhileText(key, number);
}

// The mark of a refund being saved.
BagSaving savingOf(const Refund &refund) {
    return {QStringLiteral("refund"), refund.refundId.value_or(QString()), refund.refundDateTime.value_or(QString()),
            refund.editCount.value_or(0), refund.total.value_or(0)};
}

// The claims' changes so far are on disk: a close is sent, and money taken, only once the next start would find them.
QCoro::Task<bool> claimWritten(std::shared_ptr<KeyValueStore> preferences) {
    return keptOnDisk(std::move(preferences), "The claim on a table order");
}

} // namespace

struct RightSideNotifier::Checkout {
    enum class Mode { sale, invoiceEdit, refund, refundEdit };
    Mode mode = Mode::sale;
    std::optional<Invoice> edited; // the edited document, as an invoice
    std::optional<Invoice> refundSource;
    std::optional<Refund> editingRefund;
    std::optional<Setting> settings;
    Invoice invoice;
    double cardPaidAmount = 0;
    int bagIndex = 0;
    // The card approval of an earlier try of this bag that the save did not keep, reused instead of a charge.
    std::optional<CardApproval> earlierApproval;
    // The number the card was charged under when the sale is saved under another one.
    std::optional<QString> chargedUnder;
    // The coupon whose use the saved sale counts.
    std::optional<std::int64_t> couponCounted;
    // The lines a card charge of this checkout is taken for.
    std::vector<ChargedLine> chargedLines;
    // The table order the sale takes the payment of: how it is closed, and the claim under which it is.
    TableOrderClosing tableClosing;
    std::optional<TableOrderClaim> tableClaim;
    // The price list the sale is priced at, which a close keeps with its claim.
    std::optional<std::int64_t> priceGroupId;
};

QCoro::Task<bool> RightSideNotifier::markSaving(int bagIndex, BagSaving saving) {
    QPointer<RightSideNotifier> self(this);
    const std::size_t count = m_storage.bagList()->size();
    if (bagIndex < 0 || std::size_t(bagIndex) >= count)
        co_return false;
    setSavingMark(bagIndex, std::move(saving));
    auto keeping = keptOnDisk(m_storage.preferences(), "The mark of the cart being saved");
    const bool kept = co_await std::move(keeping);
    const bool ok = kept && self;
    co_return ok;
}

const CheckoutLink &RightSideNotifier::checkoutLink() const {
    static const CheckoutLink none;
    return m_checkoutLink ? *m_checkoutLink : none;
}

void RightSideNotifier::setOrderLoading() {
    update([](RightSideState &next) { next.isOrderLoading = false; });
}

std::optional<QString> RightSideNotifier::documentLinesRefusal(const BagData &bag, bool sells,
                                                               const std::optional<Invoice> &edited,
                                                               const std::optional<RefundMarks> &refund) const {
    // A refund's or an edit's lines whose document is not open (not opened again after a restart, or another cart
    // selected) are never sold, nor saved over another invoice; another bag's lines are never saved as the refund.
    if (sells && bag.holdsRefund())
        return AppHelpers::getTranslation(QStringLiteral("refund_lines_not_a_sale"));
    if (refund) {
        if (bag.refund_sale_id == refund->saleId && bag.refund_id == refund->refundId && !bag.holdsEdit())
            return std::nullopt;
        return bagChangeRefusal(std::nullopt)
            .value_or(AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
    }
    if (edited && edited->id) {
        if (bag.edit_invoice_id == edited->id)
            return std::nullopt;
        return AppHelpers::getTranslation(QStringLiteral("invoice_edit_not_this_cart"))
            .arg(AppHelpers::isolateLeftToRight(edited->invoiceId.value_or(QString())));
    }
    if (bag.holdsEdit())
        return AppHelpers::getTranslation(QStringLiteral("invoice_edit_lines_not_a_sale"));
    return std::nullopt;
}

QCoro::Task<RightSideNotifier::CouponCheck>
RightSideNotifier::checkSaleCoupon(std::optional<QString> code, std::optional<Invoice> edited, bool paysWaitingCall,
                                   std::optional<QString> closedWith) const {
    const QString text = code.value_or(QString());
    // An edited sale keeps the coupon it was sold with, counted then; a waiting call took none yet.
    if (text.isEmpty() || (edited && !paysWaitingCall && edited->couponCode == text))
        co_return CouponCheck{};
    CouponsRepository *coupons = m_repositories.coupons;
    if (closedWith && *closedWith == text) {
        // The order was closed with it: the bill is that order's, whatever a pull or the day did to the coupon since.
        // Its use is counted with the sale while the coupon is still known here.
        std::optional<Coupon> coupon;
        if (coupons) {
            auto reading = coupons->getCouponByCode(text);
            coupon = co_await std::move(reading);
        }
        co_return CouponCheck{std::nullopt, coupon ? coupon->id : std::nullopt};
    }
    if (!coupons) {
        qWarning().noquote() << "No coupons repository: a sale carrying coupon" << text << "cannot be saved";
        co_return CouponCheck{AppHelpers::getTranslation(QStringLiteral("error_saving_order")), std::nullopt};
    }
    auto checking = coupons->checkCoupon(text);
    const ApiResult<bool> checked = co_await std::move(checking);
    if (!checked.isSuccess())
        co_return CouponCheck{CouponDialog::failureText(checked.error()->errorMessage()), std::nullopt};
    auto reading = coupons->getCouponByCode(text);
    const std::optional<Coupon> coupon = co_await std::move(reading);
    if (!coupon)
        co_return CouponCheck{AppHelpers::getTranslation(QStringLiteral("coupon_not_found")), std::nullopt};
    co_return CouponCheck{std::nullopt, coupon->id};
}

void RightSideNotifier::stopCheckout(QWidget *context, const QString &message) {
    update([](RightSideState &next) { next.isOrderLoading = false; });
    if (message.isEmpty())
        return;
    AppAlerts::showSnackBar(context, message, true);
    rememberCartMessage(message);
}

QCoro::Task<bool> RightSideNotifier::checkoutStockFits(QPointer<QWidget> context, int bagIndex) {
    QPointer<RightSideNotifier> self(this);
    auto checking = StockQuantityService(m_storage).canCheckoutBag(bagIndex);
    const bool fits = co_await std::move(checking);
    if (!self)
        co_return false;
    if (fits)
        co_return true;
    stopCheckout(context, QString());
    if (context) {
        auto alerting = AppAlerts::showInsufficientStockAlert(context);
        co_await std::move(alerting);
    }
    co_return false;
}

void RightSideNotifier::failSave(QWidget *context, const QString &message) {
    update([](RightSideState &next) { next.printInvoice = std::nullopt; });
    stopCheckout(context, message);
}

void RightSideNotifier::refuseOtherCardAmount(QWidget *context, const CardApproval &held, double cardAmount) {
    qWarning().noquote() << "The card was charged" << held.amount << "for invoice" << held.reference
                         << "; a save of that bag with" << cardAmount << "by card is refused";
    stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("card_charge_other_amount"))
                              .arg(AppHelpers::formatCurrency(held.amount), AppHelpers::formatCurrency(cardAmount)));
}

QCoro::Task<QString> RightSideNotifier::drawInvoiceNumber() const {
    QStringList held;
    try {
        for (const CardApproval &approval : CardApprovalStore(m_storage.preferences()).all()) {
            held << approval.reference;
            if (!approval.saleNumber.isEmpty())
                held << approval.saleNumber;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept card approvals could not be read:" << e.what();
    }
    // A table order closed, or being closed, under a number is billed under it by its bag's next try.
    try {
        for (const TableOrderClaim &claim : TableOrderClaimStore(m_storage.preferences()).all())
            if (!claim.invoiceRef.isEmpty())
                held << claim.invoiceRef;
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept table order claims could not be read:" << e.what();
    }
    auto drawing = AppHelpers::getInvoiceNumber(std::move(held));
    co_return co_await std::move(drawing);
}

QCoro::Task<std::optional<QString>> RightSideNotifier::paymentRefusal(std::optional<std::int64_t> paymentMethodId,
                                                                      std::int64_t customerId,
                                                                      std::optional<std::int64_t> visaId) {
    if (paymentMethodId == 3 && customerId == 1)
        co_return AppHelpers::getTranslation(QStringLiteral("customer_required_credit"));
    auto visaCheck = cardVisaRequiredAndMissing(paymentMethodId, visaId);
    if (co_await std::move(visaCheck))
        co_return AppHelpers::getTranslation(QStringLiteral("select_visa_type"));
    co_return std::nullopt;
}

QCoro::Task<bool> RightSideNotifier::cardVisaRequiredAndMissing(std::optional<std::int64_t> paymentMethodId,
                                                                std::optional<std::int64_t> visaId) {
    if (paymentMethodId != 2 || visaId)
        co_return false;
    auto reading = VisaTypeDatabase::instance().readAllVisaTypes();
    const std::vector<VisaType> types = co_await std::move(reading);
    co_return !types.empty();
}

std::optional<QString> RightSideNotifier::resolveInvoiceCustomerName(const BagData &bag) {
    if (bag.selected_user && bag.selected_user->name) {
        const QString name = bag.selected_user->name->trimmed();
        if (!name.isEmpty())
            return name;
    }
    const QString caller = bag.caller_name.value_or(QString()).trimmed();
    if (caller.isEmpty())
        return std::nullopt;
    static const QRegularExpression tableLabel(QStringLiteral("^(table|طاولة)\\s*\\d+$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (tableLabel.match(caller).hasMatch())
        return std::nullopt;
    const QString word = AppHelpers::getTranslation(QStringLiteral("table")).trimmed().toLower();
    static const QRegularExpression trailingDigits(QStringLiteral("\\d+$"));
    if (word.isEmpty() || !caller.toLower().startsWith(word) || !trailingDigits.match(caller).hasMatch())
        return caller;
    return std::nullopt;
}

QCoro::Task<std::optional<VisaType>> RightSideNotifier::visaForCardPayment(Invoice invoice) {
    if (invoice.paymentMethodId != 2)
        co_return std::nullopt;
    if (invoice.visaType)
        co_return invoice.visaType;
    if (!invoice.visa_id)
        co_return std::nullopt;
    try {
        auto reading = VisaTypeDatabase::instance().readVisaType(*invoice.visa_id);
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Card type" << *invoice.visa_id << "could not be read:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<void> RightSideNotifier::createOrder(QWidget *context, OrderBodyData orderBody,
                                                 std::function<void()> onDone, std::optional<std::int64_t> priceGroupId,
                                                 std::optional<std::int64_t> tableId,
                                                 std::optional<std::int64_t> tableSessionId,
                                                 TableOrderClosing tableClosing) {
    // A second press while a checkout runs (or its ticket prints) would save the bag twice and could charge
    // the card twice.
    if (state().isOrderLoading) {
        qDebug().noquote() << "A checkout is already running; this one is dropped";
        co_return;
    }
    update([](RightSideState &next) { next.isOrderLoading = true; });
    QPointer<RightSideNotifier> self(this);
    QPointer<QWidget> screen(context);
    try {
        auto running = runCheckout(screen, std::move(orderBody), std::move(onDone), priceGroupId, tableId,
                                   tableSessionId, std::move(tableClosing));
        co_await std::move(running);
    } catch (const std::exception &e) {
        // Only the steps before the save get here: nothing is stored, the cashier may try again.
        qWarning().noquote() << "The checkout stopped before the save:" << e.what();
        if (self)
            self->stopCheckout(screen, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
    }
}

QCoro::Task<void> RightSideNotifier::runCheckout(QPointer<QWidget> context, OrderBodyData orderBody,
                                                 std::function<void()> onDone, std::optional<std::int64_t> priceGroupId,
                                                 std::optional<std::int64_t> tableId,
                                                 std::optional<std::int64_t> tableSessionId,
                                                 TableOrderClosing tableClosing) {
    QPointer<RightSideNotifier> self(this);
    auto checkingStorage = checkoutLink().refusalToStore();
    if (const std::optional<QString> unstorable = co_await std::move(checkingStorage)) {
        if (self)
            stopCheckout(context, *unstorable);
        co_return;
    }
    Checkout checkout;
    bool editing = false;
    // The document as the checkout started: its tax and its cart are those of this document, whatever opens later.
    const RightSideState started = state();
    {
        const RightSideState &now = started;
        checkout.bagIndex = now.selectedBagIndex;
        checkout.refundSource = now.refundSourceInvoice.value();
        checkout.editingRefund = now.editingRefund.value();
        if (checkout.editingRefund) {
            checkout.mode = Checkout::Mode::refundEdit;
            checkout.edited = checkout.editingRefund->toInvoiceForDisplay();
            editing = true;
        } else if (now.isEditing && now.editingInvoice) {
            checkout.mode = Checkout::Mode::invoiceEdit;
            checkout.edited = now.editingInvoice.value();
            editing = true;
        } else {
            checkout.mode = checkout.refundSource ? Checkout::Mode::refund : Checkout::Mode::sale;
            checkout.edited = now.editingInvoice.value();
        }
    }
    const bool refundNumbers = checkout.refundSource.has_value() && checkout.mode != Checkout::Mode::refundEdit;
    const std::optional<Invoice> &E = checkout.edited;
    const BagData &bag = orderBody.bag;
    std::optional<RefundMarks> refundMarks;
    if (checkout.mode == Checkout::Mode::refundEdit)
        refundMarks = RefundMarks{checkout.editingRefund->InvoiceRefId, checkout.editingRefund->id};
    else if (checkout.mode == Checkout::Mode::refund)
        refundMarks = RefundMarks{checkout.refundSource->id, std::nullopt};
    if (const std::optional<QString> foreign = documentLinesRefusal(
            bag, checkout.mode == Checkout::Mode::sale || checkout.mode == Checkout::Mode::invoiceEdit,
            checkout.mode == Checkout::Mode::invoiceEdit ? E : std::nullopt, refundMarks)) {
        stopCheckout(context, *foreign);
        co_return;
    }
    checkout.tableClosing = std::move(tableClosing);
    if (checkout.mode == Checkout::Mode::sale) {
        // A bag whose order this register closed is that order's bill, bound or not.
        checkout.tableClaim = tableOrderClaimOf(bag);
        if (checkout.tableClaim) {
            tableSessionId = tableSessionId.value_or(checkout.tableClaim->sessionId);
            tableId = tableId ? tableId : checkout.tableClaim->tableId;
            // Closed, the order's bill is priced at the list it was closed at, whatever the main screen shows now.
            if (checkout.tableClaim->closed && checkout.tableClaim->priceGroupKept)
                priceGroupId = checkout.tableClaim->priceGroupId;
        }
    }
    checkout.priceGroupId = priceGroupId;

    const std::int64_t customerId = bag.selected_user && bag.selected_user->id ? *bag.selected_user->id
                                    : E && E->customerId                       ? *E->customerId
                                                                               : 1;
    std::optional<std::int64_t> paymentMethodId = bag.selected_payment && bag.selected_payment->id
                                                      ? bag.selected_payment->id
                                                  : E ? E->paymentMethodId
                                                      : std::nullopt;
    std::optional<std::int64_t> visaId =
        paymentMethodId == 2 && bag.selected_visa ? bag.selected_visa->id : std::nullopt;
    auto checkingPayment = paymentRefusal(paymentMethodId, customerId, visaId);
    const std::optional<QString> refusal = co_await std::move(checkingPayment);
    if (!self)
        co_return;
    if (refusal) {
        stopCheckout(context, *refusal);
        co_return;
    }
    if (checkout.mode == Checkout::Mode::refund && !checkout.refundSource->id) {
        // A refund must point at its stored sale; without one it would be saved as a sale under a refund number.
        stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
        co_return;
    }

    auto readingSettings = m_storage.getSettingsListAsync();
    checkout.settings = co_await std::move(readingSettings);
    if (!self)
        co_return;
    auto readingUser = m_storage.getUserAsync();
    const std::optional<UserData> user = co_await std::move(readingUser);
    if (!self)
        co_return;
    const RightSideState amounts = state();
    checkout.cardPaidAmount = amounts.cardPaidAmount;
    const bool paysWaitingCall = checkout.mode == Checkout::Mode::invoiceEdit && E && E->status.value_or(1) == 0;

    if (checkout.mode == Checkout::Mode::sale || checkout.mode == Checkout::Mode::invoiceEdit) {
        const std::optional<QString> closedWith =
            checkout.tableClaim && checkout.tableClaim->closed && bag.kept_discount ? bag.kept_discount->couponCode
                                                                                    : std::nullopt;
        auto checkingCoupon =
            checkSaleCoupon(amounts.couponCode, checkout.mode == Checkout::Mode::invoiceEdit ? E : std::nullopt,
                            paysWaitingCall, closedWith);
        const CouponCheck coupon = co_await std::move(checkingCoupon);
        if (!self)
            co_return;
        if (coupon.refusal) {
            stopCheckout(context, *coupon.refusal);
            co_return;
        }
        checkout.couponCounted = coupon.counted;
    }

    // A refund takes back no more than its sale sold (less what other refunds of it took back), and pays back in
    // cash and by card no more than the sale took in them: what was sold on credit goes back on credit.
    std::optional<RefundLimits> refundLimits;
    if (checkout.mode == Checkout::Mode::refund || checkout.mode == Checkout::Mode::refundEdit) {
        auto reading = checkoutRefundLimits(checkout.refundSource, checkout.editingRefund);
        refundLimits = co_await std::move(reading);
        if (!self)
            co_return;
        if (!refundLimits) {
            stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
            co_return;
        }
        if (const auto refusal = refundLimits->refusalOf(bag.bag_products.value_or(std::vector<BagProductData>{}))) {
            stopCheckout(context, refundRefusalText(*refundLimits, *refusal));
            co_return;
        }
        // Each way on its own: cash paid out for what the card terminal took leaves the drawer short.
        const std::pair<const char *, std::pair<double, double>> ways[] = {
            {"refund_cash_over_taken", {amounts.cashPaidAmount, refundLimits->cash}},
            {"refund_card_over_taken", {amounts.cardPaidAmount, refundLimits->card}},
        };
        for (const auto &[key, paidBack] : ways)
            if (AppHelpers::paidExceedsTotal(paidBack.first, paidBack.second)) {
                stopCheckout(context, AppHelpers::getTranslation(QString::fromLatin1(key))
                                          .arg(AppHelpers::isolateLeftToRight(refundLimits->saleNumber),
                                               AppHelpers::formatCurrency(paidBack.second),
                                               AppHelpers::formatCurrency(paidBack.first)));
                co_return;
            }
        // Stored as it pays back: a card chosen that pays nothing back by card would claim a card payment.
        if (paymentMethodId == 2 && !(AppHelpers::shownAmount(amounts.cardPaidAmount) > 0) &&
            AppHelpers::shownAmount(amounts.cashPaidAmount) > 0) {
            paymentMethodId = 1;
            visaId.reset();
        }
    }

    // The terminal took what the stored sale records by card, and an edit asks it for nothing: the edit records no
    // more by card than that. Nor less: what the card took is paid back by a refund, to the card, never left out of
    // the records as cash given back.
    if (checkout.mode == Checkout::Mode::invoiceEdit && !paysWaitingCall && terminalTakesCards(checkout.settings)) {
        const double took = E->spanAmount.value_or(0);
        const char *refusal =
            AppHelpers::paidExceedsTotal(amounts.cardPaidAmount, took)   ? "invoice_edit_card_over_charged"
            : AppHelpers::paidExceedsTotal(took, amounts.cardPaidAmount) ? "invoice_edit_card_under_charged"
                                                                         : nullptr;
        if (refusal) {
            stopCheckout(context, AppHelpers::getTranslation(QString::fromLatin1(refusal))
                                      .arg(AppHelpers::formatCurrency(took),
                                           AppHelpers::formatCurrency(amounts.cardPaidAmount)));
            co_return;
        }
    }

    // A card charged for this bag on an earlier try whose invoice was not saved: the same number again, and no
    // second charge. The bag is sold with that payment, for its amount, or not at all: a new sale, or the waiting
    // call charged under its own number. A charge whose outcome is not known is asked about first, whatever card
    // amount the form holds: the amount is held to it only once the cashier says it was approved.
    if (const std::optional<CardApproval> held = heldCardCharge(checkout.bagIndex)) {
        if (checkout.mode != Checkout::Mode::sale && !(paysWaitingCall && held->reference == E->invoiceId)) {
            stopCheckout(context, bagDropRefusal(checkout.bagIndex).value_or(QString()));
            co_return;
        }
        checkout.earlierApproval =
            held->pending ? held
                          : CardApprovalStore(m_storage.preferences()).find(held->reference, checkout.cardPaidAmount);
        if (!checkout.earlierApproval) {
            refuseOtherCardAmount(context, *held, checkout.cardPaidAmount);
            co_return;
        }
    }
    // The number the approval's sale is saved under, and the invoice stored under it. Looked up before the stock
    // check: a sale saved before its hand-off ran has taken its stock already.
    std::optional<Invoice> approvalNumberHolder;
    if (checkout.mode == Checkout::Mode::sale && checkout.earlierApproval) {
        const CardApproval &approval = *checkout.earlierApproval;
        auto looking = InvoicesDatabase::instance().readHydratedInvoiceByInvoiceId(
            approval.saleNumber.isEmpty() ? approval.reference : approval.saleNumber);
        approvalNumberHolder = co_await std::move(looking);
        if (!self)
            co_return;
        if (approvalNumberHolder && paidBy(*approvalNumberHolder, approval)) {
            // Saved before its hand-off ran (the register stopped or signed out in between): saving it again would
            // sell the lines twice. It records the amount charged, whatever the form holds now.
            checkout.cardPaidAmount = approval.amount;
            auto handing = handOffSavedSale(context, std::move(checkout), *approvalNumberHolder, std::move(onDone));
            co_await std::move(handing);
            co_return;
        }
    }
    // The invoice stored under the number a table order was claimed under: the claim's own sale (the register
    // stopped between its save and its hand-off) is handed off, never saved again; another invoice holding the
    // number sends this sale to the next free one.
    std::optional<Invoice> claimNumberHolder;
    if (checkout.tableClaim && !checkout.tableClaim->invoiceRef.isEmpty()) {
        auto looking = InvoicesDatabase::instance().readHydratedInvoiceByInvoiceId(checkout.tableClaim->invoiceRef);
        claimNumberHolder = co_await std::move(looking);
        if (!self)
            co_return;
        if (claimNumberHolder && soldUnderClaim(*claimNumberHolder, *checkout.tableClaim)) {
            auto handing = handOffSavedTableSale(context, std::move(checkout), *claimNumberHolder, std::move(onDone));
            co_await std::move(handing);
            co_return;
        }
        if (claimNumberHolder)
            qWarning().noquote() << "The table order" << checkout.tableClaim->sessionId << "was claimed under invoice"
                                 << checkout.tableClaim->invoiceRef
                                 << "which another invoice holds now; the sale takes the next free number";
    }
    if (checkout.earlierApproval && checkout.earlierApproval->pending) {
        // The register stopped while the terminal charged this bag, before its answer was kept, or the terminal's
        // answer never came readably.
        const CardApproval asked = *checkout.earlierApproval;
        auto asking = askAboutInterruptedCharge(context, asked);
        const std::optional<InterruptedChargeAnswer> answer = co_await std::move(asking);
        if (!self)
            co_return;
        if (!answer) {
            stopCheckout(context, QString());
            co_return;
        }
        if (*answer == InterruptedChargeAnswer::otherPayment) {
            // As a decline: the cart is free for cash, another card amount or a clear.
            qWarning().noquote() << "The cashier says the interrupted card charge" << asked.reference
                                 << "was not approved and the sale is paid another way; it is off the record";
            // Its late answer may still come: kept before the charge leaves the record, so that a stop in between
            // leaves the one or the other, and on disk before the cashier hears the cart is free.
            QDateTime quietUntil = QDateTime::currentDateTimeUtc().addSecs(lateAnswerWindow.count());
            if (const QDateTime answerable = answerableUntil(asked); answerable.isValid())
                quietUntil = std::max(quietUntil, answerable);
            keepTerminalQuietFor(m_storage, {asked.reference, asked.amount, quietUntil});
            dropAskedCharge(checkout.bagIndex, asked.reference, asked.amount, {});
            auto keeping = keptOnDisk(m_storage.preferences(), "The card charge taken off");
            co_await std::move(keeping);
            if (!self)
                co_return;
            stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("card_charge_taken_off"))
                                      .arg(AppHelpers::formatCurrency(asked.amount)));
            co_return;
        }
        if (*answer == InterruptedChargeAnswer::chargeAgain) {
            // The first request may still be answered, and its answer would be read as the new one's: the charge
            // stays as asked, for the next Save to ask about again, until its answer can no longer come.
            if (const QDateTime until = answerableUntil(asked);
                until.isValid() && until > QDateTime::currentDateTimeUtc()) {
                const BagData *own = checkout.bagIndex >= 0 && std::size_t(checkout.bagIndex) < state().bags.size()
                                         ? &state().bags[std::size_t(checkout.bagIndex)]
                                         : nullptr;
                const int cartNumber = int(own ? own->index.value_or(checkout.bagIndex) : checkout.bagIndex) + 1;
                qWarning().noquote() << "The card charge" << asked.reference << "is not charged again before"
                                     << until.toString(Qt::ISODate) << ": the terminal may still answer it";
                stopCheckout(context, QString());
                if (context) {
                    auto showing = AppAlerts::showMessageAlert(
                        context, AppHelpers::getTranslation(QStringLiteral("card_charge_quiet_title")),
                        AppHelpers::getTranslation(QStringLiteral("card_charge_again_quiet"))
                            .arg(AppHelpers::formatCurrency(asked.amount),
                                 AppHelpers::isolateLeftToRight(asked.reference), QString::number(cartNumber),
                                 shownTime(until)),
                        QStringLiteral("cardChargeAgainQuietAlert"), false);
                    co_await std::move(showing);
                }
                co_return;
            }
        }
        const bool approved = *answer == InterruptedChargeAnswer::approved;
        // The slip's word settles the charge, not its request: an answer still to come would be read as the next
        // charge's or test's. Kept before the charge leaves the pending record, so a stop leaves the one or the other.
        if (const QDateTime until = answerableUntil(asked);
            approved && until.isValid() && until > QDateTime::currentDateTimeUtc())
            keepTerminalQuietFor(m_storage, {asked.reference, asked.amount, until, true});
        try {
            CardApprovalStore approvals(m_storage.preferences());
            if (approved)
                approvals.confirm(asked.reference, asked.amount, nowText());
            else
                approvals.remove(asked.reference, asked.amount);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The interrupted card charge" << asked.reference
                                 << "could not be settled on record:" << e.what();
        }
        if (approved) {
            checkout.earlierApproval->pending = false;
            if (std::llround(asked.amount * 100.0) != std::llround(checkout.cardPaidAmount * 100.0)) {
                refuseOtherCardAmount(context, asked, checkout.cardPaidAmount);
                co_return;
            }
        } else {
            qWarning().noquote() << "The cashier says the interrupted card charge" << asked.reference
                                 << "was not approved; the sale is charged anew";
            checkout.earlierApproval.reset();
            approvalNumberHolder.reset();
        }
    }
    // A result names no request: the bridge takes the first one it reads. While another cart's charge has no known
    // outcome its late answer could come during this one's, so nothing is sent until that charge is settled.
    const bool charges = !checkout.earlierApproval && checkout.cardPaidAmount > 0 &&
                         (checkout.mode == Checkout::Mode::sale || paysWaitingCall) &&
                         terminalTakesCards(checkout.settings);
    if (charges) {
        if (bag.bag_products)
            checkout.chargedLines = chargedLinesOf(*bag.bag_products);
        if (const std::optional<PendingCharge> pending = pendingChargeElsewhere(checkout.bagIndex)) {
            qWarning().noquote() << "A card charge is refused while the charge of" << pending->charge.amount
                                 << "for invoice" << pending->charge.reference << "in cart" << pending->cartNumber
                                 << "has no known outcome";
            stopCheckout(context, QString());
            if (context) {
                // The cart may not be in sight (the keyboard page shows one cart): the refusal leads there.
                auto asking = AppAlerts::showChoiceAlert(
                    context, AppHelpers::getTranslation(QStringLiteral("card_charge_pending_elsewhere_title")),
                    AppHelpers::getTranslation(QStringLiteral("card_charge_pending_elsewhere"))
                        .arg(AppHelpers::formatCurrency(pending->charge.amount),
                             AppHelpers::isolateLeftToRight(pending->charge.reference),
                             QString::number(pending->cartNumber)),
                    QStringLiteral("cardChargePendingAlert"),
                    {{QStringLiteral("openPendingCartButton"),
                      AppHelpers::getTranslation(QStringLiteral("open_cart_n")).arg(pending->cartNumber)},
                     {QStringLiteral("okButton"), AppHelpers::getTranslation(QStringLiteral("ok"))}});
                const std::optional<int> chosen = co_await std::move(asking);
                if (self && chosen == 0)
                    m_cartAskedFor = pending->position;
            }
            co_return;
        }
        if (const std::optional<TakenOffCharge> quiet = quietTerminalCharge()) {
            qWarning().noquote() << "A card charge is refused until" << quiet->until.toString(Qt::ISODate)
                                 << ": the terminal may still answer the charge of" << quiet->amount << "for invoice"
                                 << quiet->reference << (quiet->approved ? "said approved" : "taken off the record");
            stopCheckout(context, QString());
            if (context) {
                auto showing = AppAlerts::showMessageAlert(
                    context, AppHelpers::getTranslation(QStringLiteral("card_charge_quiet_title")),
                    AppHelpers::getTranslation(quiet->approved ? QStringLiteral("card_charge_approved_quiet")
                                                               : QStringLiteral("card_charge_quiet"))
                        .arg(AppHelpers::formatCurrency(quiet->amount),
                             AppHelpers::isolateLeftToRight(quiet->reference), shownTime(quiet->until)),
                    QStringLiteral("cardChargeQuietAlert"), false);
                co_await std::move(showing);
            }
            co_return;
        }
    }

    if (!refundNumbers && checkout.mode != Checkout::Mode::refundEdit) {
        auto fitting = checkoutStockFits(context, checkout.bagIndex);
        if (!co_await std::move(fitting) || !self)
            co_return;
    }

    QString number;
    if (refundNumbers) {
        auto drawing = AppHelpers::getRefundNumber();
        number = co_await std::move(drawing);
    } else if (editing && E->invoiceId) {
        number = *E->invoiceId;
    } else if (checkout.earlierApproval) {
        const CardApproval &approval = *checkout.earlierApproval;
        number = approval.saleNumber.isEmpty() ? approval.reference : approval.saleNumber;
        if (approvalNumberHolder) {
            // Another stored invoice holds that number by now (a pull, another register's sale): every retry
            // under it would fail while the card stays charged. The sale takes the next free number and keeps the
            // number it was charged under.
            auto drawing = drawInvoiceNumber();
            number = co_await std::move(drawing);
            if (!self)
                co_return;
            qWarning().noquote() << "The card was charged under invoice number" << approval.reference
                                 << "which another invoice holds now; the sale is saved as" << number
                                 << "with that approval";
        }
        if (number != approval.reference)
            checkout.chargedUnder = approval.reference;
    } else if (checkout.tableClaim && !checkout.tableClaim->invoiceRef.isEmpty() && !claimNumberHolder) {
        // The number the order's close names on the server.
        number = checkout.tableClaim->invoiceRef;
    } else {
        auto drawing = drawInvoiceNumber();
        number = co_await std::move(drawing);
    }
    if (!self)
        co_return;
    std::int64_t daily = 0;
    if (refundNumbers) {
        auto drawing = AppHelpers::getDailyRefundNumber();
        daily = co_await std::move(drawing);
    } else if (editing && E->dailyInvoiceId) {
        daily = *E->dailyInvoiceId;
    } else {
        auto drawing = AppHelpers::getDailyInvoiceNumber();
        daily = co_await std::move(drawing);
    }
    if (!self)
        co_return;

    const RefundLimits::DocumentTax documentTax =
        RightSideNotifier::documentTax(started, refundLimits, checkout.settings ? &*checkout.settings : nullptr);
    CheckoutInvoiceBuilder::Options options{
        documentTax.cart,
        {amounts.invoiceDiscount, amounts.invoiceDiscountType, amounts.invoiceDiscountSoldAmount},
        priceGroupId,
        true,
        false};
    auto building =
        CheckoutInvoiceBuilder::build(bag.bag_products.value_or(std::vector<BagProductData>{}), std::move(options));
    CheckoutAmounts built = co_await std::move(building);
    if (!self)
        co_return;
    // The bill of an order closed for this register is the bill the order was closed with: whatever road brought it
    // to another amount, it is neither charged nor stored so.
    if (checkout.tableClaim && checkout.tableClaim->closed &&
        !AppHelpers::paidMatchesTotal(built.total, checkout.tableClaim->amount)) {
        qWarning().noquote() << "The bill of table order" << checkout.tableClaim->sessionId << "comes to" << built.total
                             << "and its order was closed for" << checkout.tableClaim->amount
                             << "; nothing is charged or saved";
        stopCheckout(context, closedTableOrderText("tables_closed_order_amount_changed", *checkout.tableClaim)
                                  .arg(AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(built.total))));
        co_return;
    }
    if (refundLimits) {
        // Its prices and discounts as sold: a refund pays back no more than the sale took for the units returned.
        const double payable = refundLimits->payableFor(built.lines);
        if (AppHelpers::paidExceedsTotal(built.total, payable)) {
            stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("refund_more_than_paid"))
                                      .arg(AppHelpers::formatCurrency(built.total),
                                           AppHelpers::isolateLeftToRight(refundLimits->saleNumber),
                                           AppHelpers::formatCurrency(payable)));
            co_return;
        }
    }
    if (checkout.mode == Checkout::Mode::invoiceEdit && !paysWaitingCall && E->id) {
        // What its refunds took back stays sold: an edit below it would pay out more than the sale took.
        std::vector<Refund> refunds;
        try {
            auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(*E->id);
            refunds = co_await std::move(reading);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The refunds of invoice" << E->invoiceId.value_or(QString())
                                 << "could not be read; its edit is not saved:" << e.what();
            if (self)
                stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
            co_return;
        }
        if (!self)
            co_return;
        Invoice edited;
        edited.total = built.total;
        edited.paymentMethodId = paymentMethodId;
        edited.cashAmount = amounts.cashPaidAmount;
        edited.spanAmount = amounts.cardPaidAmount;
        edited.invoiceDetails = built.lines;
        if (const auto shortfall = RefundLimits::editShortfall(edited, refunds)) {
            stopCheckout(context, editShortfallText(*shortfall));
            co_return;
        }
    }

    Invoice &invoice = checkout.invoice;
    invoice.id = E ? E->id : std::nullopt;
    invoice.invoiceId = number;
    // Its row is its sequence's also when the number was drawn before the sales stored since (a table order's close,
    // a card charge): a row of its own would spend a sequence for which no number was drawn.
    if (checkout.mode == Checkout::Mode::sale)
        invoice.sequence = DocumentNumbers::invoiceSequence(AppHelpers::documentNumberSettings(checkout.settings),
                                                            user ? user->id : std::nullopt, number);
    invoice.dailyInvoiceId = daily;
    invoice.customerId = customerId;
    invoice.paymentMethodId = paymentMethodId;
    invoice.userId = editing ? E->userId : user ? user->id : std::nullopt;
    invoice.currencyId = checkout.settings && checkout.settings->currency && checkout.settings->currency->id
                             ? checkout.settings->currency->id
                         : E ? E->currencyId
                             : std::nullopt;
    invoice.invoiceDateTime = editing ? E->invoiceDateTime : std::optional<QString>(nowText());
    // The document says which mode and rate it was worked out in: a refund its sale's, an edit its own.
    invoice.taxPercent = documentTax.taxPercent;
    invoice.taxId = documentTax.taxId;
    invoice.taxIncluded = documentTax.taxIncluded;
    invoice.invoiceDiscountType = editing && E->invoiceDiscountType
                                      ? E->invoiceDiscountType
                                      : std::optional<std::int64_t>(amounts.invoiceDiscountType);
    invoice.printCount = E && E->printCount ? *E->printCount : 0;
    invoice.editCount = editing ? E->editCount.value_or(0) + 1 : 0;
    const QString note = orderBody.comment.trimmed();
    invoice.invoiceNote = note.isEmpty() ? amounts.comment : note;
    if (checkout.chargedUnder) {
        // The terminal's records name the card payment by the number it was charged under: the sale keeps it.
        const QString kept =
            AppHelpers::getTranslation(QStringLiteral("card_charged_under_note")).arg(*checkout.chargedUnder);
        const QString before = invoice.invoiceNote.value_or(QString()).trimmed();
        invoice.invoiceNote = before.isEmpty() ? kept : before + QLatin1Char(' ') + kept;
    }
    invoice.isSynced = 0;
    invoice.typeOfServiceId = amounts.selectedInvoiceType && amounts.selectedInvoiceType->id
                                  ? amounts.selectedInvoiceType->id
                              : E ? E->typeOfServiceId
                                  : std::nullopt;
    invoice.customer = bag.selected_user;
    invoice.tableId = tableId ? tableId : E ? E->tableId : std::nullopt;
    invoice.table_session_id = tableSessionId ? tableSessionId : E ? E->table_session_id : std::nullopt;
    invoice.priceGroupId = priceGroupId ? priceGroupId : E ? E->priceGroupId : std::nullopt;
    invoice.customerName = resolveInvoiceCustomerName(bag);
    invoice.status = 1;
    invoice.isCall = E && E->isCall ? *E->isCall : 0;
    invoice.couponCode = amounts.couponCode;
    invoice.couponCalcType = amounts.couponCalcType;
    invoice.couponValue = amounts.couponValue;
    invoice.couponNote = amounts.couponNote;
    invoice.templateId = amounts.selectedTemplateId ? amounts.selectedTemplateId : E ? E->templateId : std::nullopt;
    invoice.visa_id = visaId;
    invoice.visaType = paymentMethodId == 2 ? bag.selected_visa : std::nullopt;
    invoice.paidAmount = amounts.totalPaidAmount;
    invoice.remainAmount = amounts.remainAmount;
    invoice.cashAmount = amounts.cashPaidAmount;
    invoice.spanAmount = amounts.cardPaidAmount;
    invoice.taxAmount = built.taxAmount;
    invoice.PriceNoTax = built.subtotal;
    invoice.total = built.total;
    invoice.invoiceDiscount = built.invoiceDiscount > 0 ? std::optional<double>(built.invoiceDiscount) : std::nullopt;
    invoice.invoiceDiscountPercent = built.invoiceDiscountPercent;
    invoice.productsDiscount = built.lineDiscounts;
    invoice.invoiceDetails = std::move(built.lines);

    switch (checkout.mode) {
    case Checkout::Mode::refundEdit: {
        auto saving = saveRefundEdit(context, std::move(checkout), std::move(onDone));
        co_await std::move(saving);
        break;
    }
    case Checkout::Mode::refund: {
        auto saving = saveRefund(context, std::move(checkout), std::move(onDone));
        co_await std::move(saving);
        break;
    }
    default: {
        auto saving = saveSale(context, std::move(checkout), std::move(onDone));
        co_await std::move(saving);
    }
    }
}

QCoro::Task<void> RightSideNotifier::saveSale(QPointer<QWidget> context, Checkout checkout,
                                              std::function<void()> onDone) {
    QPointer<RightSideNotifier> self(this);
    Invoice &invoice = checkout.invoice;
    const bool paysWaitingCall =
        checkout.mode == Checkout::Mode::invoiceEdit && checkout.edited && checkout.edited->status.value_or(1) == 0;
    const bool newSale = checkout.mode == Checkout::Mode::sale;
    const QString reference = invoice.invoiceId.value_or(QString());
    bool charged = false;

    // The card part is charged whatever method the form shows: a split payment may be stored as cash. A card taken
    // on an earlier try is this sale's, also should the terminal have been switched off since.
    const bool byCard = checkout.earlierApproval || (checkout.cardPaidAmount > 0 && (newSale || paysWaitingCall) &&
                                                     terminalTakesCards(checkout.settings));
    // Where the card is charged it is held to the sale: the terminal never takes more than the sale comes to.
    const double total = AppHelpers::shownAmount(invoice.total.value_or(0));
    if (byCard && AppHelpers::paidExceedsTotal(checkout.cardPaidAmount, total)) {
        qWarning().noquote() << "A card amount of" << checkout.cardPaidAmount << "for invoice" << reference
                             << "is above its total of" << total << "; nothing is charged or saved";
        // A charge taken on an earlier try is not undone by refusing the save: the message must not say otherwise.
        stopCheckout(
            context,
            AppHelpers::getTranslation(QString::fromLatin1(checkout.earlierApproval ? "card_charge_held_over_total"
                                                                                    : "card_charge_over_total"))
                .arg(AppHelpers::formatCurrency(checkout.cardPaidAmount), AppHelpers::formatCurrency(total)));
        co_return;
    }

    auto claiming = claimTableOrder(context, checkout);
    if (!co_await std::move(claiming) || !self)
        co_return;

    if (byCard) {
        if (checkout.earlierApproval) {
            qDebug().noquote() << "The card was charged already under" << checkout.earlierApproval->reference
                               << "for invoice" << reference << "; no second charge";
            charged = true;
            // This try's invoice is the one the approval pays from now on, should its hand-off be lost too; on disk
            // before the save, or a stop after it would leave the retry looking for another invoice.
            try {
                CardApprovalStore(m_storage.preferences())
                    .tieToSale(checkout.earlierApproval->reference, checkout.cardPaidAmount, reference,
                               invoice.invoiceDateTime.value_or(QString()));
            } catch (const std::exception &e) {
                qWarning().noquote() << "The kept card approval" << checkout.earlierApproval->reference
                                     << "could not be tied to invoice" << reference << ":" << e.what();
            }
            auto keeping = cardPaymentKept(m_storage.preferences());
            co_await std::move(keeping);
            if (!self)
                co_return;
        } else {
            // Kept on disk before the terminal is asked, and named by the bag: a stop while it charges, or before
            // its answer is kept, leaves the retry a charge to ask the cashier about, never a second charge.
            const BagCharge before = storedCharge(checkout.bagIndex);
            try {
                // A stop while the bridge waits leaves the request answerable until the bridge's limit is over,
                // and its window after that.
                CardApprovalStore(m_storage.preferences())
                    .record({reference, checkout.cardPaidAmount, QString(), reference,
                             invoice.invoiceDateTime.value_or(QString()), true,
                             QDateTime::currentDateTimeUtc().addMSecs(longestAnswerWait())});
            } catch (const std::exception &e) {
                qWarning().noquote() << "The card charge for invoice" << reference
                                     << "could not be written down:" << e.what();
            }
            setStoredCharge(checkout.bagIndex, {reference, checkout.chargedLines});
            auto keeping = cardPaymentKept(m_storage.preferences());
            const bool kept = co_await std::move(keeping);
            if (!self)
                co_return;
            if (!kept) {
                // Nothing is taken yet: no sale rather than a charge that a stop could leave unknown.
                dropAskedCharge(checkout.bagIndex, reference, checkout.cardPaidAmount, before);
                stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
                co_return;
            }
            auto charging = checkoutLink().charge(
                checkout.settings->paymentTerminalConnection.value_or(QString()), reference,
                checkout.settings->paymentTerminalUsbPort.value_or(QString()), checkout.cardPaidAmount);
            const CardChargeResult result = co_await std::move(charging);
            if (!self)
                co_return;
            if (!result.ok && result.outcomeUnknown) {
                // Kept as asked and named by the bag, as a stop while the terminal charged leaves it: the next save
                // asks the cashier whether it was approved, never charging it again by itself.
                qWarning().noquote() << "The card charge for invoice" << reference
                                     << "has no known outcome:" << result.messageKey << result.detail;
                try {
                    CardApprovalStore(m_storage.preferences())
                        .keepAnswerableUntil(reference, checkout.cardPaidAmount,
                                             QDateTime::currentDateTimeUtc().addSecs(lateAnswerWindow.count()));
                } catch (const std::exception &e) {
                    qWarning().noquote() << "When the terminal may still answer the charge for invoice" << reference
                                         << "could not be written down:" << e.what();
                }
                stopCheckout(context, QString());
                if (context) {
                    auto showing = AppAlerts::showMessageAlert(
                        context, AppHelpers::getTranslation(QStringLiteral("terminal_sale_unknown_title")),
                        AppHelpers::getTranslation(PaymentTerminalMessages::saleUnknown),
                        QStringLiteral("paymentUnknownAlert"), false);
                    co_await std::move(showing);
                }
                co_return;
            }
            if (!result.ok) {
                qWarning().noquote() << "The card charge was not approved:" << result.messageKey << result.detail;
                dropAskedCharge(checkout.bagIndex, reference, checkout.cardPaidAmount, before);
                stopCheckout(context, QString());
                if (context) {
                    auto showing = AppAlerts::showMessageAlert(
                        context, AppHelpers::getTranslation(QStringLiteral("terminal_sale_declined_title")),
                        AppHelpers::getTranslation(result.messageKey), QStringLiteral("paymentDeclinedAlert"), false);
                    co_await std::move(showing);
                }
                co_return;
            }
            charged = true;
            // On disk before the save, so that a failed save or a stop in between neither loses the payment nor
            // charges it again. Should the write fail, the save still goes on: the stored sale records it best.
            try {
                CardApprovalStore(m_storage.preferences()).confirm(reference, checkout.cardPaidAmount, nowText());
            } catch (const std::exception &e) {
                qWarning().noquote() << "The card approval for invoice" << reference
                                     << "could not be written down:" << e.what();
            }
            auto keepingApproval = cardPaymentKept(m_storage.preferences());
            co_await std::move(keepingApproval);
            if (!self)
                co_return;
        }
    }

    if (!m_repositories.orders) {
        qWarning().noquote() << "No orders repository: the sale cannot be saved";
        failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
        co_return;
    }
    // Marked on the cart, on disk, before the save: a stop after its commit and before the cart lets its lines go
    // leaves the next start what it needs to take them out rather than sell them again.
    auto marking = markSaving(checkout.bagIndex,
                              {QStringLiteral("invoice"), reference, invoice.invoiceDateTime.value_or(QString()),
                               invoice.editCount.value_or(0), invoice.total.value_or(0)});
    const bool marked = co_await std::move(marking);
    if (!self)
        co_return;
    if (!marked && !charged) {
        // Nothing is stored yet: no sale rather than one a stop could leave in the cart to be sold again. A card taken
        // is settled on its own road.
        setSavingMark(checkout.bagIndex, std::nullopt);
        failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
        co_return;
    }
    // A new sale, or a waiting call being paid, leaves the stock in the same transaction as it is saved.
    const bool takesStock = newSale || paysWaitingCall;
    auto saving = m_repositories.orders->createOrder(invoice, takesStock ? StockEffect::byLines : StockEffect::none);
    const ApiResult<SavedOrder> saved = co_await std::move(saving);
    if (!self)
        co_return;
    if (!saved.isSuccess()) {
        // The store's own words are for the log; the cashier hears what became of the sale.
        const NetworkExceptions *error = saved.error();
        qWarning().noquote() << "Invoice" << reference << "was not saved:" << (error ? error->toString() : QString());
        const bool sentMeanwhile = error && error->is<NetworkExceptions::Conflict>();
        QString text = AppHelpers::getTranslation(QStringLiteral("error_saving_order"));
        if (sentMeanwhile) {
            auto wording = sentMeanwhileWords(UploadDocumentTable::invoices, "invoice_edit_sent_meanwhile", reference);
            text = co_await std::move(wording);
            if (!self)
                co_return;
        }
        update([](RightSideState &next) { next.printInvoice = std::nullopt; });
        setSavingMark(checkout.bagIndex, std::nullopt);
        if (charged) {
            qWarning().noquote() << "Invoice" << reference << "was charged on the card but not saved";
            const QString charge = AppHelpers::getTranslation(QStringLiteral("card_charged_not_saved"));
            stopCheckout(context, sentMeanwhile ? charge + QLatin1Char('\n') + text : charge);
        } else {
            stopCheckout(context, text);
        }
        co_return;
    }

    // Saved. Whatever goes wrong from here is logged: the sale stands, and a retry would store it twice.
    if (checkout.chargedUnder)
        AppAlerts::showSnackBar(
            context,
            AppHelpers::getTranslation(QStringLiteral("card_sale_renumbered")).arg(*checkout.chargedUnder, reference));
    try {
        // Counted before the cart moves on: the use is written by the time the cashier sees the sale done.
        if (checkout.couponCounted && m_repositories.coupons) {
            auto counting = m_repositories.coupons->incrementCouponUsage(*checkout.couponCounted);
            co_await std::move(counting);
            if (!self)
                co_return;
        }
        std::optional<StockLevels> stock;
        if (takesStock)
            stock = saved.data()->stock;
        auto handing = handOffSale(std::move(checkout), std::move(onDone), charged, std::move(stock), paysWaitingCall);
        co_await std::move(handing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Invoice" << reference << "is saved; its hand-off failed:" << e.what();
    }
}

QCoro::Task<void> RightSideNotifier::handOffSale(Checkout checkout, std::function<void()> onDone, bool charged,
                                                 std::optional<StockLevels> stock, bool paysWaitingCall) {
    QPointer<RightSideNotifier> self(this);
    const Invoice &invoice = checkout.invoice;
    const QString reference = invoice.invoiceId.value_or(QString());
    ++m_documentsSaved;
    if (stock)
        checkoutLink().stockChanged(*stock);
    update([&](RightSideState &next) {
        next.printInvoice = invoice;
        // The kitchen heard of the edited invoice as it was stored: it is told only what the save changed.
        next.printInvoiceReplaced =
            checkout.mode == Checkout::Mode::invoiceEdit ? checkout.edited : std::optional<Invoice>();
        next.isEditing = false;
        next.editingInvoice = std::nullopt;
        next.refundSourceInvoice = std::nullopt;
        next.dropInvoiceDiscountAndCoupon();
    });
    runCompletion(onDone);
    if (paysWaitingCall) {
        auto refreshing = fetchCallInvoiceBags();
        co_await std::move(refreshing);
        if (!self)
            co_return;
    }
    checkoutLink().uploadInBackground();
    removeOrderedBag();
    // Only once the paid bag is gone: a stop in between leaves the bag naming its claim, and the claim's sale stored.
    if (checkout.tableClaim) {
        try {
            TableOrderClaimStore(m_storage.preferences()).remove(checkout.tableClaim->closeUuid);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The claim on table order" << checkout.tableClaim->sessionId << "of invoice"
                                 << reference << "could not be dropped:" << e.what();
        }
    }
    // Settled only once the paid bag is gone: a stop in between leaves the bag with its approval, whose retry finds
    // the stored sale, where the other way round the retry would find the bag alone and charge it again. The two
    // are separate writes of the preferences: a stop after the bag's leaves the approval to the next start.
    if (charged) {
        const QString chargedUnder = checkout.earlierApproval ? checkout.earlierApproval->reference : reference;
        try {
            CardApprovalStore(m_storage.preferences()).remove(chargedUnder, checkout.cardPaidAmount);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The kept card approval of invoice" << reference
                                 << "could not be dropped:" << e.what();
        }
    }
}

QCoro::Task<bool> RightSideNotifier::claimTableOrder(QPointer<QWidget> context, Checkout &checkout) {
    const Invoice &invoice = checkout.invoice;
    if (checkout.mode != Checkout::Mode::sale || !invoice.table_session_id || !checkout.tableClosing.close)
        co_return true;
    QPointer<RightSideNotifier> self(this);
    const std::shared_ptr<KeyValueStore> preferences = m_storage.preferences();
    // An earlier try's claim keeps its close id: a close the server made for it answers as this register's.
    TableOrderClaim claim = checkout.tableClaim.value_or(TableOrderClaim{});
    if (claim.closeUuid.isEmpty())
        claim.closeUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    claim.sessionId = *invoice.table_session_id;
    claim.tableId = invoice.tableId;
    claim.invoiceRef = invoice.invoiceId.value_or(QString());
    claim.saleAt = invoice.invoiceDateTime.value_or(QString());
    // Closed already, the order was closed for the amount of its first try, at its price list: that is the bill.
    if (!claim.closed) {
        claim.amount = invoice.total.value_or(0);
        claim.priceGroupId = checkout.priceGroupId;
        claim.priceGroupKept = true;
    }
    if (!checkout.tableClosing.tableLabel.isEmpty())
        claim.tableLabel = checkout.tableClosing.tableLabel;
    try {
        TableOrderClaimStore claims(preferences);
        claims.keep(claim);
        claim = claims.find(claim.closeUuid).value_or(claim);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The claim on table order" << claim.sessionId
                             << "could not be written down:" << e.what();
    }
    setStoredTableClaim(checkout.bagIndex, claim.closeUuid);
    checkout.tableClaim = claim;
    auto keeping = claimWritten(preferences);
    const bool kept = co_await std::move(keeping);
    if (!self)
        co_return false;
    if (!kept) {
        // Nothing is closed or taken yet: no sale rather than a close that a stop could leave unknown.
        stopCheckout(context, AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
        co_return false;
    }
    if (claim.closed)
        co_return true;

    auto closing = checkout.tableClosing.close(claim);
    const TableOrderClose closed = co_await std::move(closing);
    if (!self)
        co_return false;
    if (closed != TableOrderClose::closedHere) {
        qWarning().noquote() << "The table order" << claim.sessionId << "was not closed for invoice" << claim.invoiceRef
                             << "; nothing is charged or saved";
        // Another register's payment: this try's claim names nothing any more. Any other way it stays, so that the
        // next try sends the same close id.
        if (closed == TableOrderClose::closedElsewhere) {
            try {
                TableOrderClaimStore(preferences).remove(claim.closeUuid);
            } catch (const std::exception &e) {
                qWarning().noquote() << "The claim on table order" << claim.sessionId
                                     << "could not be dropped:" << e.what();
            }
            setStoredTableClaim(checkout.bagIndex, std::nullopt);
            checkout.tableClaim.reset();
        }
        // The one who closed tells the cashier: the cart follows the order there.
        stopCheckout(context, QString());
        co_return false;
    }
    try {
        TableOrderClaimStore(preferences).markClosed(claim.closeUuid);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The close of table order" << claim.sessionId
                             << "could not be written down:" << e.what();
    }
    checkout.tableClaim->closed = true;
    // The bill is now the order's as closed, its discount and coupon with it: kept in its bag, they outlive a stop.
    keepDiscountWithBill(checkout.bagIndex);
    // The order's binding went with the close: on disk before the sale, so a stop after the save never takes up the
    // closed order again. Should the write fail, the sale still goes on: the close id answers the same.
    auto writing = claimWritten(preferences);
    co_await std::move(writing);
    co_return bool(self);
}

QCoro::Task<void> RightSideNotifier::handOffSavedTableSale(QPointer<QWidget> context, Checkout checkout, Invoice stored,
                                                           std::function<void()> onDone) {
    const QString number = stored.invoiceId.value_or(QString());
    qWarning().noquote() << "Invoice" << number << "of table order" << checkout.tableClaim->sessionId
                         << "was saved before its hand-off ran; it is handed off now, not saved or charged again";
    AppAlerts::showSnackBar(context,
                            AppHelpers::getTranslation(QStringLiteral("tables_sale_saved_already")).arg(number));
    checkout.invoice = std::move(stored);
    // Its stock left with its save; a card approval kept for it is settled with the bag.
    const bool charged = checkout.earlierApproval.has_value();
    auto handing = handOffSale(std::move(checkout), std::move(onDone), charged, std::nullopt, false);
    co_await std::move(handing);
}

std::optional<QString> RightSideNotifier::storedChargeReference(int bagIndex) const {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return std::nullopt;
    return (*stored)[size_t(bagIndex)].card_charge_ref;
}

bool RightSideNotifier::soldWithCharge(const Invoice &stored, const CardApproval &charge) {
    return paidBy(stored, charge);
}

std::optional<CardApproval> RightSideNotifier::heldCardCharge(int bagIndex) const {
    const std::optional<QString> reference = storedChargeReference(bagIndex);
    if (!reference)
        return std::nullopt;
    return CardApprovalStore(m_storage.preferences()).ofReference(*reference);
}

RightSideNotifier::BagCharge RightSideNotifier::storedCharge(int bagIndex) const {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return {};
    const BagData &bag = (*stored)[size_t(bagIndex)];
    return {bag.card_charge_ref, bag.card_charged_lines};
}

void RightSideNotifier::setStoredCharge(int bagIndex, BagCharge charge) {
    if (const auto bags = changeStoredBag(bagIndex, [&charge](BagData &bag) {
            bag.card_charge_ref = std::move(charge.reference);
            bag.card_charged_lines = std::move(charge.lines);
        }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

void RightSideNotifier::dropAskedCharge(int bagIndex, const QString &reference, double amount, BagCharge before) {
    try {
        CardApprovalStore(m_storage.preferences()).remove(reference, amount);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The card charge asked for invoice" << reference
                             << "could not be taken off the record:" << e.what();
    }
    setStoredCharge(bagIndex, std::move(before));
}

std::optional<RightSideNotifier::PendingCharge> RightSideNotifier::pendingChargeOf(LocalStorage &storage,
                                                                                   std::optional<int> bagIndex) {
    const auto bags = storage.bagList();
    const std::optional<QString> own = bagIndex && *bagIndex >= 0 && std::size_t(*bagIndex) < bags->size()
                                           ? (*bags)[std::size_t(*bagIndex)].card_charge_ref
                                           : std::nullopt;
    try {
        for (const CardApproval &kept : CardApprovalStore(storage.preferences()).all()) {
            if (!kept.pending || kept.reference == own)
                continue;
            for (std::size_t position = 0; position < bags->size(); ++position)
                if ((*bags)[position].card_charge_ref == kept.reference)
                    return PendingCharge{kept, int((*bags)[position].index.value_or(std::int64_t(position))) + 1,
                                         int(position)};
            qWarning().noquote() << "The card charge" << kept.amount << "for invoice" << kept.reference
                                 << "has no known outcome and no cart names it; it does not hold up other charges";
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept card charges could not be read:" << e.what();
    }
    return std::nullopt;
}

std::optional<TakenOffCharge> RightSideNotifier::quietTerminalChargeOf(LocalStorage &storage) {
    try {
        std::optional<TakenOffCharge> quiet = CardApprovalStore(storage.preferences()).takenOff();
        // A clock set back far would hold the terminal for good: no wait is longer than a request's longest.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (quiet && quiet->until > now && quiet->until <= now.addMSecs(longestAnswerWait()))
            return quiet;
    } catch (const std::exception &e) {
        qWarning().noquote() << "The card charge taken off last could not be read:" << e.what();
    }
    return std::nullopt;
}

qint64 RightSideNotifier::longestAnswerWait() {
    return qint64(PaymentTerminalConnection::setup().bridgeLimit.count()) +
           std::chrono::milliseconds(lateAnswerWindow).count();
}

QDateTime RightSideNotifier::answerableUntil(const CardApproval &charge) {
    QDateTime until = charge.answerableUntil;
    if (!until.isValid()) {
        // Kept before its time was noted: its request went out with its sale's own time.
        const QDateTime asked = QDateTime::fromString(charge.saleAt, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!asked.isValid())
            return {};
        until = asked.toUTC().addMSecs(longestAnswerWait());
    }
    return std::min(until.toUTC(), QDateTime::currentDateTimeUtc().addMSecs(longestAnswerWait()));
}

std::optional<QString> RightSideNotifier::terminalTestRefusal(LocalStorage &storage) {
    if (const std::optional<PendingCharge> pending = pendingChargeOf(storage, std::nullopt))
        return AppHelpers::getTranslation(QStringLiteral("terminal_test_charge_pending"))
            .arg(AppHelpers::formatCurrency(pending->charge.amount),
                 AppHelpers::isolateLeftToRight(pending->charge.reference), QString::number(pending->cartNumber));
    if (const std::optional<TakenOffCharge> quiet = quietTerminalChargeOf(storage))
        return AppHelpers::getTranslation(quiet->approved ? QStringLiteral("terminal_test_charge_approved_quiet")
                                                          : QStringLiteral("terminal_test_charge_quiet"))
            .arg(AppHelpers::formatCurrency(quiet->amount), AppHelpers::isolateLeftToRight(quiet->reference),
                 shownTime(quiet->until));
    return std::nullopt;
}

QCoro::Task<void> RightSideNotifier::handOffSavedSale(QPointer<QWidget> context, Checkout checkout, Invoice stored,
                                                      std::function<void()> onDone) {
    const QString number = stored.invoiceId.value_or(QString());
    qWarning().noquote() << "Invoice" << number << "was saved with its card payment before its hand-off ran; it is"
                         << "handed off now, not saved or charged again";
    AppAlerts::showSnackBar(context, AppHelpers::getTranslation(QStringLiteral("card_sale_saved_already")).arg(number));
    checkout.invoice = std::move(stored);
    // Its stock left with its save.
    auto handing = handOffSale(std::move(checkout), std::move(onDone), true, std::nullopt, false);
    co_await std::move(handing);
}

QCoro::Task<void> RightSideNotifier::settleCardApprovalsOfStoredSales() {
    QPointer<RightSideNotifier> self(this);
    const std::shared_ptr<KeyValueStore> preferences = m_storage.preferences();
    if (!preferences)
        co_return;
    const auto namedByABag = [this](const QString &reference) {
        const auto bags = m_storage.bagList();
        return std::any_of(bags->begin(), bags->end(),
                           [&reference](const BagData &bag) { return bag.card_charge_ref == reference; });
    };
    try {
        std::vector<CardApproval> settled;
        for (const CardApproval &approval : CardApprovalStore(preferences).all()) {
            if (approval.saleAt.isEmpty() || namedByABag(approval.reference))
                continue;
            auto looking = InvoicesDatabase::instance().readInvoiceByInvoiceId(
                approval.saleNumber.isEmpty() ? approval.reference : approval.saleNumber);
            const std::optional<Invoice> stored = co_await std::move(looking);
            if (!self)
                co_return;
            if (stored && paidBy(*stored, approval))
                settled.push_back(approval);
        }
        CardApprovalStore approvals(preferences);
        for (const CardApproval &approval : settled) {
            // A bag loaded meanwhile may name it again: its retry settles it.
            if (namedByABag(approval.reference))
                continue;
            qWarning().noquote() << "The card approval" << approval.reference << "of stored invoice"
                                 << (approval.saleNumber.isEmpty() ? approval.reference : approval.saleNumber)
                                 << "outlived its paid bag; it is settled now";
            approvals.remove(approval.reference, approval.amount);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept card approvals of stored sales could not be settled:" << e.what();
    }
}

QCoro::Task<void> RightSideNotifier::saveRefund(QPointer<QWidget> context, Checkout checkout,
                                                std::function<void()> onDone) {
    QPointer<RightSideNotifier> self(this);
    const std::int64_t sourceId = *checkout.refundSource->id;
    Refund refund = Refund::fromCheckoutInvoice(checkout.invoice.copyWith({.isSynced = 0}), sourceId);
    // Named as the store names it when read back, so that its ticket names the sale it refunds.
    refund.originalSaleRef = checkout.refundSource->invoiceId;
    StockLevels stock;
    try {
        // Two drafts of the same sale may be open at once: the second must not refund it again.
        auto asking = RefundsDatabase::instance().hasRefundForSourceInvoiceDbId(sourceId);
        const bool refunded = co_await std::move(asking);
        if (!self)
            co_return;
        if (refunded) {
            failSave(context, AppHelpers::getTranslation(QStringLiteral("invoice_already_refunded")));
            co_return;
        }
        // On disk before the save, as a sale's mark.
        auto marking = markSaving(checkout.bagIndex, savingOf(refund));
        const bool marked = co_await std::move(marking);
        if (!self)
            co_return;
        if (!marked) {
            setSavingMark(checkout.bagIndex, std::nullopt);
            failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
            co_return;
        }
        auto saving = RefundsDatabase::instance().createAllRefund(refund, StockEffect::byLines);
        stock = co_await std::move(saving);
    } catch (const std::exception &e) {
        // A repeated number or a failed write: the store's words are for the log.
        qWarning().noquote() << "refund persist error: " + QString::fromUtf8(e.what());
        if (self) {
            setSavingMark(checkout.bagIndex, std::nullopt);
            failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
        }
        co_return;
    }
    if (!self)
        co_return;
    try {
        handOffRefund(refund, onDone, stock);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The refund is saved; its hand-off failed:" << e.what();
    }
}

QCoro::Task<void> RightSideNotifier::saveRefundEdit(QPointer<QWidget> context, Checkout checkout,
                                                    std::function<void()> onDone) {
    QPointer<RightSideNotifier> self(this);
    const Refund &edited = *checkout.editingRefund;
    const Refund refund = mergedRefundEdit(
        edited, Refund::fromCheckoutInvoice(checkout.invoice.copyWith({.isSynced = 0}), edited.InvoiceRefId));
    auto marking = markSaving(checkout.bagIndex, savingOf(refund));
    const bool marked = co_await std::move(marking);
    if (!self)
        co_return;
    if (!marked) {
        setSavingMark(checkout.bagIndex, std::nullopt);
        failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
        co_return;
    }
    std::optional<QString> sentMeanwhile;
    try {
        auto saving = RefundsDatabase::instance().updateRefundWithDetails(refund);
        co_await std::move(saving);
    } catch (const DocumentSentException &e) {
        qWarning().noquote() << "refund edit refused:" << e.what();
        sentMeanwhile = e.number();
    } catch (const std::exception &e) {
        qWarning().noquote() << "refund edit persist error: " + QString::fromUtf8(e.what());
        if (self) {
            setSavingMark(checkout.bagIndex, std::nullopt);
            failSave(context, AppHelpers::getTranslation(QStringLiteral("error_saving_refund")));
        }
        co_return;
    }
    if (sentMeanwhile) {
        if (!self)
            co_return;
        setSavingMark(checkout.bagIndex, std::nullopt);
        auto wording = sentMeanwhileWords(UploadDocumentTable::refunds, "refund_edit_sent_meanwhile", *sentMeanwhile);
        const QString text = co_await std::move(wording);
        if (self)
            failSave(context, text);
        co_return;
    }
    if (!self)
        co_return;
    try {
        handOffRefund(refund, onDone, std::nullopt);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The refund edit is saved; its hand-off failed:" << e.what();
    }
}

void RightSideNotifier::handOffRefund(const Refund &refund, const std::function<void()> &onDone,
                                      const std::optional<StockLevels> &stock) {
    ++m_documentsSaved;
    if (stock)
        checkoutLink().stockChanged(*stock);
    update([&](RightSideState &next) {
        next.isOrderLoading = false;
        next.printInvoice = refund.toInvoiceForDisplay();
        next.printInvoiceReplaced = std::nullopt;
        next.endDocument();
        next.dropInvoiceDiscountAndCoupon();
    });
    runCompletion(onDone);
    checkoutLink().uploadInBackground();
    removeOrderedBag();
}

void RightSideNotifier::runCompletion(const std::function<void()> &onDone) {
    if (!onDone)
        return;
    try {
        onDone();
    } catch (const std::exception &e) {
        qWarning().noquote() << "The checkout screen's completion failed after the save:" << e.what();
    }
}

} // namespace tallyra

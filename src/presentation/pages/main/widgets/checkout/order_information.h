#pragma once

#include "models/data/bag_data.h"
#include "models/data/invoice_type.h"
#include "models/data/permission.h"
#include "models/data/visa_type.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace tallyra {

class LoginButton;
class ProviderContainer;
class RightSideNotifier;
struct RightSideState;

// The payment form of the checkout: mode banner, payment method, card type, invoice type, the cash and card
// amounts with what they add up to, the invoice discount or coupon, and the save and call-invoice buttons with
// their checks and completion. It edits the sale engine's state; the amounts stay in its fields until a save.
class OrderInformation : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t cash = 1;
    static constexpr std::int64_t card = 2;
    static constexpr std::int64_t credit = 3;

    OrderInformation(ProviderContainer &container, std::optional<std::vector<InvoiceType>> invoiceTypes,
                     QWidget *parent = nullptr);
    ~OrderInformation() override;

    void setInvoiceTypes(std::optional<std::vector<InvoiceType>> invoiceTypes);

    // The sale total as of the last rebuild.
    double total() const { return m_total; }
    // What the customer pays: that total at the currency's decimals (half a unit rounds away from zero).
    double amountDue() const;
    // Cash and card as typed, every "," removed; text that does not parse counts as 0.
    double cashAmount() const;
    double cardAmount() const;
    // Cash and card each at the currency's decimals, added: what is paid, compared with the amount due and stored.
    double paidAmount() const;
    QLineEdit *cashField() const { return m_cash; }
    QLineEdit *cardField() const { return m_card; }
    QLineEdit *totalPaidField() const { return m_totalPaid; }
    QLineEdit *remainField() const { return m_remain; }
    QComboBox *visaField() const { return m_visa; }
    LoginButton *saveButton() const { return m_save; }
    LoginButton *callButton() const { return m_call; }
    // From a press of save or call invoice to the end of its completion, or to the check that stopped it. The
    // payment controls (method, card type, invoice type, amounts, discount, coupon, the banner's cancel) take no
    // input meanwhile: what was checked at the press is what is saved.
    bool isBusy() const { return m_busy; }
    // The action's end: the buttons and the payment controls answer again.
    void endBusy();

Q_SIGNALS:
    // A save or call invoice ended, however it ended (also when the form is gone by then it is not emitted).
    void actionFinished();

private:
    void render();
    void beginBusy();
    void lockPayment(bool locked);
    void renderBanner(const RightSideState &state);
    void renderChoices(const RightSideState &state);
    void renderDiscount(const RightSideState &state);
    void fillAmounts(const RightSideState &state);
    // A refund's amounts: in `paymentId`'s way first, each way no more than `cashLeft` and `cardLeft` (what its sale
    // took in it less what its other refunds paid back), the rest on credit.
    void fillRefundAmounts(std::optional<std::int64_t> paymentId, double cashLeft, double cardLeft);
    // Why a refund may not be paid back in the way `paymentId` chosen by hand: its sale has nothing left to pay back
    // in it. None when it may, or no refund is open.
    std::optional<QString> refundWayRefusal(std::int64_t paymentId) const;
    void recalculateTotals();
    bool needsVisaType(std::optional<std::int64_t> paymentId) const;
    std::optional<VisaType> selectedVisa(const BagData *bag) const;
    // Shows "select_visa_type" and answers true when the payment needs a card type the bag lacks.
    bool blockIfVisaMissing(const BagData *bag, std::optional<std::int64_t> paymentId);
    // The checks the save and the call invoice share, in their order: credit needs a customer and the right to
    // sell on credit, a card its type, and the amounts must pay the total (a credit save may pay less). A refusal
    // is told and answers false; otherwise the amounts go to the sale engine.
    enum class Road { save, callInvoice };
    bool handOverPayment(const BagData &bag, std::optional<std::int64_t> paymentId, Road road);
    void toast(const QString &key);
    // A refusal of this cart's save or money: shown, and taken away as the cart's other money messages are.
    void refuse(const QString &message);
    // The rights as read: no record while they load (as for a user without one); none when they are not known
    // (the read failed, or they wait for the settings pull), so nothing they guard is allowed then.
    std::optional<std::optional<Permission>> readRights() const;
    bool mayCredit() const;
    void openDiscount();
    void openCoupon();

    // Whether an invoice discount or coupon may be given, and the largest percentage the user may give (none: no
    // limit). Rights still loading get one short wait, then the stored ones decide. The refusal
    // ("no_permission_discount", or rightsUnavailableKey while the rights are not known) is told.
    struct DiscountRight {
        bool allowed = false;
        std::optional<double> allowedPercent;
    };
    static QCoro::Task<DiscountRight> mayDiscount(QPointer<OrderInformation> form);
    // The rights a discount is checked against: while they load, after one short wait when `wait`, the stored ones;
    // none when they cannot be read.
    static QCoro::Task<std::optional<std::optional<Permission>>> discountRights(QPointer<OrderInformation> form,
                                                                                bool wait);
    // The discounts are held to the saving user's rights again at the save: each line discount as a share of its
    // line as it stands (an amount takes a larger share of a line whose quantity was cut), and an amount off the
    // invoice as a share of the cart as it stands; an edit of a stored sale only for the money it gives beyond what
    // the sale gave (LineDiscountLimit). A refund's are its sale's. True, with the refusal told (naming the line, and
    // for an edit what it gives beyond the sale), when one is over or not the user's to give.
    static QCoro::Task<bool> discountOverLimit(QPointer<OrderInformation> form);
    static QCoro::Task<void> loadVisaTypes(QPointer<OrderInformation> form);
    static QCoro::Task<void> save(QPointer<OrderInformation> form);
    static QCoro::Task<void> callInvoice(QPointer<OrderInformation> form);
    static QCoro::Task<std::optional<QString>> askCallerName(QWidget *context);

    ProviderContainer &m_container;
    RightSideNotifier &m_sale;
    std::optional<std::vector<InvoiceType>> m_invoiceTypes;
    std::vector<VisaType> m_visaTypes;
    std::optional<std::int64_t> m_appliedPayment;
    std::optional<double> m_appliedTotal;
    double m_total = 0;
    bool m_busy = false;

    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerText;
    QPushButton *m_bannerAction;
    QHBoxLayout *m_payments;
    QWidget *m_visaRow;
    QComboBox *m_visa;
    QWidget *m_typesRow;
    QHBoxLayout *m_types;
    QLineEdit *m_cash;
    QLineEdit *m_card;
    QLineEdit *m_totalPaid;
    QLineEdit *m_remain;
    QLabel *m_discountValue;
    QPushButton *m_discountChip;
    QPushButton *m_couponChip;
    LoginButton *m_save;
    LoginButton *m_call;
};

} // namespace tallyra

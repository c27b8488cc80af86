#pragma once

#include "models/data/bag_data.h"
#include "models/data/currency.h"
#include "models/data/customer.h"
#include "models/data/drop_down_item_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_type.h"
#include "models/data/payment_method.h"
#include "models/data/price_date.h"
#include "models/data/refund.h"
#include "models/record_ref.h"
#include "models/shared_list.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The sale in progress: the open bags and which one is selected, the price summary of the selected bag, the
// choices made for it, the checkout amounts, the invoice discount and coupon, the document being edited or
// refunded, the invoice waiting for its ticket, the parked call invoices and the busy flags the screens show.
// Immutable once published: a change copies the record, sets the fields it changes and replaces it whole. The
// lists are shared, never changed, and compared element by element; the record fields (RecordRef) are compared
// by identity, so setting one again counts as a change.
struct RightSideState {
    bool isBagsLoading = false;
    bool isUsersLoading = false;
    bool isUserDetailsLoading = false;
    bool isCurrenciesLoading = false;
    bool isPaymentsLoading = false;
    bool isProductCalculateLoading = false; // the summary is recomputed after a full reload of the bags
    bool isButtonLoading = false;           // the summary is recomputed after a quantity change
    bool isActive = false;
    bool isOrderLoading = false;
    bool isPromoCodeLoading = false;
    SharedList<BagData> bags; // a bag's index equals its position
    SharedList<BagData> callInvoiceBags;
    // The local id of the invoice each entry of callInvoiceBags was read from, in the same order: a row pairs
    // with its invoice by id, never by position in a list read again later.
    SharedList<std::int64_t> callInvoiceIds;
    int selectedCallInvoiceBagIndex = 0;
    SharedList<Customer> users;
    SharedList<DropDownItemData> dropdownUsers;
    SharedList<PaymentMethod> payments;
    int selectedBagIndex = 0;
    double subtotal = 0;
    double productTax = 0;
    double shopTax = 0;
    double cashPaidAmount = 0;
    double cardPaidAmount = 0;
    double totalPaidAmount = 0;
    double remainAmount = 0;
    QString usersQuery;
    QString orderType; // "pickup" is the only kind ever set
    QString calculate;
    QString comment; // the invoice note
    std::optional<QString> selectUserError;
    std::optional<QString> selectAddressError;
    std::optional<QString> selectCurrencyError;
    std::optional<QString> selectPaymentError;
    std::optional<QString> coupon;
    std::optional<QString> orderDate;
    std::optional<QString> orderTime;
    RecordRef<Customer> selectedUser; // the customer of the selected bag
    RecordRef<Currency> selectedCurrency;
    RecordRef<InvoiceType> selectedInvoiceType;
    RecordRef<PaymentMethod> selectedPayment;
    RecordRef<PriceDate> paginateResponse; // the price summary of the selected bag
    // What the invoice discount is taken of and measured against (CartTotals::invoiceDiscountBase): the sale after
    // its line discounts, with tax when prices include it, else net. Set with the summary.
    double invoiceDiscountBase = 0;
    RecordRef<Invoice> printInvoice; // saved by checkout, waiting for its ticket
    // For an invoice saved over a stored one (an edit, a waiting call paid): that one as it was stored, whose
    // kitchen tickets were made already.
    RecordRef<Invoice> printInvoiceReplaced;
    bool isEditing = false;
    RecordRef<Invoice> editingInvoice;
    RecordRef<Invoice> refundSourceInvoice;
    RecordRef<Refund> editingRefund;
    std::optional<std::int64_t> selectedPriceGroupId;
    std::optional<std::int64_t> selectedTemplateId;
    double invoiceDiscount = 0;
    int invoiceDiscountType = 0; // 0 amount, 1 percent
    // A refund's amount discount as it was sold: what the sold lines came to before it (the amount then follows
    // the share of that the cart's lines hold), and the part of `invoiceDiscount` the cart's lines take, as last
    // totalled. Both unset for any other discount.
    std::optional<double> invoiceDiscountSoldAmount;
    std::optional<double> invoiceDiscountTaken;
    std::optional<QString> couponCode;
    std::optional<int> couponCalcType;
    std::optional<double> couponValue;
    std::optional<QString> couponNote;

    // No stored document (an edit, a refund draft, an edited refund) open any more.
    void endDocument();
    // The invoice discount and the coupon gone, as for a cart that starts a new sale.
    void dropInvoiceDiscountAndCoupon();

    // The bag at selectedBagIndex, or null when the selection names none.
    const BagData *selectedBag() const;

    // For diagnostics: "RightSideState(isBagsLoading: false, ...)", every field in declaration order.
    QString toString() const;

    bool operator==(const RightSideState &) const = default;
};

} // namespace tallyra

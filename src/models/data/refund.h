#pragma once

#include "core/utils/json.h"
#include "models/data/currency.h"
#include "models/data/customer.h"
#include "models/data/invoice.h"
#include "models/data/payment_method.h"
#include "models/data/refund_details.h"
#include "models/data/tax.h"
#include "models/data/user_data.h"
#include "models/data/visa_type.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// A sale return, always linked to the stored invoice it returns. The text of its last upload error lives only
// in the table.
struct Refund {
    std::optional<std::int64_t> id;
    std::optional<QString> refundId; // the document number, beginning "REF-"
    std::optional<std::int64_t> dailyRefundId;
    std::optional<std::int64_t> customerId;
    std::optional<std::int64_t> paymentMethodId; // 1 cash, 2 card, 3 credit
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> currencyId;
    std::optional<QString> refundDateTime; // "yyyy-MM-dd HH:mm:ss"
    std::optional<double> taxAmount;
    std::optional<double> taxPercent;
    std::optional<std::int64_t> taxId;
    std::optional<std::int64_t> taxIncluded;
    std::optional<double> PriceNoTax;
    std::optional<double> total;
    std::optional<double> refundDiscount;
    std::optional<std::int64_t> refundDiscountType; // 0 amount, 1 percent
    std::optional<double> refundDiscountPercent;
    std::optional<double> productsDiscount;
    std::optional<double> paidAmount;
    std::optional<double> remainAmount;
    std::optional<double> cashAmount;
    std::optional<double> spanAmount;
    std::optional<std::int64_t> printCount;
    std::optional<std::int64_t> editCount;
    std::optional<QString> refundNote;
    std::optional<std::int64_t> isSynced;
    std::optional<std::int64_t> typeOfServiceId;
    std::optional<std::int64_t> tableId;
    std::optional<std::int64_t> priceGroupId;
    std::optional<QString> customerName;
    std::optional<QString> customerTax;
    std::optional<QString> customerPhone;
    std::optional<std::int64_t> status; // only status 1 is uploaded
    std::optional<std::int64_t> isCall;
    std::optional<QString> couponCode;
    std::optional<std::int64_t> couponCalcType;
    std::optional<double> couponValue;
    std::optional<QString> couponNote;
    std::int64_t InvoiceRefId = 0; // row id of the source invoice
    std::optional<std::int64_t> visa_id;
    std::optional<VisaType> visaType;
    std::optional<QString> originalSaleRef; // the source invoice's number; only on refunds read from the store
    std::optional<std::vector<RefundDetails>> refundDetails;
    std::optional<Currency> currency;
    std::optional<UserData> user;
    std::optional<Customer> customer;
    std::optional<Tax> tax;
    std::optional<PaymentMethod> paymentMethod;

    static Refund fromJson(const Json &map);
    // The 39 columns of a `refunds` row, each always present.
    Json toJsonInsert() const;
    // One element of "invoices" in the "/api/sell-return" request: the sale's item without "template_id",
    // "table_id" and "table_session_id".
    Json toJsonAPI() const;
    // The checkout invoice that the sale engine built for the refund; the card type is kept only for a card
    // payment.
    static Refund fromCheckoutInvoice(const Invoice &invoice, std::int64_t sourceInvoiceId);
    // The refund as an invoice, for the screens and tickets that show invoices; `refundOf` names its sale.
    Invoice toInvoiceForDisplay() const;

    bool operator==(const Refund &) const = default;
};

} // namespace tallyra

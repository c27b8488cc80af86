#pragma once

#include "core/utils/json.h"
#include "models/data/currency.h"
#include "models/data/customer.h"
#include "models/data/invoice_details.h"
#include "models/data/payment_method.h"
#include "models/data/tax.h"
#include "models/data/user_data.h"
#include "models/data/visa_type.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tallyra {

// A sale document: a completed sale (status 1), a waiting call invoice (0) or a cancelled one (2). The text of
// its last upload error lives only in the table, never in the record.
struct Invoice {
    std::optional<std::int64_t> id;
    std::optional<QString> invoiceId; // the document number, sent as "ref_no"
    std::optional<std::int64_t> dailyInvoiceId;
    std::optional<std::int64_t> customerId;      // 1: the walk-in cash customer
    std::optional<std::int64_t> paymentMethodId; // 1 cash, 2 card, 3 credit
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> currencyId;
    std::optional<QString> invoiceDateTime; // "yyyy-MM-dd HH:mm:ss", local time
    std::optional<double> taxAmount;
    std::optional<double> taxPercent;
    std::optional<std::int64_t> taxId;
    std::optional<std::int64_t> taxIncluded;
    std::optional<double> PriceNoTax;
    std::optional<double> total;
    std::optional<double> invoiceDiscount;
    std::optional<std::int64_t> invoiceDiscountType; // 0 amount, 1 percent
    std::optional<double> invoiceDiscountPercent;
    std::optional<double> productsDiscount;
    std::optional<double> paidAmount;
    std::optional<double> remainAmount;
    std::optional<double> cashAmount;
    std::optional<double> spanAmount;
    std::optional<std::int64_t> printCount;
    std::optional<std::int64_t> editCount;
    std::optional<QString> invoiceNote;
    std::optional<std::int64_t> isSynced;
    std::optional<std::int64_t> typeOfServiceId;
    std::optional<std::int64_t> tableId;
    std::optional<std::int64_t> table_session_id; // in memory only: no column, no row key
    std::optional<std::int64_t> priceGroupId;
    std::optional<QString> customerName;
    std::optional<QString> customerTax;
    std::optional<QString> customerPhone;
    std::optional<std::int64_t> status;
    std::optional<std::int64_t> isCall;
    std::optional<QString> couponCode;
    std::optional<std::int64_t> couponCalcType;
    std::optional<double> couponValue;
    std::optional<QString> couponNote;
    std::optional<std::int64_t> templateId;
    std::optional<std::int64_t> visa_id;
    std::optional<VisaType> visaType;
    std::optional<std::vector<InvoiceDetails>> invoiceDetails;
    std::optional<Currency> currency;
    std::optional<UserData> user;
    std::optional<Customer> customer;
    std::optional<Tax> tax;
    std::optional<PaymentMethod> paymentMethod;
    // Set only on a refund shown as an invoice (Refund::toInvoiceForDisplay): the number of the sale it refunds,
    // by which tickets and screens tell a refund from a sale. In memory only: no column, no row key, never sent.
    std::optional<QString> refundOf;
    // In memory only: the sequence a new invoice's number was drawn with, when known. A number drawn before the
    // sales stored meanwhile (a table order's close, a card charge) was stepped past by them; its invoice takes the
    // sequence as its row id, so that its row spends no sequence that no number was drawn for.
    std::optional<std::int64_t> sequence;

    // The values copyWith replaces; an omitted one keeps the field (none can be cleared this way).
    struct Changes {
        std::optional<QString> invoiceId{};
        std::optional<std::int64_t> dailyInvoiceId{};
        std::optional<std::int64_t> paymentMethodId{};
        std::optional<std::int64_t> userId{};
        std::optional<QString> invoiceDateTime{};
        std::optional<double> taxAmount{};
        std::optional<double> taxPercent{};
        std::optional<double> PriceNoTax{};
        std::optional<double> total{};
        std::optional<double> invoiceDiscount{};
        std::optional<std::int64_t> invoiceDiscountType{};
        std::optional<double> invoiceDiscountPercent{};
        std::optional<double> productsDiscount{};
        std::optional<double> paidAmount{};
        std::optional<double> remainAmount{};
        std::optional<double> cashAmount{};
        std::optional<double> spanAmount{};
        std::optional<QString> invoiceNote{};
        std::optional<std::int64_t> isSynced{};
        std::optional<std::int64_t> status{};
        std::optional<std::int64_t> isCall{};
        std::optional<QString> couponCode{};
        std::optional<std::int64_t> couponCalcType{};
        std::optional<double> couponValue{};
        std::optional<QString> couponNote{};
        std::optional<std::vector<InvoiceDetails>> invoiceDetails{};
        std::optional<UserData> user{};
    };

    // The local row, or the full map with the lines and joined rows under their own keys.
    static Invoice fromJson(const Json &map);
    Json toJson() const;
    // The 39 columns of an `invoices` row, each always present.
    Json toJsonInsert() const;
    // One element of "invoices" in the "/api/sell" request.
    Json toJsonAPI() const;
    Invoice copyWith(Changes changes) const;

    bool operator==(const Invoice &) const = default;
};

struct InvoiceFields {
    static constexpr std::array<std::string_view, 41> values{"_id",
                                                             "invoiceId",
                                                             "dailyInvoiceId",
                                                             "customerId",
                                                             "paymentMethodId",
                                                             "userId",
                                                             "currencyId",
                                                             "invoiceDateTime",
                                                             "taxAmount",
                                                             "taxPercent",
                                                             "taxId",
                                                             "taxIncluded",
                                                             "PriceNoTax",
                                                             "total",
                                                             "invoiceDiscount",
                                                             "invoiceDiscountType",
                                                             "invoiceDiscountPercent",
                                                             "productsDiscount",
                                                             "paidAmount",
                                                             "remainAmount",
                                                             "cashAmount",
                                                             "spanAmount",
                                                             "printCount",
                                                             "editCount",
                                                             "invoiceNote",
                                                             "isSynced",
                                                             "typeOfServiceId",
                                                             "tableId",
                                                             "priceGroupId",
                                                             "customerName",
                                                             "customerTax",
                                                             "customerPhone",
                                                             "status",
                                                             "isCall",
                                                             "couponCode",
                                                             "couponCalcType",
                                                             "couponValue",
                                                             "couponNote",
                                                             "templateId",
                                                             "syncError",
                                                             "visa_id"};
};

} // namespace tallyra

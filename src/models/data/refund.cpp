/*
 * Holds the refund side of the sale documents and converts it to and from Invoice. A checkout
 * builds an Invoice, fromCheckoutInvoice turns it into a Refund tied to the sale it reverses, and
 * toJsonInsert gives the row to store. fromJson reads a stored refund back with its joined records
 * and lines. For display and upload, toInvoiceForDisplay maps the refund back to an Invoice, so
 * both kinds of document share that code.
 */
#include "models/data/refund.h"

#include "models/data/document_line_forms.h"
#include "models/json_readers.h"

namespace tallyra {

namespace {

// The paymentMethodId for which fromCheckoutInvoice keeps the card type.
constexpr std::int64_t cardPayment = 2;

} // namespace

Refund Refund::fromJson(const Json &map) {
    const JsonFields in(map, "Refund");
    Refund refund;
    refund.id = in.strictInt("_id");
    refund.refundId = in.strictText("refundId");
    refund.dailyRefundId = in.strictInt("dailyRefundId");
    refund.customerId = in.strictInt("customerId");
    refund.paymentMethodId = in.strictInt("paymentMethodId");
    refund.userId = in.strictInt("userId");
    refund.currencyId = in.strictInt("currencyId");
    refund.refundDateTime = in.strictText("refundDateTime");
    refund.taxAmount = in.strictReal("taxAmount");
    refund.taxPercent = in.strictReal("taxPercent");
    refund.taxId = in.strictInt("taxId");
    refund.taxIncluded = in.strictInt("taxIncluded");
    refund.PriceNoTax = in.strictReal("PriceNoTax");
    refund.total = in.strictReal("total");
    refund.refundDiscount = in.strictReal("refundDiscount");
    refund.refundDiscountType = in.strictInt("refundDiscountType");
    refund.refundDiscountPercent = in.strictReal("refundDiscountPercent");
    refund.productsDiscount = in.strictReal("productsDiscount");
    refund.paidAmount = in.strictReal("paidAmount");
    refund.remainAmount = in.strictReal("remainAmount");
    refund.cashAmount = in.strictReal("cashAmount");
    refund.spanAmount = in.strictReal("spanAmount");
    refund.printCount = in.strictInt("printCount");
    refund.editCount = in.strictInt("editCount");
    refund.refundNote = in.strictText("refundNote");
    refund.isSynced = in.strictInt("isSynced");
    refund.typeOfServiceId = in.strictInt("typeOfServiceId");
    refund.tableId = in.strictInt("tableId");
    refund.priceGroupId = in.strictInt("priceGroupId");
    refund.customerName = in.strictText("customerName");
    refund.customerTax = in.strictText("customerTax");
    refund.customerPhone = in.strictText("customerPhone");
    refund.status = in.strictInt("status");
    refund.isCall = in.strictInt("isCall");
    refund.couponCode = in.strictText("couponCode");
    refund.couponCalcType = in.strictInt("couponCalcType");
    // The lookup comes first because parsedReal is given a 0.0 fallback: without it, a refund with
    // no coupon value would read as one worth 0.0 instead of none.
    if (in.find("couponValue"))
        refund.couponValue = in.parsedReal("couponValue", 0.0);
    refund.couponNote = in.strictText("couponNote");
    // The link to the refunded sale is a plain integer, not an optional, so it is read as
    // required.
    refund.InvoiceRefId = in.requiredInt("InvoiceRefId");
    refund.visa_id = in.strictInt("visa_id");
    // The joined records, the lines and originalSaleRef are read here but not written by
    // toJsonInsert; a map made there does not bring them back.
    refund.visaType = in.recordOf<VisaType>("visaType");
    refund.originalSaleRef = in.strictText("originalSaleRef");
    refund.refundDetails = in.listOf("refundDetails", RefundDetails::fromJson);
    refund.currency = in.recordOf<Currency>("currency");
    refund.user = in.recordOf<UserData>("user");
    refund.customer = in.recordOf<Customer>("customer");
    refund.tax = in.recordOf<Tax>("tax");
    refund.paymentMethod = in.recordOf<PaymentMethod>("paymentMethod");
    return refund;
}

// Gives the refund's own row only: "_id" is left out, and the lines in refundDetails are not
// included, so they have to be stored separately.
Json Refund::toJsonInsert() const {
    Json map = Json::object();
    map["refundId"] = jsonOf(refundId);
    // Missing values get fixed defaults: 0 for the daily number, and 1 for the customer, payment
    // method, user and currency. A refund with no customerId is thus stored under customer 1.
    map["dailyRefundId"] = dailyRefundId.value_or(0);
    map["customerId"] = customerId.value_or(1);
    map["paymentMethodId"] = paymentMethodId.value_or(1);
    map["userId"] = userId.value_or(1);
    map["currencyId"] = currencyId.value_or(1);
    map["refundDateTime"] = jsonOf(refundDateTime);
    // A missing amount is written as the integer 0 and a present one as a double; value_or(0)
    // would turn the missing one into a double as well.
    map["taxAmount"] = taxAmount ? Json(*taxAmount) : Json(0);
    map["taxPercent"] = taxPercent ? Json(*taxPercent) : Json(0);
    map["taxId"] = jsonOf(taxId);
    map["taxIncluded"] = taxIncluded.value_or(0);
    map["PriceNoTax"] = PriceNoTax ? Json(*PriceNoTax) : Json(0);
    map["total"] = total ? Json(*total) : Json(0);
    // From here down to customerPhone a missing value is passed to jsonOf with no default, so a
    // discount that was never set is not turned into a discount of 0.
    map["refundDiscount"] = jsonOf(refundDiscount);
    map["refundDiscountType"] = jsonOf(refundDiscountType);
    map["refundDiscountPercent"] = jsonOf(refundDiscountPercent);
    map["productsDiscount"] = jsonOf(productsDiscount);
    map["paidAmount"] = jsonOf(paidAmount);
    map["remainAmount"] = jsonOf(remainAmount);
    map["cashAmount"] = jsonOf(cashAmount);
    map["spanAmount"] = jsonOf(spanAmount);
    map["printCount"] = jsonOf(printCount);
    map["editCount"] = jsonOf(editCount);
    map["refundNote"] = jsonOf(refundNote);
    map["isSynced"] = jsonOf(isSynced);
    map["typeOfServiceId"] = jsonOf(typeOfServiceId);
    map["tableId"] = jsonOf(tableId);
    map["priceGroupId"] = jsonOf(priceGroupId);
    map["customerName"] = jsonOf(customerName);
    map["customerTax"] = jsonOf(customerTax);
    map["customerPhone"] = jsonOf(customerPhone);
    // These two flags fall back to 0, unlike the optional columns around them.
    map["status"] = status.value_or(0);
    map["isCall"] = isCall.value_or(0);
    map["couponCode"] = jsonOf(couponCode);
    map["couponCalcType"] = jsonOf(couponCalcType);
    map["couponValue"] = jsonOf(couponValue);
    map["couponNote"] = jsonOf(couponNote);
    map["InvoiceRefId"] = InvoiceRefId;
    map["visa_id"] = jsonOf(visa_id);
    return map;
}

Json Refund::toJsonAPI() const {
    // One form for both kinds of document: the sale item without its template and table keys.
    Json item = toInvoiceForDisplay().toJsonAPI();
    // The item is a local object, so removing keys changes neither the refund nor the sale form.
    // Any key that Invoice::toJsonAPI adds later will also appear in refunds unless it is erased
    // here.
    item.erase("template_id");
    item.erase("table_id");
    item.erase("table_session_id");
    return item;
}

// Copies a checkout invoice field by field, renaming the invoice members to their refund
// counterparts. The invoice is the refund document itself; the sale being refunded is known only
// by sourceInvoiceId. A field added to both structs must be added here and in toInvoiceForDisplay,
// or it is silently dropped on the way.
Refund Refund::fromCheckoutInvoice(const Invoice &invoice, std::int64_t sourceInvoiceId) {
    Refund refund;
    // toJsonInsert does not write this id, so it has no influence on the stored row.
    refund.id = invoice.id;
    refund.refundId = invoice.invoiceId;
    refund.dailyRefundId = invoice.dailyInvoiceId;
    refund.customerId = invoice.customerId;
    refund.paymentMethodId = invoice.paymentMethodId;
    refund.userId = invoice.userId;
    refund.currencyId = invoice.currencyId;
    refund.refundDateTime = invoice.invoiceDateTime;
    refund.taxAmount = invoice.taxAmount;
    refund.taxPercent = invoice.taxPercent;
    refund.taxId = invoice.taxId;
    refund.taxIncluded = invoice.taxIncluded;
    refund.PriceNoTax = invoice.PriceNoTax;
    refund.total = invoice.total;
    refund.refundDiscount = invoice.invoiceDiscount;
    refund.refundDiscountType = invoice.invoiceDiscountType;
    refund.refundDiscountPercent = invoice.invoiceDiscountPercent;
    refund.productsDiscount = invoice.productsDiscount;
    refund.paidAmount = invoice.paidAmount;
    refund.remainAmount = invoice.remainAmount;
    refund.cashAmount = invoice.cashAmount;
    refund.spanAmount = invoice.spanAmount;
    refund.printCount = invoice.printCount;
    refund.editCount = invoice.editCount;
    refund.refundNote = invoice.invoiceNote;
    // An unset state becomes 0 at this point, because toJsonInsert passes isSynced on without a
    // default of its own.
    refund.isSynced = invoice.isSynced.value_or(0);
    refund.typeOfServiceId = invoice.typeOfServiceId;
    refund.tableId = invoice.tableId;
    refund.priceGroupId = invoice.priceGroupId;
    refund.customerName = invoice.customerName;
    refund.customerTax = invoice.customerTax;
    refund.customerPhone = invoice.customerPhone;
    refund.status = invoice.status;
    refund.isCall = invoice.isCall;
    refund.couponCode = invoice.couponCode;
    refund.couponCalcType = invoice.couponCalcType;
    refund.couponValue = invoice.couponValue;
    refund.couponNote = invoice.couponNote;
    // originalSaleRef is not set here, so toInvoiceForDisplay names the sale by this row id until
    // the refund is read back with its sale number.
    refund.InvoiceRefId = sourceInvoiceId;
    // A card type left over from an earlier choice must not travel with a cash or credit refund.
    if (invoice.paymentMethodId == cardPayment) {
        // With payment method 1 and a leftover visa_id of 5, both card fields stay empty. An unset
        // payment method does not equal 2 either, so it drops them too.
        refund.visa_id = invoice.visa_id;
        refund.visaType = invoice.visaType;
    }
    // Missing lines stay missing, while an empty list becomes an empty list, so the two cases
    // remain distinct.
    if (invoice.invoiceDetails) {
        // The optional must hold a vector before it is dereferenced; emplace creates an empty one
        // for reserve and push_back to use.
        refund.refundDetails.emplace();
        refund.refundDetails->reserve(invoice.invoiceDetails->size());
        for (const InvoiceDetails &line : *invoice.invoiceDetails)
            refund.refundDetails->push_back(RefundDetails::fromInvoiceDetail(line));
    }
    refund.currency = invoice.currency;
    refund.user = invoice.user;
    refund.customer = invoice.customer;
    refund.tax = invoice.tax;
    refund.paymentMethod = invoice.paymentMethod;
    return refund;
}

// The reverse of fromCheckoutInvoice, except that InvoiceRefId and originalSaleRef have no members
// of their own in the result and end up together in refundOf. It works on copies and leaves the
// refund unchanged.
Invoice Refund::toInvoiceForDisplay() const {
    Invoice invoice;
    invoice.id = id;
    invoice.invoiceId = refundId;
    invoice.dailyInvoiceId = dailyRefundId;
    invoice.customerId = customerId;
    invoice.paymentMethodId = paymentMethodId;
    invoice.userId = userId;
    invoice.currencyId = currencyId;
    invoice.invoiceDateTime = refundDateTime;
    invoice.taxAmount = taxAmount;
    invoice.taxPercent = taxPercent;
    invoice.taxId = taxId;
    invoice.taxIncluded = taxIncluded;
    invoice.PriceNoTax = PriceNoTax;
    invoice.total = total;
    invoice.invoiceDiscount = refundDiscount;
    invoice.invoiceDiscountType = refundDiscountType;
    invoice.invoiceDiscountPercent = refundDiscountPercent;
    invoice.productsDiscount = productsDiscount;
    invoice.paidAmount = paidAmount;
    invoice.remainAmount = remainAmount;
    invoice.cashAmount = cashAmount;
    invoice.spanAmount = spanAmount;
    invoice.printCount = printCount;
    invoice.editCount = editCount;
    invoice.invoiceNote = refundNote;
    // Passed on as it is, with no default: an unset state stays unset in the display form.
    invoice.isSynced = isSynced;
    invoice.typeOfServiceId = typeOfServiceId;
    invoice.tableId = tableId;
    invoice.priceGroupId = priceGroupId;
    invoice.customerName = customerName;
    invoice.customerTax = customerTax;
    invoice.customerPhone = customerPhone;
    invoice.status = status;
    invoice.isCall = isCall;
    invoice.couponCode = couponCode;
    invoice.couponCalcType = couponCalcType;
    invoice.couponValue = couponValue;
    invoice.couponNote = couponNote;
    // Copied whatever the payment method is: the card check is made when the refund is built from
    // a checkout, and a refund read by fromJson shows what its map held.
    invoice.visa_id = visa_id;
    invoice.visaType = visaType;
    // As on the way in, missing lines stay missing and an empty list stays an empty list; line
    // order is kept.
    if (refundDetails) {
        invoice.invoiceDetails.emplace();
        invoice.invoiceDetails->reserve(refundDetails->size());
        for (const RefundDetails &line : *refundDetails)
            invoice.invoiceDetails->push_back(line.toInvoiceDetail());
    }
    invoice.currency = currency;
    invoice.user = user;
    invoice.customer = customer;
    invoice.tax = tax;
    invoice.paymentMethod = paymentMethod;
    // The sale is named by its number when the store gave it, else by its row, as the refunds list names it.
    invoice.refundOf =
        originalSaleRef && !originalSaleRef->isEmpty() ? *originalSaleRef : QString::number(InvoiceRefId);
    // refundOf has a value on every path: with InvoiceRefId 42 and no sale number, or an empty
    // one, it is "42"; otherwise it is the sale number.
    return invoice;
}

} // namespace tallyra

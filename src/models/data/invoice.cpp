/*
 * Moves an invoice between the struct and three maps: the full map with nested records, the flat
 * row for insertion, and the upload item for the server. The full map is built on top of the row
 * map, and fromJson reads the full map back. The upload item has its own keys and takes its lines
 * from InvoiceDetails. copyWith derives a changed invoice and leaves the source as it was.
 */
#include "models/data/invoice.h"

#include "models/data/document_forms.h"
#include "models/json_readers.h"

namespace tallyra {

// The ids and the nested records are read from separate keys, so an invoice can hold a customerId
// without a customer. couponValue is parsed only when its key is found; otherwise it keeps no
// value instead of taking the fallback 0.0. The table session id is not filled from this map, and
// neither stored form writes it.
Invoice Invoice::fromJson(const Json &map) {
    const JsonFields in(map, "Invoice");
    Invoice invoice;
    invoice.id = in.strictInt("_id");
    invoice.invoiceId = in.strictText("invoiceId");
    invoice.dailyInvoiceId = in.strictInt("dailyInvoiceId");
    invoice.customerId = in.strictInt("customerId");
    invoice.paymentMethodId = in.strictInt("paymentMethodId");
    invoice.userId = in.strictInt("userId");
    invoice.currencyId = in.strictInt("currencyId");
    invoice.invoiceDateTime = in.strictText("invoiceDateTime");
    invoice.taxAmount = in.strictReal("taxAmount");
    invoice.taxPercent = in.strictReal("taxPercent");
    invoice.taxId = in.strictInt("taxId");
    invoice.taxIncluded = in.strictInt("taxIncluded");
    invoice.PriceNoTax = in.strictReal("PriceNoTax");
    invoice.total = in.strictReal("total");
    invoice.invoiceDiscount = in.strictReal("invoiceDiscount");
    invoice.invoiceDiscountType = in.strictInt("invoiceDiscountType");
    invoice.invoiceDiscountPercent = in.strictReal("invoiceDiscountPercent");
    invoice.productsDiscount = in.strictReal("productsDiscount");
    invoice.paidAmount = in.strictReal("paidAmount");
    invoice.remainAmount = in.strictReal("remainAmount");
    invoice.cashAmount = in.strictReal("cashAmount");
    invoice.spanAmount = in.strictReal("spanAmount");
    invoice.printCount = in.strictInt("printCount");
    invoice.editCount = in.strictInt("editCount");
    invoice.invoiceNote = in.strictText("invoiceNote");
    invoice.isSynced = in.strictInt("isSynced");
    invoice.typeOfServiceId = in.strictInt("typeOfServiceId");
    invoice.tableId = in.strictInt("tableId");
    invoice.priceGroupId = in.strictInt("priceGroupId");
    invoice.customerName = in.strictText("customerName");
    invoice.customerTax = in.strictText("customerTax");
    invoice.customerPhone = in.strictText("customerPhone");
    invoice.status = in.strictInt("status");
    invoice.isCall = in.strictInt("isCall");
    invoice.couponCode = in.strictText("couponCode");
    invoice.couponCalcType = in.strictInt("couponCalcType");
    // Stored as any number or numeric text, as the coupon arrived.
    if (in.find("couponValue"))
        invoice.couponValue = in.parsedReal("couponValue", 0.0);
    invoice.couponNote = in.strictText("couponNote");
    invoice.templateId = in.strictInt("templateId");
    invoice.visa_id = in.strictInt("visa_id");
    // The lines are read through InvoiceDetails::fromJson, one call per element.
    invoice.invoiceDetails = in.listOf("invoiceDetails", InvoiceDetails::fromJson);
    invoice.currency = in.recordOf<Currency>("currency");
    invoice.user = in.recordOf<UserData>("user");
    invoice.tax = in.recordOf<Tax>("tax");
    invoice.paymentMethod = in.recordOf<PaymentMethod>("paymentMethod");
    invoice.visaType = in.recordOf<VisaType>("visaType");
    invoice.customer = in.recordOf<Customer>("customer");
    return invoice;
}

Json Invoice::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    // Reusing the row keeps the two forms in step: a plain column added to toJsonInsert appears
    // here as well.
    Json row = toJsonInsert();
    for (auto &[key, value] : row.items())
        map[key] = std::move(value);
    // The row map puts defaults in place of absent values; the full map keeps them absent.
    map["dailyInvoiceId"] = jsonOf(dailyInvoiceId);
    // These assignments must follow the merge, or the row's defaults would remain. An invoice
    // without a customer has customerId 1 in the row but no value here. A field given a default in
    // toJsonInsert needs a matching line in this block.
    map["customerId"] = jsonOf(customerId);
    map["paymentMethodId"] = jsonOf(paymentMethodId);
    map["userId"] = jsonOf(userId);
    map["currencyId"] = jsonOf(currencyId);
    map["taxAmount"] = jsonOf(taxAmount);
    map["taxPercent"] = jsonOf(taxPercent);
    map["taxIncluded"] = jsonOf(taxIncluded);
    map["PriceNoTax"] = jsonOf(PriceNoTax);
    map["total"] = jsonOf(total);
    map["status"] = jsonOf(status);
    map["isCall"] = jsonOf(isCall);
    // The lines and nested records belong to the full map alone; the row refers to the records by
    // id.
    map["invoiceDetails"] = jsonListOf(invoiceDetails);
    map["currency"] = jsonMapOf(currency);
    map["user"] = jsonMapOf(user);
    map["tax"] = jsonMapOf(tax);
    map["paymentMethod"] = jsonMapOf(paymentMethod);
    map["visaType"] = jsonMapOf(visaType);
    map["customer"] = jsonMapOf(customer);
    return map;
}

// The flat row leaves out "_id" and the nested records. Some absent values get a default here,
// while the others go through jsonOf and stay absent, so the row cannot tell a defaulted value
// from a real one.
Json Invoice::toJsonInsert() const {
    Json map = Json::object();
    map["invoiceId"] = jsonOf(invoiceId);
    map["dailyInvoiceId"] = dailyInvoiceId.value_or(0);
    // Customer 1 is the walk-in cash customer, so a sale without a chosen customer is booked on
    // it. The other ids below fall back to 1 too.
    map["customerId"] = customerId.value_or(1);
    map["paymentMethodId"] = paymentMethodId.value_or(1);
    map["userId"] = userId.value_or(1);
    map["currencyId"] = currencyId.value_or(1);
    map["invoiceDateTime"] = jsonOf(invoiceDateTime);
    // Both branches are wrapped in Json so that an absent amount is written as the integer 0,
    // while a present one keeps its own number type. With value_or the fallback would take the
    // field's type instead.
    map["taxAmount"] = taxAmount ? Json(*taxAmount) : Json(0);
    map["taxPercent"] = taxPercent ? Json(*taxPercent) : Json(0);
    map["taxId"] = jsonOf(taxId);
    map["taxIncluded"] = taxIncluded.value_or(0);
    map["PriceNoTax"] = PriceNoTax ? Json(*PriceNoTax) : Json(0);
    map["total"] = total ? Json(*total) : Json(0);
    map["invoiceDiscount"] = jsonOf(invoiceDiscount);
    map["invoiceDiscountType"] = jsonOf(invoiceDiscountType);
    map["productsDiscount"] = jsonOf(productsDiscount);
    map["invoiceDiscountPercent"] = jsonOf(invoiceDiscountPercent);
    map["paidAmount"] = jsonOf(paidAmount);
    map["remainAmount"] = jsonOf(remainAmount);
    map["cashAmount"] = jsonOf(cashAmount);
    map["spanAmount"] = jsonOf(spanAmount);
    map["printCount"] = jsonOf(printCount);
    map["editCount"] = jsonOf(editCount);
    map["invoiceNote"] = jsonOf(invoiceNote);
    map["isSynced"] = jsonOf(isSynced);
    map["typeOfServiceId"] = jsonOf(typeOfServiceId);
    map["tableId"] = jsonOf(tableId);
    map["priceGroupId"] = jsonOf(priceGroupId);
    map["customerName"] = jsonOf(customerName);
    map["customerTax"] = jsonOf(customerTax);
    map["customerPhone"] = jsonOf(customerPhone);
    map["status"] = status.value_or(0);
    map["isCall"] = isCall.value_or(0);
    map["couponCode"] = jsonOf(couponCode);
    map["couponCalcType"] = jsonOf(couponCalcType);
    map["couponValue"] = jsonOf(couponValue);
    map["couponNote"] = jsonOf(couponNote);
    map["templateId"] = jsonOf(templateId);
    map["visa_id"] = jsonOf(visa_id);
    return map;
}

// The item carries the discount, the cash and span amounts and the lines, but not the invoice's
// total, tax amount or paid and remaining amounts.
Json Invoice::toJsonAPI() const {
    Json item = Json::object();
    item["ref_no"] = jsonOf(invoiceId);
    item["contact_id"] = jsonOf(customerId);
    item["payType"] = jsonOf(paymentMethodId);
    // The key is left out when there is no value, unlike the fields that go through jsonOf and
    // keep their key. The table and table session ids below follow the same rule.
    if (visa_id)
        item["visa_id"] = *visa_id;
    item["transaction_date"] = jsonOf(invoiceDateTime);
    item["taxIncluded"] = jsonOf(taxIncluded);
    item["invoice_discount"] = jsonOf(invoiceDiscount);
    item["cash_amount"] = jsonOf(cashAmount);
    item["span_amount"] = jsonOf(spanAmount);
    item["additional_notes"] = jsonOf(invoiceNote);
    item["selling_price_group_id"] = jsonOf(priceGroupId);
    // A constant, not taken from the invoice.
    item["isPos"] = 1;
    item["types_of_service_id"] = jsonOf(typeOfServiceId);
    item["contact_name"] = jsonOf(customerName);
    item["contact_phone"] = jsonOf(customerPhone);
    item["contact_tax"] = jsonOf(customerTax);
    item["cupon_id"] = jsonOf(couponCode); // the code text, not a row id
    item["cupon_calc_type"] = jsonOf(couponCalcType);
    item["cupon_disccalc_value"] = jsonOf(couponValue);
    item["cupon_note"] = jsonOf(couponNote);
    // Absent lines and an empty list are kept apart: the first gives null, the second an empty
    // array.
    if (invoiceDetails) {
        Json products = Json::array();
        for (const InvoiceDetails &line : *invoiceDetails)
            products.push_back(line.toJsonApi());
        item["products"] = std::move(products);
    } else {
        item["products"] = nullptr;
    }
    item["template_id"] = jsonOf(templateId);
    if (tableId)
        item["table_id"] = *tableId;
    if (table_session_id)
        item["table_session_id"] = *table_session_id;
    return item;
}

// Takes the changes by value, so their texts and lists can be moved into the copy without touching
// the caller's object.
Invoice Invoice::copyWith(Changes changes) const {
    Invoice copy = *this;
    // An absent change means keep the old value, so copyWith cannot clear a field. A change
    // holding 0 does count: a total of 50 becomes 0 when the change holds 0, and stays 50 when it
    // holds nothing. The lambda is generic because the fields have different types.
    auto replace = [](auto &field, auto &change) {
        if (change)
            field = std::move(change);
    };
    // Fields not named in these calls, such as the id, the customer and the currency, carry over
    // from the source.
    replace(copy.invoiceId, changes.invoiceId);
    replace(copy.dailyInvoiceId, changes.dailyInvoiceId);
    // The nested paymentMethod is not replaced along with its id, so after this change it can
    // still describe the earlier method.
    replace(copy.paymentMethodId, changes.paymentMethodId);
    replace(copy.userId, changes.userId);
    replace(copy.invoiceDateTime, changes.invoiceDateTime);
    replace(copy.taxAmount, changes.taxAmount);
    replace(copy.taxPercent, changes.taxPercent);
    replace(copy.PriceNoTax, changes.PriceNoTax);
    replace(copy.total, changes.total);
    replace(copy.invoiceDiscount, changes.invoiceDiscount);
    replace(copy.invoiceDiscountType, changes.invoiceDiscountType);
    replace(copy.invoiceDiscountPercent, changes.invoiceDiscountPercent);
    replace(copy.productsDiscount, changes.productsDiscount);
    replace(copy.paidAmount, changes.paidAmount);
    replace(copy.remainAmount, changes.remainAmount);
    replace(copy.cashAmount, changes.cashAmount);
    replace(copy.spanAmount, changes.spanAmount);
    replace(copy.invoiceNote, changes.invoiceNote);
    replace(copy.isSynced, changes.isSynced);
    replace(copy.status, changes.status);
    replace(copy.isCall, changes.isCall);
    replace(copy.couponCode, changes.couponCode);
    replace(copy.couponCalcType, changes.couponCalcType);
    replace(copy.couponValue, changes.couponValue);
    replace(copy.couponNote, changes.couponNote);
    // The list is replaced as a whole, not merged line by line; an empty list removes the lines.
    replace(copy.invoiceDetails, changes.invoiceDetails);
    // The user record and userId are independent changes, so a caller switching the user has to
    // pass both to keep them in agreement.
    replace(copy.user, changes.user);
    return copy;
}

} // namespace tallyra

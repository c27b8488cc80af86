/*
 * Carries a payment receipt between its stored row, the upload request and edits made to it.
 * fromJson also picks up the joined customer, user, payment method and card type, which neither
 * writer puts out: they send just the ids. copyWith applies an edit to a copy.
 */
#include "models/data/receipt.h"

#include "models/json_readers.h"

namespace tallyra {

Receipt Receipt::fromJson(const Json &map) {
    const JsonFields in(map, "Receipt");
    Receipt receipt;
    receipt.id = in.strictInt("_id");
    receipt.receiptId = in.strictText("receiptId");
    receipt.userId = in.strictInt("userId");
    receipt.customerId = in.strictInt("customerId");
    receipt.amount = in.strictNumber("amount");
    receipt.paymentMethodId = in.strictInt("paymentMethodId");
    receipt.date = in.strictText("date");
    receipt.note = in.strictText("note");
    receipt.visa_id = in.strictInt("visa_id");
    receipt.isSynced = in.strictInt("isSynced");
    receipt.syncError = in.strictText("syncError");
    receipt.customer = in.recordOf<Customer>("customer");
    receipt.user = in.recordOf<UserData>("user");
    receipt.paymentMethod = in.recordOf<PaymentMethod>("paymentMethod");
    receipt.visaType = in.recordOf<VisaType>("visaType");
    return receipt;
}

// Neither "_id" nor syncError is written, so a new row gets both from the store.
Json Receipt::toJsonInsert() const {
    Json map = Json::object();
    map["receiptId"] = jsonOf(receiptId);
    map["userId"] = jsonOf(userId);
    map["customerId"] = jsonOf(customerId);
    // A missing amount is stored as 0, while toJsonAPI passes it on through jsonOf without that
    // default.
    map["amount"] = amount ? Json(*amount) : Json(0);
    map["paymentMethodId"] = jsonOf(paymentMethodId);
    map["date"] = jsonOf(date);
    map["note"] = jsonOf(note);
    map["visa_id"] = jsonOf(visa_id);
    map["isSynced"] = isSynced.value_or(0);
    return map;
}

Json Receipt::toJsonAPI() const {
    Json item = Json::object();
    item["api_ref_no"] = jsonOf(receiptId);
    item["contact_id"] = jsonOf(customerId);
    item["pay_type"] = jsonOf(paymentMethodId);
    item["amount"] = jsonOf(amount);
    item["payment_date"] = jsonOf(date);
    item["note"] = jsonOf(note);
    item["visa_id"] = jsonOf(visa_id);
    return item;
}

Receipt Receipt::copyWith(Edit edit) const {
    Receipt copy = *this;
    // These four are replaced without a check: an edit that leaves one empty clears it, so the
    // caller must fill them all.
    copy.customerId = edit.customerId;
    copy.amount = edit.amount;
    copy.paymentMethodId = edit.paymentMethodId;
    copy.date = std::move(edit.date);
    // The clear flag wins over a given note. Without it, an empty edit.note means "unchanged", so
    // the flag is the only way to remove one.
    if (edit.clearNote)
        copy.note.reset();
    else if (edit.note)
        copy.note = std::move(edit.note);
    if (edit.clearVisa)
        copy.visa_id.reset();
    else if (edit.visa_id)
        copy.visa_id = edit.visa_id;
    return copy;
}

} // namespace tallyra

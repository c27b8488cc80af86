/*
 * Turns an open cart into JSON text and back, and makes changed copies of it. Reading goes from
 * fromStoredText through fromJson; writing starts from mapWithoutLines, which both toJson and the
 * line-wise toStoredText fill with the lines. A missing payment method becomes defaultPayment() on
 * reading, on writing and in sameStoredForm, so those places have to stay in step. A new field of
 * BagData needs its own entry in fromJson, mapWithoutLines and sameStoredForm, or it is lost on a
 * restart or missed by the comparison.
 */
#include "models/data/bag_data.h"

#include "models/json_readers.h"

namespace tallyra {

// Changing these values also changes how bags without a payment method are written, read and
// compared, as all three come through here.
PaymentMethod BagData::defaultPayment() {
    return {1, QString(), std::nullopt, 1};
}

KeptSaleDiscount KeptSaleDiscount::fromJson(const Json &map) {
    const JsonFields in(map, "KeptSaleDiscount");
    KeptSaleDiscount kept;
    kept.invoiceDiscount = in.strictNumber("invoiceDiscount").value_or(0);
    kept.invoiceDiscountType = in.strictInt("invoiceDiscountType").value_or(0);
    kept.couponCode = in.strictText("couponCode");
    kept.couponCalcType = in.strictInt("couponCalcType");
    kept.couponValue = in.strictNumber("couponValue");
    kept.couponNote = in.strictText("couponNote");
    return kept;
}

// The coupon keys are written even when their values are absent, unlike the optional fields of the
// bag itself, so the map has the same six keys each time.
Json KeptSaleDiscount::toJson() const {
    Json map = Json::object();
    map["invoiceDiscount"] = invoiceDiscount;
    map["invoiceDiscountType"] = invoiceDiscountType;
    map["couponCode"] = jsonOf(couponCode);
    map["couponCalcType"] = jsonOf(couponCalcType);
    map["couponValue"] = jsonOf(couponValue);
    map["couponNote"] = jsonOf(couponNote);
    return map;
}

// A missing key reads as an empty text and a missing quantity as 0, so an incomplete entry does
// not fail the bag that holds it.
ChargedLine ChargedLine::fromJson(const Json &map) {
    const JsonFields in(map, "ChargedLine");
    return {in.strictText("key").value_or(QString()), in.strictNumber("quantity").value_or(0)};
}

Json ChargedLine::toJson() const {
    Json map = Json::object();
    map["key"] = jsonOf(key);
    map["quantity"] = quantity;
    return map;
}

BagSaving BagSaving::fromJson(const Json &map) {
    const JsonFields in(map, "BagSaving");
    BagSaving saving;
    saving.document = in.strictText("document").value_or(QString());
    saving.number = in.strictText("number").value_or(QString());
    saving.at = in.strictText("at").value_or(QString());
    // The stored key is spelled edit_count although the member is editCount; if toJson used
    // another spelling, the count would read back as 0.
    saving.editCount = in.strictInt("edit_count").value_or(0);
    saving.total = in.strictNumber("total").value_or(0);
    return saving;
}

Json BagSaving::toJson() const {
    Json map = Json::object();
    map["document"] = jsonOf(document);
    map["number"] = jsonOf(number);
    map["at"] = jsonOf(at);
    map["edit_count"] = editCount;
    map["total"] = total;
    return map;
}

BagData BagData::fromJson(const Json &map) {
    const JsonFields in(map, "BagData");
    BagData bag;
    bag.index = in.strictInt("index");
    bag.selected_user = in.recordOf<Customer>("selected_user");
    bag.selected_currency = in.recordOf<Currency>("selected_currency");
    bag.selected_payment = in.recordOf<PaymentMethod>("selected_payment").value_or(defaultPayment());
    bag.selected_visa = in.recordOf<VisaType>("selected_visa");
    bag.bag_products = in.listOf("bag_products", BagProductData::fromJson);
    bag.caller_name = in.strictText("caller_name");
    bag.card_charge_ref = in.strictText("card_charge_ref");
    bag.card_charged_lines = in.listOf("card_charged_lines", ChargedLine::fromJson);
    bag.table_session_id = in.strictInt("table_session_id");
    bag.table_close_uuid = in.strictText("table_close_uuid");
    bag.refund_sale_id = in.strictInt("refund_sale_id");
    bag.refund_id = in.strictInt("refund_id");
    bag.edit_invoice_id = in.strictInt("edit_invoice_id");
    bag.kept_discount = in.recordOf<KeptSaleDiscount>("kept_discount");
    bag.saving = in.recordOf<BagSaving>("saving");
    return bag;
}

Json BagData::mapWithoutLines() const {
    Json map = Json::object();
    // Index has to be written before bag_products: the line-wise toStoredText searches for that
    // key together with the comma in front of it, which is there only when another key precedes
    // it.
    map["index"] = jsonOf(index);
    if (selected_user)
        map["selected_user"] = selected_user->toJson();
    if (selected_currency)
        map["selected_currency"] = selected_currency->toJson();
    map["selected_payment"] = selected_payment.value_or(defaultPayment()).toJson();
    if (selected_visa)
        map["selected_visa"] = selected_visa->toJson();
    // The empty array marks the place of the lines. It is written only when the list exists, so a
    // bag with no list and a bag with an empty one give different texts.
    if (bag_products)
        map["bag_products"] = Json::array();
    if (caller_name)
        map["caller_name"] = jsonOf(*caller_name);
    if (card_charge_ref)
        map["card_charge_ref"] = jsonOf(*card_charge_ref);
    if (card_charged_lines)
        map["card_charged_lines"] = jsonListOf(*card_charged_lines);
    if (table_session_id)
        map["table_session_id"] = jsonOf(table_session_id);
    if (table_close_uuid)
        map["table_close_uuid"] = jsonOf(*table_close_uuid);
    if (refund_sale_id)
        map["refund_sale_id"] = jsonOf(refund_sale_id);
    if (refund_id)
        map["refund_id"] = jsonOf(refund_id);
    if (edit_invoice_id)
        map["edit_invoice_id"] = jsonOf(edit_invoice_id);
    if (kept_discount)
        map["kept_discount"] = kept_discount->toJson();
    if (saving)
        map["saving"] = saving->toJson();
    return map;
}

Json BagData::toJson() const {
    Json map = mapWithoutLines();
    // The key is already in the map, so this assignment replaces the empty list where it stands
    // and the key order stays that of the line-wise text.
    if (bag_products)
        map["bag_products"] = jsonListOf(*bag_products);
    return map;
}

// An empty optional in `changes` means "keep", so it can't be used to empty a member. The two
// clear flags do that, and each wins over a new value given in the same call. The table, refund,
// edit, kept discount and saving fields are carried over as they are.
BagData BagData::copyWith(Changes changes) const {
    BagData copy = *this;
    if (changes.bagProducts)
        copy.bag_products = std::move(changes.bagProducts);
    if (changes.callerName)
        copy.caller_name = std::move(changes.callerName);
    if (changes.index)
        copy.index = changes.index;
    if (changes.selectedCurrency)
        copy.selected_currency = std::move(changes.selectedCurrency);
    if (changes.selectedPayment)
        copy.selected_payment = std::move(changes.selectedPayment);
    if (changes.selectedUser)
        copy.selected_user = std::move(changes.selectedUser);
    if (changes.clearVisa)
        copy.selected_visa.reset();
    else if (changes.selectedVisa)
        copy.selected_visa = std::move(changes.selectedVisa);
    // The charged lines describe the charge under this reference and are dropped with it; left
    // behind, they would belong to no charge.
    if (changes.clearCardChargeRef) {
        copy.card_charge_ref.reset();
        copy.card_charged_lines.reset();
    } else if (changes.cardChargeRef)
        copy.card_charge_ref = std::move(changes.cardChargeRef);
    return copy;
}

BagData BagData::storedForm() const {
    BagData bag = *this;
    if (!bag.selected_payment)
        bag.selected_payment = defaultPayment();
    return bag;
}

// Differs from operator== in the payment method alone: a bag with none equals a bag that holds
// defaultPayment().
bool BagData::sameStoredForm(const BagData &other) const {
    // Field by field, so that no bag is copied for the comparison.
    return index == other.index && selected_user == other.selected_user &&
           selected_currency == other.selected_currency &&
           selected_payment.value_or(defaultPayment()) == other.selected_payment.value_or(defaultPayment()) &&
           selected_visa == other.selected_visa && bag_products == other.bag_products &&
           caller_name == other.caller_name && card_charge_ref == other.card_charge_ref &&
           card_charged_lines == other.card_charged_lines && table_session_id == other.table_session_id &&
           table_close_uuid == other.table_close_uuid && refund_sale_id == other.refund_sale_id &&
           refund_id == other.refund_id && edit_invoice_id == other.edit_invoice_id &&
           kept_discount == other.kept_discount && saving == other.saving;
}

std::string BagData::toStoredText() const {
    return dumpJson(toJson());
}

std::string BagData::lineText(const BagProductData &line) {
    return dumpJson(line.toJson());
}

// Without a line list, or when the counts differ, the texts can't be matched to the lines and the
// whole bag is encoded instead. Only the count is checked, so the caller must pass the texts in
// line order and renew the text of a line that changed.
std::string BagData::toStoredText(const std::vector<std::string> &lineTexts) const {
    if (!bag_products || bag_products->size() != lineTexts.size())
        return toStoredText();
    std::string text = dumpJson(mapWithoutLines());
    // Quotes inside texts are escaped, so only the key itself matches; "index" always comes before it.
    static constexpr std::string_view emptyLines = ",\"bag_products\":[]";
    const size_t at = text.find(emptyLines);
    if (at == std::string::npos)
        return toStoredText();
    // One extra character per line covers the commas, with one to spare: three lines of 50
    // characters add 153 here and use 152. The appends below therefore fit the reserved space.
    size_t size = text.size();
    for (const std::string &line : lineTexts)
        size += line.size() + 1;
    std::string joined;
    joined.reserve(size);
    // The marker has 18 characters, so at + 17 is its closing bracket. If it is found at 100, the
    // first 117 characters are copied, up to and including the opening bracket. The lines follow,
    // separated by commas, and the tail resumes with the closing bracket.
    joined.append(text, 0, at + emptyLines.size() - 1);
    for (size_t i = 0; i < lineTexts.size(); ++i) {
        if (i > 0)
            joined += ',';
        joined += lineTexts[i];
    }
    joined.append(text, at + emptyLines.size() - 1);
    return joined;
}

BagData BagData::fromStoredText(std::string_view text) {
    Json map;
    try {
        map = parseJson(text);
    } catch (const JsonParseError &error) {
        // Broken text is reported with the exception type that stands for an unreadable record, so
        // a caller needs one handler for both cases.
        throw RecordReadError("BagData", "", std::string("stored text is not JSON: ") + error.what());
    }
    return fromJson(map);
}

} // namespace tallyra

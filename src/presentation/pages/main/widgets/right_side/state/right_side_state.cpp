/*
 * Gives the sale record its small in-place resets, the lookup of the selected bag and a one-line
 * text form for diagnostics. The text form runs through one overload set, `text`: scalars and
 * records turn into strings directly, while the optional, reference and list forms unwrap their
 * content and call `text` again on it. The resets write to the record they are called on, so they
 * belong on a copy that is not published yet.
 */
#include "presentation/pages/main/widgets/right_side/state/right_side_state.h"

#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <QStringList>

namespace tallyra {

namespace {

// Needs its own overload: without it the record template below would match a bool exactly, win
// over the promotion to int, and fail to compile for want of `toJson`.
QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString text(int value) {
    return QString::number(value);
}

QString text(std::int64_t value) {
    return QString::number(value);
}

QString text(double value) {
    return QString::fromStdString(realText(value));
}

QString text(const QString &value) {
    return value;
}

// The name is put in last, so a name that itself contains "%1" is not taken for a place marker by
// a later `arg`.
QString text(const DropDownItemData &item) {
    return QStringLiteral("DropDownItemData(position: %1, name: %2)").arg(item.position).arg(item.name);
}

// Takes whatever type has no closer overload, and so requires a `toJson` member of it.
template <class T>
QString text(const T &record) {
    return toQString(dumpJson(record.toJson()));
}

// A plain function wins over the template above on an equal match, so refunds are written from
// `toJsonInsert` instead.
QString text(const Refund &refund) {
    return toQString(dumpJson(refund.toJsonInsert()));
}

// The element overloads have to stand above this and the next two templates: lookup by argument
// type does not search an unnamed namespace, so one declared further down would not be found.
template <class T>
QString text(const std::optional<T> &value) {
    return value ? text(*value) : QStringLiteral("null");
}

template <class T>
QString text(const RecordRef<T> &value) {
    return value ? text(*value) : QStringLiteral("null");
}

// An empty list gives "[]", and the ids 4 and 7 give "[4, 7]".
template <class T>
QString text(const SharedList<T> &list) {
    QStringList items;
    for (const T &item : list)
        items << text(item);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// `printInvoice` is left alone, so an invoice still waiting for its ticket outlives the end of the
// edit.
void RightSideState::endDocument() {
    isEditing = false;
    editingInvoice = std::nullopt;
    refundSourceInvoice = std::nullopt;
    editingRefund = std::nullopt;
}

void RightSideState::dropInvoiceDiscountAndCoupon() {
    invoiceDiscount = 0;
    invoiceDiscountType = 0;
    // These two describe the amount cleared above, so they must go with it; `invoiceDiscountBase`
    // stays, as it belongs to the price summary.
    invoiceDiscountSoldAmount = std::nullopt;
    invoiceDiscountTaken = std::nullopt;
    couponCode = std::nullopt;
    couponCalcType = std::nullopt;
    couponValue = std::nullopt;
    couponNote = std::nullopt;
}

// The pointer leads into this record's own list, so it must not be kept beyond it.
const BagData *RightSideState::selectedBag() const {
    // With no bags the default index 0 also yields null, since 0 >= 0.
    if (selectedBagIndex < 0 || size_t(selectedBagIndex) >= bags.size())
        return nullptr;
    return &bags[size_t(selectedBagIndex)];
}

QString RightSideState::toString() const {
    QStringList fields;
    // Nothing ties these calls to the struct: a new field joins the defaulted comparison by
    // itself, but shows here only once it has a line of its own.
    const auto add = [&fields](const char *name, const QString &value) {
        fields << QLatin1String(name) + QStringLiteral(": ") + value;
    };
    add("isBagsLoading", text(isBagsLoading));
    add("isUsersLoading", text(isUsersLoading));
    add("isUserDetailsLoading", text(isUserDetailsLoading));
    add("isCurrenciesLoading", text(isCurrenciesLoading));
    add("isPaymentsLoading", text(isPaymentsLoading));
    add("isProductCalculateLoading", text(isProductCalculateLoading));
    add("isButtonLoading", text(isButtonLoading));
    add("isActive", text(isActive));
    add("isOrderLoading", text(isOrderLoading));
    add("isPromoCodeLoading", text(isPromoCodeLoading));
    add("bags", text(bags));
    add("callInvoiceBags", text(callInvoiceBags));
    add("callInvoiceIds", text(callInvoiceIds));
    add("selectedCallInvoiceBagIndex", text(selectedCallInvoiceBagIndex));
    add("users", text(users));
    add("dropdownUsers", text(dropdownUsers));
    add("payments", text(payments));
    add("selectedBagIndex", text(selectedBagIndex));
    add("subtotal", text(subtotal));
    add("productTax", text(productTax));
    add("shopTax", text(shopTax));
    add("cashPaidAmount", text(cashPaidAmount));
    add("cardPaidAmount", text(cardPaidAmount));
    add("totalPaidAmount", text(totalPaidAmount));
    add("remainAmount", text(remainAmount));
    add("usersQuery", text(usersQuery));
    add("orderType", text(orderType));
    add("calculate", text(calculate));
    add("comment", text(comment));
    add("selectUserError", text(selectUserError));
    add("selectAddressError", text(selectAddressError));
    add("selectCurrencyError", text(selectCurrencyError));
    add("selectPaymentError", text(selectPaymentError));
    add("coupon", text(coupon));
    add("orderDate", text(orderDate));
    add("orderTime", text(orderTime));
    add("selectedUser", text(selectedUser));
    add("selectedCurrency", text(selectedCurrency));
    add("selectedInvoiceType", text(selectedInvoiceType));
    add("selectedPayment", text(selectedPayment));
    add("paginateResponse", text(paginateResponse));
    add("invoiceDiscountBase", text(invoiceDiscountBase));
    add("printInvoice", text(printInvoice));
    add("printInvoiceReplaced", text(printInvoiceReplaced));
    add("isEditing", text(isEditing));
    add("editingInvoice", text(editingInvoice));
    add("refundSourceInvoice", text(refundSourceInvoice));
    add("editingRefund", text(editingRefund));
    add("selectedPriceGroupId", text(selectedPriceGroupId));
    add("selectedTemplateId", text(selectedTemplateId));
    add("invoiceDiscount", text(invoiceDiscount));
    add("invoiceDiscountType", text(invoiceDiscountType));
    // Unset prints "null" and a stored zero prints "0", which keeps the two cases apart.
    add("invoiceDiscountSoldAmount", text(invoiceDiscountSoldAmount));
    add("invoiceDiscountTaken", text(invoiceDiscountTaken));
    add("couponCode", text(couponCode));
    add("couponCalcType", text(couponCalcType));
    add("couponValue", text(couponValue));
    add("couponNote", text(couponNote));
    return QStringLiteral("RightSideState(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace tallyra

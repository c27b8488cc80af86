/*
 * Moves a refund line between its three shapes: the Json of a stored line, the sale line it
 * mirrors, and the Json of a row to insert. Both conversions between sale and refund lines go
 * through one field-by-field copier, and the owner's id stays outside it because the two kinds
 * name it differently.
 */
#include "models/data/refund_details.h"

#include "models/data/document_line_forms.h"
#include "models/json_readers.h"

namespace tallyra {

namespace {

// Copies the fields the two line kinds share, which is all but the owner's id.
template <class To, class From>
To withSharedLineFields(const From &from) {
    // A field added to both line types must be added here too, or it is silently dropped in both
    // directions.
    To to;
    to.id = from.id;
    to.productId = from.productId;
    to.variationId = from.variationId;
    to.unitId = from.unitId;
    to.unitSize = from.unitSize;
    to.price = from.price;
    to.quantity = from.quantity;
    to.costPrice = from.costPrice;
    to.discount = from.discount;
    to.discountType = from.discountType;
    to.discountPercent = from.discountPercent;
    to.taxId = from.taxId;
    to.note = from.note;
    to.product = from.product;
    to.unit = from.unit;
    to.parentId = from.parentId;
    to.subGroupId = from.subGroupId;
    return to;
}

} // namespace

RefundDetails RefundDetails::fromJson(const Json &map) {
    const JsonFields in(map, "RefundDetails");
    RefundDetails line;
    line.id = in.strictInt("_id");
    line.refundId = in.strictInt("refundId");
    readDocumentLine(in, line);
    return line;
}

RefundDetails RefundDetails::fromInvoiceDetail(const InvoiceDetails &line) {
    RefundDetails refundLine = withSharedLineFields<RefundDetails>(line);
    refundLine.refundId = line.invoiceId;
    return refundLine;
}

// The result's `invoiceId` keeps its default, so a round trip through fromInvoiceDetail loses
// `refundId`.
InvoiceDetails RefundDetails::toInvoiceDetail() const {
    return withSharedLineFields<InvoiceDetails>(*this);
}

// The line's own id and its `product` and `unit` records are left out.
Json RefundDetails::toJsonInsert() const {
    Json map = Json::object();
    map["refundId"] = jsonOf(refundId);
    map["productId"] = productId.value_or(0);
    map["variationId"] = variationId.value_or(0);
    map["unitId"] = unitId.value_or(0);
    // The test is for presence, not value: a size of 0 stays 0, and only an unset one becomes 1.
    map["unitSize"] = unitSize ? Json(*unitSize) : Json(1);
    map["price"] = price ? Json(*price) : Json(0);
    map["quantity"] = quantity ? Json(*quantity) : Json(1);
    map["costPrice"] = costPrice ? Json(*costPrice) : Json(0);
    map["discount"] = jsonOf(discount);
    map["discountType"] = jsonOf(discountType);
    map["discountPercent"] = jsonOf(discountPercent);
    map["taxId"] = jsonOf(taxId);
    map["note"] = jsonOf(note);
    map["parentId"] = jsonOf(parentId);
    map["subGroupId"] = jsonOf(subGroupId);
    return map;
}

} // namespace tallyra

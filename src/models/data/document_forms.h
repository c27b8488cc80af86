/*
 * Templates that read, store and upload a document line whatever its concrete type, provided it
 * has the fields used here. Reading and storing use the same keys for the shared fields, while the
 * upload form has its own names and carries fewer fields. The owner's id is left to the caller in
 * both directions.
 */
#pragma once

#include "core/utils/json.h"
#include "models/data/product.h"
#include "models/data/unit.h"
#include "models/json_readers.h"

namespace tallyra {

// The map forms that sale lines and refund lines share: the same fields under the same keys, only the owner's
// id differs. Line is InvoiceDetails or RefundDetails.

template <class Line>
void readDocumentLine(const JsonFields &in, Line &line) {
    // Fills an existing line instead of returning a new one, so that the caller can set what
    // differs. The line's own "_id" is not read here either, although documentLineJson writes it;
    // the caller has to take it from the map.
    line.productId = in.strictInt("productId");
    line.variationId = in.strictInt("variationId");
    line.unitId = in.strictInt("unitId");
    line.unitSize = in.strictReal("unitSize");
    line.price = in.strictReal("price");
    line.quantity = in.strictReal("quantity");
    line.costPrice = in.strictReal("costPrice");
    line.discount = in.strictReal("discount");
    line.discountType = in.strictInt("discountType");
    line.discountPercent = in.strictReal("discountPercent");
    line.taxId = in.strictInt("taxId");
    line.note = in.strictText("note");
    line.product = in.recordOf<Product>("product");
    line.unit = in.recordOf<Unit>("unit");
    line.parentId = in.strictInt("parentId");
    line.subGroupId = in.strictInt("subGroupId");
}

template <class Line>
Json documentLineJson(const Line &line) {
    // A shared key added here needs its counterpart in readDocumentLine, or the value is lost when
    // the line is read back.
    Json map = Json::object();
    map["_id"] = jsonOf(line.id);
    map["productId"] = jsonOf(line.productId);
    map["variationId"] = jsonOf(line.variationId);
    map["unitId"] = jsonOf(line.unitId);
    map["unitSize"] = jsonOf(line.unitSize);
    map["price"] = jsonOf(line.price);
    map["quantity"] = jsonOf(line.quantity);
    map["costPrice"] = jsonOf(line.costPrice);
    map["discount"] = jsonOf(line.discount);
    map["discountType"] = jsonOf(line.discountType);
    map["discountPercent"] = jsonOf(line.discountPercent);
    map["taxId"] = jsonOf(line.taxId);
    map["note"] = jsonOf(line.note);
    map["product"] = jsonMapOf(line.product);
    map["unit"] = jsonMapOf(line.unit);
    map["parentId"] = jsonOf(line.parentId);
    map["subGroupId"] = jsonOf(line.subGroupId);
    return map;
}

// For stored lines "modifier_parent_index" of a modifier line equals "row_index" of its product line.
template <class Line>
Json documentLineUploadItem(const Line &line) {
    Json map = Json::object();
    // Both keys carry the stored line id. A product line with id 7 goes out with row_index 7, and
    // its modifier with parentId 7 goes out with modifier_parent_index 7, which ties the two
    // together. Lines without an id lack that link.
    map["row_index"] = jsonOf(line.id);
    map["line_id"] = jsonOf(line.id);
    map["product_id"] = jsonOf(line.productId);
    map["variation_id"] = jsonOf(line.variationId);
    map["unit_id"] = jsonOf(line.unitId);
    map["unit_size"] = jsonOf(line.unitSize);
    map["unit_price"] = jsonOf(line.price);
    map["quantity"] = jsonOf(line.quantity);
    map["discount"] = jsonOf(line.discount);
    map["sell_line_note"] = jsonOf(line.note);
    map["modifier_parent_index"] = jsonOf(line.parentId);
    map["modifier_group_id"] = jsonOf(line.subGroupId);
    return map;
}

} // namespace tallyra

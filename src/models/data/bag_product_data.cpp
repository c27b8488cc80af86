/*
 * Reads and writes one cart line as JSON and works out a refunded line's discount when its
 * quantity changes. Absent optional fields are left out on writing and stay absent on reading,
 * while discountType and priceOverridden fall back to 0 and false. In copyWith the order of the
 * steps matters: a discount edit drops the sold values first, and only then does the quantity step
 * look at them.
 */
#include "models/data/bag_product_data.h"

#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <cmath>

namespace tallyra {

BagProductData BagProductData::fromJson(const Json &map) {
    const JsonFields in(map, "BagProductData");
    BagProductData line;
    line.subGroupDetails = in.listOf("subGroupDetails", BagSubGroupDetailData::fromJson);
    const Json *product = in.strictMap("product");
    // The call to fail has to leave this method, because the next step dereferences the pointer.
    if (!product)
        in.fail("product", "is required");
    line.product = Product::fromJson(*product);
    line.productId = in.strictInt("productId");
    line.variantId = in.strictInt("variantId");
    line.unitId = in.strictInt("unitId");
    line.quantity = in.strictReal("quantity");
    line.package = in.strictReal("package");
    line.price = in.strictReal("price");
    line.discount = in.strictReal("discount");
    line.discountType = in.strictInt("discountType").value_or(0);
    line.note = in.strictText("note");
    // Both true and the number 1 count as set. Anything else, such as 0, 2, a text or null, reads
    // as false and does not fail the line.
    const Json *overridden = in.find("priceOverridden");
    line.priceOverridden = overridden && ((overridden->is_boolean() && overridden->get<bool>()) ||
                                          (overridden->is_number() && overridden->get<double>() == 1.0));
    line.soldDiscount = in.strictReal("soldDiscount");
    line.soldQuantity = in.strictReal("soldQuantity");
    return line;
}

Json BagProductData::toJson() const {
    Json map = Json::object();
    if (product)
        map["product"] = product->toJson();
    if (productId)
        map["productId"] = *productId;
    if (variantId)
        map["variantId"] = *variantId;
    if (quantity)
        map["quantity"] = *quantity;
    if (package)
        map["package"] = *package;
    if (unitId)
        map["unitId"] = *unitId;
    if (price)
        map["price"] = *price;
    if (discount)
        map["discount"] = *discount;
    map["discountType"] = discountType;
    if (note)
        map["note"] = jsonOf(*note);
    if (priceOverridden)
        map["priceOverridden"] = true;
    if (soldDiscount)
        map["soldDiscount"] = *soldDiscount;
    if (soldQuantity)
        map["soldQuantity"] = *soldQuantity;
    if (subGroupDetails)
        map["subGroupDetails"] = jsonListOf(*subGroupDetails);
    return map;
}

BagProductData BagProductData::copyWith(Changes changes) const {
    BagProductData copy = *this;
    // Must come before the quantity step: when one call changes discount and quantity together,
    // sold values still in place would overwrite the new discount with a share of the old one.
    if (changes.discount || changes.discountType) {
        copy.soldDiscount.reset();
        copy.soldQuantity.reset();
    }
    if (changes.discount)
        copy.discount = changes.discount;
    if (changes.discountType)
        copy.discountType = *changes.discountType;
    if (changes.note)
        copy.note = std::move(changes.note);
    if (changes.price)
        copy.price = changes.price;
    if (changes.priceOverridden)
        copy.priceOverridden = *changes.priceOverridden;
    if (changes.quantity) {
        copy.quantity = changes.quantity;
        // All the units sold take the whole amount, exactly; fewer their share of it.
        if (copy.soldDiscount && copy.soldQuantity && *copy.soldQuantity > 0) {
            // With 3 units sold at a discount of 10, a quantity of 3 gives 10 untouched by any
            // division, and 2 gives 10 * 2 / 3, about 6.67. The sold values themselves stay, so
            // going back to 3 gives 10 again and not a share of a share.
            const double share = *changes.quantity == *copy.soldQuantity
                                     ? *copy.soldDiscount
                                     : *copy.soldDiscount * *changes.quantity / *copy.soldQuantity;
            // If the multiplication overflows to infinity, the discount the line had before is
            // kept.
            if (std::isfinite(share))
                copy.discount = roundTo9(share);
        }
    }
    return copy;
}

} // namespace tallyra

/*
 * Moves a catalogue product between the server's map, the struct and the local map. fromJsonAPI
 * translates the server's keys and fills defaults, toJson writes the local form, and fromJson
 * reads that form back under the same keys. Nested variations and modifier-group links go through
 * their own reader for the same form. copyWith then yields altered copies without touching the
 * source.
 */
#include "models/data/product.h"

#include "models/json_readers.h"

namespace tallyra {

Product Product::fromJson(const Json &map) {
    const JsonFields in(map, "Product");
    Product product;
    product.id = in.strictInt("_id");
    product.name = in.strictText("name");
    product.nameEn = in.strictText("nameEn");
    product.barcode = in.strictText("barcode");
    product.costPrice = in.strictReal("costPrice");
    product.quantity = in.strictReal("quantity");
    product.isTax = in.strictInt("isTax");
    product.categoryId = in.strictInt("categoryId");
    product.brandId = in.strictInt("brandId");
    product.isDisable = in.strictInt("isDisable");
    product.image = in.strictText("image");
    product.createdAt = in.strictText("createdAt");
    product.updatedAt = in.strictText("updatedAt");
    product.variations = in.listOf("variations", Variation::fromJson);
    // These nested records come only from the local form; fromJsonAPI leaves category, brand and
    // defaultVariation empty.
    product.category = in.recordOf<Category>("category");
    product.brand = in.recordOf<Brand>("brand");
    // This key is in snake case even in the local form; toJson must write it with the same
    // spelling.
    product.defaultVariation = in.recordOf<Variation>("default_variation");
    product.isOpenPrice = in.strictInt("isOpenPrice");
    product.isInsurance = in.strictInt("isInsurance");
    product.alertQuantity = in.strictReal("alertQuantity");
    product.isService = in.strictInt("isService");
    product.isTobacoTax = in.strictInt("isTobacoTax");
    product.tobacoTaxPercent = in.strictReal("tobacoTaxPercent");
    product.minTobacoTaxAmount = in.strictReal("minTobacoTaxAmount");
    product.description = in.strictText("description");
    product.productSubGroups = in.listOf("productSubGroups", ProductSubGroup::fromJson);
    return product;
}

Json Product::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["barcode"] = jsonOf(barcode);
    map["costPrice"] = jsonOf(costPrice);
    map["quantity"] = jsonOf(quantity);
    map["isTax"] = jsonOf(isTax);
    map["categoryId"] = jsonOf(categoryId);
    map["brandId"] = jsonOf(brandId);
    map["isDisable"] = jsonOf(isDisable);
    map["image"] = jsonOf(image);
    map["createdAt"] = jsonOf(createdAt);
    map["updatedAt"] = jsonOf(updatedAt);
    map["isOpenPrice"] = jsonOf(isOpenPrice);
    map["isInsurance"] = jsonOf(isInsurance);
    map["alertQuantity"] = jsonOf(alertQuantity);
    map["isService"] = jsonOf(isService);
    map["isTobacoTax"] = jsonOf(isTobacoTax);
    map["tobacoTaxPercent"] = jsonOf(tobacoTaxPercent);
    map["minTobacoTaxAmount"] = jsonOf(minTobacoTaxAmount);
    map["description"] = jsonOf(description);
    // Lists and records are nested whole in the map, beside the plain id columns such as
    // categoryId and brandId.
    map["variations"] = jsonListOf(variations);
    map["category"] = jsonMapOf(category);
    map["brand"] = jsonMapOf(brand);
    map["default_variation"] = jsonMapOf(defaultVariation);
    map["productSubGroups"] = jsonListOf(productSubGroups);
    return map;
}

Product Product::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Product");
    Product product;
    product.id = in.strictInt("id");
    product.name = in.strictText("name");
    product.nameEn = in.strictText("l_name");
    product.barcode = in.strictText("sku");
    // The cost is read as required and has no fallback, whereas the quantities and tobacco amounts
    // below pass 0.0 as theirs.
    product.costPrice = in.requiredParsedReal("cost");
    product.quantity = in.parsedReal("quantity", 0.0);
    product.isTax = in.strictInt("tax");
    product.categoryId = in.strictInt("sub_category_id");
    product.brandId = in.strictInt("brand_id");
    // No server key is read for this flag, so a product built here starts as not disabled.
    product.isDisable = 0;
    product.image = in.strictText("product_image_url");
    product.createdAt = in.strictText("created_at");
    product.updatedAt = in.strictText("updated_at");
    product.variations = in.listOf("variations", Variation::fromJsonAPI);
    product.isOpenPrice = in.strictInt("is_open_price");
    product.isInsurance = in.strictInt("is_insur_item");
    product.alertQuantity = in.parsedReal("alert_quantity", 0.0);
    // The flag is inverted: enable_stock 0 gives isService 1, and enable_stock 1 gives 0. A
    // missing value is not equal to 0, so it also gives 0 and the product counts as stocked.
    product.isService = in.strictInt("enable_stock") == 0 ? 1 : 0;
    product.isTobacoTax = in.strictInt("is_tobacco_tax");
    product.tobacoTaxPercent = in.parsedReal("tobacco_tax_percent", 0.0);
    product.minTobacoTaxAmount = in.parsedReal("min_tobacco_amount", 0.0);
    product.description = in.strictText("description");
    product.productSubGroups = in.listOf("modifier_groups", ProductSubGroup::fromJsonAPI);
    return product;
}

// Changes is taken by value so that its records and lists can be moved into the copy; the source
// product stays as it was.
Product Product::copyWith(Changes changes) const {
    Product copy = *this;
    if (changes.category)
        copy.category = std::move(changes.category);
    if (changes.defaultVariation)
        copy.defaultVariation = std::move(changes.defaultVariation);
    // Tests whether a value was given, not whether it is nonzero: a quantity of 0.0 replaces the
    // old one.
    if (changes.quantity)
        copy.quantity = changes.quantity;
    // A given but empty list replaces the variations with an empty list; only an omitted one
    // leaves them.
    if (changes.variations)
        copy.variations = std::move(changes.variations);
    return copy;
}

} // namespace tallyra

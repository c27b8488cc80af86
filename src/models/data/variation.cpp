/*
 * Reads and writes the record of one sellable unit in two shapes: the stored map, where the
 * discounts are kept as one JSON text, and the server's map, where they arrive as a list under
 * snake_case keys. Reading goes through JsonFields, so a value of the wrong type throws
 * RecordReadError and no half-filled record gets out. The stored pair must stay symmetric: what
 * toJsonInsert encodes, fromJson decodes through parseDiscounts. The automatic discount is picked
 * from the list in memory each time it is asked for, because the answer depends on the clock.
 */
#include "models/data/variation.h"

#include "models/json_readers.h"

namespace tallyra {

namespace {

std::optional<std::vector<VariationDiscount>> parseDiscountsAt(const Json &stored, int depth) {
    if (stored.is_string()) {
        const QString text = toQString(stored.get_ref<const std::string &>()).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // A text that decodes to another text is read again; each level strips one quoting, but cap it anyway.
        if (depth > 8)
            throw RecordReadError("Variation", "discounts", "text quoted too many times");
        Json decoded;
        try {
            // The untrimmed text is parsed, as trimming served only the emptiness test. With the
            // count starting at 0, up to nine nested texts are decoded and a tenth that is not
            // blank throws.
            decoded = parseJson(stored.get_ref<const std::string &>());
        } catch (const JsonParseError &e) {
            throw RecordReadError("Variation", "discounts", e.what());
        }
        return parseDiscountsAt(decoded, depth + 1);
    }
    // A null, a map, a number or an empty list reads as no discounts without an error; only bad
    // elements inside a list fail the record.
    if (!stored.is_array() || stored.empty())
        return std::nullopt;
    std::vector<VariationDiscount> discounts;
    discounts.reserve(stored.size());
    for (const Json &item : stored) {
        if (!item.is_object())
            throw RecordReadError("Variation", "discounts",
                                  "every element must be a map, found " + JsonFields::describe(item));
        discounts.push_back(VariationDiscount::fromJson(item));
    }
    return discounts;
}

} // namespace

std::optional<std::vector<VariationDiscount>> Variation::parseDiscounts(const Json &stored) {
    return parseDiscountsAt(stored, 0);
}

std::optional<QString> Variation::encodeDiscounts(const std::optional<std::vector<VariationDiscount>> &discounts) {
    if (!discounts || discounts->empty())
        return std::nullopt;
    return toQString(dumpJson(jsonListOf(*discounts)));
}

Variation Variation::fromJson(const Json &map) {
    const JsonFields in(map, "Variation");
    Variation variation;
    variation.id = in.strictInt("_id");
    // Strict real: a stored 5.0 is read, but an integer 5 throws.
    variation.price = in.strictReal("price");
    variation.productId = in.strictInt("productId");
    variation.unitId = in.strictInt("unitId");
    variation.barcode = in.strictText("barcode");
    variation.isDefault = in.strictInt("isDefault");
    variation.isDisable = in.strictInt("isDisable");
    variation.unitSize = in.strictReal("unitSize");
    variation.unit = in.recordOf<Unit>("unit");
    if (const Json *discounts = in.find("discounts"))
        variation.discounts = parseDiscounts(*discounts);
    return variation;
}

Json Variation::toJson() const {
    Json map = toJsonInsert();
    // The nested unit is added only here, since the insert form carries just the keys named in
    // VariationFields.
    map["unit"] = jsonMapOf(unit);
    return map;
}

Json Variation::toJsonInsert() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["price"] = jsonOf(price);
    map["productId"] = jsonOf(productId);
    map["unitId"] = jsonOf(unitId);
    map["barcode"] = jsonOf(barcode);
    map["isDefault"] = jsonOf(isDefault);
    map["isDisable"] = jsonOf(isDisable);
    map["unitSize"] = jsonOf(unitSize);
    // Written as a text holding JSON, not as a nested list, or as null when there are no
    // discounts.
    map["discounts"] = jsonOf(encodeDiscounts(discounts));
    return map;
}

Variation Variation::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Variation");
    Variation variation;
    variation.id = in.strictInt("id");
    // A missing price becomes 0.0 and a text such as "12.50" becomes 12.5, but a text that is no
    // number throws.
    variation.price = in.parsedReal("default_sell_price", 0.0);
    variation.productId = in.strictInt("product_id");
    variation.unitId = in.strictInt("unit_id");
    variation.barcode = in.strictText("unit_barcode");
    variation.isDefault = in.strictInt("is_default");
    // The meaning is inverted: 1 gives 0, while 0, null or a missing key gives 1, so a unit not
    // marked for sale is disabled.
    variation.isDisable = in.strictInt("is_sale_unit") == 1 ? 0 : 1;
    variation.unitSize = in.parsedReal("unit_size", 1.0);
    // An empty list from the server stays an empty list here; it turns into none only after being
    // stored and read back.
    variation.discounts = in.listOf("discount", VariationDiscount::fromJsonAPI);
    return variation;
}

Variation Variation::copyWith(double newPrice) const {
    Variation copy = *this;
    copy.price = newPrice;
    return copy;
}

std::optional<std::pair<double, int>> Variation::resolveAutoBagDiscount() const {
    if (!discounts)
        return std::nullopt;
    // Of the active discounts with the highest priority, the first in the list wins.
    const VariationDiscount *best = nullptr;
    // The strict comparison keeps the earlier entry on a tie. Active priorities none, 2, 2 select
    // the second entry, and a priority of -1 loses to one without a priority.
    for (const VariationDiscount &discount : *discounts)
        if (discount.isCurrentlyActive() && (!best || discount.priority.value_or(0) > best->priority.value_or(0)))
            best = &discount;
    if (!best)
        return std::nullopt;
    return best->toBagDiscount();
}

} // namespace tallyra

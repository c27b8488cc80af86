/*
 * Turns the items of a shared table session into cart lines, kitchen changes and invoices, and
 * cart modifiers back into session JSON. It rests on one text key per line, built by the same
 * helper for session items and cart lines, so that the two sides can be joined and compared.
 * Session items are first merged by that key; the kitchen methods then map the baseline session to
 * cart lines and set it against the current cart. No state is kept between calls. The steps that
 * read the store are coroutines, and a failed product or table read is logged and answered with
 * what is already known.
 */
#include "core/services/table_session_mapper.h"

#include "DB/products_database.h"
#include "DB/tables_database.h"
#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

namespace tallyra {

namespace {

// The first of the keys whose value is there and not null.
const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys) {
    // The result points into `map`, so it must not outlive it. With {"id": null, "_id": 5} and the
    // keys id, _id the null is passed over and 5 is found; a value that is no object has no keys
    // at all.
    if (!map.is_object())
        return nullptr;
    for (const std::string_view key : keys) {
        const auto found = map.find(key);
        if (found != map.end() && !found->is_null())
            return &*found;
    }
    return nullptr;
}

// Takes the pointer firstPresent returns, so an absent key and a value that cannot be read both
// end as nullopt and the callers need only one check.
std::optional<std::int64_t> lenientInteger(const Json *value) {
    return value ? truncatedInteger(*value) : std::nullopt;
}

std::optional<double> lenientReal(const Json *value) {
    return value ? decimalReal(*value) : std::nullopt;
}

std::optional<QString> lenientText(const Json *value) {
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // A number is accepted as text, so a name sent as 7 still shows; a boolean, list or object
    // falls through to nullopt.
    if (value->is_number())
        return textFormOf(*value);
    return std::nullopt;
}

// Must give the same text for the same number every time, because the text becomes part of a line
// key. A value realQText refuses is written by QString::number, so building a key does not fail on
// it.
QString realPart(double value) {
    try {
        return realQText(value);
    } catch (const NumberTextError &) {
        return QString::number(value);
    }
}

// The text of one part of a fingerprint entry. Any number in the quantity is a real: the cart always holds
// one, and a server that writes a whole quantity as 1 means the cart's 1.0.
QString fingerprintPart(const Json *value, bool quantity) {
    // A missing value leaves its part empty while the colons around it stay, so an entry without a
    // product id cannot be taken for one whose other parts moved up.
    if (!value)
        return {};
    // Ids keep their integer form; only the quantity is forced to a real. A quantity of 1 and one
    // of 1.0 therefore give the same text, and the session item matches the cart line.
    if (value->is_number_float() || (quantity && value->is_number()))
        return realPart(value->get<double>());
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return textFormOf(*value);
}

// The identity of a line, which decides what is merged and what the kitchen sees as the same dish.
// Product 7 without a variation, with the note " no salt " and no modifiers, gives "7|0|no salt|".
// A missing id counts as 0 and an absent note as an empty one. Price, unit and discount are not
// part of it.
QString lineKey(std::optional<std::int64_t> productId, std::optional<std::int64_t> variationId,
                const std::optional<QString> &note, const QString &fingerprint) {
    return QString::number(productId.value_or(0)) + QLatin1Char('|') + QString::number(variationId.value_or(0)) +
           QLatin1Char('|') + note.value_or(QString()).trimmed() + QLatin1Char('|') + fingerprint;
}

std::optional<std::vector<BagSubGroupDetailData>> choicesOf(const std::optional<std::vector<Json>> &entries) {
    // An empty list becomes nullopt, so a line without modifiers has one form, whichever way the
    // session wrote it.
    if (!entries || entries->empty())
        return std::nullopt;
    std::vector<BagSubGroupDetailData> choices;
    choices.reserve(entries->size());
    for (const Json &entry : *entries)
        choices.push_back(TableSessionMapper::modifierChoice(entry));
    return choices;
}

// Session items of one line key, added together.
struct MergedLine {
    QString key;
    std::int64_t productId = 0;
    std::optional<std::int64_t> variationId;
    std::optional<std::int64_t> unitId;
    // The first item's price. Items that share a key but not a price do not split the line, and
    // their own amounts survive in lineTotal.
    double unitPrice = 0;
    double quantity = 0;
    double discount = 0; // the sum of the discount amounts
    std::int64_t discountType = 0;
    // Read by the code below only while discountType is 1; for other types it goes by `discount`.
    double discountValue = 0; // the percentage for type 1
    double tax = 0;
    double lineTotal = 0;
    std::optional<QString> note;
    std::optional<QString> productName;
    std::optional<std::vector<BagSubGroupDetailData>> modifiers;
};

// Adds up the items that share a line key and keeps the lines in the order their first item came.
// Two active teas of quantity 1 and 2 become one tea of 3; unit, price, note, name and modifiers
// are those of the first.
std::vector<MergedLine> mergeItems(const std::vector<TableSessionItem> &items) {
    std::vector<MergedLine> merged;
    // Holds positions in `merged`, not pointers, because push_back may move the lines to new
    // memory.
    std::map<QString, std::size_t> byKey;
    for (const TableSessionItem &item : items) {
        // The same rule as countsAsLine. The two have to change together, or the quantities
        // compared would differ from the lines shown.
        if (item.status != QLatin1String("active") || !item.product_id || item.quantity <= 0)
            continue;
        const QString key = TableSessionMapper::sessionLineKey(item);
        const auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, merged.size());
            MergedLine line;
            line.key = key;
            line.productId = *item.product_id;
            line.variationId = item.variation_id;
            line.unitId = item.unit_id;
            line.unitPrice = item.unit_price;
            line.quantity = item.quantity;
            line.discount = item.discount;
            line.discountType = item.discount_type;
            // For type 1 the percentage; otherwise the amount taken off, so that the field has a
            // meaning for either kind.
            line.discountValue = item.discount_type == 1 ? item.discount_value : item.discount;
            line.tax = item.tax;
            line.lineTotal = item.line_total;
            line.note = item.note;
            line.productName = item.product_name;
            line.modifiers = choicesOf(item.modifiers);
            merged.push_back(std::move(line));
            continue;
        }
        MergedLine &line = merged[found->second];
        line.quantity += item.quantity;
        line.discount += item.discount;
        line.tax += item.tax;
        line.lineTotal += item.line_total;
        // Looks at the line as merged so far, not at its first item: once a line has fallen back
        // to an amount, a later percentage item can no longer turn it into a percentage.
        const bool bothAmounts = line.discountType == 0 && item.discount_type == 0;
        const bool samePercentage = line.discountType == 1 && item.discount_type == 1 &&
                                    std::abs(line.discountValue - item.discount_value) <= TableSessionMapper::tolerance;
        // Two items at 10 percent that gave 4 and 6 off stay at 10 percent, with 10 off in total.
        // One at 10 percent giving 4 and one at 20 percent giving 6 become type 0 with an amount
        // of 10.
        if (!bothAmounts && !samePercentage) {
            // Different percentages (or kinds) cannot be one percentage: the line keeps what was given off.
            line.discountType = 0;
            line.discountValue = line.discount;
        }
    }
    return merged;
}

// A bare product for lines whose product is not at hand; id and name are all that gets filled in.
Product productWithIdAndName(std::optional<std::int64_t> id, std::optional<QString> name) {
    Product product;
    product.id = id;
    product.name = std::move(name);
    return product;
}

// Cart lines joined by line key: quantities added, the first line's other fields kept.
struct KeyedLine {
    QString key;
    BagProductData line;
    // The sum over the joined lines; `line.quantity` stays that of the first one.
    double quantity = 0;
};

// Gives cart lines the treatment mergeItems gives session items, so that two lists can be compared
// key by key. Lines with a missing, zero or negative quantity drop out, which means a key found in
// the result has a positive quantity. The order is that of first appearance.
std::vector<KeyedLine> joinByKey(const std::vector<BagProductData> &lines) {
    std::vector<KeyedLine> joined;
    for (const BagProductData &line : lines) {
        const double quantity = line.quantity.value_or(0);
        if (quantity <= 0)
            continue;
        const QString key = TableSessionMapper::bagLineKey(line);
        const auto found = std::find_if(joined.begin(), joined.end(), [&](const KeyedLine &k) { return k.key == key; });
        if (found == joined.end())
            joined.push_back(KeyedLine{key, line, quantity});
        else
            found->quantity += quantity;
    }
    return joined;
}

// The pointer goes into `lines` and holds only while that vector is left unchanged; null means no
// line has the key.
const KeyedLine *findKey(const std::vector<KeyedLine> &lines, const QString &key) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const KeyedLine &k) { return k.key == key; });
    return found == lines.end() ? nullptr : &*found;
}

// Each link from product to variation to unit may be absent, and a gap gives nullopt, which lets
// changeLine try its other line.
std::optional<QString> defaultUnitName(const std::optional<Product> &product) {
    if (!product || !product->defaultVariation || !product->defaultVariation->unit)
        return std::nullopt;
    return product->defaultVariation->unit->name;
}

// The product with its category, the category's parent and the parent's printer, read from the store when the
// line does not carry them; unchanged when that is not possible.
QCoro::Task<std::optional<Product>> productWithCategory(std::optional<Product> product,
                                                        std::optional<std::int64_t> productId) {
    // The store is asked unless the category and its parent are both loaded. A product whose
    // category has no parent is therefore read again each time.
    if (product && product->category && product->category->parent)
        co_return product;
    // The line's own product id goes before the id inside its product; with neither there is
    // nothing to look up.
    const std::optional<std::int64_t> id = productId ? productId : (product ? product->id : std::nullopt);
    if (!id)
        co_return product;
    try {
        auto reading = ProductsDatabase::instance().readProductWithCategory(*id);
        std::optional<Product> stored = co_await std::move(reading);
        if (stored)
            co_return stored;
    } catch (const std::exception &e) {
        // A failed read must not hold up the kitchen's ticket, so it is logged and the product
        // goes back as it came.
        qDebug().noquote() << "Kitchen change: the category of product" << *id
                           << "could not be read:" << QString::fromUtf8(e.what());
    }
    co_return product;
}

// Builds one entry of the kitchen's changes. `line` and `fallback` are held by reference across
// the store read, so the caller has to keep both alive until the task is done;
// kitchenChangesBetween does so by keeping its joined lists in its own frame.
QCoro::Task<KitchenChangeLine> changeLine(KitchenChangeType type, const BagProductData &line,
                                          const BagProductData *fallback, double oldQuantity, double newQuantity) {
    KitchenChangeLine change;
    change.type = type;
    change.oldQuantity = oldQuantity;
    change.newQuantity = newQuantity;
    std::optional<Product> product = line.product;
    std::optional<std::int64_t> productId = line.productId;
    change.unitId = line.unitId;
    change.unitName = defaultUnitName(line.product);
    change.modifiers = line.subGroupDetails;
    // Only gaps are filled: whatever `line` has wins over the older line. Without a fallback, as
    // for added and canceled lines, the gaps stay.
    if (fallback) {
        if (!product)
            product = fallback->product;
        if (!productId)
            productId = fallback->productId;
        if (!change.unitId)
            change.unitId = fallback->unitId;
        if (!change.unitName)
            change.unitName = defaultUnitName(fallback->product);
        if (!change.modifiers)
            change.modifiers = fallback->subGroupDetails;
    }
    auto completing = productWithCategory(std::move(product), productId);
    change.product = co_await std::move(completing);
    co_return change;
}

QString nowIsoText() {
    return formatLocalIsoDateTime(Clock::current().now());
}

} // namespace

QString TableSessionMapper::sessionLineKey(const TableSessionItem &item) {
    return lineKey(item.product_id, item.variation_id, item.note, modifierFingerprint(item.modifiers));
}

// Passes the cart's choices through modifiersFromBagSync first, so that modifierFingerprint reads
// both sides as JSON with the same field names.
QString TableSessionMapper::bagLineKey(const BagProductData &line) {
    return lineKey(line.productId, line.variantId, line.note,
                   modifierFingerprint(modifiersFromBagSync(line.subGroupDetails)));
}

// Whether an item still stands on the table's bill: active, with a product and a positive
// quantity. lineQuantities counts by it, so other items leave no entry behind.
bool TableSessionMapper::countsAsLine(const TableSessionItem &item) {
    return item.status == QLatin1String("active") && item.product_id && item.quantity > 0;
}

// The session's side of the comparison in sameLineQuantities. Items with one key add up, so an
// order sent as 1 and 2 equals a cart line of 3.
TableSessionMapper::LineQuantities TableSessionMapper::lineQuantities(const TableSession &session) {
    LineQuantities quantities;
    for (const TableSessionItem &item : session.items)
        if (countsAsLine(item))
            quantities[sessionLineKey(item)] += item.quantity;
    return quantities;
}

// The cart's side, keyed by bagLineKey. A missing quantity counts as 0 and is left out, which also
// makes it fine to read the optional directly in the sum.
TableSessionMapper::LineQuantities TableSessionMapper::lineQuantities(const std::vector<BagProductData> &lines) {
    LineQuantities quantities;
    for (const BagProductData &line : lines)
        if (line.quantity.value_or(0) > 0)
            quantities[bagLineKey(line)] += *line.quantity;
    return quantities;
}

// Pairs the entries by position, so both sides have to run through their keys in the same order.
// The size is checked first because std::equal is given no end for `b` and would read past a
// shorter one. Quantities may differ by the tolerance, keys not at all.
bool TableSessionMapper::sameLineQuantities(const LineQuantities &a, const LineQuantities &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
               return x.first == y.first && std::abs(x.second - y.second) <= tolerance;
           });
}

// Sums up the modifiers as one "id:product:quantity" part for each entry, sorted and joined by
// commas. Sorting makes the order in which they were picked irrelevant, while a modifier listed
// twice still gives two parts. Price and names are left out, so a new price does not make a new
// line. No list and an empty list both give an empty text.
QString TableSessionMapper::modifierFingerprint(const std::optional<std::vector<Json>> &entries) {
    if (!entries)
        return {};
    QStringList parts;
    for (const Json &entry : *entries) {
        parts << fingerprintPart(firstPresent(entry, {"id", "_id"}), false) + QLatin1Char(':') +
                     fingerprintPart(firstPresent(entry, {"product_id", "productId"}), false) + QLatin1Char(':') +
                     fingerprintPart(firstPresent(entry, {"quantity"}), true);
    }
    // QString compares UTF-16 code units: "10:…" sorts before "2:…".
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(','));
}

// Reads one session modifier in either of two shapes: flat, or with the modifier's own fields in a
// nested "detail" object. An entry that is no object is read as an empty one and gives a choice
// without ids and with quantity 1.
BagSubGroupDetailData TableSessionMapper::modifierChoice(const Json &entry) {
    // Static, because `m` and `d` refer to it for the rest of the call.
    static const Json empty = Json::object();
    const Json &m = entry.is_object() ? entry : empty;
    const auto nested = m.find("detail");
    const Json &d = nested != m.end() && nested->is_object() ? *nested : m;

    SubGroupDetail detail;
    detail.id = lenientInteger(firstPresent(d, {"id", "_id"}));
    detail.subGroupId = lenientInteger(firstPresent(d, {"sub_group_id", "subGroupId"}));
    detail.productId = lenientInteger(firstPresent(d, {"product_id", "productId"}));
    detail.variationId = lenientInteger(firstPresent(d, {"variation_id", "variationId"}));
    detail.unitId = lenientInteger(firstPresent(d, {"unit_id", "unitId"}));
    detail.price = lenientReal(firstPresent(d, {"price"}));
    detail.unitSize = lenientReal(firstPresent(d, {"unit_size", "unitSize"}));
    // Two quantities meet in the flat shape: the detail's own goes by "detail_quantity", the
    // chosen one by "quantity". From {"detail_quantity": 2, "quantity": 3} the detail gets 2 and
    // the choice 3.
    detail.quantity = lenientReal(firstPresent(d, {"detail_quantity", "quantity"}));
    detail.productName = lenientText(firstPresent(d, {"product_name", "productName"}));
    detail.unitName = lenientText(firstPresent(d, {"unit_name", "unitName"}));
    detail.isDisable = lenientInteger(firstPresent(d, {"is_disable", "isDisable"}));

    // A quantity that is no number counts as missing.
    std::optional<double> chosen = lenientReal(firstPresent(m, {"quantity"}));
    // In the nested shape the outer quantity comes first, and the detail's stands in when the
    // outer has none.
    if (!chosen)
        chosen = lenientReal(firstPresent(d, {"quantity"}));
    return BagSubGroupDetailData{std::move(detail), chosen.value_or(1.0)};
}

// Merges the items by line key and gives each line its product from the store. `items` is taken by
// value because the coroutine may be suspended during the reads, when a caller's vector could
// already be gone.
QCoro::Task<std::vector<BagProductData>>
TableSessionMapper::sessionItemsToBagProducts(std::vector<TableSessionItem> items) {
    std::vector<BagProductData> lines;
    // Products read so far, by id. A product that was not found or could not be read is remembered
    // too, so several lines of it cost one read.
    std::map<std::int64_t, std::optional<Product>> stored;
    for (MergedLine &merged : mergeItems(items)) {
        auto known = stored.find(merged.productId);
        if (known == stored.end()) {
            std::optional<Product> product;
            try {
                auto reading = ProductsDatabase::instance().readProduct(merged.productId);
                product = co_await std::move(reading);
            } catch (const std::exception &e) {
                qDebug().noquote() << "Table session: product" << merged.productId
                                   << "could not be read:" << QString::fromUtf8(e.what());
            }
            known = stored.emplace(merged.productId, std::move(product)).first;
        }
        // Without a stored product the line still gets the name the session carries, so it can be
        // shown and printed.
        Product product = known->second.value_or(productWithIdAndName(merged.productId, merged.productName));
        product.quantity = merged.quantity;

        BagProductData line;
        line.product = std::move(product);
        line.productId = merged.productId;
        line.variantId = merged.variationId;
        line.quantity = merged.quantity;
        line.unitId = merged.unitId;
        line.price = merged.unitPrice;
        // For type 1 the cart line holds the percentage, otherwise the summed amount, so the
        // number has to be read together with discountType.
        line.discount = merged.discountType == 1 ? merged.discountValue : merged.discount;
        line.discountType = merged.discountType;
        line.note = merged.note;
        line.subGroupDetails = std::move(merged.modifiers);
        line.priceOverridden = false;
        lines.push_back(std::move(line));
    }
    co_return lines;
}

// Tells whether an active session item is the same line as a cart line. It follows the rules of
// the line key, a missing variation being 0 and notes being trimmed, but notes count only on
// request. Quantities are not compared, and an item and a line that both lack a product id match
// on that point.
bool TableSessionMapper::matchesBagProduct(const TableSessionItem &item, const BagProductData &line, bool compareNotes,
                                           const std::optional<QString> &noteOverride) {
    if (item.status != QLatin1String("active"))
        return false;
    if (item.product_id != line.productId)
        return false;
    if (item.variation_id.value_or(0) != line.variantId.value_or(0))
        return false;
    if (compareNotes) {
        // An override replaces the line's note even when it is an empty text; only nullopt leaves
        // the line's own note in force.
        const QString lineNote = (noteOverride ? noteOverride : line.note).value_or(QString()).trimmed();
        if (item.note.value_or(QString()).trimmed() != lineNote)
            return false;
    }
    return modifierFingerprint(item.modifiers) == modifierFingerprint(modifiersFromBagSync(line.subGroupDetails));
}

// Writes the cart's choices in the flat shape that modifierChoice reads, each priced for the given
// price group. The quantity of the detail and the chosen one go under separate keys so that both
// survive the way back. No choices give nullopt, not an empty list.
QCoro::Task<std::optional<std::vector<Json>>>
TableSessionMapper::modifiersFromBag(std::optional<std::vector<BagSubGroupDetailData>> choices,
                                     std::optional<std::int64_t> priceGroupId) {
    if (!choices || choices->empty())
        co_return std::nullopt;
    std::vector<Json> maps;
    for (const BagSubGroupDetailData &choice : *choices) {
        auto pricing = AppHelpers::getSubGroupDetailPrice(priceGroupId, choice);
        const double price = co_await std::move(pricing);
        const SubGroupDetail &detail = choice.detail;
        Json map = Json::object();
        map["id"] = jsonOf(detail.id);
        map["sub_group_id"] = jsonOf(detail.subGroupId);
        map["product_id"] = jsonOf(detail.productId);
        map["variation_id"] = jsonOf(detail.variationId);
        map["unit_id"] = jsonOf(detail.unitId);
        map["price"] = price;
        map["unit_size"] = jsonOf(detail.unitSize);
        map["detail_quantity"] = jsonOf(detail.quantity);
        map["quantity"] = choice.quantity;
        map["product_name"] = jsonOf(detail.productName);
        map["unit_name"] = jsonOf(detail.unitName);
        map["is_disable"] = jsonOf(detail.isDisable);
        maps.push_back(std::move(map));
    }
    co_return maps;
}

// Writes only the three fields modifierFingerprint reads. It needs no price and so no waiting,
// which lets bagLineKey and matchesBagProduct stay ordinary functions. A field added to the
// fingerprint has to be added here as well, or cart lines would stop matching session items.
std::optional<std::vector<Json>>
TableSessionMapper::modifiersFromBagSync(const std::optional<std::vector<BagSubGroupDetailData>> &choices) {
    if (!choices || choices->empty())
        return std::nullopt;
    std::vector<Json> maps;
    maps.reserve(choices->size());
    for (const BagSubGroupDetailData &choice : *choices) {
        Json map = Json::object();
        map["id"] = jsonOf(choice.detail.id);
        map["product_id"] = jsonOf(choice.detail.productId);
        map["quantity"] = choice.quantity;
        maps.push_back(std::move(map));
    }
    return maps;
}

// Compares the session as it was with the cart as it is, then adds the table, session and
// customer. The baseline is turned into cart lines first so that both sides are keyed by
// bagLineKey.
QCoro::Task<KitchenOrderChanges> TableSessionMapper::buildKitchenOrderChanges(TableSession baseline,
                                                                              std::vector<BagProductData> lines,
                                                                              std::optional<QString> customerName,
                                                                              QString tableLabel) {
    auto mapping = sessionItemsToBagProducts(baseline.items);
    std::vector<BagProductData> baselineLines = co_await std::move(mapping);
    auto comparing = kitchenChangesBetween(std::move(baselineLines), std::move(lines));
    KitchenOrderChanges changes = co_await std::move(comparing);
    changes.tableId = baseline.table_id;
    changes.sessionId = baseline.id;
    changes.tableLabel = std::move(tableLabel);
    changes.customerName = customerName ? customerName : baseline.customer_name;
    co_return changes;
}

// Sorts the differences into added, canceled and changed lines. From tea 2 and coffee 1 to tea 3
// and juice 1 it reports tea changed from 2 to 3, coffee canceled and juice added. The note and
// modifiers belong to the key, so editing either shows as one canceled and one added line.
QCoro::Task<KitchenOrderChanges> TableSessionMapper::kitchenChangesBetween(std::vector<BagProductData> before,
                                                                           std::vector<BagProductData> now) {
    const std::vector<KeyedLine> was = joinByKey(before);
    const std::vector<KeyedLine> is = joinByKey(now);

    // Each key once: the earlier lines in their order, then the new ones in theirs. The kitchen's
    // lists follow this order.
    std::vector<QString> keys;
    for (const KeyedLine &line : was)
        keys.push_back(line.key);
    for (const KeyedLine &line : is)
        if (!findKey(was, line.key))
            keys.push_back(line.key);

    KitchenOrderChanges changes;
    for (const QString &key : keys) {
        const KeyedLine *oldLine = findKey(was, key);
        const KeyedLine *newLine = findKey(is, key);
        const double a = oldLine ? oldLine->quantity : 0;
        const double b = newLine ? newLine->quantity : 0;
        if (a <= 0 && b > 0) {
            auto making = changeLine(KitchenChangeType::added, newLine->line, nullptr, 0, b);
            KitchenChangeLine change = co_await std::move(making);
            changes.added.push_back(std::move(change));
        } else if (a > 0 && b <= 0) {
            auto making = changeLine(KitchenChangeType::canceled, oldLine->line, nullptr, a, 0);
            KitchenChangeLine change = co_await std::move(making);
            changes.canceled.push_back(std::move(change));
        } else if (a > 0 && b > 0 && std::abs(a - b) > tolerance) {
            // The current line leads and the earlier one fills what it lacks, such as a product or
            // unit name. Differences within the tolerance are not reported.
            auto making = changeLine(KitchenChangeType::qtyChanged, newLine->line, &oldLine->line, a, b);
            KitchenChangeLine change = co_await std::move(making);
            changes.qtyChanged.push_back(std::move(change));
        }
    }
    co_return changes;
}

// Turns invoice lines back into cart lines, folding the modifier lines into the main line they
// belong to. A main line has to come before its modifiers, since owners are looked up among the
// lines already passed.
std::vector<BagProductData> TableSessionMapper::kitchenLinesOf(const std::vector<InvoiceDetails> &lines) {
    std::vector<BagProductData> kitchen;
    // Positions instead of pointers, because `kitchen` grows while they are in use.
    std::map<std::int64_t, std::size_t> mainById;
    std::optional<std::size_t> lastMain;
    for (const InvoiceDetails &line : lines) {
        if (!line.parentId) {
            BagProductData main;
            main.product = line.product;
            main.productId = line.productId;
            main.variantId = line.variationId;
            main.unitId = line.unitId;
            main.package = line.unitSize;
            main.price = line.price;
            main.quantity = line.quantity;
            main.note = line.note;
            lastMain = kitchen.size();
            if (line.id)
                mainById[*line.id] = kitchen.size();
            kitchen.push_back(std::move(main));
            continue;
        }
        // A stored modifier names its line's row; one just built follows its line, marked -1.
        std::optional<std::size_t> owner = lastMain;
        if (*line.parentId != -1) {
            const auto found = mainById.find(*line.parentId);
            owner = found == mainById.end() ? std::nullopt : std::optional<std::size_t>(found->second);
        }
        // A modifier whose main line is not among those passed is left out, not attached to a
        // neighbour.
        if (!owner)
            continue;
        BagProductData &main = kitchen[*owner];
        // A modifier line holds the quantity of the whole line; a choice is per unit.
        const double mainQuantity = main.quantity.value_or(0);
        // A main line of 2 with a modifier line of 4 gives 2 for each unit. If the main line has
        // no positive quantity there is nothing to divide by, and the modifier's quantity is taken
        // as it is.
        const double perUnit =
            roundTo9(mainQuantity > 0 ? line.quantity.value_or(0) / mainQuantity : line.quantity.value_or(0));
        SubGroupDetail detail;
        detail.id = line.subGroupId;
        detail.subGroupId = line.subGroupId;
        detail.productId = line.productId;
        detail.variationId = line.variationId;
        detail.unitId = line.unitId;
        detail.unitSize = line.unitSize;
        detail.price = line.price;
        detail.quantity = perUnit;
        detail.productName = line.product ? line.product->name : std::nullopt;
        detail.unitName = line.unit ? line.unit->name : std::nullopt;
        if (!main.subGroupDetails)
            main.subGroupDetails = std::vector<BagSubGroupDetailData>{};
        main.subGroupDetails->push_back({std::move(detail), perUnit});
    }
    return kitchen;
}

// Looks the table up by id among all stored tables. When it is missing or the read fails, the
// label is made from the id, so the ticket still names a table.
QCoro::Task<QString> TableSessionMapper::kitchenTableLabelOf(std::int64_t tableId) {
    std::optional<QString> name;
    try {
        auto reading = TablesDatabase::instance().readAll();
        const std::vector<Table> tables = co_await std::move(reading);
        for (const Table &table : tables)
            if (table.id == tableId)
                name = table.name;
    } catch (const std::exception &error) {
        qWarning().noquote() << "kitchen print: the tables could not be read:" << error.what();
    }
    co_return kitchenTableLabel(name, tableId);
}

QString TableSessionMapper::kitchenTableLabel(const std::optional<QString> &name, std::int64_t tableId) {
    const QString trimmed = name.value_or(QString()).trimmed();
    // A name of nothing but spaces counts as none; table 5 is then labelled "طاولة 5".
    return trimmed.isEmpty() ? QStringLiteral("طاولة ") + QString::number(tableId) : trimmed;
}

// Shows the order as the held session has it, in the order of the cart. With tea 3 and juice 1 in
// the cart and tea 2 and coffee 1 held, the result is tea 2, then coffee 1; the juice is left out
// because the session does not hold it.
QCoro::Task<std::vector<BagProductData>> TableSessionMapper::linesAsHeld(TableSession held,
                                                                         std::vector<BagProductData> lines) {
    auto mapping = sessionItemsToBagProducts(held.items);
    const std::vector<BagProductData> heldLines = co_await std::move(mapping);
    const std::vector<KeyedLine> kept = joinByKey(heldLines);
    std::vector<BagProductData> shown;
    // Keys already shown. The held quantity is the sum for its key, so a second cart line with
    // that key would show it twice.
    std::vector<QString> taken;
    for (const BagProductData &line : lines) {
        const QString key = bagLineKey(line);
        const KeyedLine *found = findKey(kept, key);
        if (!found || std::find(taken.begin(), taken.end(), key) != taken.end())
            continue;
        taken.push_back(key);
        // The cart's line carries what the kitchen prints of it (its product as the catalogue has it, its package).
        shown.push_back(line.copyWith({.quantity = found->quantity}));
    }
    // Held lines the cart no longer has come last, as they were mapped from the session.
    for (const KeyedLine &line : kept)
        if (std::find(taken.begin(), taken.end(), line.key) == taken.end())
            shown.push_back(line.line);
    co_return shown;
}

// An invoice of only the lines that are new since the baseline, for the kitchen. It gives nullopt
// for an empty cart and when nothing was added, so the caller can tell that there is nothing to
// print.
QCoro::Task<std::optional<Invoice>> TableSessionMapper::buildKitchenDeltaInvoiceFromBag(
    TableSession baseline, std::vector<BagProductData> lines, std::optional<std::int64_t> customerId,
    std::optional<QString> customerName, std::optional<std::int64_t> priceGroupId, QString tableLabel) {
    if (lines.empty())
        co_return std::nullopt;
    auto mapping = sessionItemsToBagProducts(baseline.items);
    std::vector<BagProductData> baselineLines = co_await std::move(mapping);
    auto adding = kitchenAddedLines(std::move(baselineLines), std::move(lines), priceGroupId);
    std::vector<InvoiceDetails> details = co_await std::move(adding);
    if (details.empty())
        co_return std::nullopt;

    Invoice invoice;
    invoice.customerId = customerId ? customerId : baseline.customer_id;
    invoice.invoiceDateTime = nowIsoText();
    // The note field carries the table's label here, as it does in sessionToPrintInvoice.
    invoice.invoiceNote = std::move(tableLabel);
    invoice.invoiceDetails = std::move(details);
    invoice.tableId = baseline.table_id;
    invoice.table_session_id = baseline.id;
    invoice.priceGroupId = baseline.selling_price_group_id;
    invoice.customerName = customerName ? customerName : baseline.customer_name;
    invoice.status = 0;
    co_return invoice;
}

// Lists the cart lines whose key the earlier lines do not have, each followed by its modifiers.
// More of a line that was already there is not listed; kitchenChangesBetween reports that as a
// changed quantity. Cart lines are not joined here, so two new lines with one key give two main
// lines.
QCoro::Task<std::vector<InvoiceDetails>>
TableSessionMapper::kitchenAddedLines(std::vector<BagProductData> before, std::vector<BagProductData> now,
                                      std::optional<std::int64_t> priceGroupId) {
    const std::vector<KeyedLine> was = joinByKey(before);
    std::vector<InvoiceDetails> details;
    std::int64_t next = 1;
    for (const BagProductData &line : now) {
        const double quantity = line.quantity.value_or(0);
        if (quantity <= 0)
            continue;
        const KeyedLine *known = findKey(was, bagLineKey(line));
        if (known && known->quantity > 0)
            continue;
        InvoiceDetails main;
        main.id = next++;
        main.productId = line.productId;
        main.unitId = line.unitId;
        main.variationId = line.variantId;
        main.unitSize = line.package;
        main.price = line.price;
        main.quantity = quantity;
        main.discount = line.discount.value_or(0);
        main.discountType = line.discountType;
        main.note = line.note;
        // A line the cart took from the table's order has no category: the kitchen ticket goes by it.
        auto completing = productWithCategory(line.product, line.productId);
        main.product = co_await std::move(completing);
        details.push_back(std::move(main));
        if (!line.subGroupDetails)
            continue;
        for (const BagSubGroupDetailData &choice : *line.subGroupDetails) {
            auto pricing = AppHelpers::getSubGroupDetailPrice(priceGroupId, choice);
            const double price = co_await std::move(pricing);
            InvoiceDetails modifier;
            modifier.id = next++;
            modifier.productId = choice.detail.productId;
            modifier.unitId = choice.detail.unitId;
            modifier.variationId = choice.detail.variationId;
            modifier.unitSize = choice.detail.unitSize;
            modifier.price = price;
            // A choice is per unit and an invoice line for the whole line: 2 of a choice on a line
            // of 3 is written as 6. kitchenLinesOf divides it back.
            modifier.quantity = choice.quantity * quantity;
            modifier.discount = 0.0;
            modifier.discountType = 0;
            modifier.product = productWithIdAndName(choice.detail.productId, choice.detail.productName);
            // Marks a modifier of the main line just before it, which is how kitchenLinesOf finds
            // its owner. Reordering the list would attach modifiers to the wrong line.
            modifier.parentId = -1;
            modifier.subGroupId = choice.detail.subGroupId;
            details.push_back(std::move(modifier));
        }
    }
    co_return details;
}

// Builds the table's bill from the session alone, without reading the store, so products carry
// only their id and name. Subtotal, tax and total are copied from the session;
// TableCheck::complete works out its own from the lines.
Invoice TableSessionMapper::sessionToPrintInvoice(const TableSession &session, const QString &tableLabel) {
    std::vector<InvoiceDetails> details;
    double productsDiscount = 0;
    for (const MergedLine &merged : mergeItems(session.items)) {
        // A discount is taken as the cart takes it, of the line with its modifiers and never more than the line, so
        // that the check bills what the payment charges; the server's amount may be of the line alone.
        double amount = CartTotals::partAmount(merged.unitPrice, merged.quantity);
        if (merged.modifiers)
            for (const BagSubGroupDetailData &choice : *merged.modifiers)
                amount += CartTotals::partAmount(choice.detail.price.value_or(0), choice.quantity * merged.quantity);
        const double discount = CartTotals::lineDiscount(
            amount, merged.discountType == 1 ? merged.discountValue : merged.discount, merged.discountType);
        productsDiscount += discount;
        InvoiceDetails main;
        main.productId = merged.productId;
        main.unitId = merged.unitId;
        main.variationId = merged.variationId;
        main.price = merged.unitPrice;
        main.quantity = merged.quantity;
        // The amount taken off, also for a percentage; the percentage itself goes into
        // discountPercent.
        main.discount = discount;
        main.discountType = merged.discountType;
        if (merged.discountType == 1)
            main.discountPercent = merged.discountValue;
        main.note = merged.note;
        main.product = productWithIdAndName(merged.productId, merged.productName);
        details.push_back(std::move(main));
        if (!merged.modifiers)
            continue;
        for (const BagSubGroupDetailData &choice : *merged.modifiers) {
            InvoiceDetails modifier;
            modifier.productId = choice.detail.productId;
            modifier.unitId = choice.detail.unitId;
            modifier.variationId = choice.detail.variationId;
            modifier.price = choice.detail.price;
            modifier.quantity = choice.quantity * merged.quantity;
            modifier.discount = 0.0;
            modifier.discountType = 0;
            modifier.product = productWithIdAndName(choice.detail.productId, choice.detail.productName);
            modifier.parentId = -1;
            modifier.subGroupId = choice.detail.subGroupId;
            details.push_back(std::move(modifier));
        }
    }

    Invoice invoice;
    invoice.customerId = session.customer_id;
    invoice.taxAmount = session.tax;
    invoice.PriceNoTax = session.subtotal;
    invoice.total = session.total;
    // An amount off the table as the cart takes it when the table is paid.
    invoice.invoiceDiscount =
        session.discount_type != 1 && session.discount_value > 0 ? session.discount_value : session.discount;
    invoice.invoiceDiscountType = session.discount_type;
    // The percentage goes beside the amount: at 10 percent with 8 taken off, invoiceDiscount is 8
    // and the percentage 10.
    if (session.discount_type == 1)
        invoice.invoiceDiscountPercent = session.discount_value;
    invoice.productsDiscount = productsDiscount;
    invoice.invoiceDateTime = nowIsoText();
    invoice.invoiceNote = tableLabel;
    invoice.invoiceDetails = std::move(details);
    invoice.tableId = session.table_id;
    invoice.table_session_id = session.id;
    invoice.priceGroupId = session.selling_price_group_id;
    invoice.customerName = session.customer_name;
    invoice.status = 0;
    return invoice;
}

} // namespace tallyra

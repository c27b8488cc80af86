#pragma once

#include "core/utils/json.h"
#include "models/data/bag_product_data.h"
#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_details.h"
#include "models/data/kitchen_order_changes.h"
#include "models/data/table_session.h"
#include "models/data/table_session_item.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tallyra {

// Translates between the lines of a shared table session and the lines of the cart, and works out what the
// kitchen must hear when a waiter leaves a table. A session line and a cart line are the same line when their
// line keys are equal: product id | variation id (0 for none) | trimmed note | modifier fingerprint. Holds no
// state; reads the local products, categories, printers and price lists.
class TableSessionMapper {
public:
    TableSessionMapper() = delete;

    // Quantities and prices closer than this are equal.
    static constexpr double tolerance = 1e-4;

    // How kitchen tickets name a table: its trimmed name, else "طاولة " and its id.
    static QString kitchenTableLabel(const std::optional<QString> &name, std::int64_t tableId);
    // The same for a table by id, its name as the floor's stored tables have it.
    static QCoro::Task<QString> kitchenTableLabelOf(std::int64_t tableId);

    // The line key of a session item (from its modifier entries) and of a cart line (from its modifier choices).
    static QString sessionLineKey(const TableSessionItem &item);
    static QString bagLineKey(const BagProductData &line);
    // An item of a session that takes part in its lines: active, with a product and a quantity.
    static bool countsAsLine(const TableSessionItem &item);
    // The quantity of each line key: of the session's items that count as lines, or of the cart lines.
    using LineQuantities = std::map<QString, double>;
    static LineQuantities lineQuantities(const TableSession &session);
    static LineQuantities lineQuantities(const std::vector<BagProductData> &lines);
    // Whether both hold the same line keys at the same quantities: the one rule by which the cart, the server's
    // copy and another copy of an order hold the same lines.
    static bool sameLineQuantities(const LineQuantities &a, const LineQuantities &b);
    // Each entry as "id:product id:quantity", sorted by code unit and joined by ","; empty without entries. An
    // entry's id is "id" else "_id", its product id "product_id" else "productId"; a number in the quantity is
    // written as a real ("1.0"), so that a whole quantity from the server matches the cart's.
    static QString modifierFingerprint(const std::optional<std::vector<Json>> &entries);
    // A session modifier entry as the cart's modifier choice: its "detail" map (or the entry itself) read
    // leniently, snake_case or camelCase; the chosen quantity is the entry's "quantity" when it is a number,
    // else the detail's, else 1.
    static BagSubGroupDetailData modifierChoice(const Json &entry);

    // One cart line per line key of the session's active items, merged, in the order the keys first appear. A
    // product no longer stored is mapped with only its id and name.
    static QCoro::Task<std::vector<BagProductData>> sessionItemsToBagProducts(std::vector<TableSessionItem> items);
    // Whether the item is the cart line's: active, same product, variation and modifiers, and (when asked) the
    // same trimmed note, `noteOverride` standing in for the line's.
    static bool matchesBagProduct(const TableSessionItem &item, const BagProductData &line, bool compareNotes,
                                  const std::optional<QString> &noteOverride = std::nullopt);
    // The modifier payload sent to the server: every field of each choice, priced by the price list. None
    // without choices.
    static QCoro::Task<std::optional<std::vector<Json>>>
    modifiersFromBag(std::optional<std::vector<BagSubGroupDetailData>> choices,
                     std::optional<std::int64_t> priceGroupId);
    // "id", "product_id" and "quantity" of each choice: what the line key is made from. None without choices.
    static std::optional<std::vector<Json>>
    modifiersFromBagSync(const std::optional<std::vector<BagSubGroupDetailData>> &choices);

    // The lines added, canceled and re-counted since the baseline session, each with its product completed
    // with its category, parent and printer for kitchen routing.
    static QCoro::Task<KitchenOrderChanges> buildKitchenOrderChanges(TableSession baseline,
                                                                     std::vector<BagProductData> lines,
                                                                     std::optional<QString> customerName,
                                                                     QString tableLabel);
    // The one rule of what the kitchen must hear when lines change, by line key: a key only `now` holds is added,
    // one only `before` holds is canceled, one both hold at other quantities is re-counted. No table fields set.
    static QCoro::Task<KitchenOrderChanges> kitchenChangesBetween(std::vector<BagProductData> before,
                                                                  std::vector<BagProductData> now);
    // A document's lines as cart lines, so that a stored document and the one saved over it are compared as a
    // table's lines are: each main line with its modifiers (a stored one names its line, a new one follows it
    // marked -1) as choices per unit, in order.
    static std::vector<BagProductData> kitchenLinesOf(const std::vector<InvoiceDetails> &lines);
    // The lines of `now` whose key `before` does not hold, numbered from 1 with their modifiers (marked -1) after
    // them: what the kitchen tickets of an addition print.
    static QCoro::Task<std::vector<InvoiceDetails>> kitchenAddedLines(std::vector<BagProductData> before,
                                                                      std::vector<BagProductData> now,
                                                                      std::optional<std::int64_t> priceGroupId);
    // The lines the kitchen is told of: each cart line at the quantity `held` has under its line key (a key the
    // cart shows twice counts once), then the lines of `held` the cart does not show. A cart line whose key `held`
    // lacks is left out.
    static QCoro::Task<std::vector<BagProductData>> linesAsHeld(TableSession held, std::vector<BagProductData> lines);
    // The invoice of the cart lines whose key the baseline does not hold, numbered from 1 with their modifiers
    // (marked -1) after them, for the kitchen tickets of what was added. None when nothing was added.
    static QCoro::Task<std::optional<Invoice>>
    buildKitchenDeltaInvoiceFromBag(TableSession baseline, std::vector<BagProductData> lines,
                                    std::optional<std::int64_t> customerId, std::optional<QString> customerName,
                                    std::optional<std::int64_t> priceGroupId, QString tableLabel);
    // The table check's invoice: the session's merged lines with their modifiers and the session's totals; the
    // check's own totals are worked out from them (TableCheck::complete).
    static Invoice sessionToPrintInvoice(const TableSession &session, const QString &tableLabel);
};

} // namespace tallyra

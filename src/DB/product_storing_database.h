#pragma once

#include "models/data/invoice_details.h"
#include "models/data/product_storing.h"

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tallyra {

class SqliteConnection;

// One product's stock move by a sale or refund: all its lines together in default units, with the first cost
// price and the service flag its lines carry (none: the product's row decides).
struct StockAdjustment {
    std::int64_t productId = 0;
    double change = 0;
    std::optional<double> cost;
    std::optional<std::int64_t> isService;

    bool operator==(const StockAdjustment &) const = default;
};

// The stock a save moved: each product written, with its new stored quantity.
using StockLevels = std::map<std::int64_t, double>;

// What saving a document does to the stock: nothing, or move it by the document's lines (a sale takes them out,
// a refund puts them back) in the document's own transaction, so that a stop in between can never leave one
// without the other.
enum class StockEffect { none, byLines };

// Stock and cost per product. Every write is mirrored into the product row in the same transaction, so the
// catalogue read needs no stock table.
class ProductStoringDatabase {
public:
    static ProductStoringDatabase &instance();

    // Replaces the stock rows of the listed products; an empty list does not touch the database.
    QCoro::Task<void> upsertAll(std::vector<ProductStoring> entries);
    QCoro::Task<std::optional<ProductStoring>> readByProductId(std::int64_t productId);
    // The stock of each product in one read: none for a product its row marks as a service (it keeps no stock), else
    // the stored stock, else the product row's quantity, else 0.
    QCoro::Task<std::vector<std::optional<double>>> availableQuantities(std::vector<std::int64_t> productIds);
    // Moves the stock by `change` (negative for a sale) from the stored stock, else the product row's quantity,
    // else 0; the cost is the given one, else the stored one. Answers the new stock row.
    QCoro::Task<ProductStoring> adjustQuantity(std::int64_t productId, double change,
                                               std::optional<double> cost = std::nullopt);
    // The moves of a whole document in one transaction of their own (writeMoves).
    QCoro::Task<StockLevels> applyMoves(std::vector<StockAdjustment> moves);

    // `quantity` (none counts as 0) in default units: times the unit size, a missing, zero or negative one
    // counting as 1.
    static double defaultUnits(std::optional<double> quantity, std::optional<double> unitSize);
    // The moves of a document's lines, `sign` -1 for a sale and +1 for a refund: one per product in the order of
    // its first line, modifier lines counting like any other.
    static std::vector<StockAdjustment> movesOf(const std::vector<InvoiceDetails> &lines, double sign);
    // Writes the moves on the caller's connection, inside its transaction. A service and a move of 0 are
    // skipped. A product whose write fails keeps its stock and is logged, and the others are still written; an
    // error that ends the caller's transaction reaches the caller.
    static StockLevels writeMoves(SqliteConnection &db, const std::vector<StockAdjustment> &moves);

private:
    ProductStoringDatabase() = default;
};

} // namespace tallyra

#pragma once

#include "models/data/product_storing.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// One product's stock move of a sale or refund, and what became of it.
struct StockAdjustment {
    std::int64_t productId = 0;
    double change = 0;
    std::optional<double> cost;
};
struct AdjustedStock {
    std::optional<ProductStoring> stored; // none when this product's write failed
    std::string error;
};

// Stock and cost per product. Every write is mirrored into the product row in the same transaction, so the
// catalogue read needs no stock table.
class ProductStoringDatabase {
public:
    static ProductStoringDatabase &instance();

    // Replaces the stock rows of the listed products; an empty list does not touch the database.
    QCoro::Task<void> upsertAll(std::vector<ProductStoring> entries);
    QCoro::Task<std::optional<ProductStoring>> readByProductId(std::int64_t productId);
    // The stock of each product in one read: the stored stock, else the product row's quantity, else 0.
    QCoro::Task<std::vector<double>> availableQuantities(std::vector<std::int64_t> productIds);
    // Moves the stock by `change` (negative for a sale) from the stored stock, else the product row's quantity,
    // else 0; the cost is the given one, else the stored one. Answers the new stock row.
    QCoro::Task<ProductStoring> adjustQuantity(std::int64_t productId, double change,
                                               std::optional<double> cost = std::nullopt);
    // The moves of a whole document in one transaction, one answer per move in order; a move whose write fails
    // is answered with its error and the others are still written.
    QCoro::Task<std::vector<AdjustedStock>> adjustQuantities(std::vector<StockAdjustment> adjustments);

private:
    ProductStoringDatabase() = default;
};

} // namespace tallyra

#pragma once

#include "models/data/product.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The products with their variations and modifier-group links. A pull replaces them by hiding every row and
// writing the delivered ones again under their server ids, all in one transaction.
class ProductsDatabase {
public:
    static ProductsDatabase &instance();

    // A product without a variations list is not written (an existing row of it stays hidden). A failure leaves
    // the catalogue as it was before the call.
    QCoro::Task<void> createAllProducts(std::vector<Product> products);
    // The enabled products that have an enabled default variation, in the table's order, each with its category
    // (and that category's parent and the parent's printer), its other enabled variations and its enabled links.
    QCoro::Task<std::vector<Product>> getAllProducts();
    QCoro::Task<void> updateProductImage(std::int64_t productId, QString image);

    // The products row with this id, hidden or not, alone (no variations, category or links); none when there is
    // no such row. An unreadable row is an error.
    QCoro::Task<std::optional<Product>> readProduct(std::int64_t id);
    // The same with its category, that category's parent and the parent's printer, each when it is stored: what
    // kitchen printing needs to route the product.
    QCoro::Task<std::optional<Product>> readProductWithCategory(std::int64_t id);

private:
    ProductsDatabase() = default;
};

} // namespace tallyra

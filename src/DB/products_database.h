#pragma once

#include "models/data/product.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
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

private:
    ProductsDatabase() = default;
};

} // namespace tallyra

#pragma once

#include "core/network/api_result.h"
#include "models/response/products_paginate_response.h"

#include <QCoroTask>

namespace tallyra {

// The catalogue: the products of the store for the grid, and the pulls that refresh it from the server. The pulls
// never throw; their failures are written to the debug console.
class ProductsRepository {
public:
    virtual ~ProductsRepository() = default;

    // The enabled products. When the store has none, or with `force`, the full catalogue pull runs first (without
    // an online check; its own failures never reach this operation). Failure only when the store cannot be read.
    virtual QCoro::Task<ApiResult<ProductsPaginateResponse>> getProductsPaginate(bool force) = 0;
    // The full pull: products (and their pictures), brands, units, categories and service types; then halls and
    // tables, modifier groups and stock. A failure in the first step ends the pull there, keeping what was written.
    // Halls and tables wait, due, while the register's branch is not known.
    virtual QCoro::Task<void> getProductsPaginateAPI() = 0;
    // Modifier groups; an empty list hides them all, an answer that is not a list changes nothing.
    virtual QCoro::Task<void> getSubGroupsFromAPI() = 0;
    // Stock and cost per product.
    virtual QCoro::Task<void> getProductsStoringAPI() = 0;
    // The parts of the full pull that never completed on this register (one cut short by a kill, say) and can be
    // pulled now, pulled now; true when any was. Callers check that the register is online.
    virtual QCoro::Task<bool> pullUnfinishedParts() { co_return false; }
};

} // namespace tallyra

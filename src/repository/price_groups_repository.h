#pragma once

#include "models/data/price_group.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// Price lists.
class PriceGroupsRepository {
public:
    virtual ~PriceGroupsRepository() = default;

    // The stored price lists, synced from the server first when there are none or with `force` (online only).
    // A failed sync is logged and the stored lists are returned; only a failing read of the store is thrown.
    virtual QCoro::Task<std::vector<PriceGroup>> getPriceGroups(bool force) = 0;
};

} // namespace tallyra

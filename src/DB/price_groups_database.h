#pragma once

#include "models/data/price_group.h"
#include "models/data/price_group_detail.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tallyra {

// Price lists and their entries. A pull hides every list and entry and writes the delivered lists again under
// their server ids, their entries replaced, in one transaction.
class PriceGroupsDatabase {
public:
    static PriceGroupsDatabase &instance();

    // An empty list changes nothing. A list without an id is skipped: it has no row it could replace. A failure
    // leaves the price lists as they were before the call.
    QCoro::Task<void> upsertPriceGroups(std::vector<PriceGroup> groups);
    // Every list, disabled ones included, each with all its entries, in the table's order.
    QCoro::Task<std::vector<PriceGroup>> fetchPriceGroups();
    QCoro::Task<std::optional<PriceGroup>> fetchPriceGroupById(std::int64_t id);
    // The first enabled entry (the lowest `_id`) of the variation in the list, or none (callers then use their
    // own price).
    QCoro::Task<std::optional<PriceGroupDetail>> getPriceGroupDetailByVariationId(std::int64_t groupId,
                                                                                  std::int64_t variationId);
    // The same for many variations in one read: the entry of each variation that has one.
    QCoro::Task<std::unordered_map<std::int64_t, PriceGroupDetail>>
    getPriceGroupDetailsByVariationIds(std::int64_t groupId, std::vector<std::int64_t> variationIds);

private:
    PriceGroupsDatabase() = default;
};

} // namespace tallyra

/*
 * Finds the price of each variation and puts it on the cart lines that follow the price list. A
 * price comes from the group record in hand, else from the group's stored details, else from the
 * variation itself, and each step looks up only the ids the one before left open.
 * variationsToPrice and reprice choose lines by the same test, so ids gathered by the first match
 * the lines the second updates. Failed reads are logged, and an id without a price is simply
 * absent from the result.
 */
#include "core/services/price_group_pricing.h"

#include "DB/price_groups_database.h"
#include "DB/variations_database.h"

#include <QDebug>

#include <cmath>

namespace tallyra {

PriceGroupPricing::Prices PriceGroupPricing::priceOverridesFromGroup(const std::optional<PriceGroup> &group) {
    Prices prices;
    if (!group || !group->details)
        return prices;
    for (const PriceGroupDetail &entry : *group->details) {
        // Disabled or incomplete entries add nothing, so their variations count as not priced by
        // this record. If a variation is listed twice, the later entry wins.
        if (!entry.variationId || !entry.price || entry.isDisable.value_or(0) != 0)
            continue;
        prices[*entry.variationId] = *entry.price;
    }
    return prices;
}

// A failed read gives the same empty result as a missing id, so the caller cannot tell them apart.
QCoro::Task<std::optional<PriceGroup>> PriceGroupPricing::loadGroup(std::optional<std::int64_t> groupId) {
    if (!groupId)
        co_return std::nullopt;
    try {
        auto reading = PriceGroupsDatabase::instance().fetchPriceGroupById(*groupId);
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote()
            << QStringLiteral("Error loading price group %1: %2").arg(*groupId).arg(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// The arguments are taken by value because the coroutine suspends at its reads, when references to
// the caller's objects could dangle. Example: for ids 1, 2 and 3, with 1 in the record and 2 in
// the stored details, only 3 gets its default price.
QCoro::Task<PriceGroupPricing::Prices>
PriceGroupPricing::resolveVariationPrices(std::optional<PriceGroup> group, std::optional<std::int64_t> groupId,
                                          std::vector<std::int64_t> variationIds) {
    Prices resolved;
    const Prices fromRecord = priceOverridesFromGroup(group);
    std::vector<std::int64_t> open;
    for (const std::int64_t id : variationIds) {
        if (resolved.contains(id))
            continue;
        if (const auto hit = fromRecord.find(id); hit != fromRecord.end())
            resolved.emplace(id, hit->second);
        else
            open.push_back(id);
    }
    if (groupId && !open.empty()) {
        try {
            auto reading = PriceGroupsDatabase::instance().getPriceGroupDetailsByVariationIds(*groupId, open);
            const auto entries = co_await std::move(reading);
            std::vector<std::int64_t> still;
            for (const std::int64_t id : open) {
                const auto entry = entries.find(id);
                if (entry != entries.end() && entry->second.price)
                    resolved.emplace(id, *entry->second.price);
                else if (!resolved.contains(id))
                    still.push_back(id);
            }
            // Replaced only after the read succeeded; if it throws, open still holds all its ids
            // and they fall through to the default prices.
            open = std::move(still);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error resolving price-group price: ") + QString::fromUtf8(e.what());
        }
    }
    if (open.empty())
        co_return resolved;
    try {
        auto reading = VariationsDatabase::instance().readVariations(open);
        const auto variations = co_await std::move(reading);
        for (const std::int64_t id : open) {
            const auto variation = variations.find(id);
            if (variation == variations.end())
                qDebug().noquote()
                    << QStringLiteral("Error resolving default variation price: ID %1 not found").arg(id);
            else if (variation->second.price)
                resolved.emplace(id, *variation->second.price);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error resolving default variation price: ") + QString::fromUtf8(e.what());
    }
    co_return resolved;
}

// Open-price products and overridden prices keep what was entered. True also guarantees a
// variantId, which the callers dereference unchecked.
bool PriceGroupPricing::followsPriceList(const BagProductData &line) {
    const bool openPriced = line.product && line.product->isOpenPrice == 1;
    return !openPriced && !line.priceOverridden && line.variantId.has_value();
}

// An id repeats when several lines sell the same variation.
std::vector<std::int64_t> PriceGroupPricing::variationsToPrice(const std::vector<BagProductData> &lines) {
    std::vector<std::int64_t> ids;
    for (const BagProductData &line : lines)
        if (followsPriceList(line))
            ids.push_back(*line.variantId);
    return ids;
}

bool PriceGroupPricing::reprice(std::vector<BagProductData> &lines, const Prices &prices) {
    bool changed = false;
    for (BagProductData &line : lines) {
        if (!followsPriceList(line))
            continue;
        const auto price = prices.find(*line.variantId);
        // No price was found, so the line keeps the one it has.
        if (price == prices.end())
            continue;
        // A difference within samePrice does not count as a change; a line without a price takes
        // the found one in any case.
        if (line.price && std::abs(price->second - *line.price) <= samePrice)
            continue;
        line = line.copyWith({.price = price->second});
        changed = true;
    }
    return changed;
}

} // namespace tallyra

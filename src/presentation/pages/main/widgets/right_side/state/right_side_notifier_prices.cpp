// Price lists applied to the cart and prices typed by hand.
#include "core/services/price_group_pricing.h"
#include "core/storage/manual_cart_price_store.h"
#include "core/utils/async.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <QDebug>
#include <QPointer>

#include <cmath>

namespace tallyra {

// The order matters: the list is selected, the lines are repriced, and only then are the totals
// computed, as they would otherwise add up the old prices.
QCoro::Task<void> RightSideNotifier::applySelectedPriceGroup(std::optional<std::int64_t> priceGroupId,
                                                             std::optional<PriceGroup> priceGroup) {
    QPointer<RightSideNotifier> self(this);
    // The bill of an order closed for this register is paid at the prices it was closed with; the screens refuse the
    // list with why.
    if (const BagData *bag = state().selectedBag(); bag && closedTableOrderHeld(*bag)) {
        qWarning().noquote() << "The price list" << priceGroupId.value_or(0)
                             << "is not applied to the held bill of a closed table order";
        co_return;
    }
    update([&](RightSideState &next) { next.selectedPriceGroupId = priceGroupId; });
    auto repricing = refreshBagProductPrices(priceGroupId, std::move(priceGroup));
    co_await std::move(repricing);
    if (!self)
        co_return;
    auto totalling = fetchCarts({.priceGroupId = priceGroupId});
    co_await std::move(totalling);
}

// Only records the choice. The lines keep their prices until refreshBagProductPrices runs.
void RightSideNotifier::updateSelectedPriceGroupId(std::optional<std::int64_t> priceGroupId) {
    update([&](RightSideState &next) { next.selectedPriceGroupId = priceGroupId; });
}

// Reprices the bag that was selected at the start, even if another one is selected after the
// lookups. No totals are computed here; applySelectedPriceGroup does that afterwards.
QCoro::Task<void> RightSideNotifier::refreshBagProductPrices(std::optional<std::int64_t> priceGroupId,
                                                             std::optional<PriceGroup> priceGroup) {
    QPointer<RightSideNotifier> self(this);
    const int bagIndex = state().selectedBagIndex;
    const std::vector<std::int64_t> variations = PriceGroupPricing::variationsToPrice(storedLines(bagIndex));
    // With no variation to price, both lookups are spared and the bag stays as it is.
    if (variations.empty())
        co_return;
    // The group is loaded only when the caller gave an id without it. With neither, the prices are
    // resolved for no group.
    if (!priceGroup && priceGroupId) {
        auto loading = PriceGroupPricing::loadGroup(priceGroupId);
        priceGroup = co_await std::move(loading);
        if (!self)
            co_return;
    }
    auto resolving = PriceGroupPricing::resolveVariationPrices(std::move(priceGroup), priceGroupId, variations);
    const PriceGroupPricing::Prices prices = co_await std::move(resolving);
    if (!self)
        co_return;
    // The prices go to the lines as they are now: a line changed or added during the lookups is kept, and
    // priced too when its variation was looked up.
    if (!changeStoredLines(
            bagIndex, [&](std::vector<BagProductData> &lines) { return PriceGroupPricing::reprice(lines, prices); }))
        co_return;
    const auto bags = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

// Ignores NaN, infinity, zero and negative prices. An accepted price goes to storage, the state
// and the totals, and for a table's bag also to the session.
void RightSideNotifier::setProductPrice(int lineIndex, double price) {
    if (!std::isfinite(price) || price <= 0)
        return;
    // Filled only when a line really changed, so it serves both as the copy for the session and as
    // the sign to go on.
    std::optional<BagProductData> typed;
    changeStoredLines(state().selectedBagIndex, [&](std::vector<BagProductData> &lines) {
        if (lineIndex < 0 || size_t(lineIndex) >= lines.size())
            return false;
        BagProductData &line = lines[size_t(lineIndex)];
        // Typing the price the line already has does not mark it as set by hand. A line without a
        // price takes any accepted one.
        if (line.price && std::abs(*line.price - price) < PriceGroupPricing::samePrice)
            return false;
        line = line.copyWith({.price = price, .priceOverridden = true});
        typed = line;
        return true;
    });
    if (!typed)
        return;
    const auto bags = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
    spawn(fetchCarts({.priceGroupId = state().selectedPriceGroupId}), QStringLiteral("computing the cart totals"));
    ActiveTableSession *session = tableSessionOf(state().selectedBagIndex);
    if (!session)
        return;
    // Remembering the price needs both a session id and the preferences. Without them, or when the
    // write fails, the price still stands in the bag and is still sent below.
    if (const auto sessionId = session->sessionId(); sessionId && m_storage.preferences()) {
        try {
            ManualCartPriceStore(m_storage.preferences()).mark(*sessionId, *typed);
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "The hand-typed price of the line could not be remembered:" << e.what();
        }
    }
    // Only the changed line is sent, not the whole bag.
    spawn(session->syncBagProductPrices({*typed}, state().selectedPriceGroupId),
          QStringLiteral("updating the table session"));
}

} // namespace tallyra

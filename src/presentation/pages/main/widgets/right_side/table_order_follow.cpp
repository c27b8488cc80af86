#include "presentation/pages/main/widgets/right_side/table_order_follow.h"

#include "core/services/table_session_mapper.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"

#include <QPointer>

namespace tallyra {

namespace {

std::optional<std::vector<BagProductData>> linesOfOrder(const RightSideNotifier &sale, std::int64_t sessionId) {
    for (const BagData &bag : *sale.storage().bagList())
        if (bag.table_session_id == sessionId)
            return bag.bag_products.value_or(std::vector<BagProductData>{});
    return std::nullopt;
}

// A checkout of the order, or one being saved, works on the cart as it is.
bool checkoutOpen(ProviderContainer &container) {
    return container.read(rightSideProvider).state().isOrderLoading ||
           container.read(mainProvider).state().priceDate.has_value();
}

} // namespace

QCoro::Task<void> showTableOrderAsHeld(ProviderContainer &container) {
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    if (!table->state().hasSession() || !table->settled() || checkoutOpen(container))
        co_return;
    const TableSession held = *table->state().session;
    const std::optional<std::vector<BagProductData>> lines = linesOfOrder(*sale, held.id);
    if (!lines)
        co_return;
    auto holding = TableSessionMapper::linesAsHeld(held, *lines);
    std::vector<BagProductData> shown = co_await std::move(holding);
    if (!table || !sale)
        co_return;
    // The cart or the order moved on meanwhile: whatever moved it tells again once it is answered.
    const std::optional<TableSession> &now = table->state().session;
    if (!now || now->id != held.id || now->version != held.version || !table->settled() || checkoutOpen(container) ||
        linesOfOrder(*sale, held.id) != lines)
        co_return;
    if (TableSessionMapper::sameLineQuantities(TableSessionMapper::lineQuantities(*lines),
                                               TableSessionMapper::lineQuantities(shown)))
        co_return;
    sale->showTableOrderLines(held.id, std::move(shown));
}

} // namespace tallyra

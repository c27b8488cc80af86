#include "presentation/pages/main/widgets/right_side/table_order_follow.h"

#include "core/services/table_session_mapper.h"
#include "core/utils/async.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"

#include <QPointer>

#include <memory>
#include <utility>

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

enum class Follow {
    same,  // the bag shows the order as held, or no bag holds it
    shown, // the bag shows it now
    later, // the cart or the order moved on meanwhile, or the time is not right: the holder tells again
};

// The table's bag against the bound order as held now. The checkout's save asks with the checkout open, on a
// binding it just read again.
QCoro::Task<Follow> followOrder(ProviderContainer &container, bool atCheckout) {
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    QPointer<ProviderContainer> screens(&container);
    const auto heldBack = [&] { return !atCheckout && (!table->settled() || checkoutOpen(*screens)); };
    if (!table->state().hasSession())
        co_return Follow::same;
    if (heldBack())
        co_return Follow::later;
    const TableSession held = *table->state().session;
    const std::optional<std::vector<BagProductData>> lines = linesOfOrder(*sale, held.id);
    if (!lines) {
        table->followed();
        co_return Follow::same;
    }
    auto holding = TableSessionMapper::linesAsHeld(held, *lines);
    std::vector<BagProductData> shown = co_await std::move(holding);
    if (!table || !sale || !screens)
        co_return Follow::later;
    const std::optional<TableSession> &now = table->state().session;
    if (!now || now->id != held.id || now->version != held.version || heldBack() ||
        linesOfOrder(*sale, held.id) != lines)
        co_return Follow::later;
    table->followed();
    if (TableSessionMapper::sameLineQuantities(TableSessionMapper::lineQuantities(*lines),
                                               TableSessionMapper::lineQuantities(shown)))
        co_return Follow::same;
    sale->showTableOrderLines(held.id, std::move(shown));
    co_return Follow::shown;
}

} // namespace

QCoro::Task<void> showTableOrderAsHeld(ProviderContainer &container) {
    auto following = followOrder(container, false);
    co_await std::move(following);
}

void followTableOrder(ProviderContainer &container, QObject *context) {
    QPointer<ProviderContainer> screens(&container);
    const auto follow = [screens] {
        if (screens)
            spawn(showTableOrderAsHeld(*screens), QStringLiteral("the cart's table order as the server holds it"));
    };
    QObject::connect(&container.read(activeTableSessionProvider), &ActiveTableSessionNotifier::orderChangedElsewhere,
                     context, follow);
    auto wasOpen = std::make_shared<bool>(checkoutOpen(container));
    const auto checkoutClosing = [screens, wasOpen, follow] {
        if (!screens)
            return;
        const bool open = checkoutOpen(*screens);
        if (std::exchange(*wasOpen, open) && !open && screens->read(activeTableSessionProvider).followPending())
            follow();
    };
    QObject::connect(&container.read(mainProvider), &NotifierBase::changed, context, checkoutClosing);
    QObject::connect(&container.read(rightSideProvider), &NotifierBase::changed, context, checkoutClosing);
}

QCoro::Task<bool> bringTableBillToOrder(ProviderContainer &container) {
    QPointer<ProviderContainer> screens(&container);
    // A copy read meanwhile (a poll) is compared again.
    Follow result = Follow::later;
    for (int round = 0; round < 3 && result == Follow::later && screens; ++round) {
        auto following = followOrder(*screens, true);
        result = co_await std::move(following);
    }
    if (result != Follow::shown || !screens)
        co_return result != Follow::same;
    auto totalling = screens->read(rightSideProvider).fetchCarts({.isNotLoading = true});
    co_await std::move(totalling);
    co_return true;
}

} // namespace tallyra

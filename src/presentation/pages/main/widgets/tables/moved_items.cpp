/*
 * Traces items that left one order to the order that holds them now, and takes moved items out of
 * a copy of an order. find() searches the orders of a single poll, then reads closed orders one by
 * one while something is still missing, and finally sorts the items into destinations and dropped
 * ones. What it cannot settle goes into neither list, so a failed request is never taken for a
 * removal.
 */
#include "presentation/pages/main/widgets/tables/moved_items.h"

#include "core/services/table_session_mapper.h"
#include "repository/table_session_repository.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

namespace {

// An item without a client id matches nothing; without the first test, two missing ids would
// compare equal.
bool activeWithClientId(const TableSessionItem &item, const std::optional<QString> &clientItemId) {
    return clientItemId && item.client_item_uuid == clientItemId && item.status == QLatin1String("active") &&
           item.quantity > 0;
}

} // namespace

QCoro::Task<MovedItems::Found> MovedItems::find(TableSessionRepository &sessions, std::int64_t fromOrder,
                                                std::vector<TableSessionItem> gone, std::optional<QString> since) {
    Found found;
    // Nothing to look for costs no request.
    if (gone.empty())
        co_return found;
    auto polling = sessions.poll(since);
    ApiResult<TableSessionsPollResult> result = co_await std::move(polling);
    const TableSessionsPollResult *polled = result.data();
    // The server did not answer: where the items are cannot be learnt now.
    if (!polled)
        co_return found;
    std::vector<TableSession> orders;
    for (const TableSession &order : polled->sessions)
        if (order.id != fromOrder)
            orders.push_back(order);
    // Each item's order (an index into `orders`) once found active there; whether another order held it taken off.
    std::vector<std::optional<std::size_t>> heldBy(gone.size());
    std::vector<const TableSessionItem *> heldAs(gone.size(), nullptr);
    std::vector<bool> takenOff(gone.size(), false);
    // Searches one order for the items not found yet, so the first order holding an item active
    // keeps it. An inactive or zero-quantity copy only marks the item as taken off, and a later
    // order may still turn out to hold it.
    const auto look = [&](std::size_t index) {
        for (std::size_t at = 0; at < gone.size(); ++at) {
            if (heldBy[at] || !gone[at].client_item_uuid)
                continue;
            for (const TableSessionItem &candidate : orders[index].items) {
                if (candidate.client_item_uuid != gone[at].client_item_uuid)
                    continue;
                if (activeWithClientId(candidate, gone[at].client_item_uuid))
                    heldBy[at] = index;
                else
                    takenOff[at] = true;
            }
        }
    };
    const auto allFound = [&heldBy] {
        return std::all_of(heldBy.begin(), heldBy.end(), [](const auto &index) { return index.has_value(); });
    };
    for (std::size_t index = 0; index < orders.size(); ++index)
        look(index);
    // Without a time to start from, the orders closed meanwhile are not known.
    bool complete = since.has_value();
    for (const ClosedSessionHint &hint : polled->closed_since) {
        if (allFound())
            break;
        // A hint is read once: the old order, orders the poll already listed and repeated hints
        // are passed over.
        const std::optional<std::int64_t> id = hint.session_id;
        if (!id || *id == fromOrder ||
            std::any_of(orders.begin(), orders.end(), [&id](const TableSession &known) { return known.id == *id; }))
            continue;
        auto reading = sessions.getSession(*id);
        ApiResult<TableSession> read = co_await std::move(reading);
        std::optional<TableSession> order = read.takeData();
        if (!order) {
            // The unread order may hold an item that looks taken off elsewhere, so from here on no
            // such item may be reported as dropped.
            complete = false;
            continue;
        }
        orders.push_back(std::move(*order));
        look(orders.size() - 1);
    }
    // Pointers into `orders` only now that it grows no more.
    for (std::size_t at = 0; at < gone.size(); ++at)
        if (heldBy[at])
            for (const TableSessionItem &candidate : orders[*heldBy[at]].items)
                if (activeWithClientId(candidate, gone[at].client_item_uuid))
                    heldAs[at] = &candidate;
    // With items A and B gone, A active in order 7 and B only marked removed there, A goes to the
    // destination of order 7. B is dropped if the search was complete, and left out of both lists
    // otherwise.
    for (std::size_t at = 0; at < gone.size(); ++at) {
        if (!heldBy[at]) {
            // Taken off where it went and held nowhere else: on no bill. Not found at all: not known.
            if (takenOff[at] && complete)
                found.dropped.push_back(gone[at]);
            continue;
        }
        const TableSession &order = orders[*heldBy[at]];
        // A paid order still counts as a destination; only a cancelled one leaves its items on no
        // bill.
        if (!order.isOpen() && order.isCancelled()) {
            found.dropped.push_back(*heldAs[at]);
            continue;
        }
        auto to = std::find_if(found.destinations.begin(), found.destinations.end(),
                               [&order](const Destination &known) { return known.order.id == order.id; });
        // Items of the same order share one destination, so the table label is looked up once per
        // order. The iterator is taken again after the insertion, which may move the vector's
        // storage.
        if (to == found.destinations.end()) {
            auto labelling = TableSessionMapper::kitchenTableLabelOf(order.table_id);
            QString label = co_await std::move(labelling);
            found.destinations.push_back(Destination{order, {}, std::move(label)});
            to = found.destinations.end() - 1;
        }
        to->items.push_back(*heldAs[at]);
    }
    co_return found;
}

// Works on its own copy of the session. If 3 are moved from a line whose newest item has 2 and the
// one before it 4, the newest drops to 0 and is marked removed, and the older keeps 3. A quantity
// larger than the line holds takes what is there and ignores the rest.
TableSession MovedItems::without(TableSession session, const std::vector<TableSessionItem> &items) {
    for (const TableSessionItem &moved : items) {
        const QString key = TableSessionMapper::sessionLineKey(moved);
        double left = moved.quantity;
        // From the newest item of the line, as the quantity came last.
        for (auto item = session.items.rbegin(); item != session.items.rend() && left > 0; ++item) {
            if (item->status != QLatin1String("active") || TableSessionMapper::sessionLineKey(*item) != key)
                continue;
            const double taken = std::min(item->quantity, left);
            item->quantity -= taken;
            left -= taken;
            // Quantities are floating point, so a remainder within the tolerance counts as used
            // up.
            if (item->quantity <= TableSessionMapper::tolerance)
                item->status = QStringLiteral("removed");
        }
    }
    return session;
}

} // namespace tallyra

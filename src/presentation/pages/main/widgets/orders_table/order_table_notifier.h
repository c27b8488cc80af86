#pragma once

#include "models/shared_list.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace tallyra {

// The date range of the invoices page, which its sales report runs over (the list itself is not filtered by
// it). The flags and the selection are kept for the page's shape; nothing changes them.
struct OrderTableState {
    bool isListView = false;
    int selectTabIndex = 0;
    bool showFilter = false;
    SharedList<std::int64_t> selectOrders;
    bool isAllSelect = false;
    std::optional<QDateTime> start; // local time, to the minute
    std::optional<QDateTime> end;

    bool operator==(const OrderTableState &) const = default;
};

class OrderTableNotifier : public StateNotifier<OrderTableState> {
public:
    OrderTableNotifier()
        : StateNotifier(OrderTableState{}) {}

    // Stores both ends as given, unchecked; none clears an end.
    void setTime(std::optional<QDateTime> start, std::optional<QDateTime> end) {
        OrderTableState next = state();
        next.start = std::move(start);
        next.end = std::move(end);
        setState(std::move(next));
    }
};

// Lives as long as the app-wide container, so the range survives switching tabs.
inline const Provider<OrderTableNotifier> orderTableProvider{
    "orderTableProvider", [](ProviderContainer &) { return std::make_shared<OrderTableNotifier>(); }};

} // namespace tallyra

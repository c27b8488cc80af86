#include "presentation/pages/main/widgets/tables/bound_order_watch.h"

#include "core/utils/async.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <optional>

namespace tallyra {

void watchBoundOrder(TablesFloorNotifier &floor, ActiveTableSessionNotifier &table, QObject *context) {
    // An answered poll is told by its time; the floor's other changes (a tap, a selection) say nothing new.
    auto answered = std::make_shared<std::optional<QString>>(floor.state().lastSyncedAt);
    QObject::connect(
        &floor, &NotifierBase::changed, context,
        [floor = QPointer<TablesFloorNotifier>(&floor), table = QPointer<ActiveTableSessionNotifier>(&table),
         answered] {
            if (!floor || !table)
                return;
            const TablesFloorState &now = floor->state();
            if (now.connectionStatus != TablesConnectionStatus::online || now.lastSyncedAt == *answered)
                return;
            *answered = now.lastSyncedAt;
            const ActiveTableSessionState &bound = table->state();
            if (!bound.hasSession())
                return;
            const std::int64_t boundId = bound.session->id;
            const auto listed = std::find_if(now.openSessionsByTableId.begin(), now.openSessionsByTableId.end(),
                                             [boundId](const auto &entry) { return entry.second.id == boundId; });
            // Listed as it was: nothing to learn. Listed newer: another register changed it (or moved
            // its items away), which the cart is to show.
            if (listed != now.openSessionsByTableId.end() && listed->second.version <= bound.session->version)
                return;
            spawn(table->refreshSession(), QStringLiteral("the cart's table order, read again"));
        });
}

} // namespace tallyra

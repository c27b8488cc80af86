#include "presentation/pages/main/widgets/tables/moved_items.h"

#include "DB/tables_database.h"
#include "core/services/table_session_mapper.h"
#include "repository/table_session_repository.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

namespace {

bool activeWithClientId(const TableSessionItem &item, const std::optional<QString> &clientItemId) {
    return clientItemId && item.client_item_uuid == clientItemId && item.status == QLatin1String("active") &&
           item.quantity > 0;
}

// The table's name as the floor has it, on the kitchen's terms.
QCoro::Task<QString> movedTableLabel(std::int64_t tableId) {
    std::optional<QString> name;
    try {
        auto reading = TablesDatabase::instance().readAll();
        const std::vector<Table> tables = co_await std::move(reading);
        for (const Table &table : tables)
            if (table.id == tableId)
                name = table.name;
    } catch (const std::exception &error) {
        qWarning().noquote() << "kitchen print: the tables could not be read:" << error.what();
    }
    co_return TableSessionMapper::kitchenTableLabel(name, tableId);
}

} // namespace

QCoro::Task<std::vector<MovedItems::Destination>>
MovedItems::find(TableSessionRepository &sessions, std::int64_t fromOrder, std::vector<TableSessionItem> gone) {
    std::vector<Destination> destinations;
    if (gone.empty())
        co_return destinations;
    auto polling = sessions.poll(std::nullopt);
    ApiResult<TableSessionsPollResult> result = co_await std::move(polling);
    const TableSessionsPollResult *open = result.data();
    if (!open)
        co_return destinations;
    for (const TableSessionItem &item : gone)
        for (const TableSession &order : open->sessions) {
            if (order.id == fromOrder || !order.isOpen())
                continue;
            const auto found = std::find_if(order.items.begin(), order.items.end(), [&item](const auto &candidate) {
                return activeWithClientId(candidate, item.client_item_uuid);
            });
            if (found == order.items.end())
                continue;
            auto to = std::find_if(destinations.begin(), destinations.end(),
                                   [&order](const Destination &known) { return known.order.id == order.id; });
            if (to == destinations.end()) {
                auto labelling = movedTableLabel(order.table_id);
                QString label = co_await std::move(labelling);
                destinations.push_back(Destination{order, {}, std::move(label)});
                to = destinations.end() - 1;
            }
            to->items.push_back(*found);
            break;
        }
    co_return destinations;
}

TableSession MovedItems::without(TableSession session, const std::vector<Destination> &destinations) {
    for (const Destination &destination : destinations)
        for (const TableSessionItem &moved : destination.items) {
            const QString key = TableSessionMapper::sessionLineKey(moved);
            double left = moved.quantity;
            // From the newest item of the line, as the quantity came last.
            for (auto item = session.items.rbegin(); item != session.items.rend() && left > 0; ++item) {
                if (item->status != QLatin1String("active") || TableSessionMapper::sessionLineKey(*item) != key)
                    continue;
                const double taken = std::min(item->quantity, left);
                item->quantity -= taken;
                left -= taken;
                if (item->quantity <= TableSessionMapper::tolerance)
                    item->status = QStringLiteral("removed");
            }
        }
    return session;
}

} // namespace tallyra

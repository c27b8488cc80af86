#pragma once

#include "models/data/table_session.h"
#include "models/data/table_session_item.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <vector>

namespace tallyra {

class TableSessionRepository;

// Items this register added to a table order that another register moved to another open order ("transfer items"):
// the kitchen hears of them under the table they are on, and they leave what is told under their old order.
class MovedItems {
public:
    // One other order holding some of them, as the server holds them there, with its table's name.
    struct Destination {
        TableSession order;
        std::vector<TableSessionItem> items;
        QString tableLabel;
    };

    MovedItems() = delete;

    // Where the items `gone` (this register's adds its order `fromOrder` no longer holds) are now: the open orders
    // that hold them active, found by their client item ids. Empty when none is found or the server cannot be asked.
    static QCoro::Task<std::vector<Destination>> find(TableSessionRepository &sessions, std::int64_t fromOrder,
                                                      std::vector<TableSessionItem> gone);
    // `session` without the quantities that went to the destinations, line by line.
    static TableSession without(TableSession session, const std::vector<Destination> &destinations);
};

} // namespace tallyra

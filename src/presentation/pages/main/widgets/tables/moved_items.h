#pragma once

#include "models/data/table_session.h"
#include "models/data/table_session_item.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

class TableSessionRepository;

// Items this register added to a table order that another register moved to another order ("transfer items"):
// the kitchen hears of them under the table whose bill holds them, not at all when none does, and they leave what
// is told under their old order.
class MovedItems {
public:
    // One other order holding some of them, as the server holds them there, with its table's name.
    struct Destination {
        TableSession order;
        std::vector<TableSessionItem> items;
        QString tableLabel;
    };
    // What became of the items looked for. Those in neither list could not be found out (the server did not answer,
    // or an order they may be on could not be read): the caller keeps them where they were.
    struct Found {
        // On the bill of another order, open or paid.
        std::vector<Destination> destinations;
        // On no bill: the order they went to was cancelled, or none holds them any more. As the server last held them.
        std::vector<TableSessionItem> dropped;
    };

    MovedItems() = delete;

    // Where the items `gone` (this register's adds its order `fromOrder` no longer holds) are now, found by their
    // client item ids. One poll: with `since`, the server time of a poll answered before they were added, it names
    // the orders changed and closed since, and the closed ones are read by id while items are still not found;
    // without it only the open orders are known.
    static QCoro::Task<Found> find(TableSessionRepository &sessions, std::int64_t fromOrder,
                                   std::vector<TableSessionItem> gone, std::optional<QString> since);
    // `session` without `items`, each taken off its own line (by key), from the newest item of the line.
    static TableSession without(TableSession session, const std::vector<TableSessionItem> &items);
};

} // namespace tallyra

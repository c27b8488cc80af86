#pragma once

#include "models/data/table_session.h"

#include <QString>

#include <optional>

namespace tallyra {

// The table session bound to the cart: as last received from the server, as it was when the table was opened
// (the reference of the kitchen changes), and the table's name on the floor. All empty while no table is bound.
struct ActiveTableSessionState {
    std::optional<TableSession> session;
    std::optional<TableSession> baselineSession;
    std::optional<QString> tableName;

    // A session is held and its status is "open".
    bool hasSession() const;
    // A session is held that is no longer open: it was paid, emptied or cancelled elsewhere, as an answer, a re-read
    // or a refused change showed (this register's own close after payment unbinds at once).
    bool orderClosedElsewhere() const;
    // The trimmed table name; without one, or once the session is at another table than the one it was bound at,
    // "طاولة " and the session's table id; empty without a session.
    QString tableLabel() const;

    bool operator==(const ActiveTableSessionState &) const = default;
};

} // namespace tallyra

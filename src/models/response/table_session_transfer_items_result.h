#pragma once

#include "models/data/table_session.h"

#include <optional>

namespace tallyra {

// The answer of moving items between sessions: the source after the move and the session that received them.
struct TableSessionTransferItemsResult {
    TableSession session;
    std::optional<TableSession> target_session;

    bool operator==(const TableSessionTransferItemsResult &) const = default;
};

} // namespace tallyra

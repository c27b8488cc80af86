#pragma once

#include "core/utils/json.h"
#include "models/data/table_session.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// A table whose session was closed since the previous poll, and that session.
struct ClosedSessionHint {
    std::optional<std::int64_t> table_id;
    std::optional<std::int64_t> session_id;

    static ClosedSessionHint fromJson(const Json &map);

    bool operator==(const ClosedSessionHint &) const = default;
};

// The unwrapped answer of a table-session poll; elements that are not maps are skipped.
struct TableSessionsPollResult {
    std::optional<QString> server_time; // the "since" of the next poll
    std::vector<TableSession> sessions;
    std::vector<ClosedSessionHint> closed_since;

    static TableSessionsPollResult fromJson(const Json &map);

    bool operator==(const TableSessionsPollResult &) const = default;
};

} // namespace tallyra

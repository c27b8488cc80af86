/*
 * Turns a poll answer into sessions, hints about closed ones and the server time.
 */
#include "models/response/table_sessions_poll_result.h"

#include "models/json_readers.h"

namespace tallyra {

ClosedSessionHint ClosedSessionHint::fromJson(const Json &map) {
    const JsonFields in(map, "ClosedSessionHint");
    // Filled by position: the table comes first, and a swap would compile since both ids share one
    // type.
    return {in.truncatedOrHexInt("table_id"), in.truncatedOrHexInt("session_id")};
}

TableSessionsPollResult TableSessionsPollResult::fromJson(const Json &map) {
    const JsonFields in(map, "TableSessionsPollResult");
    TableSessionsPollResult result;
    // When the reader gives no list, an empty vector takes its place, so callers can loop without
    // a check.
    result.sessions = in.lenientListOf("sessions", TableSession::fromJson).value_or(std::vector<TableSession>{});
    result.closed_since =
        in.lenientListOf("closed_since", ClosedSessionHint::fromJson).value_or(std::vector<ClosedSessionHint>{});
    result.server_time = in.textForm("server_time");
    return result;
}

} // namespace tallyra

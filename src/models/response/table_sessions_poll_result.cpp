#include "models/response/table_sessions_poll_result.h"

#include "models/json_readers.h"

namespace tallyra {

ClosedSessionHint ClosedSessionHint::fromJson(const Json &map) {
    const JsonFields in(map, "ClosedSessionHint");
    return {in.truncatedOrHexInt("table_id")};
}

TableSessionsPollResult TableSessionsPollResult::fromJson(const Json &map) {
    const JsonFields in(map, "TableSessionsPollResult");
    TableSessionsPollResult result;
    if (const Json *sessions = in.find("sessions"); sessions && sessions->is_array())
        for (const Json &session : *sessions)
            if (session.is_object())
                result.sessions.push_back(TableSession::fromJson(session));
    if (const Json *closed = in.find("closed_since"); closed && closed->is_array())
        for (const Json &hint : *closed)
            if (hint.is_object())
                result.closed_since.push_back(ClosedSessionHint::fromJson(hint));
    result.server_time = in.textForm("server_time");
    return result;
}

} // namespace tallyra

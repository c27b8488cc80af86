#pragma once

#include "local_server/local_server.h"

#include <cstdint>
#include <string>

namespace tallyra::localserver::table_sessions {

// What a table-session call did: the status to answer with, the session to send (null for none), for a move of
// items the session that received them, and a message for errors and conflicts.
struct Outcome {
    int status = 200;
    Json session;
    Json targetSession;
    std::string message;
};

// Opens a session on a table; the same open id again gives the session it opened. A table that already has an
// open session is a conflict carrying that session.
Outcome open(Json &store, const Json &body, const std::string &now, std::int64_t userId);
// One call on a session: an empty action reads it, any other ("items", "reduce-quantity", "item-prices",
// "item-discounts", "item-notes", "meta", "transfer-items", "transfer-table", "mark-check-printed", "close")
// changes it. A changing call whose "expected_version" is not the session's version is a conflict carrying the
// current session; "meta" carries no version.
Outcome act(Json &store, std::int64_t sessionId, const std::string &action, const Json &body, const std::string &now,
            std::int64_t userId);
// {"sessions", "closed_since", "server_time"}: the open sessions changed after `since` (all open ones for an
// empty `since`) and the tables whose session closed after it.
Json poll(const Json &store, const std::string &since, const std::string &now);

} // namespace tallyra::localserver::table_sessions

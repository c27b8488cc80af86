/*
 * Keeps one process-wide pointer to the attached session holder, set by attach and cleared by
 * detach; the lookups narrow it step by step, from hasActiveSession through activeSession to
 * sessionOf, and answer false or null when a condition fails.
 */
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

namespace tallyra {

namespace {

ActiveTableSession *&attached() {
    static ActiveTableSession *holder = nullptr;
    return holder;
}

} // namespace

void ActiveTableSessionBridge::attach(ActiveTableSession *holder) {
    attached() = holder;
}

// A late detach by an earlier holder leaves one that attached after it in place.
void ActiveTableSessionBridge::detach(ActiveTableSession *holder) {
    if (attached() == holder)
        attached() = nullptr;
}

ActiveTableSession *ActiveTableSessionBridge::holder() {
    return attached();
}

bool ActiveTableSessionBridge::hasActiveSession() {
    return attached() && attached()->hasActiveSession();
}

ActiveTableSession *ActiveTableSessionBridge::activeSession() {
    return hasActiveSession() ? attached() : nullptr;
}

ActiveTableSession *ActiveTableSessionBridge::sessionOf(const BagData *bag) {
    ActiveTableSession *holder = activeSession();
    if (!holder || !bag || !bag->table_session_id)
        return nullptr;
    return holder->sessionId() == bag->table_session_id ? holder : nullptr;
}

} // namespace tallyra

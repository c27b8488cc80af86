#include "presentation/pages/main/widgets/tables/active_table_session_state.h"

#include "core/services/table_session_mapper.h"

namespace tallyra {

bool ActiveTableSessionState::hasSession() const {
    return session && session->isOpen();
}

bool ActiveTableSessionState::orderClosedElsewhere() const {
    return session && !session->isOpen();
}

QString ActiveTableSessionState::tableLabel() const {
    // The name is that of the table the order was bound at; another register may have moved it since, and the
    // server's answers then name its table by id only.
    const bool moved = session && baselineSession && session->table_id != baselineSession->table_id;
    if (!session)
        return tableName.value_or(QString()).trimmed();
    return TableSessionMapper::kitchenTableLabel(moved ? std::nullopt : tableName, session->table_id);
}

} // namespace tallyra

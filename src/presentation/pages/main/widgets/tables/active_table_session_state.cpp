#include "presentation/pages/main/widgets/tables/active_table_session_state.h"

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
    const QString name = moved ? QString() : tableName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (session)
        return QStringLiteral("طاولة ") + QString::number(session->table_id);
    return {};
}

} // namespace tallyra

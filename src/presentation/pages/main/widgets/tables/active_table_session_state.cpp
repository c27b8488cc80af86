#include "presentation/pages/main/widgets/tables/active_table_session_state.h"

namespace tallyra {

bool ActiveTableSessionState::hasSession() const {
    return session && session->isOpen();
}

QString ActiveTableSessionState::tableLabel() const {
    const QString name = tableName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (session)
        return QStringLiteral("طاولة ") + QString::number(session->table_id);
    return {};
}

} // namespace tallyra

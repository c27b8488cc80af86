#include "DB/sqlite/sqlite_transaction.h"

#include "DB/sqlite/sqlite_connection.h"

namespace tallyra {

namespace {
const char *beginStatement(SqliteTransaction::Mode mode) {
    switch (mode) {
    case SqliteTransaction::Mode::Immediate:
        return "BEGIN IMMEDIATE";
    case SqliteTransaction::Mode::Exclusive:
        return "BEGIN EXCLUSIVE";
    case SqliteTransaction::Mode::Deferred:
        break;
    }
    return "BEGIN";
}
} // namespace

SqliteTransaction::SqliteTransaction(SqliteConnection &connection, Mode mode)
    : m_connection(connection) {
    m_connection.exec(beginStatement(mode));
}

SqliteTransaction::~SqliteTransaction() {
    if (!m_open)
        return;
    try {
        // SQLite may already have rolled back on its own (e.g. a full disk); then there is nothing to undo.
        if (m_connection.inTransaction())
            m_connection.exec("ROLLBACK");
    } catch (...) {
    }
}

void SqliteTransaction::commit() {
    m_connection.exec("COMMIT");
    m_open = false;
}

void SqliteTransaction::rollback() {
    m_open = false;
    if (m_connection.inTransaction())
        m_connection.exec("ROLLBACK");
}

} // namespace tallyra

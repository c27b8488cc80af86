#pragma once

namespace tallyra {

class SqliteConnection;

// BEGIN on construction, ROLLBACK on destruction unless commit() ran, so an exception undoes the work.
class SqliteTransaction {
public:
    enum class Mode { Deferred, Immediate, Exclusive };

    explicit SqliteTransaction(SqliteConnection &connection, Mode mode = Mode::Deferred);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    void commit();
    void rollback();

private:
    SqliteConnection &m_connection;
    bool m_open = true;
};

} // namespace tallyra

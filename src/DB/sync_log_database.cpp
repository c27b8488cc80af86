#include "DB/sync_log_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"

#include <string>

namespace tallyra {

SyncLogDatabase &SyncLogDatabase::instance() {
    static SyncLogDatabase database;
    return database;
}

QCoro::Task<std::int64_t> SyncLogDatabase::insert(SyncLog log) {
    auto task = ConfigDB::run([log](SqliteConnection &db) {
        const Json row = log.toJsonInsert();
        return RowWriter::forRow(db, "sync_logs", row, RowWriter::Conflict::Abort).write(row);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<SyncLog>> SyncLogDatabase::readAll(std::int64_t limit) {
    auto task = ConfigDB::run([limit](SqliteConnection &db) {
        std::vector<SyncLog> logs;
        for (const Json &row : db.query("SELECT * FROM sync_logs ORDER BY _id DESC LIMIT ?", {limit}))
            logs.push_back(SyncLog::fromJson(row));
        return logs;
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> SyncLogDatabase::deleteAll() {
    auto task = ConfigDB::run([](SqliteConnection &db) { return db.execute("DELETE FROM sync_logs"); });
    co_return co_await std::move(task);
}

} // namespace tallyra

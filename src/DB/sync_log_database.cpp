/*
 * Writes, reads and clears the rows of `sync_logs`. Each operation packs its arguments into one
 * job for ConfigDB and awaits the result. Rows go in through RowWriter from the log's insert JSON
 * and come back through SyncLog::fromJson; only the batch insert looks for an equal row first.
 */
#include "DB/sync_log_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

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

QCoro::Task<int> SyncLogDatabase::insertNew(std::vector<SyncLog> logs) {
    auto task = ConfigDB::run([logs = std::move(logs)](SqliteConnection &db) {
        // Undoes the whole batch if a row fails, so the count returned matches the rows stored.
        SqliteTransaction transaction(db);
        int inserted = 0;
        for (const SyncLog &log : logs) {
            const SqlValue refNo = log.refNo ? SqlValue(toStdString(*log.refNo)) : SqlValue(nullptr);
            const SqlValue message = log.message ? SqlValue(toStdString(*log.message)) : SqlValue(nullptr);
            // IS matches NULL with NULL, where = would not, so two logs without a refNo can count
            // as equal. The query also sees rows this loop has just inserted: of two equal new
            // logs in one batch the first is written and the second skipped, giving 1.
            if (!db.query("SELECT 1 FROM sync_logs WHERE syncType = ? AND status = ? AND refNo IS ? AND message IS ? "
                          "LIMIT 1",
                          {toStdString(log.syncType), toStdString(log.status), refNo, message})
                     .empty())
                continue;
            const Json row = log.toJsonInsert();
            RowWriter::forRow(db, "sync_logs", row, RowWriter::Conflict::Abort).write(row);
            ++inserted;
        }
        transaction.commit();
        return inserted;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<SyncLog>> SyncLogDatabase::readAll(std::int64_t limit, std::optional<QString> excludedType) {
    auto task = ConfigDB::run([limit, excludedType](SqliteConnection &db) {
        std::vector<SyncLog> logs;
        // Newest means the highest _id, not the latest createdAt. SQLite takes a negative limit as
        // no limit.
        const std::vector<Json> rows =
            excludedType ? db.query("SELECT * FROM sync_logs WHERE syncType <> ? ORDER BY _id DESC LIMIT ?",
                                    {toStdString(*excludedType), limit})
                         : db.query("SELECT * FROM sync_logs ORDER BY _id DESC LIMIT ?", {limit});
        for (const Json &row : rows)
            logs.push_back(SyncLog::fromJson(row));
        return logs;
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> SyncLogDatabase::deleteAll(std::optional<QString> keptType) {
    auto task = ConfigDB::run([keptType](SqliteConnection &db) {
        return keptType ? db.execute("DELETE FROM sync_logs WHERE syncType <> ?", {toStdString(*keptType)})
                        : db.execute("DELETE FROM sync_logs");
    });
    co_return co_await std::move(task);
}

} // namespace tallyra

#pragma once

#include "models/data/sync_log.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

namespace tallyra {

// The sync log (table `sync_logs`): one row per upload outcome. Each operation is one job on the database thread;
// database errors reach the caller. Callers normally go through SyncLogStore.
class SyncLogDatabase {
public:
    static SyncLogDatabase &instance();

    // Returns the new row id.
    QCoro::Task<std::int64_t> insert(SyncLog log);
    // The newest rows first, at most `limit`.
    QCoro::Task<std::vector<SyncLog>> readAll(std::int64_t limit);
    // Returns the number of rows deleted.
    QCoro::Task<int> deleteAll();

private:
    SyncLogDatabase() = default;
};

} // namespace tallyra

#pragma once

#include "models/data/sync_log.h"

#include <QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The sync log (table `sync_logs`): one row per upload outcome, and the catalogue pull's warnings. Each operation is
// one job on the database thread; database errors reach the caller. Callers normally go through SyncLogStore.
class SyncLogDatabase {
public:
    static SyncLogDatabase &instance();

    // Returns the new row id.
    QCoro::Task<std::int64_t> insert(SyncLog log);
    // Inserts, in one transaction, each row whose syncType, status, refNo and message no stored row has; the rows
    // inserted.
    QCoro::Task<int> insertNew(std::vector<SyncLog> logs);
    // The newest rows first, at most `limit`; with `excludedType`, the rows of every other syncType.
    QCoro::Task<std::vector<SyncLog>> readAll(std::int64_t limit, std::optional<QString> excludedType = std::nullopt);
    // Returns the number of rows deleted; with `keptType`, the rows of that syncType stay.
    QCoro::Task<int> deleteAll(std::optional<QString> keptType = std::nullopt);

private:
    SyncLogDatabase() = default;
};

} // namespace tallyra

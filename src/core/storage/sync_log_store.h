#pragma once

#include "core/utils/json.h"
#include "models/data/sync_log.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The front of the sync log used by the uploads, the catalogue pull and the sync-log dialog.
class SyncLogStore {
public:
    static constexpr std::int64_t defaultReadLimit = 300;
    // The rows of the catalogue pull, which no upload reads.
    static inline const QString catalogueSyncType = QStringLiteral("catalogue");
    // The rows of table orders closed on the server and left unpaid here.
    static inline const QString tableOrderSyncType = QStringLiteral("table");
    static inline const QString warningStatus = QStringLiteral("warning");

    using Entry = SyncLogEntry;

    // Stores one outcome with its bodies cut for storage and the local time. Never throws: a failure only goes
    // to the console, so the upload that reports it goes on.
    static QCoro::Task<void> record(Entry entry);
    // Stores, as `record` does and in one go, each entry the log does not hold yet (the same kind, status,
    // reference and message): a warning every pull repeats is kept once. Never throws.
    static QCoro::Task<void> recordNew(std::vector<Entry> entries);
    // The newest rows first.
    static QCoro::Task<std::vector<SyncLog>> readAll(std::int64_t limit = defaultReadLimit);
    // The newest rows the uploads wrote first, the catalogue's left out.
    static QCoro::Task<std::vector<SyncLog>> readUploadOutcomes(std::int64_t limit);
    // Deletes every row but those of table orders (`keptOnClear`): the number of rows deleted.
    static QCoro::Task<int> clearAll();
    // Whether a clear of the log keeps the row: a table order closed on the server and left unpaid here has no other
    // record on this register, so it stays until the shop settles the order.
    static bool keptOnClear(const SyncLog &row) { return row.syncType == tableOrderSyncType; }

    // The message a server answer carries: a non-blank text (trimmed); for a map that of its "msg", else
    // "message", else "error"; for a list that of its first item; else the trimmed text form, or none when
    // that is empty.
    static std::optional<QString> extractMessage(const Json &value);
    // The server's words for a refusal: the texts its "errors" list, else its message, else its text form. A
    // validation answer's message ("The given data was invalid.") says less than its errors.
    static QString refusalText(const Json &answer);
    // The same of an answer as a sync error stores it: read as JSON when it is, else its text.
    static QString refusalText(const QString &stored);
};

} // namespace tallyra

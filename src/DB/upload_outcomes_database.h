#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// The document table whose sync state an upload writes.
enum class UploadDocumentTable { invoices, refunds, receipts };

// A sync-log row as it is stored: its bodies already in their stored form (SyncLogger::bodyForStorageUtf8, none
// for no body), so a body many rows carry is formatted once.
struct UploadLogRow {
    QString endpoint;
    std::optional<QString> message;
    QString refNo;
    std::optional<std::string> requestData;
    std::optional<std::string> responseData;
    QString status;
    QString syncType;
};

// One write of an applied server answer.
struct UploadOutcome {
    enum class Kind { markSynced, storeSyncError, log };

    Kind kind = Kind::log;
    QString refNo;     // markSynced, storeSyncError: the document number
    QString syncError; // storeSyncError
    UploadLogRow log;  // log

    static UploadOutcome markSynced(QString refNo);
    static UploadOutcome storeSyncError(QString refNo, QString text);
    static UploadOutcome logged(UploadLogRow row);
};

struct AppliedUploadOutcomes {
    // Per outcome, the document rows it changed (0 for a sync-log row).
    std::vector<int> rowsChanged;
    // Why sync-log rows could not be written; the rest was written all the same.
    QStringList logErrors;
};

// Writes everything one server answer says about an upload batch in one transaction: the documents marked synced
// (their sync error cleared) by number, the sync errors stored by number and the sync-log rows. After a crash the
// batch is either wholly applied or still pending, and a pending document is sent again and recognised by the
// server as a duplicate. The single-row operations of the document stores remain for other callers.
class UploadOutcomesDatabase {
public:
    static UploadOutcomesDatabase &instance();

    // Writes the outcomes in their order; the sync-log rows get `createdAt`. A sync-log row that cannot be written
    // is left out with its error, as the single-row log does; any other database error rolls everything back and
    // reaches the caller.
    QCoro::Task<AppliedUploadOutcomes> apply(UploadDocumentTable table, std::vector<UploadOutcome> outcomes,
                                             QString createdAt);

private:
    UploadOutcomesDatabase() = default;
};

} // namespace tallyra

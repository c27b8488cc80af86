#pragma once

#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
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
    enum class Kind { markSynced, storeSyncError, log, releaseHold, keepRefused };

    Kind kind = Kind::log;
    QString refNo;     // markSynced, storeSyncError, releaseHold, keepRefused: the document number
    QString syncError; // storeSyncError; keepRefused: the server's reason
    UploadLogRow log;  // log

    static UploadOutcome markSynced(QString refNo);
    static UploadOutcome storeSyncError(QString refNo, QString text);
    static UploadOutcome logged(UploadLogRow row);
    // The answer told the document's fate: an edit or a delete may act on it again while it waits for upload.
    static UploadOutcome releaseHold(QString refNo);
    // The answer refused by name a copy of a document that an earlier request sent with no answer: the server may
    // hold that first copy, so the hold stays, with the server's reason for refusing the later one.
    static UploadOutcome keepRefused(QString refNo, QString reason);
};

// A document as an upload read it, about to be sent: its number and its edit count then. A receipt has no edit
// count: it carries what the upload sends of it, and is held only while its stored row still reads as that.
struct UploadCandidate {
    QString refNo;
    std::optional<std::int64_t> editCount;
    std::optional<Json> payload{};
};

// The documents an upload may send: all held, and those it held first (not already held by an earlier request
// whose answer never came).
struct UploadHolds {
    QStringList held;
    QStringList fresh;
};

// What an upload's hold of one document records besides the hold itself.
struct UploadHold {
    // An answer lost, the server refused a later copy by name for this reason; the first copy it may still hold.
    std::optional<QString> refusedReason;
};

// A document an answer refused by name that still waits for upload.
struct RefusedUpload {
    QString refNo;
    // The server's words: the hold's reason, else the document's stored sync error (the answer as stored).
    QString reason;
    // Refused after an answer was lost: the server may hold the copy sent first, and the hold stays.
    bool mayBeHeldAsSent = false;

    bool operator==(const RefusedUpload &) const = default;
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

    // Right before a batch goes out, in one transaction: holds each candidate still stored as it was read (waiting
    // for upload, the same edit count, or for a receipt the same values sent), so that no edit or delete changes it
    // until an answer tells its fate; the numbers held. One changed, uploaded or deleted since the read is not held and
    // must not be sent: the server would keep what was read. A hold outlives a request that got no answer, and the
    // register's stops.
    QCoro::Task<UploadHolds> holdForUpload(UploadDocumentTable table, std::vector<UploadCandidate> candidates,
                                           QString sentAt);
    // Ends the holds of documents whose request never left the register (only those it held first).
    QCoro::Task<void> releaseHolds(UploadDocumentTable table, QStringList refNos);
    // Whether an upload holds document `refNo` of `table`: it was sent and no answer has told its fate yet.
    QCoro::Task<bool> isHeld(UploadDocumentTable table, QString refNo);
    // The hold of document `refNo` of `table`, none when no upload holds it.
    QCoro::Task<std::optional<UploadHold>> holdOf(UploadDocumentTable table, QString refNo);
    // The documents of `table` waiting for upload whose last answer refused them by name: those no upload holds
    // that carry a sync error (a named refusal is what ends a hold with one), and those held with a refused later
    // copy. By number.
    QCoro::Task<std::vector<RefusedUpload>> refusedUploads(UploadDocumentTable table);
    // How many documents of any table are held so.
    QCoro::Task<int> heldCount();
    // The numbers of the documents of `table` held so.
    QCoro::Task<QStringList> heldNumbers(UploadDocumentTable table);

private:
    UploadOutcomesDatabase() = default;
};

} // namespace tallyra

/*
 * Records what became of uploaded documents and keeps the `upload_holds` rows that mark a document
 * as sent with its fate still open. holdForUpload checks that each candidate is still as it was
 * read and places the hold; apply later works through a list of outcomes that mark documents,
 * store errors, release or annotate holds, and log. Both run in a single immediate transaction, so
 * a document row and its hold change together or not at all. The remaining methods read the holds,
 * except releaseHolds, which goes through apply.
 */
#include "DB/upload_outcomes_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/upload_holds.h"
#include "models/data/receipt.h"

#include <optional>
#include <string>
#include <utility>

namespace tallyra {

namespace {

// Both statements take the document number last; errorSql takes the error text before it. Marking
// clears syncError, while storing an error leaves isSynced alone.
struct TableNames {
    const char *markSql;
    const char *errorSql;
};

// Fixed names per table: nothing from outside reaches the SQL text.
TableNames namesOf(UploadDocumentTable table) {
    switch (table) {
    case UploadDocumentTable::refunds:
        return {"UPDATE refunds SET isSynced = 1, syncError = NULL WHERE refundId = ?",
                "UPDATE refunds SET syncError = ? WHERE refundId = ?"};
    case UploadDocumentTable::receipts:
        return {"UPDATE receipts SET isSynced = 1, syncError = NULL WHERE receiptId = ?",
                "UPDATE receipts SET syncError = ? WHERE receiptId = ?"};
    case UploadDocumentTable::invoices:
        break;
    }
    return {"UPDATE invoices SET isSynced = 1, syncError = NULL WHERE invoiceId = ?",
            "UPDATE invoices SET syncError = ? WHERE invoiceId = ?"};
}

// Applies the outcomes in list order and returns one rowsChanged entry for each, so index i of the
// result belongs to outcome i. Hold and log outcomes enter 0: markSynced for one stored document,
// then releaseHold and log, gives 1, 0, 0. A markSynced whose number no row has also gives 0 and
// is no error.
AppliedUploadOutcomes applyIn(SqliteConnection &db, UploadDocumentTable table,
                              const std::vector<UploadOutcome> &outcomes, const QString &createdAt) {
    const TableNames names = namesOf(table);
    // Immediate takes the write lock at BEGIN rather than at the first update. The statements are
    // declared after the transaction, so on an exception they are destroyed before its destructor
    // rolls back.
    SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
    SqliteStatement mark = db.prepare(names.markSql);
    SqliteStatement error = db.prepare(names.errorSql);
    std::optional<SqliteStatement> log;
    std::optional<SqliteStatement> release;
    std::optional<SqliteStatement> refused;
    const std::string createdAtText = createdAt.toStdString();

    AppliedUploadOutcomes applied;
    applied.rowsChanged.reserve(outcomes.size());
    for (const UploadOutcome &outcome : outcomes) {
        switch (outcome.kind) {
        // Leaves the hold in place; only a releaseHold outcome deletes it.
        case UploadOutcome::Kind::markSynced:
            mark.reset();
            mark.bind(1, outcome.refNo);
            applied.rowsChanged.push_back(mark.execute());
            break;
        case UploadOutcome::Kind::storeSyncError:
            error.reset();
            error.bind(1, outcome.syncError).bind(2, outcome.refNo);
            applied.rowsChanged.push_back(error.execute());
            break;
        case UploadOutcome::Kind::releaseHold:
            if (!release)
                release.emplace(db.prepare("DELETE FROM upload_holds WHERE docTable = ? AND refNo = ?"));
            release->reset();
            release->bind(1, QString::fromLatin1(uploadHoldName(table))).bind(2, outcome.refNo);
            release->execute();
            applied.rowsChanged.push_back(0);
            break;
        // The hold row stays, so stillLocalCondition keeps refusing changes to the document.
        // Without a hold row the update touches nothing.
        case UploadOutcome::Kind::keepRefused:
            if (!refused)
                refused.emplace(
                    db.prepare("UPDATE upload_holds SET refusedReason = ? WHERE docTable = ? AND refNo = ?"));
            refused->reset();
            refused->bind(1, outcome.syncError)
                .bind(2, QString::fromLatin1(uploadHoldName(table)))
                .bind(3, outcome.refNo);
            refused->execute();
            applied.rowsChanged.push_back(0);
            break;
        case UploadOutcome::Kind::log:
            // Entered before the try, so the entry exists even when the log insert fails, and
            // later entries keep their index.
            applied.rowsChanged.push_back(0);
            // A log row that cannot be written must not cost the outcomes already applied: its
            // error is collected and the loop goes on. The prepare sits inside the try too, so its
            // failure is treated alike.
            try {
                if (!log)
                    log.emplace(db.prepare("INSERT INTO sync_logs (refNo, syncType, endpoint, status, message, "
                                           "requestData, responseData, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
                const UploadLogRow &row = outcome.log;
                log->reset();
                log->bind(1, row.refNo).bind(2, row.syncType).bind(3, row.endpoint).bind(4, row.status);
                log->bind(5, row.message).bind(6, row.requestData).bind(7, row.responseData).bind(8, createdAtText);
                log->execute();
            } catch (const SqliteError &e) {
                // SQLite gives a transaction up after some errors (a full disk): then nothing can be kept.
                if (!db.inTransaction())
                    throw;
                applied.logErrors.append(QString::fromUtf8(e.what()));
            }
            break;
        }
    }
    transaction.commit();
    return applied;
}

} // namespace

UploadOutcome UploadOutcome::markSynced(QString refNo) {
    UploadOutcome outcome;
    outcome.kind = Kind::markSynced;
    outcome.refNo = std::move(refNo);
    return outcome;
}

UploadOutcome UploadOutcome::storeSyncError(QString refNo, QString text) {
    UploadOutcome outcome;
    outcome.kind = Kind::storeSyncError;
    outcome.refNo = std::move(refNo);
    outcome.syncError = std::move(text);
    return outcome;
}

UploadOutcome UploadOutcome::logged(UploadLogRow row) {
    UploadOutcome outcome;
    outcome.kind = Kind::log;
    outcome.log = std::move(row);
    return outcome;
}

UploadOutcome UploadOutcome::releaseHold(QString refNo) {
    UploadOutcome outcome;
    outcome.kind = Kind::releaseHold;
    outcome.refNo = std::move(refNo);
    return outcome;
}

// The reason travels in syncError, the same field storeSyncError uses; the kind decides whether it
// lands in the hold or in the document row.
UploadOutcome UploadOutcome::keepRefused(QString refNo, QString reason) {
    UploadOutcome outcome;
    outcome.kind = Kind::keepRefused;
    outcome.refNo = std::move(refNo);
    outcome.syncError = std::move(reason);
    return outcome;
}

UploadOutcomesDatabase &UploadOutcomesDatabase::instance() {
    static UploadOutcomesDatabase database;
    return database;
}

QCoro::Task<AppliedUploadOutcomes>
UploadOutcomesDatabase::apply(UploadDocumentTable table, std::vector<UploadOutcome> outcomes, QString createdAt) {
    auto task = ConfigDB::run([table, outcomes = std::move(outcomes), createdAt](SqliteConnection &db) {
        return applyIn(db, table, outcomes, createdAt);
    });
    co_return co_await std::move(task);
}

// Returns in `held` the candidates that are still as they were read, and in `fresh` those of them
// that got their hold in this call. If A was edited since it was read, B is already held and C is
// unheld, then `held` is B, C and `fresh` is C; A gets no hold.
QCoro::Task<UploadHolds> UploadOutcomesDatabase::holdForUpload(UploadDocumentTable table,
                                                               std::vector<UploadCandidate> candidates,
                                                               QString sentAt) {
    auto task = ConfigDB::run([table, candidates = std::move(candidates), sentAt](SqliteConnection &db) {
        const std::string name = uploadHoldName(table);
        const bool receipts = table == UploadDocumentTable::receipts;
        const char *number = table == UploadDocumentTable::refunds ? "refundId" : "invoiceId";
        // The write lock is taken before the checks, so no other connection can change a document
        // between its check and its hold.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // IS lets a NULL editCount match a candidate without one. Receipts select the whole row
        // because it is rebuilt for comparison.
        SqliteStatement unchanged = db.prepare(
            receipts ? std::string("SELECT * FROM receipts WHERE receiptId = ? AND COALESCE(isSynced, 0) = 0")
                     : "SELECT 1 FROM " + name + " WHERE " + number +
                           " = ? AND COALESCE(isSynced, 0) = 0 AND editCount IS ?");
        SqliteStatement existing = db.prepare("SELECT 1 FROM upload_holds WHERE docTable = ? AND refNo = ?");
        SqliteStatement hold = db.prepare("INSERT INTO upload_holds (docTable, refNo, sentAt) VALUES (?, ?, ?)");
        const auto found = [](SqliteStatement &statement) {
            const bool any = statement.step();
            statement.reset();
            return any;
        };
        // A receipt has no edit count: what would be sent of it now must be what was read.
        const auto readsAsSent = [&unchanged](const UploadCandidate &candidate) {
            // A candidate without a payload is never stepped and counts as changed. If several
            // rows share the number, one matching row is enough.
            bool same = false;
            while (!same && candidate.payload && unchanged.step())
                same = Receipt::fromJson(unchanged.rowJson()).toJsonAPI() == *candidate.payload;
            unchanged.reset();
            return same;
        };
        UploadHolds holds;
        for (const UploadCandidate &candidate : candidates) {
            unchanged.reset();
            unchanged.bind(1, candidate.refNo);
            // The receipts query has a single parameter, so binding a second would fail.
            if (!receipts)
                unchanged.bind(2, candidate.editCount);
            if (!(receipts ? readsAsSent(candidate) : found(unchanged)))
                continue;
            holds.held.append(candidate.refNo);
            existing.reset();
            existing.bind(1, name).bind(2, candidate.refNo);
            // Held by an earlier request whose answer never came: the same document goes again, under that hold.
            if (found(existing))
                continue;
            hold.reset();
            hold.bind(1, name).bind(2, candidate.refNo).bind(3, sentAt);
            hold.execute();
            holds.fresh.append(candidate.refNo);
        }
        transaction.commit();
        return holds;
    });
    co_return co_await std::move(task);
}

QCoro::Task<bool> UploadOutcomesDatabase::isHeld(UploadDocumentTable table, QString refNo) {
    auto task = ConfigDB::run([name = std::string(uploadHoldName(table)), refNo](SqliteConnection &db) {
        return !db.query("SELECT 1 FROM upload_holds WHERE docTable = ? AND refNo = ?", {name, refNo.toStdString()})
                    .empty();
    });
    co_return co_await std::move(task);
}

// Gives three answers: no value when nothing holds the document, a hold without a reason, or a
// hold with the reason of its refusal.
QCoro::Task<std::optional<UploadHold>> UploadOutcomesDatabase::holdOf(UploadDocumentTable table, QString refNo) {
    auto task = ConfigDB::run([name = std::string(uploadHoldName(table)), refNo](SqliteConnection &db) {
        const std::vector<Json> rows = db.query(
            "SELECT refusedReason FROM upload_holds WHERE docTable = ? AND refNo = ?", {name, refNo.toStdString()});
        if (rows.empty())
            return std::optional<UploadHold>();
        UploadHold hold;
        if (const Json &reason = rows.front().at("refusedReason"); reason.is_string())
            hold.refusedReason = toQString(reason.get<std::string>());
        return std::optional<UploadHold>(hold);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<RefusedUpload>> UploadOutcomesDatabase::refusedUploads(UploadDocumentTable table) {
    auto task = ConfigDB::run([table](SqliteConnection &db) {
        const std::string name = uploadHoldName(table);
        const std::string number = std::string("d.") + uploadNumberColumn(table);
        // A document qualifies in two ways: no hold but a syncError, or a hold with a
        // refusedReason. A held document without a reason is left out even if it has a syncError.
        // The cast gives refNo as text, which the get<std::string> below requires.
        const std::string sql =
            "SELECT CAST(" + number + " AS TEXT) AS refNo, d.syncError, h.refNo AS held, h.refusedReason FROM " + name +
            " d LEFT JOIN upload_holds h ON h.docTable = ? AND h.refNo = " + number + " WHERE " + number +
            " IS NOT NULL AND COALESCE(d.isSynced, 0) != 1 AND ((h.refNo IS NULL AND d.syncError "
            "IS NOT NULL) OR h.refusedReason IS NOT NULL) ORDER BY d._id";
        std::vector<RefusedUpload> refused;
        for (const Json &row : db.query(sql, {name})) {
            // The join leaves `held` NULL where no hold matched. With hold reason Y and syncError
            // X the entry carries Y and kept is true; with no hold it carries X and kept is false.
            const bool kept = !row.at("held").is_null();
            const Json &reason = row.at(kept ? "refusedReason" : "syncError");
            refused.push_back({toQString(row.at("refNo").get<std::string>()),
                               reason.is_string() ? toQString(reason.get<std::string>()) : QString(), kept});
        }
        return refused;
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> UploadOutcomesDatabase::heldCount() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        // Counts the holds of all document tables, refused ones included. COUNT gives one row even
        // for an empty table, so at(0) is valid.
        return int(db.query("SELECT COUNT(*) AS c FROM upload_holds").at(0).at("c").get<std::int64_t>());
    });
    co_return co_await std::move(task);
}

QCoro::Task<QStringList> UploadOutcomesDatabase::heldNumbers(UploadDocumentTable table) {
    auto task = ConfigDB::run([name = std::string(uploadHoldName(table))](SqliteConnection &db) {
        QStringList numbers;
        for (const Json &row : db.query("SELECT refNo FROM upload_holds WHERE docTable = ? ORDER BY refNo", {name}))
            numbers.append(QString::fromStdString(row.at("refNo").get<std::string>()));
        return numbers;
    });
    co_return co_await std::move(task);
}

QCoro::Task<void> UploadOutcomesDatabase::releaseHolds(UploadDocumentTable table, QStringList refNos) {
    std::vector<UploadOutcome> releases;
    for (QString &ref : refNos)
        releases.push_back(UploadOutcome::releaseHold(std::move(ref)));
    // The list has no log outcomes, so createdAt can be empty. All releases share one transaction,
    // and a number without a hold deletes nothing.
    auto applying = apply(table, std::move(releases), QString());
    co_await std::move(applying);
}

} // namespace tallyra

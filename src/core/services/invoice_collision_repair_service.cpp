#include "core/services/invoice_collision_repair_service.h"

#include "DB/config_db.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/upload_holds.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/sync_log_store.h"
#include "core/utils/document_numbers.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tallyra {

namespace {

std::optional<PasswordHash> &repairPasswordSlot() {
    static std::optional<PasswordHash> hash;
    return hash;
}

InvoiceCollisionRepairPreview emptyPreview(std::int64_t serverCount, QString prefix, QString messageKey) {
    InvoiceCollisionRepairPreview preview;
    preview.serverCount = serverCount;
    preview.prefix = std::move(prefix);
    preview.messageKey = std::move(messageKey);
    return preview;
}

// Whether the number is this register's and user's and its sequence part is at most the server count.
bool numberedWithinServerCount(const std::optional<QString> &number, const QString &prefix, std::int64_t serverCount) {
    if (!number || !number->startsWith(prefix))
        return false;
    const QString rest = number->mid(prefix.size());
    if (rest.isEmpty() || !std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    bool ok = false;
    const qint64 sequence = rest.toLongLong(&ok, 10);
    return ok && sequence <= serverCount;
}

QCoro::Task<std::vector<Invoice>> readAllInvoicesByLocalId() {
    auto reading = InvoicesDatabase::instance().readAllInvoice();
    std::vector<Invoice> invoices = co_await std::move(reading);
    std::stable_sort(invoices.begin(), invoices.end(),
                     [](const Invoice &a, const Invoice &b) { return a.id.value_or(0) < b.id.value_or(0); });
    co_return invoices;
}

QCoro::Task<QSet<QString>> reportedDuplicateNumbers() {
    // Only the uploads report duplicates: the catalogue's warnings must not push their reports out of the scan.
    auto reading = SyncLogStore::readUploadOutcomes(InvoiceCollisionRepairService::syncLogScanLimit);
    const std::vector<SyncLog> logs = co_await std::move(reading);
    QSet<QString> numbers;
    for (const SyncLog &log : logs) {
        if (log.syncType == QLatin1String("invoice") && log.status == QLatin1String("duplicate") && log.refNo &&
            !log.refNo->isEmpty())
            numbers.insert(*log.refNo);
    }
    co_return numbers;
}

// The preview together with the user it was made for: the repair numbers and counts for that user only.
struct RepairPlan {
    InvoiceCollisionRepairPreview preview;
    std::optional<UserData> user;
};

QCoro::Task<RepairPlan> planRepair(bool forceAllLocal) {
    using Service = InvoiceCollisionRepairService;
    LocalStorage &storage = LocalStorage::instance();
    auto readingUser = storage.getUserAsync();
    const std::optional<UserData> user = co_await std::move(readingUser);
    auto readingSettings = storage.getSettingsListAsync();
    const std::optional<Setting> setting = co_await std::move(readingSettings);
    if (!user || !user->id || !setting)
        co_return RepairPlan{emptyPreview(0, QString(), Service::missingUserSettings), user};

    const std::int64_t serverCount = user->invoicesCount;
    if (serverCount < 1)
        co_return RepairPlan{emptyPreview(0, QString(), Service::needLoginCount), user};
    const QString prefix = DocumentNumbers::invoiceNumberPrefix(documentNumberSettings(setting), *user->id);

    auto readingInvoices = readAllInvoicesByLocalId();
    std::vector<Invoice> stored = co_await std::move(readingInvoices);

    std::vector<Invoice> candidates;
    if (forceAllLocal) {
        candidates = std::move(stored);
    } else {
        auto readingDuplicates = reportedDuplicateNumbers();
        const QSet<QString> duplicates = co_await std::move(readingDuplicates);
        for (const Invoice &invoice : stored) {
            if (invoice.invoiceId && duplicates.contains(*invoice.invoiceId))
                candidates.push_back(invoice);
        }
        // Without reports, fewer local invoices than the server counted means the local numbers up to the count
        // were most likely given out again.
        if (candidates.empty() && !stored.empty() && std::int64_t(stored.size()) < serverCount) {
            for (const Invoice &invoice : stored) {
                if (numberedWithinServerCount(invoice.invoiceId, prefix, serverCount))
                    candidates.push_back(invoice);
            }
        }
    }
    // An invoice an upload sent and no answer named may be on the server under its number: renumbered and sent
    // again, the server would hold the sale twice. It waits for the answer that names it.
    auto readingHeld = UploadOutcomesDatabase::instance().heldNumbers(UploadDocumentTable::invoices);
    const QStringList heldList = co_await std::move(readingHeld);
    const QSet<QString> held(heldList.begin(), heldList.end());
    const bool anyFound = !candidates.empty();
    std::erase_if(candidates,
                  [&held](const Invoice &invoice) { return invoice.invoiceId && held.contains(*invoice.invoiceId); });
    // An invoice open in a cart (its edit, or a waiting call being paid) is saved under the number it was opened
    // with: renumbered now, its save would give it back the number the server already holds.
    QSet<std::int64_t> open;
    if (const auto bags = storage.bagList())
        for (const BagData &bag : *bags)
            if (bag.edit_invoice_id)
                open.insert(*bag.edit_invoice_id);
    const bool anyClosed = !candidates.empty();
    std::erase_if(candidates, [&open](const Invoice &invoice) { return invoice.id && open.contains(*invoice.id); });
    if (candidates.empty())
        co_return RepairPlan{emptyPreview(serverCount, prefix,
                                          !anyFound   ? Service::noneFound
                                          : anyClosed ? Service::openInCart
                                                      : Service::heldByUpload),
                             user};

    InvoiceCollisionRepairPreview plan;
    plan.serverCount = serverCount;
    plan.firstSequence = serverCount + 1;
    plan.lastSequence = serverCount + std::int64_t(candidates.size());
    plan.invoices = std::move(candidates);
    plan.prefix = prefix;
    co_return RepairPlan{std::move(plan), user};
}

} // namespace

void InvoiceCollisionRepairService::setRepairPassword(std::optional<PasswordHash> hash) {
    repairPasswordSlot() = std::move(hash);
}

bool InvoiceCollisionRepairService::verifyRepairPassword(const QString &entered) {
    const auto &hash = repairPasswordSlot();
    return hash && hash->matches(entered.trimmed());
}

QCoro::Task<InvoiceCollisionRepairPreview> InvoiceCollisionRepairService::preview(bool forceAllLocal) {
    auto planning = planRepair(forceAllLocal);
    RepairPlan planned = co_await std::move(planning);
    co_return std::move(planned.preview);
}

QCoro::Task<InvoiceCollisionRepairResult> InvoiceCollisionRepairService::repair(bool forceAllLocal,
                                                                                QString enteredPassword) {
    if (!verifyRepairPassword(enteredPassword))
        co_return InvoiceCollisionRepairResult{0, 0, 0, passwordWrong};

    auto planning = planRepair(forceAllLocal);
    const RepairPlan planned = co_await std::move(planning);
    const InvoiceCollisionRepairPreview &plan = planned.preview;
    if (!plan.canRepair())
        co_return InvoiceCollisionRepairResult{0, plan.firstSequence, plan.lastSequence,
                                               plan.messageKey.value_or(noneFound)};
    const std::optional<UserData> &user = planned.user;
    if (!user || !user->id)
        co_return InvoiceCollisionRepairResult{0, 0, 0, missingUserSettings};

    std::vector<std::int64_t> localIds;
    for (const Invoice &invoice : plan.invoices) {
        if (invoice.id)
            localIds.push_back(*invoice.id);
    }
    const std::string prefix = plan.prefix.toStdString();
    const std::int64_t firstSequence = plan.firstSequence;
    const std::int64_t lastSequence = plan.lastSequence;
    try {
        auto renumbering = ConfigDB::run([localIds, prefix, firstSequence, lastSequence](SqliteConnection &db) {
            SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
            // Temporary numbers first, so that no step meets the unique index on invoiceId with a number another
            // candidate still holds.
            // An upload may have held one since the plan was read: then nothing is renumbered.
            const std::string held = std::string("SELECT 1 FROM invoices WHERE _id = ? AND EXISTS (SELECT 1 FROM "
                                                 "upload_holds h WHERE h.docTable = '") +
                                     uploadHoldName(UploadDocumentTable::invoices) +
                                     "' AND h.refNo = invoices.invoiceId)";
            for (const std::int64_t id : localIds) {
                if (!db.query(held, {id}).empty())
                    throw std::runtime_error("invoice " + std::to_string(id) + " was sent by an upload meanwhile");
                db.execute("UPDATE invoices SET invoiceId = ? WHERE _id = ?",
                           {"__repair_tmp_" + std::to_string(id), id});
            }
            std::int64_t sequence = firstSequence;
            for (const std::int64_t id : localIds) {
                db.execute("UPDATE invoices SET invoiceId = ?, isSynced = 0, syncError = NULL WHERE _id = ?",
                           {prefix + std::to_string(sequence), id});
                ++sequence;
            }
            // The counter moves with the numbers, so a later invoice can never be given a repaired number.
            DocumentIdSequenceService::raiseCounter(db, DocumentKind::invoices, lastSequence);
            transaction.commit();
        });
        co_await std::move(renumbering);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The invoice numbers could not be repaired; nothing was changed:" << e.what();
        co_return InvoiceCollisionRepairResult{0, 0, 0, failed};
    }

    const InvoiceCollisionRepairResult repaired{std::int64_t(plan.invoices.size()), firstSequence, lastSequence,
                                                std::nullopt};
    // The count belongs to the user the numbers were made for: when someone else has signed in meanwhile, their
    // count stays as it is.
    LocalStorage &storage = LocalStorage::instance();
    auto readingUser = storage.getUserAsync();
    const std::optional<UserData> current = co_await std::move(readingUser);
    if (!current || current->id != user->id) {
        qWarning().noquote() << "The signed-in user changed during the invoice repair; the repaired count was not"
                             << "stored with the user";
        co_return repaired;
    }
    try {
        auto storing = storage.setUser(current->copyWith({.invoicesCount = lastSequence}));
        co_await std::move(storing);
    } catch (const std::exception &e) {
        // The invoices are renumbered and the counter is raised; the user kept in the preferences already has
        // the new count, only its table copy is behind.
        qWarning().noquote() << "The repaired invoice count could not be stored with the user:" << e.what();
    }
    co_return repaired;
}

} // namespace tallyra

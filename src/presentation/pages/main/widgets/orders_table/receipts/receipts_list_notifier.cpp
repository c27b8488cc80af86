/*
 * Supplies the receipts list with its rows and carries out the changes made to receipts. The read
 * methods hand the base class's paging, search and reload requests to the receipts store. Creating
 * and updating first test whether the save may go ahead, then write, then reload the list, and
 * their result says why nothing was written. A QPointer to the notifier is tested before that
 * reload, since it may be gone once the write has finished.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"

#include "DB/receipts_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/providers/service_providers.h"
#include "presentation/providers/state_text.h"

#include <QWidget>

namespace tallyra {

const Provider<ReceiptsListNotifier> receiptsListProvider{"receiptsListProvider", [](ProviderContainer &container) {
                                                              return std::make_shared<ReceiptsListNotifier>(
                                                                  ReceiptsDatabase::instance(),
                                                                  container.read(localStorageProvider));
                                                          }};

namespace {

// " paid " becomes "paid" and "   " becomes no note at all; updateReceipt relies on the latter to
// remove a stored note.
std::optional<QString> trimmedNote(const QString &note) {
    const QString trimmed = note.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

ReceiptsListNotifier::ReceiptsListNotifier(ReceiptsDatabase &receipts, LocalStorage &storage)
    : m_receipts(receipts)
    , m_storage(storage) {}

ReceiptsListNotifier::~ReceiptsListNotifier() = default;

QCoro::Task<std::vector<Receipt>> ReceiptsListNotifier::readPage(std::optional<std::int64_t> syncFilter,
                                                                 std::optional<std::int64_t> beforeId) {
    return m_receipts.getAllReceiptsPaginated(syncFilter, 0, beforeId);
}

QCoro::Task<std::vector<Receipt>> ReceiptsListNotifier::readSearch(QString text,
                                                                   std::optional<std::int64_t> syncFilter) {
    return m_receipts.searchReceipts(std::move(text), syncFilter);
}

QCoro::Task<std::vector<Receipt>> ReceiptsListNotifier::readDownTo(std::optional<std::int64_t> syncFilter,
                                                                   std::int64_t oldestId) {
    return m_receipts.getReceiptsDownTo(syncFilter, oldestId);
}

QCoro::Task<ReceiptSaveResult> ReceiptsListNotifier::createReceipt(Values values) {
    QPointer<NotifierBase> self(this);
    auto readingUser = m_storage.getUserAsync();
    const std::optional<UserData> user = co_await std::move(readingUser);
    // Tested before a number is requested, so a save refused for want of a user does not ask for
    // one.
    if (!user || !user->id)
        co_return ReceiptSaveResult::notSignedIn;
    auto numbering = AppHelpers::getReceiptNumber();
    const QString number = co_await std::move(numbering);
    Receipt receipt;
    receipt.receiptId = number;
    receipt.userId = user->id;
    receipt.customerId = values.customerId;
    receipt.amount = values.amount;
    receipt.paymentMethodId = values.paymentMethodId;
    receipt.date = values.date;
    receipt.note = trimmedNote(values.note);
    receipt.visa_id = values.visaId;
    // Marks the receipt as not uploaded, the state in which updateReceipt still accepts changes.
    receipt.isSynced = 0;
    auto storing = m_receipts.create(std::move(receipt));
    co_await std::move(storing);
    // The receipt is stored by now. Without the notifier just the reload is skipped, and the
    // result is still `saved`.
    if (self) {
        auto reloading = reload();
        co_await std::move(reloading);
    }
    co_return ReceiptSaveResult::saved;
}

QCoro::Task<ReceiptSaveResult> ReceiptsListNotifier::updateReceipt(std::int64_t id, Values values) {
    QPointer<NotifierBase> self(this);
    // The stored receipt is read again by its id, because the copy the dialog was opened with may
    // have been uploaded or deleted since.
    auto reading = m_receipts.readReceipt(id);
    const std::optional<Receipt> stored = co_await std::move(reading);
    if (!stored)
        co_return ReceiptSaveResult::gone;
    if (stored->isSynced.value_or(0) == 1)
        co_return ReceiptSaveResult::alreadySynced;
    // An upload sends and marks by number later: an edit in between would be marked uploaded unsent.
    if (SyncUploadCoordinator::isInProgress())
        co_return ReceiptSaveResult::uploadInProgress;
    Receipt::Edit edit{.customerId = values.customerId,
                       .amount = values.amount,
                       .paymentMethodId = values.paymentMethodId,
                       .date = values.date,
                       .note = trimmedNote(values.note),
                       .visa_id = values.visaId};
    // No note or no card in the dialog means that the stored one is to be removed, and the flags
    // say so explicitly. With "paid" stored and " " typed, the edit carries no note and clearNote
    // is true.
    edit.clearNote = !edit.note;
    edit.clearVisa = !edit.visa_id;
    // Submitted before anything can wait, so no upload starts between the check above and the write.
    auto writing = m_receipts.updateUnsynced(stored->copyWith(edit));
    const int changed = co_await std::move(writing);
    if (changed == 0) {
        // Refused by the store's own check: held by an upload, or uploaded or deleted since the read.
        auto asking = UploadOutcomesDatabase::instance().isHeld(UploadDocumentTable::receipts,
                                                                stored->receiptId.value_or(QString()));
        const bool held = co_await std::move(asking);
        // Asked before the receipt is read again: a held receipt is still stored, so the test
        // below would report it as already synced.
        if (held)
            co_return ReceiptSaveResult::heldByUpload;
        auto rereading = m_receipts.readReceipt(id);
        const std::optional<Receipt> now = co_await std::move(rereading);
        // A receipt that is still there but is not held is taken to have been uploaded in the
        // meantime.
        co_return now ? ReceiptSaveResult::alreadySynced : ReceiptSaveResult::gone;
    }
    if (self) {
        auto reloading = reload();
        co_await std::move(reloading);
    }
    co_return ReceiptSaveResult::saved;
}

// Not a coroutine itself: it returns the task of the shared delete routine, handing it the
// receipt's keys and sync state, the message key for a synced receipt, the store call and the
// follow-up. That follow-up reloads the list if the notifier still exists.
QCoro::Task<void> ReceiptsListNotifier::deleteReceipt(QWidget *context, Receipt receipt) {
    QPointer<NotifierBase> self(this);
    return deleteUnsyncedDocument(
        context, {UploadDocumentTable::receipts, receipt.id, receipt.receiptId, receipt.isSynced.value_or(0) == 1},
        "cannot_delete_synced_receipt", [this](std::int64_t id) { return m_receipts.deleteUnsyncedReceipt(id); },
        [this, self](int) -> QCoro::Task<void> {
            if (self) {
                auto reloading = reload();
                co_await std::move(reloading);
            }
        });
}

QString ReceiptsListState::toString() const {
    return stateText(QLatin1String("ReceiptsListState"), *this);
}

// Has to agree with the defaulted operator==, which compares all the fields: equal states must
// give equal hashes.
std::size_t qHash(const ReceiptsListState &state, std::size_t seed) {
    return stateHash(state, seed);
}

} // namespace tallyra

/*
 * Feeds the refunds list from the refunds database and deletes refunds that were not uploaded yet.
 * The three read overrides serve the base class's paging, search and reading down to a given
 * oldest row, and each passes straight on to one query. The delete hands the shared routine the
 * row's key, the query to run and the follow-up work, which clears the order detail view and reads
 * the list again.
 */
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"

#include "DB/refunds_database.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/providers/state_text.h"

#include <QPointer>
#include <QWidget>

namespace tallyra {

const Provider<RefundsListNotifier> refundsListProvider{
    "refundsListProvider",
    [](ProviderContainer &) { return std::make_shared<RefundsListNotifier>(RefundsDatabase::instance()); }};

RefundsListNotifier::RefundsListNotifier(RefundsDatabase &refunds)
    : m_refunds(refunds) {}

RefundsListNotifier::~RefundsListNotifier() = default;

QCoro::Task<std::vector<Refund>> RefundsListNotifier::readPage(std::optional<std::int64_t> syncFilter,
                                                               std::optional<std::int64_t> beforeId) {
    return m_refunds.getAllRefundsPaginated(syncFilter, 0, beforeId);
}

QCoro::Task<std::vector<Refund>> RefundsListNotifier::readSearch(QString text, std::optional<std::int64_t> syncFilter) {
    return m_refunds.searchRefunds(std::move(text), syncFilter);
}

QCoro::Task<std::vector<Refund>> RefundsListNotifier::readDownTo(std::optional<std::int64_t> syncFilter,
                                                                 std::int64_t oldestId) {
    return m_refunds.getRefundsDownTo(syncFilter, oldestId);
}

QCoro::Task<void> RefundsListNotifier::deleteRefund(ProviderContainer &container, QWidget *context, Refund refund) {
    // The follow-up runs after waits, when the container or this notifier may be gone. The guards
    // are null then and the step that needs them is skipped.
    QPointer<ProviderContainer> screens(&container);
    QPointer<NotifierBase> self(this);
    // Copied out because this method is no coroutine: it returns the task of
    // deleteUnsyncedDocument, and the `refund` parameter does not outlive the call.
    const std::optional<std::int64_t> id = refund.id;
    const std::optional<QString> number = refund.refundId;
    // A refund without a sync state counts as not synced: value_or(0) gives 0, which is not 1.
    return deleteUnsyncedDocument(
        context, {UploadDocumentTable::refunds, id, number, refund.isSynced.value_or(0) == 1},
        "cannot_edit_synced_invoice", [this](std::int64_t rowId) { return m_refunds.deleteUnsyncedRefund(rowId); },
        [this, self, screens, id, number](int deleted) -> QCoro::Task<void> {
            // With 0 rows deleted the detail view keeps its order, but the list below is still
            // read again.
            if (deleted > 0 && screens) {
                MainNotifier &main = screens->read(mainProvider);
                const std::optional<Invoice> &shown = main.state().selectedOrder;
                // An invoice may share the local id: the number tells the refund apart.
                if (shown && shown->id == id && shown->invoiceId == number)
                    main.setOrder(std::nullopt);
            }
            if (self) {
                auto reloading = reload();
                co_await std::move(reloading);
            }
        });
}

QString RefundsListState::toString() const {
    return stateText(QLatin1String("RefundsListState"), *this);
}

std::size_t qHash(const RefundsListState &state, std::size_t seed) {
    return stateHash(state, seed);
}

} // namespace tallyra

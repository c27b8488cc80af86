#pragma once

#include "models/data/receipt.h"
#include "models/shared_list.h"
#include "presentation/pages/main/widgets/orders_table/document_list_notifier.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace tallyra {

class LocalStorage;
class ReceiptsDatabase;

struct ReceiptsListState {
    bool isLoading = false;
    bool hasMore = true;
    SharedList<Receipt> receipts;
    QString query;                          // trimmed
    std::optional<std::int64_t> syncFilter; // none: all, 1 synced, 0 not synced

    bool operator==(const ReceiptsListState &) const = default;
    // "ReceiptsListState(isLoading: false, hasMore: true, receipts: [], query: , syncFilter: null)"
    QString toString() const;
    template <class F>
    void forEachField(F &&f) const {
        f("isLoading", isLoading);
        f("hasMore", hasMore);
        f("receipts", receipts);
        f("query", query);
        f("syncFilter", syncFilter);
    }
};
std::size_t qHash(const ReceiptsListState &state, std::size_t seed = 0);

// What became of a save of the add-receipt dialog; the dialog tells each, and only `saved` wrote anything.
enum class ReceiptSaveResult {
    saved,
    notSignedIn,      // no signed-in user to record as the cashier
    gone,             // the receipt to change is no longer stored
    alreadySynced,    // uploaded
    heldByUpload,     // an upload sent it and its answer has not come: the server may hold it as it was sent
    uploadInProgress, // an upload runs: an edit now could be marked uploaded without reaching the server
};

// The payment receipts list (paging, search and filter as DocumentListNotifier); it also numbers, stores and
// changes receipts for the add-receipt dialog.
class ReceiptsListNotifier : public DocumentListNotifier<ReceiptsListState, Receipt, &ReceiptsListState::receipts> {
public:
    ReceiptsListNotifier(ReceiptsDatabase &receipts, LocalStorage &storage);
    ~ReceiptsListNotifier() override;

    QCoro::Task<void> fetchReceipts(bool isRefresh = false) { return fetchPage(isRefresh); }
    void setReceiptsQuery(const QString &text) { setQuery(text); }
    void setSyncFilter(std::optional<std::int64_t> value) { setFilter(value); }

    // The values of the dialog; the note is trimmed (empty: none).
    struct Values {
        std::int64_t customerId = 0;
        QString date; // "yyyy-MM-dd"
        QString note;
        std::int64_t paymentMethodId = 0;
        std::optional<std::int64_t> visaId;
        double amount = 0;
    };
    // Numbers ("RCP-…"), stores and lists a new receipt. Store errors (a number already stored) reach the caller.
    QCoro::Task<ReceiptSaveResult> createReceipt(Values values);
    // Rewrites an unsynced receipt's values; its number, cashier and sync state stay.
    QCoro::Task<ReceiptSaveResult> updateReceipt(std::int64_t id, Values values);
    // Deletes an unsynced receipt and tells the cashier over `context` while it is shown.
    QCoro::Task<void> deleteReceipt(QWidget *context, Receipt receipt);

protected:
    QCoro::Task<std::vector<Receipt>> readPage(std::optional<std::int64_t> syncFilter,
                                               std::optional<std::int64_t> beforeId) override;
    QCoro::Task<std::vector<Receipt>> readSearch(QString text, std::optional<std::int64_t> syncFilter) override;
    QCoro::Task<std::vector<Receipt>> readDownTo(std::optional<std::int64_t> syncFilter,
                                                 std::int64_t oldestId) override;

private:
    ReceiptsDatabase &m_receipts;
    LocalStorage &m_storage;
};

extern const Provider<ReceiptsListNotifier> receiptsListProvider;

} // namespace tallyra

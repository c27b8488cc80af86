#pragma once

#include "models/data/refund.h"
#include "models/shared_list.h"
#include "presentation/pages/main/widgets/orders_table/document_list_notifier.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace tallyra {

class RefundsDatabase;

struct RefundsListState {
    bool isLoading = false;
    bool isSyncing = false; // nothing sets it
    bool hasMore = true;
    SharedList<Refund> refunds;
    QString query;                          // trimmed
    std::optional<std::int64_t> syncFilter; // none: all, 1 synced, 0 not synced

    bool operator==(const RefundsListState &) const = default;
    // "RefundsListState(isLoading: false, isSyncing: false, hasMore: true, refunds: [], query: , syncFilter: null)"
    QString toString() const;
    template <class F>
    void forEachField(F &&f) const {
        f("isLoading", isLoading);
        f("isSyncing", isSyncing);
        f("hasMore", hasMore);
        f("refunds", refunds);
        f("query", query);
        f("syncFilter", syncFilter);
    }
};
std::size_t qHash(const RefundsListState &state, std::size_t seed = 0);

// The refunds list (paging, search and filter as DocumentListNotifier) and the delete of an unsynced refund.
class RefundsListNotifier : public DocumentListNotifier<RefundsListState, Refund, &RefundsListState::refunds> {
public:
    explicit RefundsListNotifier(RefundsDatabase &refunds);
    ~RefundsListNotifier() override;

    QCoro::Task<void> fetchRefunds(bool isRefresh = false) { return fetchPage(isRefresh); }
    void setRefundsQuery(const QString &text) { setQuery(text); }
    void setSyncFilter(std::optional<std::int64_t> value) { setFilter(value); }

    // Deletes an unsynced refund, closes the order detail view of `container`'s main screen when it shows this
    // refund, reloads, and tells the cashier over `context` while it is shown. Nothing is deleted while an upload
    // runs, nor once the refund was uploaded.
    QCoro::Task<void> deleteRefund(ProviderContainer &container, QWidget *context, Refund refund);

protected:
    QCoro::Task<std::vector<Refund>> readPage(std::optional<std::int64_t> syncFilter,
                                              std::optional<std::int64_t> beforeId) override;
    QCoro::Task<std::vector<Refund>> readSearch(QString text, std::optional<std::int64_t> syncFilter) override;
    QCoro::Task<std::vector<Refund>> readDownTo(std::optional<std::int64_t> syncFilter, std::int64_t oldestId) override;

private:
    RefundsDatabase &m_refunds;
};

extern const Provider<RefundsListNotifier> refundsListProvider;

} // namespace tallyra

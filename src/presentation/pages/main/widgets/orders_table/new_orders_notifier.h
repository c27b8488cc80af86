#pragma once

#include "core/utils/timer_source.h"
#include "models/data/invoice.h"
#include "models/data/refund.h"
#include "models/shared_list.h"
#include "presentation/providers/async_value.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"
#include "repository/upload_request_ends.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tallyra {

class FiscalYearSyncService;
class OrdersRepository;
struct FiscalYearDb;

// The invoices list: the rows shown (newest first), whether a load runs and whether another page may follow, and
// the search text.
struct NewOrdersState {
    bool isLoading = false;
    bool isSyncing = false; // the manual upload runs
    bool hasMore = true;
    SharedList<Invoice> orders;
    int totalCount = 0;
    QString query; // trimmed

    bool operator==(const NewOrdersState &) const = default;
    // "NewOrdersState(isLoading: false, isSyncing: false, hasMore: true, orders: [], totalCount: 0, query: )"
    QString toString() const;
    template <class F>
    void forEachField(F &&f) const {
        f("isLoading", isLoading);
        f("isSyncing", isSyncing);
        f("hasMore", hasMore);
        f("orders", orders);
        f("totalCount", totalCount);
        f("query", query);
    }
};
std::size_t qHash(const NewOrdersState &state, std::size_t seed = 0);

// The state holder of the invoices list. Pages come from the local store 20 at a time, each after the oldest row
// shown (by local id); a search replaces paging; after a first page that held invoices the first page is read
// again every 30 s and new invoices go on top. Rows are known by their local id only. One instance lives as long as the
// app-wide container.
class NewOrdersNotifier : public StateNotifier<NewOrdersState> {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;
    static constexpr std::chrono::seconds refreshPeriod{30};
    static constexpr std::chrono::milliseconds searchDelay{500};
    static constexpr int rereadAttempts = 3;

    struct Fetch {
        bool isRefresh = false;
        std::optional<std::int64_t> isSynced{};
        // Stores `isSynced` as the list's sync filter (none: all invoices) before a refresh.
        bool applySyncFilter = false;
    };

    explicit NewOrdersNotifier(OrdersRepository &orders);
    ~NewOrdersNotifier() override;

    // The next page, or with isRefresh the first one afresh. Nothing at all while a search text is set.
    QCoro::Task<void> fetchNewOrders(Fetch options);
    QCoro::Task<void> fetchNewOrders() { return fetchNewOrders(Fetch{}); }
    // The main screen's search text for this list; searched searchDelay after the last change, and an emptied
    // text reads the first page again then.
    void setOrdersQuery(const QString &text);
    // The rows shown read again, so that what an upload did to them shows: from the newest down to the oldest shown
    // (the first page while none is shown), or the search's results while a text is set, under the same filter, and
    // without the loading rows. Rows another read or a delete changed meanwhile are read again; a new search text or
    // filter brings its own rows.
    QCoro::Task<void> rereadShownRows();
    // Stops the 30 s re-read (sign-out).
    void stopTimer();
    // Takes the invoice out of the list and the store and tells the cashier over `context` (when it is still
    // shown). An invoice that was uploaded meanwhile is kept, and nothing is deleted while an upload runs.
    QCoro::Task<void> deleteOrder(QWidget *context, std::int64_t id);
    // Why invoice `number` is not deleted while `refunds` (those stored of it) name it; empty when none do.
    static QString refundedRefusal(const std::optional<QString> &number, const std::vector<Refund> &refunds);
    void removeList(int index);
    // The row with that local id; -1 when none.
    int getIndex(std::int64_t id) const;

    // The manual upload of the page's upload button: every invoice, refund and receipt waiting in the destination
    // fiscal year, in up to maxUploadRounds rounds while they make progress, then one message, the lists and the
    // stock refreshed and, after progress, the offer of a newly started fiscal year. Refused while another upload
    // runs. Messages and dialogs go over `context` while it is shown; the services come from `container`. The
    // upload flag, isSyncing and the fiscal-year policy are released however it ends; an unexpected error goes on
    // to the caller.
    static constexpr int maxUploadRounds = 10;
    QCoro::Task<void> uploadPendingSales(QWidget *context, ProviderContainer &container);
    // What the manual upload says when it leaves `held` documents waiting for the server's word: why (the last
    // request that left them so, when known) and that they stay locked.
    static QString heldAfterUploadText(const std::optional<UploadRequestEnd> &why, int held);
    // What it says of the documents the server refused by name: the first few numbers, with the server's words when
    // they share them, and, for those refused after an answer was lost, that the server may hold them as sent and
    // they stay locked.
    static QString refusedUploadText(const std::vector<UploadRefusal> &refused);
    static constexpr std::size_t refusalsNamed = 2;

    std::optional<std::int64_t> syncFilter() const { return m_syncFilter; }
    bool isRefreshTimerRunning() const { return m_refreshTimer && m_refreshTimer->isActive(); }

private:
    struct UploadRoundResult;
    struct UploadParts;
    QCoro::Task<UploadRoundResult> uploadPendingSalesWithRetry(UploadParts parts);
    // What the manual upload says when documents still wait after it.
    static QString unfinishedUploadText(const UploadRoundResult &result);
    static QCoro::Task<void> maybeSuggestFiscalYearSwitch(QPointer<QWidget> context, ProviderContainer &container,
                                                          std::optional<FiscalYearDb> suggested);
    void setSyncing(bool syncing);
    QCoro::Task<void> performSearch(QString text);
    QCoro::Task<void> refreshFirstPage();
    void startRefreshTimer();

    OrdersRepository &m_orders;
    std::optional<std::int64_t> m_syncFilter;
    std::unique_ptr<TimerSource::Timer> m_searchDebounce;
    std::unique_ptr<TimerSource::Timer> m_refreshTimer;
};

extern const Provider<NewOrdersNotifier> newOrdersProvider;

// The number of invoices waiting for upload, which the main screen's badge shows. 0 when it cannot be read.
class UnsyncedInvoicesCount : public StateNotifier<AsyncValue<std::int64_t>> {
    Q_OBJECT
public:
    using Counter = std::function<QCoro::Task<std::int64_t>()>;

    // Starts counting at once.
    explicit UnsyncedInvoicesCount(Counter counter);

    // Counts again; of overlapping counts the last started is shown.
    void recount();
    // The last count; 0 while the first one runs.
    std::int64_t value() const;

private:
    static QCoro::Task<void> count(QPointer<UnsyncedInvoicesCount> self, Counter counter, unsigned generation);

    Counter m_counter;
    unsigned m_generation = 0;
};

// Disposed with the last widget that watches it. Counts the invoices store's pending uploads.
extern const Provider<UnsyncedInvoicesCount> unsyncedInvoicesCountProvider;

// Counts again when something shows the count; otherwise the next watcher counts afresh anyway.
void invalidateUnsyncedInvoicesCount(ProviderContainer &container);

// After an upload run, however it ended: the badge counts again and the invoices, refunds and receipts lists that
// exist read the rows they show again (rereadShownRows), each keeping its pages, search and filter.
QCoro::Task<void> rereadDocumentLists(QPointer<ProviderContainer> screens);

} // namespace tallyra

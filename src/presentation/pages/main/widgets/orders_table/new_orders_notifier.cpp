#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"

#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "DB/row_not_found_error.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/providers/service_providers.h"
#include "presentation/providers/state_text.h"
#include "repository/orders_repository.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <unordered_set>

namespace tallyra {

const Provider<NewOrdersNotifier> newOrdersProvider{"newOrdersProvider", [](ProviderContainer &container) {
                                                        return std::make_shared<NewOrdersNotifier>(
                                                            container.read(ordersRepositoryProvider));
                                                    }};

namespace {

QCoro::Task<std::int64_t> pendingUploadCount() {
    auto counting = InvoicesDatabase::instance().getPendingUploadInvoicesCount();
    co_return co_await std::move(counting);
}

// `base` with the invoices of `page` whose local id it does not hold yet appended, in page order.
std::vector<Invoice> mergedById(std::vector<Invoice> base, const std::vector<Invoice> &page) {
    std::unordered_set<std::int64_t> known;
    for (const Invoice &invoice : base)
        if (invoice.id)
            known.insert(*invoice.id);
    for (const Invoice &invoice : page)
        if (!invoice.id || known.insert(*invoice.id).second)
            base.push_back(invoice);
    return base;
}

// The lowest local id of the rows shown: the list's last row, the list being newest first (invoices the re-read
// put on top are newer still). None while no row shown has one.
std::optional<std::int64_t> oldestShownId(const SharedList<Invoice> &orders) {
    std::optional<std::int64_t> oldest;
    for (const Invoice &invoice : orders)
        if (invoice.id && (!oldest || *invoice.id < *oldest))
            oldest = invoice.id;
    return oldest;
}

} // namespace

const Provider<UnsyncedInvoicesCount> unsyncedInvoicesCountProvider{
    "unsyncedInvoicesCountProvider",
    [](ProviderContainer &) { return std::make_shared<UnsyncedInvoicesCount>(pendingUploadCount); }, true};

NewOrdersNotifier::NewOrdersNotifier(OrdersRepository &orders)
    : StateNotifier(NewOrdersState{})
    , m_orders(orders) {}

NewOrdersNotifier::~NewOrdersNotifier() = default;

QCoro::Task<void> NewOrdersNotifier::fetchNewOrders(Fetch options) {
    // Paging and the filter belong to the unsearched list: nothing is read or stored while a search text is set.
    if (!state().query.isEmpty())
        co_return;
    QPointer<NewOrdersNotifier> self(this);
    if (options.isRefresh) {
        if (options.applySyncFilter)
            m_syncFilter = options.isSynced;
        NewOrdersState next = state();
        next.orders = SharedList<Invoice>();
        next.hasMore = true;
        replaceState(std::move(next));
        if (m_refreshTimer)
            m_refreshTimer.reset();
    }
    if (!state().hasMore)
        co_return;
    // The next page is read after the last row shown, by its local id rather than by a count of rows: a deleted
    // invoice, or one an upload took out of the filter while the list stayed as it was, would shift a count and
    // hide the invoices behind it.
    const std::optional<std::int64_t> after = options.isRefresh ? std::nullopt : oldestShownId(state().orders);
    NewOrdersState loading = state();
    loading.isLoading = true;
    setState(std::move(loading));

    auto reading =
        after ? m_orders.getOrdersBefore(m_syncFilter, *after) : m_orders.getOrders(m_syncFilter, pageSize, 0, 1);
    const ApiResult<OrdersPaginateResponse> page = co_await std::move(reading);
    if (!self)
        co_return;
    NewOrdersState next = state();
    next.isLoading = false;
    if (!page.isSuccess()) {
        setState(std::move(next));
        co_return;
    }
    // A search began meanwhile: its rows stay.
    if (!state().query.isEmpty()) {
        setState(std::move(next));
        co_return;
    }
    const std::vector<Invoice> &rows = page.data()->data;
    next.orders = mergedById(options.isRefresh ? std::vector<Invoice>() : state().orders.copy(), rows);
    next.hasMore = rows.size() >= std::size_t(pageSize);
    next.totalCount = 0;
    replaceState(std::move(next));
    if (options.isRefresh && !rows.empty())
        startRefreshTimer();
}

void NewOrdersNotifier::startRefreshTimer() {
    // Two refreshes that overlapped must not leave two timers.
    m_refreshTimer.reset();
    QPointer<NewOrdersNotifier> self(this);
    m_refreshTimer = TimerSource::current().startPeriodic(refreshPeriod, [self] {
        if (self)
            spawn(self->refreshFirstPage(), QStringLiteral("invoices list: re-read"));
    });
}

QCoro::Task<void> NewOrdersNotifier::refreshFirstPage() {
    // While a search text is set the rows are its results; the newest invoices wait for the next tick.
    if (!state().query.isEmpty())
        co_return;
    QPointer<NewOrdersNotifier> self(this);
    auto reading = m_orders.getOrders(m_syncFilter, pageSize, 0, 1);
    const ApiResult<OrdersPaginateResponse> page = co_await std::move(reading);
    if (!self || !page.isSuccess() || !state().query.isEmpty())
        co_return;
    std::unordered_set<std::int64_t> known;
    for (const Invoice &invoice : state().orders)
        if (invoice.id)
            known.insert(*invoice.id);
    std::vector<Invoice> rows;
    for (const Invoice &invoice : page.data()->data)
        if (invoice.id && !known.count(*invoice.id))
            rows.push_back(invoice);
    if (rows.empty())
        co_return;
    rows.insert(rows.end(), state().orders.begin(), state().orders.end());
    NewOrdersState next = state();
    next.orders = std::move(rows);
    replaceState(std::move(next));
}

QCoro::Task<void> NewOrdersNotifier::rereadShownRows() {
    QPointer<NewOrdersNotifier> self(this);
    for (int attempt = 0; attempt < rereadAttempts; ++attempt) {
        const QString query = state().query;
        const std::optional<std::int64_t> filter = m_syncFilter;
        const auto shown = state().orders.shared();
        const std::optional<std::int64_t> oldest = oldestShownId(state().orders);
        auto reading = !query.isEmpty() ? m_orders.searchOrders(query)
                       : oldest         ? m_orders.getOrdersDownTo(filter, *oldest)
                                        : m_orders.getOrders(filter, pageSize, 0, 1);
        ApiResult<OrdersPaginateResponse> read = co_await std::move(reading);
        if (!self || !read.isSuccess() || state().query != query || m_syncFilter != filter)
            co_return;
        // Read again after what changed the rows meanwhile, so that neither a delete nor a page read is undone.
        if (state().orders.shared() != shown)
            continue;
        NewOrdersState next = state();
        next.orders = std::move(read.takeData()->data);
        if (query.isEmpty() && !oldest)
            next.hasMore = next.orders.size() >= std::size_t(pageSize);
        auto previous = state().orders.shared();
        replaceState(std::move(next));
        releaseOffThread(std::move(previous));
        // As after a first page that found invoices; a re-read stopped by a sign-out stays stopped.
        if (query.isEmpty() && !m_refreshTimer && !state().orders.empty())
            startRefreshTimer();
        co_return;
    }
}

void NewOrdersNotifier::setOrdersQuery(const QString &text) {
    if (text == state().query)
        return;
    NewOrdersState next = state();
    next.query = text.trimmed();
    setState(std::move(next));
    m_searchDebounce.reset();
    QPointer<NewOrdersNotifier> self(this);
    m_searchDebounce = TimerSource::current().startSingleShot(searchDelay, [self] {
        if (!self)
            return;
        const QString query = self->state().query;
        if (!query.isEmpty()) {
            spawn(self->performSearch(query), QStringLiteral("invoices list: search"));
            return;
        }
        NewOrdersState emptied = self->state();
        emptied.orders = SharedList<Invoice>();
        emptied.hasMore = true;
        auto previous = self->state().orders.shared();
        self->replaceState(std::move(emptied));
        releaseOffThread(std::move(previous));
        spawn(self->fetchNewOrders({.isRefresh = true}), QStringLiteral("invoices list: first page"));
    });
}

QCoro::Task<void> NewOrdersNotifier::performSearch(QString text) {
    QPointer<NewOrdersNotifier> self(this);
    NewOrdersState searching = state();
    searching.isLoading = true;
    searching.hasMore = false;
    setState(std::move(searching));
    auto finding = m_orders.searchOrders(text);
    ApiResult<OrdersPaginateResponse> found = co_await std::move(finding);
    if (!self)
        co_return;
    NewOrdersState next = state();
    next.isLoading = false;
    // Results of a text the field no longer holds are dropped; the newer search brings its own.
    if (found.isSuccess() && state().query == text) {
        next.orders = std::move(found.takeData()->data);
        next.hasMore = false;
        auto previous = state().orders.shared();
        replaceState(std::move(next));
        // A long list the search replaces is freed away from the screens.
        releaseOffThread(std::move(previous));
        co_return;
    }
    setState(std::move(next));
}

void NewOrdersNotifier::stopTimer() {
    if (m_refreshTimer)
        m_refreshTimer->stop();
}

int NewOrdersNotifier::getIndex(std::int64_t id) const {
    const auto &rows = state().orders.values();
    const auto found =
        std::find_if(rows.begin(), rows.end(), [id](const Invoice &invoice) { return invoice.id == id; });
    return found == rows.end() ? -1 : int(found - rows.begin());
}

void NewOrdersNotifier::removeList(int index) {
    if (index < 0 || std::size_t(index) >= state().orders.size())
        return;
    std::vector<Invoice> rows = state().orders.copy();
    rows.erase(rows.begin() + index);
    NewOrdersState next = state();
    next.orders = std::move(rows);
    next.totalCount -= 1;
    replaceState(std::move(next));
}

QCoro::Task<void> NewOrdersNotifier::deleteOrder(QWidget *context, std::int64_t id) {
    QPointer<QWidget> screen(context);
    QPointer<NewOrdersNotifier> self(this);
    // An upload sends first and marks afterwards; an invoice deleted in between would be marked nowhere while
    // the server keeps it, so deletes wait until the upload has ended.
    if (SyncUploadCoordinator::isInProgress()) {
        if (screen)
            AppAlerts::showSnackBar(screen, localized("sync_upload_in_progress"));
        co_return;
    }
    const int index = getIndex(id);
    std::optional<Invoice> removed;
    if (index >= 0) {
        removed = state().orders[std::size_t(index)];
        removeList(index);
    }
    // The row comes back in its place, as the store now holds it when that is known.
    const auto putBack = [this, id, index, &removed](const std::optional<Invoice> &kept) {
        if (!removed || getIndex(id) >= 0)
            return;
        if (kept)
            removed->isSynced = kept->isSynced;
        std::vector<Invoice> rows = state().orders.copy();
        rows.insert(rows.begin() + std::min<std::ptrdiff_t>(index, std::ptrdiff_t(rows.size())), *removed);
        NewOrdersState next = state();
        next.orders = std::move(rows);
        next.totalCount += 1;
        replaceState(std::move(next));
    };
    // The store checks the sync state in the delete's own transaction, submitted before anything can wait.
    auto deleting = m_orders.deleteOrder(id);
    const ApiResult<int> deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    if (!deleted.isSuccess()) {
        // Nothing was deleted (the database refused the write): the invoice is still stored.
        putBack(std::nullopt);
        if (screen)
            AppAlerts::showSnackBar(screen, localized("document_not_deleted"));
        co_return;
    }
    if (*deleted.data() == 0) {
        // Nothing deleted: refunded, uploaded or held by an upload since the list was read, or already gone by
        // another way. Only an invoice the store still holds comes back, in its place and as it now stands.
        std::optional<Invoice> kept;
        std::vector<Refund> refunds;
        std::optional<QString> held;
        bool gone = false;
        try {
            auto reading = InvoicesDatabase::instance().readInvoice(id);
            kept = co_await std::move(reading);
            auto naming = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(id);
            refunds = co_await std::move(naming);
            if (kept && kept->invoiceId && kept->isSynced.value_or(0) != 1) {
                auto asking = uploadHoldRefusal(UploadDocumentTable::invoices, kept->invoiceId);
                held = co_await std::move(asking);
            }
        } catch (const RowNotFoundError &) {
            gone = true;
        } catch (const std::exception &e) {
            // Unknown: the row comes back as it was listed.
            qDebug().noquote() << "Failed to read invoice" << id << "after a refused delete:" << e.what();
        }
        if (!self || gone)
            co_return;
        putBack(kept);
        if (!screen)
            co_return;
        const std::optional<QString> number = kept ? kept->invoiceId : removed ? removed->invoiceId : std::nullopt;
        if (!refunds.empty()) {
            AppAlerts::showSnackBar(screen, refundedRefusal(number, refunds));
        } else if (held) {
            AppAlerts::showSnackBar(screen, *held);
        } else {
            AppAlerts::showSnackBar(screen, localized("cannot_edit_synced_invoice"));
        }
        co_return;
    }
    if (screen)
        AppToast::show(screen, localized("deleted") + QStringLiteral(" #") + QString::number(id), ToastKind::success);
}

QString NewOrdersNotifier::refundedRefusal(const std::optional<QString> &number, const std::vector<Refund> &refunds) {
    if (refunds.empty())
        return {};
    QStringList numbers;
    for (const Refund &refund : refunds)
        numbers << refund.refundId.value_or(QString::number(refund.id.value_or(0)));
    return localized("invoice_refunded_not_deleted")
        .arg(AppHelpers::isolateLeftToRight(number.value_or(QString())),
             AppHelpers::isolateLeftToRight(numbers.join(QStringLiteral(", "))));
}

UnsyncedInvoicesCount::UnsyncedInvoicesCount(Counter counter)
    : StateNotifier(AsyncValue<std::int64_t>::loading())
    , m_counter(std::move(counter)) {
    recount();
}

void UnsyncedInvoicesCount::recount() {
    spawn(count(QPointer<UnsyncedInvoicesCount>(this), m_counter, ++m_generation),
          QStringLiteral("unsynced invoices count"));
}

std::int64_t UnsyncedInvoicesCount::value() const {
    const std::int64_t *counted = state().value();
    return counted ? *counted : 0;
}

QCoro::Task<void> UnsyncedInvoicesCount::count(QPointer<UnsyncedInvoicesCount> self, Counter counter,
                                               unsigned generation) {
    std::int64_t value = 0;
    try {
        if (counter) {
            auto counting = counter();
            value = co_await std::move(counting);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed to load unsynced invoices count:" << e.what();
    }
    if (self && generation == self->m_generation)
        self->setState(AsyncValue<std::int64_t>::data(value));
}

void invalidateUnsyncedInvoicesCount(ProviderContainer &container) {
    if (UnsyncedInvoicesCount *shown = container.existing(unsyncedInvoicesCountProvider))
        shown->recount();
}

QString NewOrdersState::toString() const {
    return stateText(QLatin1String("NewOrdersState"), *this);
}

std::size_t qHash(const NewOrdersState &state, std::size_t seed) {
    return stateHash(state, seed);
}

} // namespace tallyra

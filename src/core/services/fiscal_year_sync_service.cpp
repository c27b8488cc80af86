/*
 * Decides which fiscal-year database an upload run goes to and which waiting documents may go with
 * it. A run starts with the preparation, which copies the server's years into the local table,
 * derives a policy from the selectable years and the destination, and keeps it in m_policy. The
 * filters and the database name read that kept policy until it is cleared, so the preparation has
 * to finish before either is used for a run. Changing the destination is a separate path that
 * first looks for waiting documents dated in the current year. Most failures are logged and turned
 * into a cautious answer, but a failure while the policy is being resolved is thrown on to the
 * awaiting code.
 */
#include "core/services/fiscal_year_sync_service.h"

#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "core/network/network_exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/sync_logger.h"
#include "repository/fiscal_year_repository.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace tallyra {

namespace {

// Takes the exception as a pointer because the callers catch everything, including types not
// derived from std::exception. They obtain it with std::current_exception(), which is only set
// while the handler runs, so the call belongs inside the catch block.
void logFailure(const QString &operation, std::exception_ptr thrown) {
    SyncLogger::error(QStringLiteral("fiscal-year ") + operation, thrownText(thrown, QStringLiteral("unknown error")));
}

// The documents whose date `dateOf` gives lie inside the policy's year; the count before and after is logged when
// it changed.
template <typename Document, typename DateOf>
std::vector<Document> keptInWindow(std::vector<Document> documents, const std::optional<FiscalYearUploadPolicy> &policy,
                                   const char *kind, DateOf dateOf) {
    // No policy, an unfiltered policy and a filter without a year all return the input untouched,
    // so the dereference of the year below is always valid.
    if (!policy || !policy->filterByDate || !policy->fiscalYear)
        return documents;
    const FiscalYearDb &year = *policy->fiscalYear;
    const std::size_t before = documents.size();
    std::vector<Document> kept;
    kept.reserve(before);
    // Kept documents are moved out in their original order. A document without a date is tested as
    // an empty text, so holdsDate alone decides what happens to it.
    for (Document &document : documents)
        if (year.holdsDate(dateOf(document).value_or(QString())))
            kept.push_back(std::move(document));
    if (kept.size() != before)
        SyncLogger::log(
            QStringLiteral("fiscal-year: %1 filtered %2 → %3").arg(QLatin1String(kind)).arg(before).arg(kept.size()));
    return kept;
}

// The app's own destination flag, which is separate from isServerCurrent, the server's view of its
// current year. The two can point at different years, and that difference is what discovery turns
// into a suggestion.
bool isDestination(const FiscalYearDb &year) {
    return year.isCurrentOnApp == 1;
}

} // namespace

// The repository and the four stores are held by reference, so they must outlive the service.
FiscalYearSyncService::FiscalYearSyncService(FiscalYearRepository &repository, Stores stores)
    : m_repository(repository)
    , m_stores(stores) {}

QCoro::Task<FiscalYearDiscoveryResult> FiscalYearSyncService::discoverAndPersist() {
    FiscalYearDbDatabase &years = m_stores.years;
    try {
        auto readingBefore = years.readSelectable();
        const std::vector<FiscalYearDb> selectableBefore = co_await std::move(readingBefore);
        // The selectable names are recorded before anything is written. Read after the upserts,
        // the set would already hold the new years and none could be recognised as new.
        std::set<QString> before;
        for (const FiscalYearDb &year : selectableBefore)
            before.insert(year.databaseName);
        auto counting = years.countAll();
        // Also has to be read before the upserts: an empty table is what marks the first sync, and
        // the first stored year would hide it.
        const bool firstTime = co_await std::move(counting) == 0;

        auto fetching = m_repository.fetchTenantDatabases();
        const ApiResult<TenantDatabasesResult> fetched = co_await std::move(fetching);
        // Returns before any write, so the years from earlier runs stay as they were and the
        // policy can still be resolved from them.
        if (!fetched.isSuccess()) {
            SyncLogger::log(QStringLiteral("fiscal-year: get-tenant-database failed — using local FY config"));
            co_return FiscalYearDiscoveryResult::failed();
        }
        const std::vector<FiscalYearDb> &serverYears = fetched.data()->databases;
        for (const FiscalYearDb &year : serverYears) {
            auto storing = years.upsert(year);
            co_await std::move(storing);
        }
        // An empty list says nothing about the years the server keeps: nothing is disabled.
        if (!serverYears.empty()) {
            auto reconciling = years.syncFromApiList(serverYears);
            co_await std::move(reconciling);
        }
        if (firstTime) {
            auto choosing = years.applyFirstTimeCurrentFromServer();
            const std::optional<FiscalYearDb> chosen = co_await std::move(choosing);
            if (chosen)
                SyncLogger::log(QStringLiteral("fiscal-year: first sync — auto-selected %1 (%2)")
                                    .arg(chosen->fiscalYearLabel, chosen->databaseName));
            else
                SyncLogger::log(QStringLiteral("fiscal-year: first sync — no selectable year to auto-select"));
        }

        auto readingAfter = years.readSelectable();
        const std::vector<FiscalYearDb> selectable = co_await std::move(readingAfter);
        std::optional<FiscalYearDb> suggested;
        // The first selectable year that was not selectable before wins, in the order the table
        // returns them. With A before and A, B, C now, B is suggested unless it is already the
        // destination. On a first sync the earlier set is empty, so the first year that is not the
        // destination is taken.
        for (const FiscalYearDb &year : selectable) {
            if (!before.count(year.databaseName) && !isDestination(year)) {
                suggested = year;
                break;
            }
        }
        // Without a new year, the server's current year is suggested when the app uses another
        // one. A first sync needs no second pass: finding nothing above means that no selectable
        // year lies outside the destination.
        if (!suggested && !firstTime) {
            for (const FiscalYearDb &year : selectable) {
                if (year.isServerCurrent == 1 && !isDestination(year)) {
                    suggested = year;
                    break;
                }
            }
        }
        SyncLogger::log(QStringLiteral("fiscal-year: synced %1 tenant DB(s), selectable=%2, firstTime=%3")
                            .arg(serverYears.size())
                            .arg(selectable.size())
                            .arg(firstTime ? QStringLiteral("true") : QStringLiteral("false")));
        co_return FiscalYearDiscoveryResult{true, std::move(suggested)};
    } catch (...) {
        logFailure(QStringLiteral("discovery"), std::current_exception());
        co_return FiscalYearDiscoveryResult::failed();
    }
}

QCoro::Task<FiscalYearUploadPolicy> FiscalYearSyncService::resolveUploadPolicy(FiscalYearDiscoveryResult discovery) {
    try {
        auto counting = m_stores.years.countSelectable();
        const std::int64_t selectable = co_await std::move(counting);
        auto reading = m_stores.years.getCurrent();
        std::optional<FiscalYearDb> current = co_await std::move(reading);
        // A single year leaves nothing to separate by date, so even documents dated outside its
        // window are sent. After a failed discovery a single year falls through to the returns
        // below, which do not filter either.
        if (discovery.succeeded && selectable == 1) {
            SyncLogger::log(QStringLiteral("fiscal-year: single selectable FY — sync all pending (no date filter)"));
            co_return FiscalYearUploadPolicy::noFilter(std::move(current));
        }
        if (!current) {
            SyncLogger::log(QStringLiteral("fiscal-year: no current destination — sync all pending (compat)"));
            co_return FiscalYearUploadPolicy::noFilter();
        }
        // With three selectable years and a destination, only documents in the destination's
        // window go out. With none selectable, the last return sends everything but still names
        // the destination.
        if (selectable > 1) {
            SyncLogger::log(QStringLiteral("fiscal-year: filter ") + current->displayLabel());
            co_return FiscalYearUploadPolicy::filter(std::move(*current));
        }
        co_return FiscalYearUploadPolicy::noFilter(std::move(current));
    } catch (...) {
        // Without the years no window is known: sending everything could put documents of another year into the
        // destination's database, so this run sends nothing.
        logFailure(QStringLiteral("upload policy"), std::current_exception());
        // Leaves prepareForUploadWithDiscovery before it assigns m_policy, so no policy from this
        // attempt is kept and the awaiting code has to handle the exception.
        throw;
    }
}

QCoro::Task<FiscalYearUploadPolicy> FiscalYearSyncService::prepareForUpload() {
    auto preparing = prepareForUploadWithDiscovery();
    FiscalYearUploadPreparation prepared = co_await std::move(preparing);
    co_return std::move(prepared.policy);
}

QCoro::Task<FiscalYearUploadPreparation> FiscalYearSyncService::prepareForUploadWithDiscovery() {
    auto discovering = discoverAndPersist();
    FiscalYearDiscoveryResult discovery = co_await std::move(discovering);
    auto resolving = resolveUploadPolicy(discovery);
    FiscalYearUploadPolicy policy = co_await std::move(resolving);
    // The policy is kept only once both steps have succeeded, and copied because the caller
    // receives its own. Later calls to the filters and the database name use this copy.
    m_policy = policy;
    co_return FiscalYearUploadPreparation{std::move(discovery), std::move(policy)};
}

// A failing read looks the same as having no destination, so resolveDatabaseNameForUpload answers
// no name instead of throwing.
QCoro::Task<std::optional<FiscalYearDb>> FiscalYearSyncService::currentOrNone() const {
    try {
        auto reading = m_stores.years.getCurrent();
        co_return co_await std::move(reading);
    } catch (...) {
        logFailure(QStringLiteral("current year"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FiscalYearSyncService::resolveDatabaseNameForUpload() const {
    // The kept year comes first, so a destination changed during a run does not redirect the rest
    // of it. A kept policy without a year, or with an unnamed one, falls back to the table.
    if (m_policy && m_policy->fiscalYear && !m_policy->fiscalYear->databaseName.isEmpty())
        co_return std::optional<QString>(m_policy->fiscalYear->databaseName);
    auto reading = currentOrNone();
    const std::optional<FiscalYearDb> current = co_await std::move(reading);
    if (!current)
        co_return std::nullopt;
    co_return current->databaseName;
}

std::vector<Invoice> FiscalYearSyncService::filterInvoices(std::vector<Invoice> invoices,
                                                           const std::optional<FiscalYearUploadPolicy> &policy) const {
    // chosen() prefers the policy passed in and otherwise takes the kept one; with neither, all
    // documents come back.
    return keptInWindow(std::move(invoices), chosen(policy), "invoices",
                        [](const Invoice &invoice) { return invoice.invoiceDateTime; });
}

std::vector<Refund> FiscalYearSyncService::filterRefunds(std::vector<Refund> refunds,
                                                         const std::optional<FiscalYearUploadPolicy> &policy) const {
    return keptInWindow(std::move(refunds), chosen(policy), "refunds",
                        [](const Refund &refund) { return refund.refundDateTime; });
}

std::vector<Receipt> FiscalYearSyncService::filterReceipts(std::vector<Receipt> receipts,
                                                           const std::optional<FiscalYearUploadPolicy> &policy) const {
    return keptInWindow(std::move(receipts), chosen(policy), "receipts",
                        [](const Receipt &receipt) { return receipt.date; });
}

std::vector<Invoice> FiscalYearSyncService::filterInvoices(std::vector<Invoice> invoices) const {
    // The empty policy makes chosen() fall back to m_policy, so the result depends on whether a
    // run has been prepared and not yet cleared.
    return filterInvoices(std::move(invoices), std::nullopt);
}

std::vector<Refund> FiscalYearSyncService::filterRefunds(std::vector<Refund> refunds) const {
    return filterRefunds(std::move(refunds), std::nullopt);
}

std::vector<Receipt> FiscalYearSyncService::filterReceipts(std::vector<Receipt> receipts) const {
    return filterReceipts(std::move(receipts), std::nullopt);
}

// Stops at the first kind with something waiting. A failure answers true, so an unreadable table
// is not mistaken for an empty one.
QCoro::Task<bool> FiscalYearSyncService::hasAnyPendingUploads() {
    try {
        auto invoices = m_stores.invoices.hasPendingUpload();
        if (co_await std::move(invoices))
            co_return true;
        auto refunds = m_stores.refunds.hasPendingUpload();
        if (co_await std::move(refunds))
            co_return true;
        auto receipts = m_stores.receipts.hasPendingUpload();
        co_return co_await std::move(receipts);
    } catch (...) {
        logFailure(QStringLiteral("pending check"), std::current_exception());
        co_return true;
    }
}

QCoro::Task<bool> FiscalYearSyncService::hasPendingInFiscalYear(FiscalYearDb year) {
    try {
        auto readingInvoices = m_stores.invoices.getAllSyncInvoices();
        const std::vector<Invoice> invoices = co_await std::move(readingInvoices);
        // A single match settles the answer, so the refunds and receipts are read only when no
        // invoice falls inside the year.
        for (const Invoice &invoice : invoices)
            if (year.holdsDate(invoice.invoiceDateTime.value_or(QString())))
                co_return true;
        auto readingRefunds = m_stores.refunds.getAllSyncRefunds();
        const std::vector<Refund> refunds = co_await std::move(readingRefunds);
        for (const Refund &refund : refunds)
            if (year.holdsDate(refund.refundDateTime.value_or(QString())))
                co_return true;
        auto readingReceipts = m_stores.receipts.getAllSyncReceipts();
        const std::vector<Receipt> receipts = co_await std::move(readingReceipts);
        for (const Receipt &receipt : receipts)
            if (year.holdsDate(receipt.date.value_or(QString())))
                co_return true;
        co_return false;
    } catch (...) {
        logFailure(QStringLiteral("pending check"), std::current_exception());
        co_return true;
    }
}

QCoro::Task<std::optional<FiscalYearGuard>> FiscalYearSyncService::changeBlockedByPendingInCurrentYear() {
    std::optional<FiscalYearDb> current;
    try {
        auto reading = m_stores.years.getCurrent();
        current = co_await std::move(reading);
    } catch (...) {
        // An unknown destination may still hold waiting documents: never switch on a guess.
        logFailure(QStringLiteral("current year"), std::current_exception());
        co_return FiscalYearGuard{notFoundKey, {}};
    }
    // Without a destination there is no year to leave behind, so the change is allowed.
    if (!current)
        co_return std::nullopt;
    auto checking = hasPendingInFiscalYear(*current);
    // hasPendingInFiscalYear answers true when its read fails, so an unreadable document table
    // blocks the change as well.
    if (!co_await std::move(checking))
        co_return std::nullopt;
    co_return FiscalYearGuard{changeBlockedPendingKey, {current->fiscalYearLabel}};
}

QCoro::Task<std::optional<FiscalYearGuard>> FiscalYearSyncService::trySetCurrentFiscalYear(QString databaseName) {
    auto guarding = changeBlockedByPendingInCurrentYear();
    // The guard runs before the requested year is looked up, so a blocked change is reported as
    // blocked even when the name is unknown.
    if (std::optional<FiscalYearGuard> blocked = co_await std::move(guarding))
        co_return blocked;
    try {
        auto reading = m_stores.years.readByDatabaseName(databaseName);
        const std::optional<FiscalYearDb> year = co_await std::move(reading);
        // The inventory flag decides the message: a year that is both disabled and has
        // transferInventory 1 is reported as closed, while a missing year, or a disabled one with
        // 0, is reported as not found.
        if (!year || year->isDisable != 0 || year->transferInventory != 0)
            co_return FiscalYearGuard{year && year->transferInventory == 1 ? inventoryClosedKey : notFoundKey, {}};
        auto setting = m_stores.years.setCurrent(databaseName);
        co_await std::move(setting);
        co_return std::nullopt;
    } catch (...) {
        logFailure(QStringLiteral("change"), std::current_exception());
        co_return FiscalYearGuard{notFoundKey, {}};
    }
}

QCoro::Task<std::optional<FiscalYearDb>>
FiscalYearSyncService::findAutoSwitchCandidate(std::optional<FiscalYearDb> suggested) {
    try {
        // The suggestion may come from an earlier discovery, so its flags are checked again; an
        // unusable one is replaced by the search below.
        if (suggested && (suggested->isDisable != 0 || suggested->transferInventory != 0))
            suggested.reset();
        if (!suggested) {
            auto reading = m_stores.years.readSelectable();
            std::vector<FiscalYearDb> others = co_await std::move(reading);
            std::erase_if(others, isDestination);
            // The server's current year sorts first, then labels in descending text order: with
            // 2023, 2024 and 2025 where the server's current year is 2024, the order is 2024,
            // 2025, 2023. Only the front one is considered; if today lies outside it, the next is
            // not tried.
            std::stable_sort(others.begin(), others.end(), [](const FiscalYearDb &a, const FiscalYearDb &b) {
                if (a.isServerCurrent != b.isServerCurrent)
                    return a.isServerCurrent > b.isServerCurrent;
                return a.fiscalYearLabel > b.fiscalYearLabel;
            });
            if (others.empty())
                co_return std::nullopt;
            suggested = std::move(others.front());
        }
        auto readingCurrent = m_stores.years.getCurrent();
        const std::optional<FiscalYearDb> current = co_await std::move(readingCurrent);
        // A suggestion passed in has not been through the filter above, so it may be the
        // destination itself; the name comparison catches that.
        if (!current || current->databaseName == suggested->databaseName ||
            !suggested->holdsDay(Clock::current().now().date()))
            co_return std::nullopt;
        // The document tables are read last, once the cheaper conditions hold. The method only
        // names a candidate; trySetCurrentFiscalYear makes the change and repeats this check.
        auto checking = hasPendingInFiscalYear(*current);
        if (co_await std::move(checking))
            co_return std::nullopt;
        co_return suggested;
    } catch (...) {
        logFailure(QStringLiteral("switch candidate"), std::current_exception());
        co_return std::nullopt;
    }
}

} // namespace tallyra

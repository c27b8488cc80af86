/*
 * Runs one background upload of the waiting invoices, refunds and receipts, then brings the
 * screens up to date. The public entry takes the shared upload claim, holds it for the whole run
 * and leaves the work to run(), which checks the setting and the connection, prepares the fiscal
 * year and then alternates between sending and reading the stores again. Progress is judged by
 * what the local stores still list as waiting. The numbers read before the first round are
 * compared with those read at the end to decide whether the stock is pulled again. Until
 * attachScreens has been called, a run uploads but refreshes nothing.
 */
#include "core/services/invoice_refund_auto_sync_service.h"

#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/utils/sync_logger.h"
#include "repository/coupons_repository.h"
#include "repository/orders_repository.h"
#include "repository/products_repository.h"
#include "repository/receipts_repository.h"
#include "repository/refunds_repository.h"

#include <QSet>
#include <QStringList>

#include <exception>
#include <utility>

namespace tallyra {

namespace {

// Takes an exception_ptr because the handlers here are catch (...): what was thrown need not
// derive from std::exception.
QString errorText(std::exception_ptr thrown) {
    return thrownText(thrown, QStringLiteral("unknown error"));
}

// The member pointer lets one template serve three document types whose number fields have
// different names.
template <typename Document>
QStringList numbersOf(const std::vector<Document> &documents, std::optional<QString> Document::*number) {
    QStringList numbers;
    numbers.reserve(qsizetype(documents.size()));
    // A document without a number still adds an empty entry, so the size of the list stays the
    // count of waiting documents, which the progress test in run() relies on.
    for (const Document &document : documents)
        numbers.append((document.*number).value_or(QString()));
    return numbers;
}

// Whether any of the numbers still waiting is one the run started with.
bool anyStillPending(const QStringList &pending, const QSet<QString> &started) {
    for (const QString &number : pending)
        if (!number.isEmpty() && started.contains(number))
            return true;
    return false;
}

// Leaves empty numbers out, since they identify no document. Duplicates collapse, which is
// harmless here because only membership is asked.
QSet<QString> setOf(const QStringList &numbers) {
    QSet<QString> set;
    for (const QString &number : numbers)
        if (!number.isEmpty())
            set.insert(number);
    return set;
}

} // namespace

// The numbers of the documents waiting for upload, one entry per document (empty for one without a number).
struct InvoiceRefundAutoSyncService::Pending {
    QStringList invoices;
    QStringList refunds;
    QStringList receipts;

    bool empty() const { return invoices.isEmpty() && refunds.isEmpty() && receipts.isEmpty(); }
};

// Parts holds references, so the repositories, databases and services behind it must outlive this
// object.
InvoiceRefundAutoSyncService::InvoiceRefundAutoSyncService(Parts parts)
    : m_parts(parts) {}

// A later call replaces all hooks of an earlier one. The flag is kept apart from the hooks because
// a single hook may be empty while screens exist.
void InvoiceRefundAutoSyncService::attachScreens(UploadScreenHooks hooks) {
    m_screens = std::move(hooks);
    m_hasScreens = true;
}

QCoro::Task<InvoiceRefundAutoSyncService::Pending> InvoiceRefundAutoSyncService::readPending(bool filtered) {
    const FiscalYearSyncService &years = m_parts.fiscalYears;
    auto readingInvoices = m_parts.invoiceStore.getAllSyncInvoices();
    std::vector<Invoice> invoices = co_await std::move(readingInvoices);
    auto readingRefunds = m_parts.refundStore.getAllSyncRefunds();
    std::vector<Refund> refunds = co_await std::move(readingRefunds);
    auto readingReceipts = m_parts.receiptStore.getAllSyncReceipts();
    std::vector<Receipt> receipts = co_await std::move(readingReceipts);
    // Unfiltered, the lists also hold waiting documents outside the fiscal-year window; the check
    // at the end of run() needs those.
    if (filtered) {
        invoices = years.filterInvoices(std::move(invoices));
        refunds = years.filterRefunds(std::move(refunds));
        receipts = years.filterReceipts(std::move(receipts));
    }
    co_return Pending{numbersOf(invoices, &Invoice::invoiceId), numbersOf(refunds, &Refund::refundId),
                      numbersOf(receipts, &Receipt::receiptId)};
}

QCoro::Task<void> InvoiceRefundAutoSyncService::tryBackgroundSyncIfAutoSyncEnabled() {
    // Tested and set before the first wait, so of two triggers in the same moment only one runs.
    std::optional<SyncUploadCoordinator::Claim> claim = SyncUploadCoordinator::tryBegin();
    // A dropped trigger is not queued: its documents stay in the stores until a later trigger
    // finds them.
    if (!claim) {
        SyncLogger::autoSync(QStringLiteral("skipped (upload already in progress)"));
        co_return;
    }
    // Declared after the claim and therefore destroyed before it, so the reset happens while other
    // uploads are still kept out. Both live in the coroutine frame until run() has finished.
    const FiscalYearPolicyReset policyReset(m_parts.fiscalYears);
    auto running = run();
    co_await std::move(running);
}

QCoro::Task<void> InvoiceRefundAutoSyncService::run() {
    // Once the rounds may have sent something, the screens are refreshed however the run ends.
    bool sending = false;
    bool refreshed = false;
    std::optional<Setting> setting;
    // Has its own handler because a failure here ends the run before anything was sent, so no
    // refresh is due.
    try {
        auto reading = m_parts.settings.readSetting();
        setting = co_await std::move(reading);
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto read settings"), errorText(std::current_exception()));
        co_return;
    }
    // A missing settings row, a missing value and any value other than 1 all count as switched
    // off.
    if (!setting || setting->autoSync.value_or(0) != 1) {
        SyncLogger::autoSync(QStringLiteral("disabled (autoSync=0)"));
        co_return;
    }
    try {
        auto checking = m_parts.connectivity.connectivity();
        if (!co_await std::move(checking)) {
            SyncLogger::autoSync(QStringLiteral("skipped (offline)"));
            co_return;
        }

        SyncLogger::section(QStringLiteral("auto upload"));
        // Comes before the first filtered reading, because the filters belong to the same
        // fiscal-year service.
        auto preparing = m_parts.fiscalYears.prepareForUpload();
        co_await std::move(preparing);

        // Kept until the end of the run as the list of documents it set out to send. If it is
        // empty the run ends here without touching the screens.
        auto readingStart = readPending(true);
        const Pending start = co_await std::move(readingStart);
        if (start.empty()) {
            SyncLogger::autoSync(QStringLiteral("skipped (nothing pending in FY window)"));
            co_return;
        }

        bool invoicesOk = false;
        bool refundsOk = false;
        // Set before the first round, so an exception from here on still leads to the refresh
        // after the handler.
        sending = true;
        for (int round = 1; round <= maxRounds; ++round) {
            // Read afresh in each round: documents saved meanwhile join in, and the counts
            // compared below belong to this round alone.
            auto readingBefore = readPending(true);
            const Pending before = co_await std::move(readingBefore);
            if (before.empty())
                break;
            SyncLogger::autoSync(QStringLiteral("upload round %1/%2").arg(round).arg(maxRounds));

            if (!before.invoices.isEmpty()) {
                // This local task hides the outer flag of the same name; the flag stays true.
                auto sending = m_parts.orders.sendOrders();
                const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
                if (sent.isSuccess()) {
                    invoicesOk = true;
                    // A failed coupon pull is only logged, so the refunds and receipts of this
                    // round are still sent.
                    try {
                        auto pulling = m_parts.coupons.syncCoupons();
                        co_await std::move(pulling);
                    } catch (...) {
                        SyncLogger::error(QStringLiteral("auto coupon sync"), errorText(std::current_exception()));
                    }
                } else {
                    SyncLogger::error(QStringLiteral("auto invoice sync"), sent.error()->errorMessage());
                }
            }
            if (!before.refunds.isEmpty()) {
                auto sending = m_parts.refunds.sendRefunds();
                const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
                if (sent.isSuccess())
                    refundsOk = true;
                else
                    SyncLogger::error(QStringLiteral("auto refund sync"), sent.error()->errorMessage());
            }
            if (!before.receipts.isEmpty()) {
                auto sending = m_parts.receipts.sendReceipts();
                const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
                // Receipts set no flag, because only invoices and refunds decide about the stock
                // pull.
                if (!sent.isSuccess())
                    SyncLogger::error(QStringLiteral("auto receipt sync"), sent.error()->errorMessage());
            }

            auto readingAfter = readPending(true);
            const Pending after = co_await std::move(readingAfter);
            if (after.empty())
                break;
            // One shrinking list is enough: 3 invoices and 1 receipt before, 3 and 0 after, allows
            // another round. With no list shorter, a further round would most likely repeat the
            // same refusals.
            const bool progress = after.invoices.size() < before.invoices.size() ||
                                  after.refunds.size() < before.refunds.size() ||
                                  after.receipts.size() < before.receipts.size();
            if (!progress)
                break;
        }

        // The stock moved once every invoice or every refund the run started with went through.
        if (invoicesOk || refundsOk) {
            // Read without the filter, so a document that left the fiscal-year window unsent still
            // counts as waiting. If the run started with A and B, an end list of B and C clears
            // the flag, while C alone leaves it set.
            auto readingEnd = readPending(false);
            const Pending end = co_await std::move(readingEnd);
            invoicesOk = invoicesOk && !anyStillPending(end.invoices, setOf(start.invoices));
            refundsOk = refundsOk && !anyStillPending(end.refunds, setOf(start.refunds));
        }
        // Set before the call, so an exception out of this refresh does not start a second one
        // below.
        refreshed = true;
        auto refreshing = refreshListsAfterSync(invoicesOk || refundsOk);
        co_await std::move(refreshing);
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto unexpected"), errorText(std::current_exception()));
    }
    // Reached when the rounds threw. It stands after the handler because C++ does not allow
    // co_await inside one, and it passes false because the comparison with the starting numbers
    // was not completed.
    if (sending && !refreshed) {
        auto refreshing = refreshListsAfterSync(false);
        co_await std::move(refreshing);
    }
}

// Each step has its own handler, so one that fails does not keep the later ones from running.
QCoro::Task<void> InvoiceRefundAutoSyncService::refreshListsAfterSync(bool stockMoved) {
    // Leaves before the stock pull too, even when stockMoved is true.
    if (!m_hasScreens) {
        SyncLogger::autoSync(QStringLiteral("list refresh skipped (no container stored)"));
        co_return;
    }
    const UploadScreenHooks &screens = m_screens;
    // Also after a run that left every document waiting: an answer that refused one still ended its hold.
    if (screens.endPastHoldRefusals) {
        try {
            auto ending = screens.endPastHoldRefusals();
            co_await std::move(ending);
        } catch (...) {
            SyncLogger::error(QStringLiteral("auto hold refusals"), errorText(std::current_exception()));
        }
    }
    // A run that left a document waiting may have had it refused by name: the lists say so without a reload of theirs.
    if (screens.reloadRefusals) {
        try {
            auto reloading = screens.reloadRefusals();
            co_await std::move(reloading);
        } catch (...) {
            SyncLogger::error(QStringLiteral("auto upload refusals"), errorText(std::current_exception()));
        }
    }
    // Every run, whatever it ended with: a document it stored shows so beside one still waiting, and the lists keep
    // their pages, search and filter.
    if (screens.rereadLists) {
        try {
            auto rereading = screens.rereadLists();
            co_await std::move(rereading);
        } catch (...) {
            SyncLogger::error(QStringLiteral("auto list refresh"), errorText(std::current_exception()));
        }
    }
    if (!stockMoved)
        co_return;
    // The pull comes first so that the reload follows the new stock. If the pull throws, the
    // reload is skipped; without a reload hook the pull still runs.
    try {
        auto pulling = m_parts.products.getProductsStoringAPI();
        co_await std::move(pulling);
        if (screens.reloadProducts) {
            auto reloading = screens.reloadProducts();
            co_await std::move(reloading);
        }
    } catch (...) {
        SyncLogger::error(QStringLiteral("auto products-storing refresh"), errorText(std::current_exception()));
    }
}

// Errors of the hook are logged and kept from the caller, whose stock change is not affected by a
// failing screen.
void InvoiceRefundAutoSyncService::patchProductQuantitiesAfterStockChange(const ProductQuantities &quantities) {
    if (!m_hasScreens || quantities.empty() || !m_screens.patchProductQuantities)
        return;
    try {
        m_screens.patchProductQuantities(quantities);
    } catch (...) {
        SyncLogger::error(QStringLiteral("patch product quantities after stock"), errorText(std::current_exception()));
    }
}

} // namespace tallyra

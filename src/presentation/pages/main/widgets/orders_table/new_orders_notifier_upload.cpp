// The invoices list's manual upload: the rounds, their stop rules and the messages.
#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "core/utils/sync_logger.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_providers.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/providers/service_providers.h"
#include "repository/coupons_repository.h"
#include "repository/orders_repository.h"
#include "repository/products_repository.h"
#include "repository/receipts_repository.h"
#include "repository/refunds_repository.h"

#include <algorithm>
#include <exception>

namespace tallyra {

// What uploadPendingSalesWithRetry hands back. A round that finds nothing left sets allDone and
// returns at once, so the remaining counts, held, why and refused are filled in after the loop and
// keep their defaults otherwise.
struct NewOrdersNotifier::UploadRoundResult {
    bool allDone = false;
    bool madeProgress = false;
    int remainingInvoices = 0;
    int remainingRefunds = 0;
    int remainingReceipts = 0;
    // Documents sent that no answer has named yet: held until an upload settles them.
    int held = 0;
    // How the last request that left documents so ended.
    std::optional<UploadRequestEnd> why;
    // The documents the answers refused by name.
    std::vector<UploadRefusal> refused;
};

// The services the rounds work with, taken from the container before the first wait so that the
// rounds need no container of their own. These are plain references: the objects behind them have
// to outlive the whole upload.
struct NewOrdersNotifier::UploadParts {
    RefundsRepository &refunds;
    ReceiptsRepository &receipts;
    CouponsRepository &coupons;
    FiscalYearSyncService &fiscalYears;
};

namespace {

struct PendingCounts {
    int invoices = 0;
    int refunds = 0;
    int receipts = 0;

    bool empty() const { return invoices == 0 && refunds == 0 && receipts == 0; }
};

// The documents waiting for upload inside the kept policy's fiscal-year window.
QCoro::Task<PendingCounts> pendingInWindow(const FiscalYearSyncService &years) {
    auto readingInvoices = InvoicesDatabase::instance().getAllSyncInvoices();
    std::vector<Invoice> invoices = co_await std::move(readingInvoices);
    auto readingRefunds = RefundsDatabase::instance().getAllSyncRefunds();
    std::vector<Refund> refunds = co_await std::move(readingRefunds);
    auto readingReceipts = ReceiptsDatabase::instance().getAllSyncReceipts();
    std::vector<Receipt> receipts = co_await std::move(readingReceipts);
    // The filter uses the policy the service holds at this moment, so the same waiting documents
    // can give other counts under another policy.
    co_return PendingCounts{int(years.filterInvoices(std::move(invoices)).size()),
                            int(years.filterRefunds(std::move(refunds)).size()),
                            int(years.filterReceipts(std::move(receipts)).size())};
}

QString errorText(std::exception_ptr thrown) {
    return thrownText(thrown, QStringLiteral("unknown error"));
}

// A sentence that ends as one, so that the next can follow it.
QString sentence(const QString &text) {
    // The escapes are the Arabic question mark and the ellipsis. "No stock" becomes "No stock.",
    // while "Why?" and an empty text stay as they are; the empty test comes first because back()
    // needs a character.
    static const QString ends = QStringLiteral(".!?\u061F\u2026");
    return text.isEmpty() || ends.contains(text.back()) ? text : text + QLatin1Char('.');
}

} // namespace

// Builds up to two sentences: which documents were refused and why, then which of them may be held
// as sent. An empty list has to return early, because front() is read further down.
QString NewOrdersNotifier::refusedUploadText(const std::vector<UploadRefusal> &refused) {
    // A toast holds four lines: the first few documents are named, with the server's words when they share them;
    // the lists show each one's.
    const auto numbers = [](const QStringList &refs) {
        // Each number is isolated as left-to-right so that it keeps its order inside a
        // right-to-left sentence. If refusalsNamed were 3, five numbers would show the first three
        // and pass 5 - 3 = 2 as the count of the rest.
        QStringList shown;
        for (qsizetype i = 0; i < refs.size() && i < qsizetype(refusalsNamed); ++i)
            shown << AppHelpers::isolateLeftToRight(refs[i]);
        const QString named = shown.join(QStringLiteral(", "));
        return refs.size() > qsizetype(refusalsNamed)
                   ? localized("sync_upload_refused_and_more").arg(named).arg(refs.size() - qsizetype(refusalsNamed))
                   : named;
    };
    if (refused.empty())
        return {};
    QStringList all;
    QStringList held;
    bool oneReason = true;
    for (const UploadRefusal &refusal : refused) {
        all << refusal.refNo;
        if (refusal.mayBeHeldAsSent)
            held << refusal.refNo;
        // Stays true while each reason equals the first one. A single different reason turns it
        // off for good, and the message then names the documents without quoting a reason that
        // fits just some of them.
        oneReason = oneReason && refusal.reason == refused.front().reason;
    }
    QStringList said;
    said << (oneReason ? localized("sync_upload_refused")
                             .arg(numbers(all), sentence(refusalShown(refused.front().reason, reasonInMessage)))
                       : localized("sync_upload_refused_reasons").arg(numbers(all)));
    // One refused and held document is also all of them, so the first test asks for more than one:
    // 1 held of 1 takes the singular text, 3 of 3 the text for all, and 2 of 3 the one that names
    // those held.
    if (held.size() > 1 && held.size() == qsizetype(refused.size()))
        said << localized("sync_upload_refused_held_all");
    else if (held.size() == 1)
        said << localized("sync_upload_refused_held_one").arg(AppHelpers::isolateLeftToRight(held.front()));
    else if (!held.isEmpty())
        said << localized("sync_upload_refused_held_some").arg(numbers(held));
    return said.join(QLatin1Char(' '));
}

// Joins what was refused with either the counts still waiting or the reason documents stay held.
// The counters are copied first, so the result stays unchanged while refused documents are taken
// out of them.
QString NewOrdersNotifier::unfinishedUploadText(const UploadRoundResult &result) {
    // A refused document is named with the server's words, not counted among those still waiting, nor among those
    // held for want of an answer.
    int invoices = result.remainingInvoices;
    int refunds = result.remainingRefunds;
    int receipts = result.remainingReceipts;
    int held = result.held;
    for (const UploadRefusal &refusal : result.refused) {
        // A reference to the counter of the refusal's kind, so the subtraction below changes that
        // counter: with 3 invoices remaining and one refused, 2 are reported as waiting. A table
        // other than refunds and receipts counts as invoices.
        int &kind = refusal.table == UploadDocumentTable::refunds    ? refunds
                    : refusal.table == UploadDocumentTable::receipts ? receipts
                                                                     : invoices;
        kind = std::max(0, kind - 1);
        if (refusal.mayBeHeldAsSent)
            held = std::max(0, held - 1);
    }
    const bool othersWait = invoices + refunds + receipts > 0;
    QStringList said;
    if (!result.refused.empty())
        said << refusedUploadText(result.refused);
    const QString waiting = localized("sync_upload_partial")
                                .arg(QString::number(invoices), QString::number(refunds), QString::number(receipts));
    // After progress the held documents go unmentioned and just the counts are given. Without it
    // the hold explains the standstill and takes the place of the counts, which otherwise appear
    // only beside a refusal.
    if (result.madeProgress) {
        if (othersWait)
            said << waiting;
    } else if (held > 0) {
        said << heldAfterUploadText(result.why, held);
    } else if (othersWait && !result.refused.empty()) {
        said << waiting;
    }
    // Reached, for example, when nothing moved, nothing was refused or held and 4 invoices still
    // wait: a bare count would not say that the upload failed.
    if (said.isEmpty())
        said << localized("error_sync_sales");
    return said.join(QLatin1Char(' '));
}

void NewOrdersNotifier::setSyncing(bool syncing) {
    NewOrdersState next = state();
    next.isSyncing = syncing;
    setState(std::move(next));
}

// The manual upload from claim to closing message: check the connection, prepare the fiscal-year
// policy, count what waits, run the rounds, read the lists again, then report. The page and this
// notifier may go away during a wait; the QPointers to them tell whether a message can still be
// shown.
QCoro::Task<void> NewOrdersNotifier::uploadPendingSales(QWidget *context, ProviderContainer &container) {
    QPointer<QWidget> screen(context);
    QPointer<NewOrdersNotifier> self(this);
    // Tested and set before the first wait: the background upload cannot start in between.
    const std::optional<SyncUploadCoordinator::Claim> claim =
        state().isSyncing ? std::nullopt : SyncUploadCoordinator::tryBegin();
    if (!claim) {
        SyncLogger::skipped(QStringLiteral("upload already in progress"));
        AppAlerts::showSnackBar(context, localized("sync_upload_in_progress"));
        co_return;
    }
    FiscalYearSyncService &fiscalYears = container.read(fiscalYearSyncServiceProvider);
    // The flag, the policy and isSyncing are released on every way out, a failing read included.
    const FiscalYearPolicyReset policyReset(fiscalYears);
    // Declared after the claim and the policy reset, so it is destroyed before them and the busy
    // state ends before the claim is given up. The isSyncing test spares the early returns, which
    // come before setSyncing(true), a needless state change.
    struct SyncingReset {
        QPointer<NewOrdersNotifier> list;
        ~SyncingReset() {
            if (list && list->state().isSyncing)
                list->setSyncing(false);
        }
    } const syncingReset{self};
    const UploadParts parts{container.read(refundsRepositoryProvider), container.read(receiptsRepositoryProvider),
                            container.read(couponsRepositoryProvider), fiscalYears};
    ProductsRepository &products = container.read(productsRepositoryProvider);

    auto checking = container.read(connectivityProvider).connectivity();
    if (!co_await std::move(checking)) {
        if (screen)
            AppAlerts::showSnackBar(screen,
                                    AppHelpers::getTranslation(QStringLiteral("check_your_network_connection")));
        co_return;
    }

    // Has to come before the count, since pendingInWindow filters by the policy the service keeps,
    // and the rounds count by the same one. What was discovered is kept for the suggestion at the
    // very end.
    auto preparing = fiscalYears.prepareForUploadWithDiscovery();
    const FiscalYearUploadPreparation preparation = co_await std::move(preparing);
    if (!screen || !self)
        co_return;
    invalidateFiscalYears(container);

    auto readingStart = pendingInWindow(fiscalYears);
    const PendingCounts start = co_await std::move(readingStart);
    // Asked beside the window count so that an empty window can be told apart from having nothing
    // to upload at all.
    auto askingAny = fiscalYears.hasAnyPendingUploads();
    const bool anyPending = co_await std::move(askingAny);
    if (!screen || !self)
        co_return;
    if (start.empty()) {
        if (anyPending && preparation.policy.filterByDate) {
            SyncLogger::skipped(QStringLiteral("pending exist outside selected fiscal year window"));
            AppAlerts::showSnackBar(screen, localized("fiscal_year_no_pending_in_window"));
        } else {
            SyncLogger::skipped(QStringLiteral("no pending invoices, refunds, or receipts"));
            AppAlerts::showSnackBar(screen, localized("no_pending_sales_to_upload"));
        }
        co_return;
    }

    SyncLogger::section(QStringLiteral("manual upload"));
    SyncLogger::uploadStart(start.invoices, start.refunds, start.receipts);
    setSyncing(true);

    UploadRoundResult result;
    // The failure is kept instead of handled in the catch block, since C++ allows no co_await
    // inside a handler and the two waits below have to run after a failed upload as well.
    std::exception_ptr failed;
    try {
        auto uploading = uploadPendingSalesWithRetry(parts);
        result = co_await std::move(uploading);
    } catch (...) {
        failed = std::current_exception();
    }
    auto ending = endPastHoldRefusals();
    co_await std::move(ending);
    // However the rounds ended: what they stored shows, also beside a document still waiting.
    auto rereading = rereadDocumentLists(QPointer<ProviderContainer>(&container));
    co_await std::move(rereading);
    // Thrown on after the lists were read again but ahead of the screen test, so the caller hears
    // of the failure even when the page has gone. The messages and the product refresh below are
    // then skipped.
    if (failed)
        std::rethrow_exception(failed);
    if (!screen || !self)
        co_return;
    if (result.allDone)
        AppToast::show(screen, localized("sync_upload_done"), ToastKind::success);
    else
        AppAlerts::showSnackBar(screen, unfinishedUploadText(result));

    // The products are fetched again only when the upload finished or moved something. The result
    // has been shown by then, so a failure here is logged and does not reach the caller.
    if (result.allDone || result.madeProgress) {
        try {
            auto pulling = products.getProductsStoringAPI();
            co_await std::move(pulling);
            if (screen) {
                auto reloading = container.read(mainProvider).fetchProducts(false);
                co_await std::move(reloading);
            }
        } catch (...) {
            SyncLogger::error(QStringLiteral("manual products-storing refresh"), errorText(std::current_exception()));
        }
        if (screen) {
            auto suggesting = maybeSuggestFiscalYearSwitch(screen, container, preparation.discovery.suggested);
            co_await std::move(suggesting);
        }
    }
}

// Refreshes the unsynced count and the rows of the three document lists. A list for which
// existing() gives null is skipped, and the container is tested again before each further use
// because it may be destroyed during a wait.
QCoro::Task<void> rereadDocumentLists(QPointer<ProviderContainer> screens) {
    if (!screens)
        co_return;
    invalidateUnsyncedInvoicesCount(*screens);
    if (NewOrdersNotifier *invoices = screens->existing(newOrdersProvider)) {
        auto rereading = invoices->rereadShownRows();
        co_await std::move(rereading);
    }
    if (!screens)
        co_return;
    if (RefundsListNotifier *refunds = screens->existing(refundsListProvider)) {
        auto rereading = refunds->rereadShownRows();
        co_await std::move(rereading);
    }
    if (!screens)
        co_return;
    if (ReceiptsListNotifier *receipts = screens->existing(receiptsListProvider)) {
        auto rereading = receipts->rereadShownRows();
        co_await std::move(rereading);
    }
}

// Joins why the last request ended as it did with how many documents stay held. Without a recorded
// end the held sentence stands alone; with 3 held and a serverError of status 503, the reason gets
// 503 and the held sentence gets 3.
QString NewOrdersNotifier::heldAfterUploadText(const std::optional<UploadRequestEnd> &why, int held) {
    const QString locked = held == 1 ? localized("sync_upload_held_one") : localized("sync_upload_held_many").arg(held);
    if (!why)
        return locked;
    using Kind = UploadRequestEnd::Kind;
    QString reason;
    // There is no default case, so a new Kind needs its own text here, or the message starts with
    // an empty reason.
    switch (why->kind) {
    case Kind::notSent:
        reason = localized("sync_upload_not_reached");
        break;
    case Kind::noAnswer:
        reason = localized("sync_upload_no_answer");
        break;
    case Kind::serverError:
        reason = localized("sync_upload_server_error").arg(why->status);
        break;
    case Kind::unreadable:
        reason = localized("sync_upload_unreadable");
        break;
    case Kind::unnamed:
        // 401 is HTTP's answer to missing or rejected credentials, so it gets its own sentence;
        // another status is quoted as a number.
        reason = why->status == 401 ? localized("sync_upload_sign_in_refused")
                                    : localized("sync_upload_unnamed").arg(why->status);
        break;
    }
    return reason + QLatin1Char(' ') + locked;
}

// Runs up to maxUploadRounds rounds that count, send and count again. It ends early when nothing
// is left or when a round moved nothing, and success is judged by the counts rather than by what
// the send calls return.
QCoro::Task<NewOrdersNotifier::UploadRoundResult> NewOrdersNotifier::uploadPendingSalesWithRetry(UploadParts parts) {
    UploadRoundResult result;
    bool failed = false;
    // What earlier uploads left noted says nothing of this one.
    UploadRequestEnds::take();
    UploadRequestEnds::takeRefused();
    for (int round = 1; round <= maxUploadRounds; ++round) {
        auto readingBefore = pendingInWindow(parts.fiscalYears);
        const PendingCounts before = co_await std::move(readingBefore);
        if (before.empty()) {
            SyncLogger::uploadDone(false);
            result.allDone = true;
            co_return result;
        }
        SyncLogger::log(QStringLiteral("upload round %1/%2").arg(round).arg(maxUploadRounds));
        // The three kinds go one after the other, and an error result from one does not stop the
        // next. The counts taken before the round decide what is sent, so a kind that had none
        // then waits for the next round.
        if (before.invoices > 0) {
            auto sending = m_orders.sendOrders();
            const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
            if (sent.isSuccess()) {
                // Coupons are synced once the invoice request has succeeded. Their failure is
                // logged but leaves failed alone, so it does not make the upload look unfinished.
                try {
                    auto pulling = parts.coupons.syncCoupons();
                    co_await std::move(pulling);
                } catch (...) {
                    SyncLogger::error(QStringLiteral("coupon sync"), errorText(std::current_exception()));
                }
            } else {
                failed = true;
                SyncLogger::error(QStringLiteral("invoice upload"), sent.error()->errorMessage());
            }
        }
        if (before.refunds > 0) {
            auto sending = parts.refunds.sendRefunds();
            const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
            if (!sent.isSuccess()) {
                failed = true;
                SyncLogger::error(QStringLiteral("refund upload"), sent.error()->errorMessage());
            }
        }
        if (before.receipts > 0) {
            auto sending = parts.receipts.sendReceipts();
            const ApiResult<std::vector<QString>> sent = co_await std::move(sending);
            if (!sent.isSuccess()) {
                failed = true;
                SyncLogger::error(QStringLiteral("receipt upload"), sent.error()->errorMessage());
            }
        }
        auto readingAfter = pendingInWindow(parts.fiscalYears);
        const PendingCounts after = co_await std::move(readingAfter);
        // Net numbers: 5 invoices before and 2 after count as 3 uploaded, while a document stored
        // during the round lowers the figure.
        const int invoices = before.invoices - after.invoices;
        const int refunds = before.refunds - after.refunds;
        const int receipts = before.receipts - after.receipts;
        const bool progress = invoices >= 1 || refunds >= 1 || receipts >= 1;
        // Progress outweighs an error within the same round, for example 4 receipts sent after the
        // invoice request failed. After the loop, failed decides nothing but the closing log line.
        if (progress) {
            failed = false;
            result.madeProgress = true;
        }
        SyncLogger::log(
            QStringLiteral("round %1 result | uploaded inv=%2 ref=%3 rcp=%4 | remaining inv=%5 ref=%6 rcp=%7")
                .arg(round)
                .arg(invoices)
                .arg(refunds)
                .arg(receipts)
                .arg(after.invoices)
                .arg(after.refunds)
                .arg(after.receipts));
        if (after.empty()) {
            SyncLogger::uploadDone(false);
            result.allDone = true;
            result.madeProgress = true;
            co_return result;
        }
        // Another round would send the same documents again straight away, so a round without
        // progress is the last.
        if (!progress)
            break;
    }
    auto readingEnd = pendingInWindow(parts.fiscalYears);
    const PendingCounts end = co_await std::move(readingEnd);
    SyncLogger::uploadDone(failed || !end.empty());
    result.allDone = end.empty();
    result.remainingInvoices = end.invoices;
    result.remainingRefunds = end.refunds;
    result.remainingReceipts = end.receipts;
    result.why = UploadRequestEnds::take();
    result.refused = UploadRequestEnds::takeRefused();
    // If the holds cannot be read, held stays 0 and the message goes without them; the rest of the
    // result is still returned.
    try {
        auto counting = UploadOutcomesDatabase::instance().heldCount();
        result.held = co_await std::move(counting);
    } catch (...) {
        SyncLogger::error(QStringLiteral("upload holds"), errorText(std::current_exception()));
    }
    co_return result;
}

// Offers to switch to a fiscal year found while the upload was prepared. No switch is tried unless
// the user confirms, and the widget is tested after each wait because the steps that follow use
// it.
QCoro::Task<void> NewOrdersNotifier::maybeSuggestFiscalYearSwitch(QPointer<QWidget> context,
                                                                  ProviderContainer &container,
                                                                  std::optional<FiscalYearDb> suggested) {
    FiscalYearSyncService &fiscalYears = container.read(fiscalYearSyncServiceProvider);
    auto finding = fiscalYears.findAutoSwitchCandidate(std::move(suggested));
    const std::optional<FiscalYearDb> candidate = co_await std::move(finding);
    if (!candidate || !context)
        co_return;
    auto asking =
        askQuestion(context, QStringLiteral("fiscalYearSwitchDialog"), localized("fiscal_year_new_detected_title"),
                    localized("fiscal_year_new_detected_body").arg(candidate->fiscalYearLabel),
                    localized("cancel_button"), localized("confirm_button"));
    if (!co_await std::move(asking) || !context)
        co_return;
    // An empty answer means the switch was made. Otherwise it holds the guard that refused it,
    // whose text is shown, and the fiscal-year views are not invalidated.
    auto switching = fiscalYears.trySetCurrentFiscalYear(candidate->databaseName);
    const std::optional<FiscalYearGuard> refused = co_await std::move(switching);
    if (!context)
        co_return;
    if (refused) {
        AppAlerts::showSnackBar(context, fiscalYearGuardText(*refused));
        co_return;
    }
    invalidateFiscalYears(container);
    AppToast::show(context, localized("fiscal_year_switched").arg(candidate->fiscalYearLabel), ToastKind::success);
}

} // namespace tallyra

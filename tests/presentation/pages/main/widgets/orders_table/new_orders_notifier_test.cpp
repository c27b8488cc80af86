/*
 * Checks the list of new orders against the local invoice store: paging, the upload filter, the
 * delayed search, the timed re-read and deletes. The fixture builds its own notifier over a
 * repository that counts searches, stores sample invoices, runs the notifier's tasks to their end
 * and then reads the state. Timed behaviour is driven by advance(), which moves the test timers
 * and then lets the event loop finish what they started. Changes written straight to the store
 * stand for other parts of the program working behind the list. The last test reads the count of
 * waiting invoices through the container instead.
 */
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"

#include "core/services/sync_upload_coordinator.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"

#include "support/sample_documents.h"

#include <QWidget>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The orders repository, counting its searches.
class CountingOrders final : public OrdersRepositoryImpl {
public:
    using OrdersRepositoryImpl::OrdersRepositoryImpl;
    // Goes up when a search is called for, before its result is known, so a failing search counts
    // as well.
    int searches = 0;
    QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) override {
        ++searches;
        return OrdersRepositoryImpl::searchOrders(std::move(text));
    }
};

// Keeps the order of the list. A missing number becomes an empty string, so positions here match
// the rows.
std::vector<QString> numbers(const NewOrdersState &state) {
    std::vector<QString> result;
    for (const Invoice &invoice : state.orders)
        result.push_back(invoice.invoiceId.value_or(QString()));
    return result;
}

class NewOrdersNotifierTest : public BackOfficeTest {
protected:
    // `count` invoices INV-1 … INV-<count>; every third one uploaded.
    void storeInvoices(int count) {
        // Stored in ascending order, so the highest number is the newest and leads the list.
        for (int i = 1; i <= count; ++i) {
            Invoice invoice = sale(QStringLiteral("INV-%1").arg(i));
            // With 5 invoices just INV-3 is uploaded and four wait; with 3, INV-1 and INV-2 wait.
            invoice.isSynced = i % 3 == 0 ? 1 : 0;
            storeInvoice(invoice);
        }
    }
    // A failed assertion in a helper ends the helper, not the test that called it.
    void run(QCoro::Task<void> task) { ASSERT_TRUE(runTask(std::move(task)).ok()); }
    // Lets the timer fire and the read it started finish.
    void advance(std::chrono::milliseconds by) {
        // The timers go first because firing one merely starts a read; the event loop then needs a
        // moment to deliver its result.
        timers.advance(by);
        processEventsFor(30ms);
    }

    // Must stay above `list`, which is built over it: members are constructed in this order and
    // destroyed in reverse.
    CountingOrders counting{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    NewOrdersNotifier list{counting};
    const NewOrdersState &state() const { return list.state(); }
};

TEST_F(NewOrdersNotifierTest, pagesOfTwentyTheFilterAndTheReReadThatPutsNewInvoicesOnTop) {
    storeInvoices(250);
    run(list.fetchNewOrders({.isRefresh = true}));
    ASSERT_EQ(state().orders.size(), 20u);
    EXPECT_EQ(numbers(state()).front(), QStringLiteral("INV-250"));
    EXPECT_TRUE(state().hasMore);
    EXPECT_TRUE(list.isRefreshTimerRunning()) << "a first page with invoices starts the re-read";
    run(list.fetchNewOrders());
    ASSERT_EQ(state().orders.size(), 40u);
    // Index 20 opens the second page: the first held INV-250 down to INV-231.
    EXPECT_EQ(numbers(state())[20], QStringLiteral("INV-230"));

    // Choosing a filter starts again at the first page, so the 40 rows shown become 20, and the
    // filter is remembered in syncFilter().
    run(list.fetchNewOrders({.isRefresh = true, .isSynced = 0, .applySyncFilter = true}));
    ASSERT_EQ(state().orders.size(), 20u);
    for (const Invoice &invoice : state().orders)
        EXPECT_EQ(invoice.isSynced, 0) << invoice.invoiceId->toStdString();
    EXPECT_EQ(list.syncFilter(), 0);

    // Two invoices saved within one period: both on top at the next tick, the newer first.
    storeInvoice(sale(QStringLiteral("NEW-1")));
    storeInvoice(sale(QStringLiteral("NEW-2")));
    const std::vector<QString> before = numbers(state());
    // The tick comes 30 s after the timer started: 29 s change nothing, one more second brings it.
    advance(29s);
    EXPECT_EQ(numbers(state()), before);
    advance(1s);
    // The tick adds to the rows shown instead of cutting them back to a page: 20 + 2 = 22.
    ASSERT_TRUE(processEventsUntil([this] { return state().orders.size() == 22u; }));
    const std::vector<QString> after = numbers(state());
    EXPECT_EQ(after[0], QStringLiteral("NEW-2"));
    EXPECT_EQ(after[1], QStringLiteral("NEW-1"));
    EXPECT_EQ(std::vector<QString>(after.begin() + 2, after.end()), before);

    // While a search text is set the tick adds nothing.
    list.setOrdersQuery(QStringLiteral("INV-24"));
    advance(NewOrdersNotifier::searchDelay);
    ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading; }));
    const std::vector<QString> found = numbers(state());
    storeInvoice(sale(QStringLiteral("NEW-3")));
    advance(NewOrdersNotifier::refreshPeriod);
    EXPECT_EQ(numbers(state()), found);

    list.stopTimer();
    EXPECT_FALSE(list.isRefreshTimerRunning());
}

TEST_F(NewOrdersNotifierTest, anEmptyTableStartsNoTimerAndAFullLastPageIsFollowedByAnEmptyOne) {
    run(list.fetchNewOrders({.isRefresh = true}));
    EXPECT_TRUE(state().orders.empty());
    EXPECT_FALSE(state().hasMore);
    EXPECT_FALSE(list.isRefreshTimerRunning());

    storeInvoices(20);
    // Exactly one full page: hasMore stays true although nothing follows, and it takes the next,
    // empty read to clear it.
    run(list.fetchNewOrders({.isRefresh = true}));
    EXPECT_EQ(state().orders.size(), 20u);
    EXPECT_TRUE(state().hasMore);
    run(list.fetchNewOrders());
    EXPECT_EQ(state().orders.size(), 20u);
    EXPECT_FALSE(state().hasMore);
}

TEST_F(NewOrdersNotifierTest, keystrokesWithinTheDelaySearchOnceAndTheFilterWaitsForTheUnsearchedList) {
    storeInvoices(30);
    run(list.fetchNewOrders({.isRefresh = true}));
    // The texts come 100 ms apart, so 400 ms have passed since the first one when the count of
    // searches is checked, and none may have run.
    for (const char *typed : {"I", "IN", "INV-2", " INV-25 "}) {
        list.setOrdersQuery(QString::fromLatin1(typed));
        advance(100ms);
    }
    EXPECT_EQ(counting.searches, 0);
    // The text is stored trimmed at once, ahead of the search itself.
    EXPECT_EQ(state().query, QStringLiteral("INV-25"));
    // Together with the last 100 ms of the loop this makes 500 ms since the final text.
    advance(400ms);
    ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading; }));
    EXPECT_EQ(counting.searches, 1) << "one search, for the final text";
    EXPECT_EQ(numbers(state()), std::vector<QString>{QStringLiteral("INV-25")});
    EXPECT_FALSE(state().hasMore);

    // The filter chosen during a search is neither read nor stored.
    run(list.fetchNewOrders({.isRefresh = true, .isSynced = 0, .applySyncFilter = true}));
    EXPECT_EQ(numbers(state()), std::vector<QString>{QStringLiteral("INV-25")});
    EXPECT_EQ(list.syncFilter(), std::nullopt);

    list.setOrdersQuery(QString());
    advance(NewOrdersNotifier::searchDelay);
    // isLoading alone could still be false from before the read, so the full page of 20 is awaited
    // too.
    ASSERT_TRUE(processEventsUntil([this] { return !state().isLoading && state().orders.size() == 20u; }));
    EXPECT_EQ(numbers(state()).front(), QStringLiteral("INV-30"));
}

TEST_F(NewOrdersNotifierTest, aDeleteTakesAnUnsyncedInvoiceOnlyAndNeverDuringAnUpload) {
    storeInvoices(3);
    run(list.fetchNewOrders({.isRefresh = true}));
    QWidget screen;
    // Looks in the rows shown, so the id has to be taken while the invoice is still listed; -1
    // means it is not.
    const auto idOf = [this](const char *number) {
        for (const Invoice &invoice : state().orders)
            if (invoice.invoiceId == QLatin1String(number))
                return *invoice.id;
        return std::int64_t(-1);
    };

    const std::int64_t second = idOf("INV-2");
    run(list.deleteOrder(&screen, second));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"INV-3", "INV-1"}));
    // The message carries the local id, not the invoice number.
    EXPECT_EQ(lastToast(), localized("deleted") + QStringLiteral(" #%1").arg(second));
    EXPECT_EQ(toasts.back().second, ToastKind::success);

    // Uploaded after the list was read: the store keeps it and the row comes back in its place.
    const std::int64_t first = idOf("INV-1");
    // Marks the invoice in the store behind the list, whose row still says it is waiting.
    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-1"))).value, 1);
    run(list.deleteOrder(&screen, first));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"INV-3", "INV-1"}));
    EXPECT_EQ(state().orders[1].isSynced, 1) << "it comes back as it now stands";
    EXPECT_EQ(lastToast(), localized("cannot_edit_synced_invoice"));
    EXPECT_TRUE(runTask(InvoicesDatabase::instance().readInvoice(first)).ok());

    // Already deleted another way: the row goes, without a word about uploading.
    storeInvoice(sale(QStringLiteral("INV-4")));
    run(list.fetchNewOrders({.isRefresh = true}));
    const std::int64_t fourth = idOf("INV-4");
    ASSERT_EQ(runTask(InvoicesDatabase::instance().deleteInvoice(fourth)).value, 1);
    // Emptied so that a message from the earlier deletes cannot hide whether this one speaks.
    toasts.clear();
    run(list.deleteOrder(&screen, fourth));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"INV-3", "INV-1"}));
    EXPECT_TRUE(toasts.empty());

    // An upload sends, then marks by number: nothing is deleted in between.
    {
        // The flag is held until the block ends. INV-3 is itself uploaded, so the message expected
        // below also shows that a running upload is checked before isSynced.
        auto upload = SyncUploadCoordinator::tryBegin();
        ASSERT_TRUE(upload);
        run(list.deleteOrder(&screen, idOf("INV-3")));
    }
    EXPECT_EQ(lastToast(), localized("sync_upload_in_progress"));
    EXPECT_EQ(numbers(state()), (std::vector<QString>{"INV-3", "INV-1"}));
}

// The rows shown read again (after an upload) keep the pages read, and a delete made while the read was on its way
// stays made.
TEST_F(NewOrdersNotifierTest, aReReadOfTheRowsShownUndoesNoDeleteMadeMeanwhile) {
    storeInvoices(25);
    run(list.fetchNewOrders({.isRefresh = true}));
    run(list.fetchNewOrders());
    ASSERT_EQ(state().orders.size(), 25u);
    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-1"))).value, 1);

    const std::int64_t deleted = *state().orders[0].id; // INV-25, waiting for upload
    // The re-read is kept as a task while the delete runs to its end, and is finished afterwards;
    // its older answer must not restore the row.
    auto rereading = list.rereadShownRows();
    run(list.deleteOrder(nullptr, deleted));
    run(std::move(rereading));
    EXPECT_EQ(state().orders.size(), 24u);
    EXPECT_EQ(list.getIndex(deleted), -1) << "the row deleted meanwhile came back";
    // INV-1 sits on the second page, so its new state proves that both pages were read again, not
    // just the first.
    EXPECT_EQ(numbers(state()).back(), QStringLiteral("INV-1"));
    EXPECT_EQ(state().orders.values().back().isSynced, 1) << "the last row of the second page as stored now";
}

TEST_F(NewOrdersNotifierTest, theUnsyncedCountFollowsTheStoreWhenCountedAgain) {
    storeInvoices(5); // INV-3 uploaded
    QWidget badge;
    UnsyncedInvoicesCount &count = container.watch(unsyncedInvoicesCountProvider, &badge);
    ASSERT_TRUE(processEventsUntil([&count] { return count.state().hasValue(); }));
    EXPECT_EQ(count.value(), 4);
    storeInvoice(sale(QStringLiteral("INV-6")));
    // The invalidation has the store counted again: the 4 waiting invoices plus INV-6 make 5.
    invalidateUnsyncedInvoicesCount(container);
    ASSERT_TRUE(processEventsUntil([&count] { return count.value() == 5; }));
}

} // namespace

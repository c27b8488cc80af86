/*
 * Drives the background upload of invoices, refunds and receipts against a local test server and
 * real local databases. A test stores documents, shapes the server's answers with failure rules or
 * a document check, runs the service and reads back the requests, the isSynced flags, the upload
 * holds and the refreshed screens. A run first has to pass its conditions (setting, connection, no
 * other upload, fiscal-year window), then uploads in rounds and finally refreshes the screens. The
 * in-progress flag of SyncUploadCoordinator is shared with the manual upload, so it must be free
 * again when a run ends. The last two tests lose answers after the server has saved, where sending
 * blindly again could store a document twice.
 */
#include "core/services/sync_upload_coordinator.h"
#include "core/services/upload_services_test.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// A named coroutine keeps its parameters in its own frame, while the captures of a coroutine
// lambda would go with the lambda object. The list is held by reference and has to outlive the
// task.
QCoro::Task<void> noted(std::vector<std::string> &list, const char *what) {
    list.emplace_back(what);
    co_return;
}

class InvoiceRefundAutoSyncServiceTest : public UploadServicesTest {
protected:
    void SetUp() override {
        UploadServicesTest::SetUp();
        setAutoSync(1);
    }

    // INSERT OR REPLACE deletes the old row 1 before writing the new one, so settings columns not
    // named here fall back to their defaults on each call.
    static void setAutoSync(int value) {
        execSql("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, " +
                std::to_string(value) + ")");
    }

    // Waits for the whole run, screen refresh included. A run that exceeds the limit has no error
    // text of its own, hence the "timed out" fallback.
    void run() {
        auto outcome = runTask(service.tryBackgroundSyncIfAutoSyncEnabled(), 120s);
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    }

    // Counts since the last clearRequests, so a test that checks a second run by itself clears the
    // requests first.
    std::size_t uploadsTo(const std::string &path) const { return requestsTo(path).size(); }

    // The screens a finished run refreshed, in order.
    std::vector<std::string> refreshed;
    // Kept apart from the refreshed names because this hook delivers data: each entry is one call
    // with the quantities it carried.
    std::vector<ProductQuantities> patched;
    // The outer lambda binds a name and returns a callable that starts a new noted task at each
    // call, so one hook can be used over several runs. The hooks capture this and are valid as
    // long as the fixture lives.
    UploadScreenHooks recordingScreens() {
        const auto record = [this](const char *what) { return [this, what] { return noted(refreshed, what); }; };
        UploadScreenHooks hooks;
        hooks.rereadLists = record("lists");
        hooks.reloadProducts = record("products");
        hooks.reloadRefusals = record("refusals");
        hooks.patchProductQuantities = [this](const ProductQuantities &quantities) { patched.push_back(quantities); };
        return hooks;
    }

    // Declared after the lists its hooks write to; members are destroyed in reverse order, so the
    // service goes before those lists do.
    InvoiceRefundAutoSyncService service{{orders, refunds, receipts, coupons, products, fiscalYears,
                                          SettingsDatabase::instance(), InvoicesDatabase::instance(),
                                          RefundsDatabase::instance(), ReceiptsDatabase::instance(), connectivity}};
};

} // namespace

TEST_F(InvoiceRefundAutoSyncServiceTest, aRunThatMustNotUploadMakesNoUploadRequest) {
    // This invoice stays pending throughout, so a run without requests is stopped by its
    // conditions and not by an empty queue.
    storeInvoice("INV-1");
    LogCapture log;

    setAutoSync(0);
    run();
    EXPECT_TRUE(log.contains(QStringLiteral("auto | disabled (autoSync=0)")));
    EXPECT_EQ(server.requestCount(), 0u);

    setAutoSync(1);
    online = false;
    run();
    EXPECT_TRUE(log.contains(QStringLiteral("auto | skipped (offline)")));
    EXPECT_EQ(server.requestCount(), 0u);

    // Only documents outside the destination's window: the tenant databases are read, nothing is sent.
    online = true;
    serverYears({serverYear("fy_2024", "2024-01-01", "2024-12-31"), serverYear("fy_2025", "2025-01-01", "2025-12-31")});
    // The new date lies after the end of both years offered, so the invoice is outside the window
    // whichever of them is the destination.
    execSql("UPDATE invoices SET invoiceDateTime = '2026-02-01 10:00:00'");
    run();
    EXPECT_TRUE(log.contains(QStringLiteral("auto | skipped (nothing pending in FY window)")));
    // One request here proves that the run got as far as reading the databases, so the missing
    // sale upload is the window's doing.
    EXPECT_EQ(uploadsTo("/api/get-tenant-database"), 1u);
    EXPECT_EQ(uploadsTo("/api/sell"), 0u);
    EXPECT_EQ(fiscalYears.storedPolicy(), std::nullopt) << "every way out clears the policy";
    EXPECT_FALSE(SyncUploadCoordinator::isInProgress());
}

TEST_F(InvoiceRefundAutoSyncServiceTest, aTriggerWhileAnUploadRunsIsDropped) {
    storeInvoice("INV-1");
    localserver::FailureRule slow;
    // The delay keeps the first run waiting for its answer while the second trigger comes; the
    // request is still answered normally afterwards.
    slow.path = "/api/sell";
    slow.delay = 300ms;
    slow.answerNormally = true;
    server.failWith(slow);
    LogCapture log;

    // The task runs up to its first wait inside this call, so the flag can be checked on the next
    // line without any event loop turning. Set any later, it would let two triggers both start an
    // upload.
    auto first = service.tryBackgroundSyncIfAutoSyncEnabled();
    EXPECT_TRUE(SyncUploadCoordinator::isInProgress()) << "set before the first wait";
    run(); // the second trigger
    EXPECT_TRUE(log.contains(QStringLiteral("auto | skipped (upload already in progress)")));
    ASSERT_TRUE(runTask(std::move(first), 60s).ok());
    // One request in all: the second trigger was dropped, not queued to run after the first.
    EXPECT_EQ(uploadsTo("/api/sell"), 1u);
    EXPECT_FALSE(SyncUploadCoordinator::isInProgress());
    EXPECT_EQ(countRows("invoices WHERE isSynced = 1"), 1);

    // The manual upload holds the same flag.
    storeInvoice("INV-2");
    {
        // The returned value holds the flag until the block closes. Without the braces the last
        // run of this test would be refused too, and INV-2 would stay pending.
        const auto manual = SyncUploadCoordinator::tryBegin();
        ASSERT_TRUE(manual.has_value());
        run();
    }
    EXPECT_EQ(uploadsTo("/api/sell"), 1u);
    run();
    EXPECT_EQ(uploadsTo("/api/sell"), 2u);
}

TEST_F(InvoiceRefundAutoSyncServiceTest, roundsGoOnWhileTheyMakeProgressAndStopAtFive) {
    // Each request saves only its first invoice.
    server.setDocumentCheck(
        [](const std::string &path, const Json &, std::size_t position) -> std::optional<std::string> {
            // A returned text refuses the document and nullopt lets it be saved. The position
            // counts within one request, so the seven pending invoices lose one per round, and two
            // are left after the fifth.
            if (path == "/api/sell" && position > 0)
                return "Try again later.";
            return std::nullopt;
        });
    for (int i = 1; i <= 7; ++i)
        storeInvoice(QStringLiteral("INV-%1").arg(i).toLatin1().constData());
    // Attached before the first run, so both runs below can be checked for what they refresh.
    service.attachScreens(recordingScreens());
    LogCapture log;
    run();
    EXPECT_EQ(uploadsTo("/api/sell"), 5u);
    EXPECT_TRUE(log.contains(QStringLiteral("auto | upload round 5/5")));
    EXPECT_EQ(countRows("invoices WHERE isSynced = 1"), 5);
    EXPECT_EQ(uploadsTo("/api/cupons"), 5u) << "coupons are pulled after each invoice upload that went through";
    // Starting invoices are still pending: what the server refused and the lists' rows are read again all the same,
    // the stock is not.
    EXPECT_EQ(refreshed, (std::vector<std::string>{"refusals", "lists"}));

    // A round in which the server rejects everything changes nothing, and the run stops after it.
    server.setDocumentCheck([](const std::string &, const Json &, std::size_t) { return std::string("Closed."); });
    // Drops the five requests of the first run, so that the count below belongs to the second run
    // alone.
    server.clearRequests();
    refreshed.clear();
    run();
    // Two invoices were still pending, so work was left; the run ends after one round because that
    // round saved nothing.
    EXPECT_EQ(uploadsTo("/api/sell"), 1u);
    EXPECT_EQ(refreshed, (std::vector<std::string>{"refusals", "lists"})) << "a run that stored nothing reads them too";
}

TEST_F(InvoiceRefundAutoSyncServiceTest, theListsAreReadAfterEveryRunAndTheStockOnceAKindWentThrough) {
    server.setDocumentCheck([](const std::string &, const Json &document, std::size_t) -> std::optional<std::string> {
        // INV-2 is refused in both runs, so the invoices never go through as a whole and the stock
        // refresh has to come from the refunds and receipts.
        if (document.value("ref_no", "") == "INV-2")
            return "The customer is blocked.";
        return std::nullopt;
    });
    storeInvoice("INV-1");
    storeInvoice("INV-2");
    storeRefund("REF-1");
    storeReceipt("RCP-1");

    // Before the root view stored the container: the upload runs, no screen is touched.
    LogCapture log;
    run();
    EXPECT_TRUE(log.contains(QStringLiteral("auto | list refresh skipped (no container stored)")));
    // The upload itself does not depend on the screens: the refund is synced although nobody could
    // be told.
    EXPECT_EQ(countRows("refunds WHERE isSynced = 1"), 1);
    EXPECT_EQ(uploadsTo("/api/products-storing"), 0u);

    storeRefund("REF-2");
    storeReceipt("RCP-2");
    service.attachScreens(recordingScreens());
    run();
    // One refused invoice does not hold back the products, as the refunds and receipts of this run
    // went through.
    EXPECT_EQ(refreshed, (std::vector<std::string>{"refusals", "lists", "products"}));
    EXPECT_EQ(uploadsTo("/api/products-storing"), 1u) << "the stock is pulled before the products reload";
    EXPECT_EQ(countRows("invoices WHERE isSynced = 0"), 1);
}

TEST_F(InvoiceRefundAutoSyncServiceTest, newStockReachesTheProductGridOnlyOnceItExists) {
    // Called before any screen is attached, this change is dropped and not kept for later, and the
    // empty one below never reaches the hook. That leaves a single entry, in which the negative
    // quantity arrives unchanged.
    service.patchProductQuantitiesAfterStockChange({{100, 4.0}});
    service.attachScreens(recordingScreens());
    service.patchProductQuantitiesAfterStockChange({});
    service.patchProductQuantitiesAfterStockChange({{100, 3.0}, {101, -1.0}});
    EXPECT_EQ(patched, (std::vector<ProductQuantities>{{{100, 3.0}, {101, -1.0}}}));
}

namespace {

// The numbers the server's delivered answers acknowledged (saved or already held), per request in order.
std::vector<std::set<std::string>> acknowledged(const std::vector<localserver::ReceivedRequest> &requests) {
    std::vector<std::set<std::string>> result;
    for (const localserver::ReceivedRequest &request : requests) {
        std::set<std::string> refs;
        // A request whose connection dropped has no status. It still adds an empty set to the
        // result, so that index i names the same request in both lists.
        if (request.answerStatus) {
            // Parsing with exceptions off turns a body that is not JSON into a discarded value,
            // which fails the is_object test instead of ending the test with a throw.
            const Json answer = Json::parse(request.answerBody, nullptr, false);
            if (answer.is_object() && answer.contains("results"))
                for (const Json &item : answer.at("results"))
                    if (item.value("success", false) ||
                        item.value("msg", "").find("already been taken") != std::string::npos)
                        refs.insert(item.value("ref_no", ""));
        }
        result.push_back(std::move(refs));
    }
    return result;
}

// The document list has a different key depending on the kind, and a document without ref_no gives
// its number as api_ref_no; both are tried so that one function serves all three upload paths.
std::vector<std::string> sentRefs(const localserver::ReceivedRequest &request) {
    const Json envelope = Json::parse(request.body);
    std::vector<std::string> refs;
    for (const char *list : {"invoices", "payments_list"})
        if (envelope.contains(list))
            for (const Json &document : envelope.at(list))
                refs.push_back(document.value("ref_no", document.value("api_ref_no", "")));
    return refs;
}

} // namespace

// The background upload's answer is lost after the server stored an invoice, a refund and a receipt; then the
// sign-in expires and the next run is answered 401 as a whole. Each document stays held through it, so the
// cashier's delete and edit are refused, and once signed in again the next run marks each uploaded as the server
// holds it.
TEST_F(InvoiceRefundAutoSyncServiceTest, aSignInThatExpiredAfterALostAnswerKeepsEachDocumentHeldUntilSignedInAgain) {
    storeInvoice("INV-1114");
    storeRefund("REF-1120");
    storeReceipt("RCP-1143");
    localserver::FailureRule lost;
    // The pattern covers the sale, return and payment paths, and three failures are enough for one
    // of each. The server saves first and drops the connection afterwards, so the register cannot
    // know that the document arrived.
    lost.path = "/api/sell*";
    lost.afterHandling = true;
    lost.dropConnection = true;
    lost.times = 3;
    server.failWith(lost);
    run();
    // The rest of the test has a meaning only if the server really holds all three, hence an
    // ASSERT.
    const Json stored = server.store().at("uploads");
    ASSERT_EQ(stored.at("sell").size() + stored.at("sell-return").size() + stored.at("sell-payment").size(), 3u);

    token = "expired";
    server.clearRequests();
    run();
    for (const char *path : {"/api/sell", "/api/sell-return", "/api/sell-payment"}) {
        // Each kind is tried once and refused whole. A 401 says nothing about what became of the
        // earlier upload, so it must not release a hold.
        ASSERT_EQ(requestsTo(path).size(), 1u) << path;
        EXPECT_EQ(requestsTo(path)[0].answerStatus, 401) << path;
    }
    // Table and column names cannot be bound as parameters, so they are joined into the text while
    // the number is bound. A missing row makes at(0) throw.
    const auto rowOf = [](const char *table, const char *column, const char *number) {
        return queryRows(std::string("SELECT _id FROM ") + table + " WHERE " + column + " = ?", {std::string(number)})
            .at(0)
            .at("_id")
            .get<std::int64_t>();
    };
    // The invoice from 3 croissants to 4: refused, as the server may hold the 3.
    Invoice more = sale(QStringLiteral("INV-1114"));
    more.id = rowOf("invoices", "invoiceId", "INV-1114");
    more.editCount = 1;
    more.cashAmount = 27;
    // The three refusals differ in form: the invoice edit fails with an error text, while the
    // refund's delete and the receipt's update succeed as tasks and report 0.
    const auto editing = runTask(InvoicesDatabase::instance().updateInvoiceWithDetails(more));
    EXPECT_TRUE(editing.error && editing.error->find("was sent for upload") != std::string::npos)
        << editing.error.value_or("the edit was saved");
    EXPECT_EQ(runTask(RefundsDatabase::instance().deleteUnsyncedRefund(rowOf("refunds", "refundId", "REF-1120"))).value,
              0);
    // Two dereferences: the first takes the task's value, the second the receipt found by that id.
    Receipt edited =
        **runTask(ReceiptsDatabase::instance().readReceipt(rowOf("receipts", "receiptId", "RCP-1143"))).value;
    edited.amount = 90;
    EXPECT_EQ(runTask(ReceiptsDatabase::instance().updateUnsynced(edited)).value, 0);
    EXPECT_EQ(countRows("upload_holds"), 3);

    token = server.issueToken();
    run();
    // The amount is part of the condition: a receipt that had taken the refused edit to 90 would
    // not be counted, and the sum would be 2.
    EXPECT_EQ(countRows("invoices WHERE isSynced = 1") + countRows("refunds WHERE isSynced = 1") +
                  countRows("receipts WHERE isSynced = 1 AND amount = 25"),
              3);
    EXPECT_EQ(countRows("upload_holds"), 0);
    const Json uploads = server.store().at("uploads");
    // Still three documents after the second sending, so the server recognised them by number and
    // stored none again.
    EXPECT_EQ(uploads.at("sell").size() + uploads.at("sell-return").size() + uploads.at("sell-payment").size(), 3u);
    EXPECT_EQ(uploads.at("sell-payment").at(0).at("document").at("amount"), 25.0);
}

// Every third upload connection drops after the server saved its documents, and 500s come at seeded random moments:
// when the runs have gone quiet every document is synced, held once by the server, and none was sent again after
// an answer the register received acknowledged it.
TEST_F(InvoiceRefundAutoSyncServiceTest, everyDocumentArrivesExactlyOnceThroughFailures) {
    for (int i = 1; i <= 200; ++i)
        storeInvoice(QStringLiteral("INV-%1").arg(i).toLatin1().constData());
    for (int i = 1; i <= 50; ++i) {
        storeRefund(QStringLiteral("REF-%1").arg(i).toLatin1().constData());
        storeReceipt(QStringLiteral("RCP-%1").arg(i).toLatin1().constData());
    }
    localserver::FailureRule dropAfterSaving;
    dropAfterSaving.path = "/api/sell*";
    dropAfterSaving.every = 3;
    dropAfterSaving.afterHandling = true;
    dropAfterSaving.cutOffBody = true;
    server.failWith(dropAfterSaving);
    // This rule answers 500 before anything is saved, and its copy below answers the same 500
    // after saving. The register sees no difference between them, so it has to send again and
    // accept a duplicate answer as success.
    localserver::FailureRule randomError = localserver::FailureRule::answering("/api/sell*", 500);
    randomError.chance = 0.3;
    server.failWith(randomError);
    localserver::FailureRule randomErrorAfterSaving = randomError;
    randomErrorAfterSaving.afterHandling = true;
    server.failWith(randomErrorAfterSaving);

    int runs = 0;
    while (countRows("invoices WHERE isSynced = 0") + countRows("refunds WHERE isSynced = 0") +
               countRows("receipts WHERE isSynced = 0") >
           0) {
        // Bounds the loop, so that a document that never syncs fails the test instead of hanging
        // it.
        ASSERT_LT(++runs, 40) << "the uploads do not go quiet";
        run();
    }

    const Json uploads = server.store().at("uploads");
    for (const auto &[kind, table, count] :
         {std::tuple{"sell", "invoices", 200}, std::tuple{"sell-return", "refunds", 50},
          std::tuple{"sell-payment", "receipts", 50}}) {
        SCOPED_TRACE(kind);
        std::set<std::string> held;
        for (const Json &entry : uploads.at(kind)) {
            const Json &document = entry.at("document");
            // The insert reports false for a number already in the set, which is how a document
            // stored twice by the server shows up.
            EXPECT_TRUE(held.insert(document.value("ref_no", document.value("api_ref_no", ""))).second);
        }
        EXPECT_EQ(held.size(), std::size_t(count));
        // The error has to be empty as well: a document acknowledged as a duplicate must not keep
        // that text once it is synced.
        EXPECT_EQ(countRows(std::string(table) + " WHERE isSynced = 1 AND syncError IS NULL"), count);
    }

    std::vector<localserver::ReceivedRequest> requests;
    // Comparing the start of the path takes in returns and payments too and leaves out the coupon
    // and database requests. The order of arrival is kept, which the check below relies on.
    for (const auto &request : server.requests())
        if (request.path.rfind("/api/sell", 0) == 0)
            requests.push_back(request);
    const auto acks = acknowledged(requests);
    std::set<std::string> acknowledgedSoFar;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // The request is checked before its own acknowledgements are added; the other way round,
        // each document would count as sent again in the very request that saved it. One set
        // serves all kinds because their numbers start differently.
        for (const std::string &ref : sentRefs(requests[i]))
            EXPECT_EQ(acknowledgedSoFar.count(ref), 0u) << ref << " sent again in request " << i;
        acknowledgedSoFar.insert(acks[i].begin(), acks[i].end());
    }
    // The failures did happen, and documents saved before a failure came back as duplicates.
    const auto dropped = std::count_if(requests.begin(), requests.end(), [](const auto &r) { return !r.answerStatus; });
    const auto errors =
        std::count_if(requests.begin(), requests.end(), [](const auto &r) { return r.answerStatus == 500; });
    EXPECT_GT(dropped, 0);
    EXPECT_GT(errors, 0);
    EXPECT_GT(countRows("sync_logs WHERE status = 'duplicate'"), 0);
    RecordProperty("runs", runs);
    RecordProperty("uploadRequests", int(requests.size()));
}

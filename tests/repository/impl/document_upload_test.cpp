#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_holds.h"
#include "DB/upload_outcomes_database.h"
#include "core/utils/sync_logger.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/upload_request_ends.h"

#include "support/log_capture.h"
#include "support/sample_documents.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <future>
#include <map>
#include <set>

using namespace tallyra;
using namespace tallyra::test;

namespace tallyra {

void PrintTo(const UploadRefusal &refusal, std::ostream *out) {
    *out << uploadHoldName(refusal.table) << " " << refusal.refNo.toStdString() << ": " << refusal.reason.toStdString()
         << (refusal.mayBeHeldAsSent ? " (may be held as sent)" : "");
}

} // namespace tallyra

namespace {

using Numbers = std::vector<QString>;

ApiResult<Numbers> synced(Numbers numbers) {
    return ApiResult<Numbers>::success(std::move(numbers));
}

ApiResult<Numbers> failed(const QString &text) {
    return ApiResult<Numbers>::failure(NetworkExceptions::defaultError(text));
}

// The address of a port on 127.0.0.1 that nothing listens on: a request to it never leaves the register.
QString addressNobodyListensOn() {
    QTcpServer closed;
    EXPECT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(deadPort);
}

// Sends everything but the numbers it holds back, and names the database it is given.
class TestDestination final : public UploadDestination {
public:
    std::set<QString> heldBack;
    std::optional<QString> databaseName;

    std::vector<Invoice> filterInvoices(std::vector<Invoice> invoices) const override {
        std::erase_if(invoices, [this](const Invoice &i) { return heldBack.count(i.invoiceId.value_or("")) > 0; });
        return invoices;
    }
    std::vector<Refund> filterRefunds(std::vector<Refund> refunds) const override { return refunds; }
    std::vector<Receipt> filterReceipts(std::vector<Receipt> receipts) const override { return receipts; }
    QCoro::Task<std::optional<QString>> resolveDatabaseNameForUpload() const override { co_return databaseName; }
};

// The state of a stored document after an upload.
struct Stored {
    std::int64_t isSynced = 0;
    std::optional<std::string> syncError;
    bool operator==(const Stored &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Stored &stored) {
    return out << "{isSynced " << stored.isSynced << ", syncError " << stored.syncError.value_or("<none>") << "}";
}

// The sync log as "<number>:<status>" lines, oldest first.
std::vector<std::string> syncLog() {
    std::vector<std::string> lines;
    for (const Json &row : queryRows("SELECT refNo, status FROM sync_logs ORDER BY _id"))
        lines.push_back(row.at("refNo").get<std::string>() + ":" + row.at("status").get<std::string>());
    return lines;
}

class InvoiceUploadTest : public ScriptedServerTest {
protected:
    void store(std::initializer_list<const char *> numbers) {
        for (const char *number : numbers)
            ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(sale(QString::fromLatin1(number)))).ok());
    }
    void answer(int status, const Json &body) {
        server.route("POST", "/api/sell", ScriptedResponse::json(status, body));
    }
    std::map<std::string, Stored> stored() {
        std::map<std::string, Stored> documents;
        for (const Json &row : queryRows("SELECT invoiceId, isSynced, syncError FROM invoices")) {
            Stored state{row.at("isSynced").get<std::int64_t>(), std::nullopt};
            if (!row.at("syncError").is_null())
                state.syncError = row.at("syncError").get<std::string>();
            documents[row.at("invoiceId").get<std::string>()] = state;
        }
        return documents;
    }
    std::vector<Json> sentEnvelopes() const {
        std::vector<Json> envelopes;
        for (const RecordedRequest &request : server.requests())
            if (request.path == "/api/sell")
                envelopes.push_back(Json::parse(request.body));
        return envelopes;
    }

    TestDestination destination;
    OrdersRepositoryImpl orders{http,
                                InvoicesDatabase::instance(),
                                {},
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()}};
};

const Stored pending{0, std::nullopt};
const Stored uploaded{1, std::nullopt};

Stored rejectedWith(const Json &stored) {
    return Stored{0, SyncLogger::bodyForStorage(stored).toStdString()};
}

} // namespace

// Each answer the server gives is applied per document: synced, duplicate (also synced) or rejected with the
// answer stored as the document's sync error, and each outcome written as a sync-log row.
TEST_F(InvoiceUploadTest, eachAnswerIsAppliedPerDocument) {
    struct Case {
        const char *name;
        int status;
        Json body;
        ApiResult<Numbers> result;
        std::map<std::string, Stored> documents;
        std::vector<std::string> log;
    };
    const Json rejectedSecond = {{"success", false}, {"invoice_index", 1}, {"msg", "Total is wrong"}};
    const Json plainFailure = {{"success", false}, {"msg", "Branch is closed"}};
    const Json notAList = {{"success", false}, {"results", "nope"}};
    const Json serverError = {{"message", "Server Error"}};
    const Case cases[] = {
        {"a duplicate result is synced",
         200,
         {{"results",
           {{{"success", true}, {"ref_no", "A"}},
            {{"success", false}, {"ref_no", "B"}, {"msg", "The ref no has already been taken."}}}}},
         synced({"A", "B"}),
         {{"A", uploaded}, {"B", uploaded}},
         {"A:success", "B:duplicate"}},
        {"an index names the second document",
         200,
         {{"results", {rejectedSecond, {{"success", true}, {"invoice_index", "0"}}}}},
         synced({"A"}),
         {{"A", uploaded}, {"B", rejectedWith(rejectedSecond)}},
         {"B:failed", "A:success"}},
        {"saved ids mark both",
         200,
         {{"success", true}, {"saved_ids", {"A", "B"}}},
         synced({"A", "B"}),
         {{"A", uploaded}, {"B", uploaded}},
         {"A:success", "B:success"}},
        {"a plain failure is stored on each",
         200,
         plainFailure,
         failed("Branch is closed"),
         {{"A", rejectedWith(plainFailure)}, {"B", rejectedWith(plainFailure)}},
         {"A:failed", "B:failed"}},
        {"results that are no list count as none",
         200,
         notAList,
         failed("Invoice sync failed — see syncError / TRSYNC logs"),
         {{"A", rejectedWith(notAList)}, {"B", rejectedWith(notAList)}},
         {"A:failed", "B:failed"}},
        {"a number the batch lacks marks nothing",
         200,
         {{"success", true}, {"results", {{{"success", true}, {"ref_no", "HELD"}}}}},
         failed("Invoice sync failed — see syncError / TRSYNC logs"),
         {{"A", pending}, {"B", pending}, {"HELD", pending}},
         {}},
        {"an error key names the third document",
         422,
         {{"message", "The given data was invalid."},
          {"errors", {{"invoices.2.ref_no", {"The invoices.2.ref_no has already been taken."}}}}},
         synced({"C"}),
         {{"A", pending}, {"B", pending}, {"C", uploaded}},
         {"C:duplicate"}},
        {"an error answer that names nothing is stored on each",
         500,
         serverError,
         failed("Server Error"),
         {{"A", rejectedWith(serverError)}, {"B", rejectedWith(serverError)}},
         {"A:failed", "B:failed"}},
        {"a batch success that names nothing stores nothing",
         200,
         {{"success", true}, {"msg", "تم ارسال الفواتير بنجاح"}},
         failed("تم ارسال الفواتير بنجاح"),
         {{"A", pending}, {"B", pending}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        execSql("DELETE FROM invoices; DELETE FROM invoice_details; DELETE FROM sync_logs");
        const bool third = c.documents.count("C") > 0;
        store({"A", "B"});
        if (third)
            store({"C"});
        destination.heldBack.clear();
        if (c.documents.count("HELD")) {
            store({"HELD"});
            destination.heldBack = {QStringLiteral("HELD")};
        }
        answer(c.status, c.body);
        EXPECT_EQ(resultOf(orders.sendOrders()), c.result);
        EXPECT_EQ(stored(), c.documents);
        EXPECT_EQ(syncLog(), c.log);
    }
}

TEST_F(InvoiceUploadTest, aSingleDocumentTheServerSaysItHoldsIsSynced) {
    store({"A"});
    answer(422, Json{{"message", "The reference already exists."}});
    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"A"}));
    EXPECT_EQ(stored().at("A"), uploaded);
    EXPECT_EQ(syncLog(), std::vector<std::string>({"A:duplicate"}));
}

// Text or HTML where JSON belongs: every document keeps the body as its sync error, nothing is synced.
TEST_F(InvoiceUploadTest, anAnswerThatIsNoObjectIsStoredOnEveryDocument) {
    for (const auto &[body, type] : {std::pair{"Service down for maintenance", "text/plain"},
                                     std::pair{"<html><body>Bad gateway</body></html>", "text/html"}}) {
        execSql("DELETE FROM invoices; DELETE FROM sync_logs");
        store({"A", "B"});
        server.route("POST", "/api/sell", ScriptedResponse::text(200, body, type));
        EXPECT_EQ(resultOf(orders.sendOrders()), failed(QStringLiteral("Unexpected sell response: ") + body));
        const Stored kept{0, std::string(body)};
        EXPECT_EQ(stored(), (std::map<std::string, Stored>{{"A", kept}, {"B", kept}}));
        EXPECT_EQ(syncLog(), std::vector<std::string>({"A:failed", "B:failed"}));
    }
}

TEST_F(InvoiceUploadTest, theEnvelopeCarriesTheDeviceTheDatabaseAndThePendingDocuments) {
    store({"A", "B"});
    execSql("UPDATE invoices SET invoiceDateTime = '2025-01-02 08:00:00' WHERE invoiceId = 'B'");
    destination.databaseName = QStringLiteral("tenant_2025");
    answer(200, Json{{"success", true}, {"saved_ids", {"A", "B"}}});

    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"A", "B"}));
    ASSERT_EQ(sentEnvelopes().size(), 1u);
    const Json envelope = sentEnvelopes().front();
    std::vector<std::string> keys;
    for (const auto &[key, value] : envelope.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "db_name", "invoices"}));
    EXPECT_EQ(envelope.at("device_id"), "dev-1");
    EXPECT_EQ(envelope.at("db_name"), "tenant_2025");
    ASSERT_EQ(envelope.at("invoices").size(), 2u);
    EXPECT_EQ(envelope.at("invoices")[0].at("ref_no"), "A");
    EXPECT_EQ(envelope.at("invoices")[1].at("transaction_date"), "2025-01-02 08:00:00");

    // Nothing pending: no request at all.
    EXPECT_EQ(resultOf(orders.sendOrders()), synced({}));
    EXPECT_EQ(sentEnvelopes().size(), 1u);

    // Without a destination database the key is left out.
    store({"C"});
    destination.databaseName = QString();
    answer(200, Json{{"success", true}, {"saved_ids", {"C"}}});
    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"C"}));
    EXPECT_FALSE(sentEnvelopes().back().contains("db_name"));
}

// Two pending documents with one number (the store no longer takes such pairs, older files held them): only the
// first is sent, and a document without a number is always kept.
TEST(DocumentUploadBatch, keepsTheFirstDocumentOfEachNumber) {
    const auto document = [](std::optional<QString> number, int tag) {
        return UploadDocument{std::move(number), Json{{"tag", tag}}, std::nullopt};
    };
    const std::vector<UploadDocument> batch = DocumentUpload::dedupeByRef(
        {document(QStringLiteral("A"), 1), document(std::nullopt, 2), document(QStringLiteral("A"), 3),
         document(QString(), 4), document(QStringLiteral("B"), 5), document(QString(), 6)});
    std::vector<int> tags;
    for (const UploadDocument &kept : batch)
        tags.push_back(kept.payload.at("tag").get<int>());
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST_F(InvoiceUploadTest, aRequestWithoutAnswerTouchesNoDocument) {
    store({"A"});
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.route("POST", "/api/sell", dropped);
    EXPECT_EQ(resultOf(orders.sendOrders()), ApiResult<Numbers>::failure(NetworkExceptions::noInternetConnection()));
    EXPECT_EQ(stored().at("A"), pending);
    EXPECT_TRUE(syncLog().empty());
}

namespace {

// The stored invoice `number` edited: more cash taken, one edit more.
Invoice editOf(const char *number, double cash) {
    const Json row = queryRows("SELECT _id, editCount FROM invoices WHERE invoiceId = ?", {std::string(number)}).at(0);
    Invoice edited = sale(QString::fromLatin1(number));
    edited.id = row.at("_id").get<std::int64_t>();
    edited.editCount = row.at("editCount").is_null() ? 1 : row.at("editCount").get<std::int64_t>() + 1;
    edited.cashAmount = cash;
    return edited;
}

::testing::AssertionResult sentMeanwhile(const TaskOutcome<StockLevels> &saving) {
    if (!saving.exception)
        return ::testing::AssertionFailure() << "the edit was saved";
    try {
        std::rethrow_exception(saving.exception);
    } catch (const DocumentSentException &) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception &e) {
        return ::testing::AssertionFailure() << "refused otherwise: " << e.what();
    }
}

} // namespace

// The server takes its time to answer: meanwhile the invoices it was sent are neither edited nor deleted, and the
// answer marks them uploaded as they were sent.
TEST_F(InvoiceUploadTest, invoicesOutForUploadAreNeitherEditedNorDeletedBeforeTheAnswer) {
    store({"A", "B"});
    auto answering = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = answering->get_future().share();
    server.route("POST", "/api/sell", [answered](const RecordedRequest &) {
        answered.wait();
        return ScriptedResponse::json(200, Json{{"success", true}, {"saved_ids", {"A", "B"}}});
    });
    auto uploading = orders.sendOrders();
    ASSERT_TRUE(processEventsUntil([this] { return server.requestCount() == 1; }));

    const auto edited = runTask(InvoicesDatabase::instance().updateInvoiceWithDetails(editOf("A", 20)));
    const auto deleted = runTask(InvoicesDatabase::instance().deleteUnsyncedInvoice(editOf("B", 0).id.value()));
    answering->set_value();
    EXPECT_EQ(resultOf(std::move(uploading)), synced({"A", "B"}));
    EXPECT_TRUE(sentMeanwhile(edited));
    EXPECT_EQ(deleted.value, 0);
    EXPECT_EQ(stored(), (std::map<std::string, Stored>{{"A", uploaded}, {"B", uploaded}}));
    EXPECT_TRUE(queryRows("SELECT cashAmount FROM invoices WHERE invoiceId = 'A'").at(0).at("cashAmount").is_null())
        << "the invoice is kept as the server has it";
}

// An edit saved after the upload read the invoice and before its request went is not marked uploaded unsent: the
// request leaves the invoice out, and the next upload sends the edit.
TEST_F(InvoiceUploadTest, anInvoiceEditedAfterTheUploadReadItGoesWithTheNextUpload) {
    store({"A"});
    answer(200, Json{{"success", true}, {"saved_ids", {"A"}}});
    const Invoice edited = editOf("A", 20);
    // Both reach the database thread in this order: the upload's read first.
    auto uploading = orders.sendOrders();
    auto editing = InvoicesDatabase::instance().updateInvoiceWithDetails(edited);
    EXPECT_TRUE(runTask(std::move(editing)).ok());
    EXPECT_EQ(resultOf(std::move(uploading)), synced({}));
    EXPECT_TRUE(sentEnvelopes().empty()) << "the invoice went as it was read";
    EXPECT_EQ(stored().at("A"), pending);

    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"A"}));
    ASSERT_EQ(sentEnvelopes().size(), 1u);
    EXPECT_EQ(sentEnvelopes()[0].at("invoices")[0].at("cash_amount"), 20.0);
    EXPECT_EQ(stored().at("A"), uploaded);
}

// What became of a request decides whether its invoice may be changed: it stays held while the server may hold it
// (no answer came, a server error, an answer that does not name it), and is free again once the server refused it
// by name or the request never left.
TEST_F(InvoiceUploadTest, anInvoiceStaysHeldWhileTheServerMayHoldIt) {
    HttpService nowhere{settingsFor(addressNobodyListensOn()), [] { return QStringLiteral("token-1"); }};
    OrdersRepositoryImpl ordersNowhere{
        nowhere,
        InvoicesDatabase::instance(),
        {},
        DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()}};
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const Json rejected = {{"results", {{{"success", false}, {"ref_no", "A"}, {"msg", "Total is wrong"}}}}};
    struct Case {
        const char *name;
        std::function<void()> respond;
        bool reachesTheServer;
        bool held;
    };
    const Case cases[] = {
        {"no answer", [&] { server.route("POST", "/api/sell", dropped); }, true, true},
        {"a server error",
         [&] {
             answer(500, Json{{"message", "Server Error"}});
         },
         true, true},
        {"an answer that is no object",
         [&] { server.route("POST", "/api/sell", ScriptedResponse::text(200, "<html>")); }, true, true},
        {"a rejection", [&] { answer(200, rejected); }, true, false},
        {"a refused validation that names no invoice",
         [&] {
             answer(422, Json{{"message", "The given data was invalid."}});
         },
         true, true},
        {"a connection refused", [] {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        execSql("DELETE FROM invoices; DELETE FROM invoice_details; DELETE FROM upload_holds");
        store({"A"});
        c.respond();
        EXPECT_TRUE(resultOf(c.reachesTheServer ? orders.sendOrders() : ordersNowhere.sendOrders()).isFailure());
        const auto edited = runTask(InvoicesDatabase::instance().updateInvoiceWithDetails(editOf("A", 20)));
        EXPECT_EQ(sentMeanwhile(edited), c.held);
        EXPECT_EQ(stored().at("A").isSynced, 0);
    }

    // Held after a request without answer, the invoice is sent again as it was; the server's answer settles it.
    execSql("DELETE FROM invoices; DELETE FROM invoice_details; DELETE FROM upload_holds");
    store({"A"});
    server.route("POST", "/api/sell", dropped);
    EXPECT_TRUE(resultOf(orders.sendOrders()).isFailure());
    answer(200,
           Json{{"results", {{{"success", false}, {"ref_no", "A"}, {"msg", "The ref no has already been taken."}}}}});
    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"A"}));
    EXPECT_EQ(stored().at("A"), uploaded);
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// Two invoices sent, the answer lost: both stay held. Only an answer that says the server holds an invoice (stored,
// already taken) ends its hold; an answer to the whole request, a server error, a request that never left or a
// refusal of the invoice by its number or place keeps it, and an answer naming one of the two leaves the other held.
TEST_F(InvoiceUploadTest, afterALostAnswerOnlyAnAnswerThatTheServerHoldsAnInvoiceEndsItsHold) {
    HttpService nowhere{settingsFor(addressNobodyListensOn()), [] { return QStringLiteral("token-1"); }};
    OrdersRepositoryImpl ordersNowhere{
        nowhere,
        InvoicesDatabase::instance(),
        {},
        DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()}};
    struct Case {
        const char *name;
        int status; // 0: the request never leaves the register
        Json body;
        std::vector<std::string> held;
    };
    const std::vector<std::string> both{"A", "B"};
    const Case cases[] = {
        {"a sign-in that expired", 401, {{"message", "Unauthenticated."}}, both},
        {"a refused request", 422, {{"message", "The given data was invalid."}}, both},
        {"too many requests", 429, {{"message", "Too Many Attempts."}}, both},
        {"a failure naming nothing", 200, {{"success", false}, {"msg", "Branch is closed"}}, both},
        {"a server error", 500, {{"message", "Server Error"}}, both},
        {"a request that never left", 0, Json(), both},
        {"the other stored", 200, {{"results", {{{"success", true}, {"ref_no", "B"}}}}}, {"A"}},
        // A refusal of a later copy says nothing of the first: the server may hold it as it was sent.
        {"one refused by number",
         200,
         {{"success", false}, {"results", {{{"success", false}, {"ref_no", "A"}, {"msg", "Total is wrong"}}}}},
         {"A, a later copy refused: Total is wrong", "B"}},
        {"one refused by its place",
         422,
         {{"message", "The given data was invalid."}, {"errors", {{"invoices.1.total", {"The total is wrong."}}}}},
         {"A", "B, a later copy refused: The total is wrong."}},
        {"both already taken",
         422,
         {{"message", "The given data was invalid."},
          {"errors",
           {{"invoices.0.ref_no", {"The invoices.0.ref_no has already been taken."}},
            {"invoices.1.ref_no", {"The invoices.1.ref_no has already been taken."}}}}},
         {}},
    };
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        execSql("DELETE FROM invoices; DELETE FROM invoice_details; DELETE FROM upload_holds");
        store({"A", "B"});
        server.route("POST", "/api/sell", dropped);
        EXPECT_TRUE(resultOf(orders.sendOrders()).isFailure());
        const std::size_t loggedBefore = syncLog().size();
        if (c.status == 0) {
            EXPECT_TRUE(resultOf(ordersNowhere.sendOrders()).isFailure());
        } else {
            answer(c.status, c.body);
            resultOf(orders.sendOrders());
        }
        // The log tells of each document once per request.
        const std::vector<std::string> log = syncLog();
        const std::set<std::string> once(log.begin() + std::ptrdiff_t(loggedBefore), log.end());
        EXPECT_EQ(once.size(), log.size() - loggedBefore) << ::testing::PrintToString(log);
        std::vector<std::string> held;
        for (const char *number : {"A", "B"})
            if (const auto hold = runTask(UploadOutcomesDatabase::instance().holdOf(UploadDocumentTable::invoices,
                                                                                    QString::fromLatin1(number)))
                                      .value.value_or(std::nullopt))
                held.push_back(number + (hold->refusedReason
                                             ? ", a later copy refused: " + hold->refusedReason->toStdString()
                                             : std::string()));
        EXPECT_EQ(held, c.held);
    }
}

TEST_F(InvoiceUploadTest, aLongRejectionIsStoredCutWithANote) {
    store({"A"});
    const std::string reason(9000, 'x');
    const Json item = {{"success", false}, {"ref_no", "A"}, {"msg", reason}};
    answer(200, Json{{"results", {item}}});
    EXPECT_TRUE(resultOf(orders.sendOrders()).isFailure());
    const std::string error = stored().at("A").syncError.value_or("");
    const int full = SyncLogger::formatBody(item, 1 << 20).size();
    const QString note = QStringLiteral("…[truncated %1 chars]").arg(full - 8000);
    EXPECT_TRUE(QString::fromStdString(error).endsWith(note)) << error.substr(error.size() - 40);
    EXPECT_EQ(QString::fromStdString(error).size(), 8000 + note.size());
    // The sync-log row keeps the same text, cut once.
    const auto logged = queryRows("SELECT responseData FROM sync_logs");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].at("responseData").get<std::string>(), error);
}

namespace {

// The three kinds against the local server, which keeps what it receives.
class DocumentKindsUploadTest : public LocalServerTest {
protected:
    UnfilteredUploadDestination destination;
    DocumentUploadParts parts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), {}, parts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), parts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), parts()};

    // The server's own check refuses document `number`, of any kind, for `reason`, before it looks the number up.
    void refuseByName(const QString &number, const std::string &reason) {
        server.setDocumentCheck([number = number.toStdString(), reason](const std::string &path, const Json &document,
                                                                        std::size_t) -> std::optional<std::string> {
            const auto found = document.find(path == "/api/sell-payment" ? "api_ref_no" : "ref_no");
            if (found != document.end() && found->is_string() && found->get<std::string>() == number)
                return reason;
            return std::nullopt;
        });
    }
    // The next request to `path` is stored by the server and its answer lost.
    void loseNextAnswer(const std::string &path) {
        localserver::FailureRule lost;
        lost.path = path;
        lost.afterHandling = true;
        lost.dropConnection = true;
        lost.times = 1;
        server.failWith(lost);
    }
};

} // namespace

TEST_F(DocumentKindsUploadTest, eachKindGoesToItsEndpointOnceAndIsMarkedSynced) {
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(sale(QStringLiteral("INV-1")))).ok());
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saleRefund(QStringLiteral("REF-1")))).ok());
    ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(paymentReceipt(QStringLiteral("RCP-1")))).ok());

    EXPECT_EQ(resultOf(orders.sendOrders()), synced({"INV-1"}));
    EXPECT_EQ(resultOf(refunds.sendRefunds()), synced({"REF-1"}));
    EXPECT_EQ(resultOf(receipts.sendReceipts()), synced({"RCP-1"}));
    const Json uploads = server.store().at("uploads");
    EXPECT_EQ(uploads.at("sell").at(0).at("document").at("ref_no"), "INV-1");
    EXPECT_EQ(uploads.at("sell-return").at(0).at("document").at("ref_no"), "REF-1");
    EXPECT_EQ(uploads.at("sell-payment").at(0).at("document").at("api_ref_no"), "RCP-1");
    EXPECT_TRUE(Json::parse(requestsTo("/api/sell-payment").at(0).body).contains("payments_list"));
    for (const char *table : {"invoices", "refunds", "receipts"})
        EXPECT_EQ(countRows(std::string(table) + " WHERE isSynced = 1 AND syncError IS NULL"), 1) << table;
    EXPECT_EQ(syncLog(), (std::vector<std::string>{"INV-1:success", "REF-1:success", "RCP-1:success"}));

    // Marked synced locally, a document is never sent again; one the server already holds is a duplicate.
    const std::size_t requests = server.requestCount();
    EXPECT_EQ(resultOf(orders.sendOrders()), synced({}));
    EXPECT_EQ(server.requestCount(), requests);
    execSql("UPDATE refunds SET isSynced = 0");
    EXPECT_EQ(resultOf(refunds.sendRefunds()), synced({"REF-1"}));
    EXPECT_EQ(server.store().at("uploads").at("sell-return").size(), 1u);
    EXPECT_EQ(syncLog().back(), "REF-1:duplicate");
}

TEST_F(DocumentKindsUploadTest, aRejectedDocumentKeepsItsReasonAndTheOthersGoThrough) {
    server.setDocumentCheck([](const std::string &, const Json &document, std::size_t) -> std::optional<std::string> {
        if (document.value("api_ref_no", "") == "RCP-2")
            return "The amount must be positive.";
        return std::nullopt;
    });
    for (const char *number : {"RCP-1", "RCP-2", "RCP-3"})
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(paymentReceipt(QString::fromLatin1(number)))).ok());
    EXPECT_EQ(resultOf(receipts.sendReceipts()), synced({"RCP-1", "RCP-3"}));
    const auto rows = queryRows("SELECT receiptId, isSynced, syncError FROM receipts ORDER BY _id");
    EXPECT_EQ(rows.at(1).at("isSynced"), 0);
    EXPECT_NE(rows.at(1).at("syncError").get<std::string>().find("The amount must be positive."), std::string::npos);
    EXPECT_EQ(countRows("receipts WHERE isSynced = 1"), 2);
}

TEST_F(DocumentKindsUploadTest, aRefundBatchMessageThatNamesNothingLeavesTheRefundsPending) {
    server.setUploadAnswer(localserver::UploadAnswer::batchMessage);
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saleRefund(QStringLiteral("REF-1")))).ok());
    EXPECT_EQ(resultOf(refunds.sendRefunds()), failed(QStringLiteral("تم ارسال المرتجعات بنجاح")));
    EXPECT_EQ(countRows("refunds WHERE isSynced = 0 AND syncError IS NULL"), 1);
    EXPECT_TRUE(syncLog().empty());
}

namespace {

// Receipts of the given amounts, numbered as given, waiting for upload.
void storeReceipts(std::initializer_list<std::pair<const char *, double>> receipts) {
    for (const auto &[number, amount] : receipts) {
        Receipt receipt = paymentReceipt(QString::fromLatin1(number));
        receipt.amount = amount;
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(receipt)).ok());
    }
}

// The stored receipt `number` with another amount, as the receipts list's edit writes it.
Receipt receiptEdit(const char *number, double amount) {
    const auto found = runTask(ReceiptsDatabase::instance().readReceipt(
        queryRows("SELECT _id FROM receipts WHERE receiptId = ?", {std::string(number)})
            .at(0)
            .at("_id")
            .get<std::int64_t>()));
    Receipt edited = **found.value;
    edited.amount = amount;
    return edited;
}

std::int64_t receiptRow(const char *number) {
    return queryRows("SELECT _id FROM receipts WHERE receiptId = ?", {std::string(number)})
        .at(0)
        .at("_id")
        .get<std::int64_t>();
}

// "<number> <amount> <isSynced>" per stored receipt, by number.
std::vector<std::string> storedReceipts() {
    std::vector<std::string> rows;
    for (const Json &row : queryRows("SELECT receiptId, amount, isSynced FROM receipts ORDER BY receiptId"))
        rows.push_back(row.at("receiptId").get<std::string>() + " " +
                       std::to_string(int(row.at("amount").get<double>() * 100)) + " " +
                       std::to_string(row.at("isSynced").get<int>()));
    return rows;
}

// "<number> <amount>" per receipt the server holds, in the order it took them.
std::vector<std::string> serverReceipts(const localserver::Json &store) {
    std::vector<std::string> held;
    if (!store.at("uploads").contains("sell-payment"))
        return held;
    for (const localserver::Json &entry : store.at("uploads").at("sell-payment"))
        held.push_back(entry.at("document").at("api_ref_no").get<std::string>() + " " +
                       std::to_string(int(entry.at("document").at("amount").get<double>() * 100)));
    return held;
}

} // namespace

// The server stores the receipts it is sent and its answer never comes: until an answer tells their fate the
// receipts are neither edited nor deleted, so the register keeps what the server holds. The next upload sends them
// again as they were, and the server's "already taken" marks them uploaded.
TEST_F(DocumentKindsUploadTest, receiptsSentWithoutAnAnswerAreNeitherEditedNorDeletedUntilAnAnswerComes) {
    storeReceipts({{"RCP-1111", 20}, {"RCP-1112", 10}});
    localserver::FailureRule noAnswer;
    noAnswer.path = "/api/sell-payment";
    noAnswer.afterHandling = true;
    noAnswer.dropConnection = true;
    noAnswer.times = 1;
    server.failWith(noAnswer);
    EXPECT_TRUE(resultOf(receipts.sendReceipts()).isFailure());
    ASSERT_EQ(serverReceipts(server.store()), (std::vector<std::string>{"RCP-1111 2000", "RCP-1112 1000"}));

    EXPECT_EQ(runTask(ReceiptsDatabase::instance().updateUnsynced(receiptEdit("RCP-1111", 5))).value, 0);
    EXPECT_EQ(runTask(ReceiptsDatabase::instance().deleteUnsyncedReceipt(receiptRow("RCP-1112"))).value, 0);
    EXPECT_EQ(storedReceipts(), (std::vector<std::string>{"RCP-1111 2000 0", "RCP-1112 1000 0"}));

    EXPECT_EQ(resultOf(receipts.sendReceipts()), synced({"RCP-1111", "RCP-1112"}));
    EXPECT_EQ(storedReceipts(), (std::vector<std::string>{"RCP-1111 2000 1", "RCP-1112 1000 1"}));
    EXPECT_EQ(serverReceipts(server.store()), (std::vector<std::string>{"RCP-1111 2000", "RCP-1112 1000"}));
    EXPECT_EQ(countRows("upload_holds"), 0);
    EXPECT_EQ(runTask(ReceiptsDatabase::instance().updateUnsynced(receiptEdit("RCP-1111", 5))).value, 0) << "uploaded";
}

// What became of the request decides whether its receipt may be changed: held while the server may hold it, free
// again once the server refused it or the request never left the register.
TEST_F(DocumentKindsUploadTest, aReceiptIsFreeAgainOnceAnAnswerRefusesItOrTheRequestNeverLeft) {
    HttpService nowhere{settingsFor(addressNobodyListensOn()), [] { return QStringLiteral("token-1"); }};
    ReceiptsRepositoryImpl receiptsNowhere{nowhere, ReceiptsDatabase::instance(), parts()};
    struct Case {
        const char *name;
        std::function<void()> respond;
        bool reachesTheServer;
        bool held;
    };
    const Case cases[] = {
        {"no answer",
         [&] {
             localserver::FailureRule noAnswer;
             noAnswer.path = "/api/sell-payment";
             noAnswer.dropConnection = true;
             noAnswer.times = 1;
             server.failWith(noAnswer);
         },
         true, true},
        {"a server error",
         [&] { server.failWith(localserver::FailureRule::answering("/api/sell-payment", 500, std::nullopt, 1)); }, true,
         true},
        {"a rejection",
         [&] {
             server.setDocumentCheck([](const std::string &, const Json &, std::size_t) -> std::optional<std::string> {
                 return "The customer is blocked.";
             });
         },
         true, false},
        {"a connection refused", [] {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        execSql("DELETE FROM receipts; DELETE FROM upload_holds");
        server.clearFailures();
        server.setDocumentCheck({});
        storeReceipts({{"RCP-1", 20}});
        c.respond();
        EXPECT_TRUE(
            resultOf(c.reachesTheServer ? receipts.sendReceipts() : receiptsNowhere.sendReceipts()).isFailure());
        EXPECT_EQ(runTask(ReceiptsDatabase::instance().updateUnsynced(receiptEdit("RCP-1", 5))).value, c.held ? 0 : 1);
        EXPECT_EQ(runTask(ReceiptsDatabase::instance().deleteUnsyncedReceipt(receiptRow("RCP-1"))).value,
                  c.held ? 0 : 1);
    }
}

// A receipt edited after the upload read it and before its request went is not sent as it was read, nor marked
// uploaded: the next upload sends the edit.
TEST_F(DocumentKindsUploadTest, aReceiptEditedAfterTheUploadReadItGoesWithTheNextUpload) {
    storeReceipts({{"RCP-1", 20}});
    const Receipt edited = receiptEdit("RCP-1", 5);
    // Both reach the database thread in this order: the upload's read first.
    auto uploading = receipts.sendReceipts();
    auto editing = ReceiptsDatabase::instance().updateUnsynced(edited);
    EXPECT_EQ(runTask(std::move(editing)).value, 1);
    EXPECT_EQ(resultOf(std::move(uploading)), synced({}));
    EXPECT_TRUE(requestsTo("/api/sell-payment").empty()) << "the receipt went as it was read";
    EXPECT_EQ(storedReceipts(), std::vector<std::string>{"RCP-1 500 0"});

    EXPECT_EQ(resultOf(receipts.sendReceipts()), synced({"RCP-1"}));
    EXPECT_EQ(serverReceipts(server.store()), std::vector<std::string>{"RCP-1 500"});
    EXPECT_EQ(storedReceipts(), std::vector<std::string>{"RCP-1 500 1"});
}

namespace {

// One kind of document as a test stores it, tries to change it and reads what the register and the server keep of
// it: an invoice, a refund or a receipt, each with a value the cashier would change (cash taken, amount).
struct KindUnderTest {
    const char *name;
    std::string path;
    UploadDocumentTable table;
};

const KindUnderTest invoiceKind{"invoice", "/api/sell", UploadDocumentTable::invoices};
const KindUnderTest refundKind{"refund", "/api/sell-return", UploadDocumentTable::refunds};
const KindUnderTest receiptKind{"receipt", "/api/sell-payment", UploadDocumentTable::receipts};

void storeDocument(const KindUnderTest &kind, const QString &number) {
    if (kind.table == UploadDocumentTable::invoices)
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(sale(number))).ok());
    else if (kind.table == UploadDocumentTable::refunds)
        ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saleRefund(number))).ok());
    else
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(paymentReceipt(number))).ok());
}

std::string numberColumn(const KindUnderTest &kind) {
    return kind.table == UploadDocumentTable::invoices  ? "invoiceId"
           : kind.table == UploadDocumentTable::refunds ? "refundId"
                                                        : "receiptId";
}

std::int64_t rowOf(const KindUnderTest &kind, const QString &number) {
    return queryRows("SELECT _id FROM " + std::string(uploadHoldName(kind.table)) + " WHERE " + numberColumn(kind) +
                         " = ?",
                     {number.toStdString()})
        .at(0)
        .at("_id")
        .get<std::int64_t>();
}

// The cashier's edit (more cash, or another amount) and delete of the stored document: what was refused, as
// "edit refused, delete refused" or what went through.
std::string changeOf(const KindUnderTest &kind, const QString &number) {
    const std::int64_t row = rowOf(kind, number);
    bool editRefused = false;
    std::exception_ptr thrown;
    if (kind.table == UploadDocumentTable::receipts) {
        Receipt edited = **runTask(ReceiptsDatabase::instance().readReceipt(row)).value;
        edited.amount = 5;
        editRefused = runTask(ReceiptsDatabase::instance().updateUnsynced(edited)).value == 0;
    } else if (kind.table == UploadDocumentTable::invoices) {
        Invoice edited = sale(number);
        edited.id = row;
        edited.editCount = 1;
        edited.cashAmount = 20;
        thrown = runTask(InvoicesDatabase::instance().updateInvoiceWithDetails(edited)).exception;
    } else {
        Refund edited = saleRefund(number);
        edited.id = row;
        edited.editCount = 1;
        edited.cashAmount = 20;
        thrown = runTask(RefundsDatabase::instance().updateRefundWithDetails(edited)).exception;
    }
    try {
        if (thrown)
            std::rethrow_exception(thrown);
    } catch (const DocumentSentException &) {
        editRefused = true;
    } catch (...) {
    }
    int deleted = 0;
    if (kind.table == UploadDocumentTable::invoices)
        deleted = runTask(InvoicesDatabase::instance().deleteUnsyncedInvoice(row)).value.value_or(-1);
    else if (kind.table == UploadDocumentTable::refunds)
        deleted = runTask(RefundsDatabase::instance().deleteUnsyncedRefund(row)).value.value_or(-1);
    else
        deleted = runTask(ReceiptsDatabase::instance().deleteUnsyncedReceipt(row)).value.value_or(-1);
    return std::string(editRefused ? "edit refused" : "edited") + ", " + (deleted == 0 ? "delete refused" : "deleted");
}

// What the register keeps of the document: its cash (an invoice, a refund) or amount (a receipt) and whether it is
// uploaded, as "<value> <isSynced>"; "gone" once deleted.
std::string keptOf(const KindUnderTest &kind, const QString &number, std::optional<int> synced = std::nullopt) {
    const std::string value = kind.table == UploadDocumentTable::receipts ? "amount" : "cashAmount";
    const auto rows = queryRows("SELECT " + value + " AS v, isSynced FROM " + uploadHoldName(kind.table) + " WHERE " +
                                    numberColumn(kind) + " = ?",
                                {number.toStdString()});
    if (rows.empty())
        return "gone";
    return textForm(rows[0].at("v")) + " " + (synced ? std::to_string(*synced) : textForm(rows[0].at("isSynced")));
}

// Whether an upload holds the document, and the server's words for a later copy it refused.
std::string heldFor(const KindUnderTest &kind, const QString &number) {
    const std::optional<UploadHold> hold =
        runTask(UploadOutcomesDatabase::instance().holdOf(kind.table, number)).value.value_or(std::nullopt);
    if (!hold)
        return "not held";
    return hold->refusedReason ? "refused: " + hold->refusedReason->toStdString() : "held";
}

ApiResult<Numbers> sendKind(const KindUnderTest &kind, OrdersRepositoryImpl &orders, RefundsRepositoryImpl &refunds,
                            ReceiptsRepositoryImpl &receipts) {
    if (kind.table == UploadDocumentTable::invoices)
        return resultOf(orders.sendOrders());
    if (kind.table == UploadDocumentTable::refunds)
        return resultOf(refunds.sendRefunds());
    return resultOf(receipts.sendReceipts());
}

} // namespace

// The server stores what an upload sends and its answer is lost: the documents stay held. The next upload is
// answered as a whole (a sign-in that expired, a refusal of the request, too many requests) with no word on any
// document: the server may still hold each as it was sent, so each stays held, neither edited nor deleted. The
// upload after that is answered "already taken", and the register marks each uploaded as the server holds it.
TEST_F(DocumentKindsUploadTest, aRefusalOfTheWholeRequestAfterALostAnswerKeepsEveryHold) {
    struct Refusal {
        int status;
        Json body;
    };
    const Refusal refusals[] = {
        {401, {{"message", "Unauthenticated."}}},
        {422,
         {{"message", "The selected db name is invalid."},
          {"errors", {{"db_name", {"The selected db name is invalid."}}}}}},
        {429, {{"message", "Too Many Attempts."}}},
    };
    for (const KindUnderTest *kind : {&invoiceKind, &refundKind, &receiptKind}) {
        for (const Refusal &refusal : refusals) {
            const QString number = QStringLiteral("%1-%2").arg(QString::fromLatin1(kind->name)).arg(refusal.status);
            SCOPED_TRACE(number.toStdString());
            server.clearFailures();
            storeDocument(*kind, number);
            const std::string sent = keptOf(*kind, number);
            loseNextAnswer(kind->path);
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            server.failWith(localserver::FailureRule::answering(kind->path, refusal.status, refusal.body, 1));
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            EXPECT_EQ(changeOf(*kind, number), "edit refused, delete refused");
            EXPECT_EQ(keptOf(*kind, number), sent);

            EXPECT_EQ(sendKind(*kind, orders, refunds, receipts), synced({number}));
            EXPECT_EQ(keptOf(*kind, number), keptOf(*kind, number, 1)) << "uploaded";
            EXPECT_EQ(keptOf(*kind, number, 0), sent) << "as the server holds it";
        }
    }
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// The server stores what an upload sends and its answer is lost. The next upload is refused by name, for a reason the
// server checks before it looks the number up: that refusal is of a later copy and says nothing of the first, which the
// server may still hold as it was sent. So the document is neither edited nor deleted, through another such refusal
// and a stop, until an answer says the server holds it: once its check passes, "already taken" marks it uploaded as it
// was sent. With no answer lost, a refusal by name leaves the document the register's to change. Refused by number (a
// result per document) and by place (a 422 listing its errors by position), for each kind.
TEST_F(DocumentKindsUploadTest, aRefusalByNameAfterALostAnswerKeepsTheDocumentAsTheServerMayHoldIt) {
    const std::string reason = "The customer is blocked.";
    const auto refuse = [&](const QString &number) { refuseByName(number, reason); };
    struct Style {
        const char *name;
        localserver::UploadAnswer answer;
    };
    for (const Style &style :
         {Style{"N", localserver::UploadAnswer::results}, Style{"P", localserver::UploadAnswer::savedIds}}) {
        server.setUploadAnswer(style.answer);
        for (const KindUnderTest *kind : {&invoiceKind, &refundKind, &receiptKind}) {
            const QString number = QStringLiteral("%1-%2").arg(QLatin1String(kind->name), QLatin1String(style.name));
            SCOPED_TRACE(number.toStdString());
            server.clearFailures();
            server.setDocumentCheck({});
            storeDocument(*kind, number);
            const std::string sent = keptOf(*kind, number);
            loseNextAnswer(kind->path);
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());

            refuse(number);
            UploadRequestEnds::takeRefused();
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            EXPECT_EQ(UploadRequestEnds::takeRefused(),
                      (std::vector<UploadRefusal>{{kind->table, number, QString::fromStdString(reason), true}}));
            EXPECT_EQ(heldFor(*kind, number), "refused: " + reason);
            EXPECT_EQ(changeOf(*kind, number), "edit refused, delete refused");
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            restartDatabase();
            EXPECT_EQ(changeOf(*kind, number), "edit refused, delete refused") << "refused again, and after a stop";
            EXPECT_EQ(keptOf(*kind, number), sent);
            EXPECT_EQ(heldFor(*kind, number), "refused: " + reason);

            server.setDocumentCheck({});
            EXPECT_EQ(sendKind(*kind, orders, refunds, receipts), synced({number}));
            EXPECT_EQ(heldFor(*kind, number), "not held");
            EXPECT_EQ(keptOf(*kind, number), keptOf(*kind, number, 1)) << "uploaded";
            EXPECT_EQ(keptOf(*kind, number, 0), sent) << "as the server holds it";

            // No answer lost: the refusal is of the only copy the server was sent.
            const QString alone = number + QStringLiteral("-1");
            storeDocument(*kind, alone);
            refuse(alone);
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            EXPECT_EQ(UploadRequestEnds::takeRefused(),
                      (std::vector<UploadRefusal>{{kind->table, alone, QString::fromStdString(reason), false}}));
            EXPECT_EQ(heldFor(*kind, alone), "not held");
            EXPECT_EQ(changeOf(*kind, alone), "edited, deleted");
        }
    }
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// An answer that refuses the whole request (a sign-in gone, a malformed request, too many requests) tells that the
// server took nothing of it: the hold it leaves is no copy the server may hold, and a refusal by name that follows is
// of the only copy sent, as on a first answered send. After an answer lost, such a refusal changes nothing: the first
// copy may still be on the server.
TEST_F(DocumentKindsUploadTest, aRefusalOfTheWholeRequestLeavesNoCopyTheServerMayHold) {
    const std::string reason = "The customer is blocked.";
    const auto refuse = [&](const QString &number) { refuseByName(number, reason); };
    struct Road {
        const char *name;
        bool lostFirst;
        int status;
        Json body;
    };
    const std::vector<Road> roads{
        {"401", false, 401, Json{{"message", "Unauthenticated."}}},
        {"422", false, 422, Json{{"message", "The given data was invalid."}}},
        {"429", false, 429, Json{{"message", "Too Many Attempts."}}},
        {"refused", false, 200, Json{{"success", false}, {"msg", "Try again later"}}},
        {"lost-401", true, 401, Json{{"message", "Unauthenticated."}}},
        {"lost-500", true, 500, Json{{"message", "Server Error"}}},
    };
    for (const Road &road : roads)
        for (const KindUnderTest *kind : {&invoiceKind, &refundKind, &receiptKind}) {
            const QString number = QStringLiteral("%1-W%2").arg(QLatin1String(kind->name), QLatin1String(road.name));
            SCOPED_TRACE(number.toStdString());
            server.clearFailures();
            server.setDocumentCheck({});
            storeDocument(*kind, number);
            if (road.lostFirst) {
                loseNextAnswer(kind->path);
                EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            }
            server.failWith(localserver::FailureRule::answering(kind->path, road.status, road.body, 1));
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            EXPECT_EQ(heldFor(*kind, number), "held") << "kept until an answer names it";

            refuse(number);
            UploadRequestEnds::takeRefused();
            restartDatabase();
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            EXPECT_EQ(
                UploadRequestEnds::takeRefused(),
                (std::vector<UploadRefusal>{{kind->table, number, QString::fromStdString(reason), road.lostFirst}}));
            if (road.lostFirst) {
                EXPECT_EQ(heldFor(*kind, number), "refused: " + reason);
                EXPECT_EQ(changeOf(*kind, number), "edit refused, delete refused");
                server.setDocumentCheck({});
                EXPECT_EQ(sendKind(*kind, orders, refunds, receipts), synced({number}));
            } else {
                EXPECT_EQ(heldFor(*kind, number), "not held");
                EXPECT_EQ(changeOf(*kind, number), "edited, deleted");
            }
        }
    EXPECT_EQ(countRows("upload_holds"), 0);
}

namespace {

// One request of an upload and how it ends, as the local server can end it.
enum class Sent {
    stored,          // stored and answered in the style set at the time
    lost,            // stored, the answer lost on the way
    serverError,     // stored, then answered 500
    htmlPage,        // stored, then answered 200 with a page that is no answer
    unauthenticated, // refused as a whole: 401
    invalid,         // refused as a whole: 422 naming no document
    tooMany,         // refused as a whole: 429
    notTaken,        // refused as a whole: 200 with "success": false
    neverLeft,       // the connection refused: nothing reached the server
};

// What the register must make of the document once a later copy is refused by name.
enum class Fate { uploaded, locked, theShops };

} // namespace

// Only an answer that names a document, or one that refuses the whole request, tells that the server holds no copy
// of it other than the one named: a batch success naming none, a server error, a page that is no answer or no answer
// at all may come after the server stored it. A request that never left the register changes nothing. So a refusal
// by name that follows leaves the document the shop's only when every copy sent before was answered so; otherwise it
// stays locked as the server may hold it, through a stop, until "already taken" marks it uploaded as first sent.
TEST_F(DocumentKindsUploadTest, onlyAnAnswerThatNamesTheDocumentOrRefusesTheWholeRequestEndsWhatTheServerMayHold) {
    const std::string reason = "The invoice has no branch.";
    HttpService nowhere{settingsFor(addressNobodyListensOn()), [] { return QStringLiteral("token-1"); }};
    OrdersRepositoryImpl ordersNowhere{nowhere, InvoicesDatabase::instance(), {}, parts()};
    RefundsRepositoryImpl refundsNowhere{nowhere, RefundsDatabase::instance(), parts()};
    ReceiptsRepositoryImpl receiptsNowhere{nowhere, ReceiptsDatabase::instance(), parts()};
    using Style = localserver::UploadAnswer;
    struct Road {
        const char *name;
        std::vector<Sent> before;
        Style style; // the answer's style of a stored request
        Fate fate;
    };
    const std::vector<Road> roads{
        {"results", {Sent::stored}, Style::results, Fate::uploaded},
        {"saved", {Sent::stored}, Style::savedIds, Fate::uploaded},
        {"batch", {Sent::stored}, Style::batchMessage, Fate::locked},
        {"500", {Sent::serverError}, Style::results, Fate::locked},
        {"html", {Sent::htmlPage}, Style::results, Fate::locked},
        {"lost", {Sent::lost}, Style::results, Fate::locked},
        {"401", {Sent::unauthenticated}, Style::results, Fate::theShops},
        {"422", {Sent::invalid}, Style::savedIds, Fate::theShops},
        {"429", {Sent::tooMany}, Style::results, Fate::theShops},
        {"false", {Sent::notTaken}, Style::results, Fate::theShops},
        {"away", {Sent::neverLeft}, Style::results, Fate::theShops},
        {"lost-batch", {Sent::lost, Sent::stored}, Style::batchMessage, Fate::locked},
        {"lost-401", {Sent::lost, Sent::unauthenticated}, Style::results, Fate::locked},
        {"lost-away", {Sent::lost, Sent::neverLeft}, Style::results, Fate::locked},
        {"401-lost", {Sent::unauthenticated, Sent::lost}, Style::results, Fate::locked},
        {"401-batch", {Sent::unauthenticated, Sent::stored}, Style::batchMessage, Fate::locked},
        {"401-away", {Sent::unauthenticated, Sent::neverLeft}, Style::results, Fate::theShops},
        {"429-500", {Sent::tooMany, Sent::serverError}, Style::results, Fate::locked},
    };
    const auto failStored = [this](const std::string &path, int status, std::optional<std::string> page) {
        localserver::FailureRule rule;
        rule.path = path;
        rule.afterHandling = true;
        rule.status = status;
        if (page) {
            rule.rawBody = *page;
            rule.contentType = "text/html";
        }
        rule.times = 1;
        server.failWith(rule);
    };
    int row = 0;
    for (const Road &road : roads)
        for (const KindUnderTest *kind : {&invoiceKind, &refundKind, &receiptKind}) {
            const QString number = QStringLiteral("%1-A%2").arg(QLatin1String(kind->name), QLatin1String(road.name));
            SCOPED_TRACE(number.toStdString());
            server.clearFailures();
            server.setDocumentCheck({});
            storeDocument(*kind, number);
            const std::string sent = keptOf(*kind, number);
            for (const Sent step : road.before) {
                server.setUploadAnswer(road.style);
                switch (step) {
                case Sent::stored:
                    break;
                case Sent::lost:
                    loseNextAnswer(kind->path);
                    break;
                case Sent::serverError:
                    failStored(kind->path, 500, std::nullopt);
                    break;
                case Sent::htmlPage:
                    failStored(kind->path, 200, "<html><body>Service Unavailable</body></html>");
                    break;
                case Sent::unauthenticated:
                    server.failWith(
                        localserver::FailureRule::answering(kind->path, 401, Json{{"message", "Unauthenticated."}}, 1));
                    break;
                case Sent::invalid:
                    server.failWith(localserver::FailureRule::answering(
                        kind->path, 422, Json{{"message", "The given data was invalid."}}, 1));
                    break;
                case Sent::tooMany:
                    server.failWith(localserver::FailureRule::answering(kind->path, 429,
                                                                        Json{{"message", "Too Many Attempts."}}, 1));
                    break;
                case Sent::notTaken:
                    server.failWith(localserver::FailureRule::answering(
                        kind->path, 200, Json{{"success", false}, {"msg", "Try again later"}}, 1));
                    break;
                case Sent::neverLeft:
                    break;
                }
                const ApiResult<Numbers> result = step == Sent::neverLeft
                                                      ? sendKind(*kind, ordersNowhere, refundsNowhere, receiptsNowhere)
                                                      : sendKind(*kind, orders, refunds, receipts);
                if (road.fate == Fate::uploaded)
                    EXPECT_EQ(result, synced({number}));
                else
                    EXPECT_TRUE(result.isFailure());
            }
            if (road.fate == Fate::uploaded) {
                EXPECT_EQ(keptOf(*kind, number), keptOf(*kind, number, 1)) << "uploaded";
                EXPECT_EQ(heldFor(*kind, number), "not held");
                continue;
            }

            // A later copy refused by name, for a reason the server checks before the number, by number and by place.
            restartDatabase();
            server.setUploadAnswer(row++ % 2 == 0 ? Style::results : Style::savedIds);
            refuseByName(number, reason);
            UploadRequestEnds::takeRefused();
            EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
            const bool locked = road.fate == Fate::locked;
            EXPECT_EQ(UploadRequestEnds::takeRefused(),
                      (std::vector<UploadRefusal>{{kind->table, number, QString::fromStdString(reason), locked}}));
            restartDatabase();
            if (!locked) {
                EXPECT_EQ(heldFor(*kind, number), "not held");
                EXPECT_EQ(changeOf(*kind, number), "edited, deleted");
                continue;
            }
            EXPECT_EQ(heldFor(*kind, number), "refused: " + reason);
            EXPECT_EQ(changeOf(*kind, number), "edit refused, delete refused") << "after a stop";
            EXPECT_EQ(keptOf(*kind, number), sent);
            server.setDocumentCheck({});
            EXPECT_EQ(sendKind(*kind, orders, refunds, receipts), synced({number}));
            EXPECT_EQ(heldFor(*kind, number), "not held");
            EXPECT_EQ(keptOf(*kind, number, 0), sent) << "uploaded as first sent";
            EXPECT_EQ(keptOf(*kind, number), keptOf(*kind, number, 1));
        }
    EXPECT_EQ(countRows("upload_holds"), 0);
}

// One request carries two documents: the server stores the second and refuses the first by name, and its answer names
// only the first. The first is the shop's again; the second is one the server may hold, so a refusal by name of it
// later keeps it locked until "already taken" marks it uploaded as sent. Each kind.
TEST_F(DocumentKindsUploadTest, anAnswerThatNamesOneDocumentOfTheRequestLeavesTheOtherAsTheServerMayHoldIt) {
    const std::string reason = "The customer is blocked.";
    for (const KindUnderTest *kind : {&invoiceKind, &refundKind, &receiptKind}) {
        const QString named = QStringLiteral("%1-N1").arg(QLatin1String(kind->name));
        const QString unnamed = QStringLiteral("%1-N2").arg(QLatin1String(kind->name));
        SCOPED_TRACE(kind->name);
        server.clearFailures();
        storeDocument(*kind, named);
        storeDocument(*kind, unnamed);
        const std::string sent = keptOf(*kind, unnamed);
        refuseByName(named, reason);
        server.failWith(localserver::FailureRule::editing(
            kind->path,
            [unnamed = unnamed.toStdString()](Json &answer) {
                Json kept = Json::array();
                for (const Json &result : answer.at("results"))
                    if (result.value("ref_no", "") != unnamed)
                        kept.push_back(result);
                answer["results"] = kept;
                answer["success"] = false;
            },
            1));
        EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
        EXPECT_EQ(heldFor(*kind, named), "not held");
        EXPECT_EQ(heldFor(*kind, unnamed), "held");

        // Both refused by name now.
        server.setDocumentCheck(
            [numbers = std::set<std::string>{named.toStdString(), unnamed.toStdString()},
             reason](const std::string &path, const Json &document, std::size_t) -> std::optional<std::string> {
                const auto found = document.find(path == "/api/sell-payment" ? "api_ref_no" : "ref_no");
                if (found != document.end() && found->is_string() && numbers.count(found->get<std::string>()))
                    return reason;
                return std::nullopt;
            });
        UploadRequestEnds::takeRefused();
        EXPECT_TRUE(sendKind(*kind, orders, refunds, receipts).isFailure());
        EXPECT_EQ(UploadRequestEnds::takeRefused(),
                  (std::vector<UploadRefusal>{{kind->table, named, QString::fromStdString(reason), false},
                                              {kind->table, unnamed, QString::fromStdString(reason), true}}));
        EXPECT_EQ(changeOf(*kind, unnamed), "edit refused, delete refused");
        EXPECT_EQ(changeOf(*kind, named), "edited, deleted");

        server.setDocumentCheck({});
        EXPECT_EQ(sendKind(*kind, orders, refunds, receipts), synced({unnamed}));
        EXPECT_EQ(keptOf(*kind, unnamed, 0), sent) << "uploaded as first sent";
    }
    EXPECT_EQ(countRows("upload_holds"), 0);
}

/*
 * Runs the orders repository against a real local store in the first fixture and against a
 * scripted server in the second. Saving, paging, searching and deleting go to the invoices
 * database, and the tests then query its tables directly, so that they check both the answer and
 * what was stored. Order details come over HTTP, where the tests check the request sent and how
 * errors and unreadable bodies turn into failure cases. Most tests build on a first save, because
 * updates, duplicates and deletes need a stored row.
 */
#include "repository/impl/orders_repository_impl.h"

#include "DB/invoices_database.h"
#include "core/network/http_service.h"
#include "repository/impl/local_repository_test.h"
#include "support/manual_clock.h"

#include "support/log_capture.h"
#include "support/sample_documents.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Lists the invoice numbers of a page in its order. A failed result gives an empty list as well,
// and an invoice without a number gives an empty string.
std::vector<QString> numbers(const ApiResult<OrdersPaginateResponse> &result) {
    std::vector<QString> found;
    if (result.data())
        for (const Invoice &invoice : result.data()->data)
            found.push_back(invoice.invoiceId.value_or(QString()));
    return found;
}

ApiResult<SavedOrder> saveFailure(const QString &text) {
    return ApiResult<SavedOrder>::failure(NetworkExceptions::defaultError(text));
}

class OrdersRepositoryImplTest : public DatabaseTest {
protected:
    // Answers -1 when no invoice has the number, so a lookup that finds nothing cannot pass for a
    // stored row.
    std::int64_t storedId(const char *number) {
        const auto rows = queryRows(std::string("SELECT _id FROM invoices WHERE invoiceId = '") + number + "'");
        return rows.empty() ? -1 : rows.front().at("_id").get<std::int64_t>();
    }
    // The assertion ends only this helper: when a save fails, the test is marked as failed but
    // goes on running.
    void save(const Invoice &invoice) { ASSERT_TRUE(resultOf(repository.createOrder(invoice)).isSuccess()); }

    // The clock stands still at 2025-03-04 09:30:15, which makes the timestamp of a local answer
    // predictable. It is declared before clockScope because members are built in the order of
    // declaration, and clockScope is built from it.
    ManualClock clock{QDateTime(QDate(2025, 3, 4), QTime(9, 30, 15))};
    ScopedClock clockScope{clock};
    // No server address is set and the token is empty, as the tests of this fixture work on the
    // local store.
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl repository{http, InvoicesDatabase::instance(), [] { return QStringLiteral("ar"); },
                                    DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
};

} // namespace

TEST_F(OrdersRepositoryImplTest, aNewSaleIsStoredWithItsLinesAndAnsweredLocally) {
    const auto result =
        resultOf(repository.createOrder(sale(QStringLiteral("INV-1"), {productLine(100), productLine(101)})));
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    // No server takes part, so the answer is made up on the spot with the manual clock's time. The
    // expected JSON goes through fromJson and toJson, which puts both sides into the same form
    // before they are compared.
    const Json expected{{"timestamp", "2025-03-04 09:30:15"},
                        {"status", true},
                        {"message", "success"},
                        {"data", {{"id", 1}, {"price", 1.0}, {"rate", 1.0}}}};
    EXPECT_EQ(textForm(result.data()->answer.toJson()), textForm(CreateOrderResponse::fromJson(expected).toJson()));
    const std::int64_t id = storedId("INV-1");
    ASSERT_GT(id, 0);
    EXPECT_EQ(countRows("invoice_details WHERE invoiceId = " + std::to_string(id)), 2);
}

TEST_F(OrdersRepositoryImplTest, refusedSavesFailWithTheStoreMessageAndStoreNothingMore) {
    save(sale(QStringLiteral("INV-1")));

    // The first save is refused for having no lines, the second for repeating a stored number. The
    // counts stay at the one header and one line of the first sale.
    EXPECT_EQ(resultOf(repository.createOrder(sale(QStringLiteral("INV-2"), {}))),
              saveFailure(QStringLiteral("Invoice has no line items to save")));
    EXPECT_EQ(resultOf(repository.createOrder(sale(QStringLiteral("INV-1")))),
              saveFailure(QStringLiteral("Invoice with ID INV-1 already exists")));
    EXPECT_EQ(countRows("invoices"), 1);
    EXPECT_EQ(countRows("invoice_details"), 1);

    // A save the store reports as done but whose number cannot be read back is not a success.
    execSql("CREATE TRIGGER vanish AFTER INSERT ON invoices BEGIN DELETE FROM invoices WHERE _id = NEW._id; END");
    // The trigger deletes the header as soon as it is inserted. The insert itself raises no error,
    // so only reading the invoice back can reveal the loss.
    EXPECT_EQ(resultOf(repository.createOrder(sale(QStringLiteral("INV-3")))),
              saveFailure(QStringLiteral("Invoice was not saved to the database")));
}

TEST_F(OrdersRepositoryImplTest, aSaleWithALocalIdIsUpdatedNeverInsertedAgain) {
    save(sale(QStringLiteral("INV-1")));
    // The edit has three lines where the stored sale has one. The lines must be replaced, not
    // added to: three rows are expected afterwards, not four. The total of 24 is 7 + 8 + 9.
    Invoice edited = sale(QStringLiteral("INV-1"), {productLine(100, 7), productLine(101, 8), productLine(102, 9)});
    // The local id is what makes this save an update. Without it the same number would be refused
    // as already existing.
    edited.id = storedId("INV-1");
    edited.total = 24;

    ASSERT_TRUE(resultOf(repository.createOrder(edited)).isSuccess());
    EXPECT_EQ(countRows("invoices"), 1);
    EXPECT_EQ(countRows("invoice_details"), 3);
    EXPECT_EQ(queryRows("SELECT total FROM invoices").at(0).at("total"), 24.0);

    // An edit of an invoice that is no longer stored fails rather than creating one.
    edited.id = *edited.id + 50;
    // Only one invoice is stored, so its id plus 50 matches no row.
    const auto missing = resultOf(repository.createOrder(edited));
    ASSERT_TRUE(missing.isFailure());
    EXPECT_TRUE(missing.error()->is<NetworkExceptions::DefaultError>()) << missing.toString().toStdString();
    EXPECT_EQ(countRows("invoices"), 1);
}

TEST_F(OrdersRepositoryImplTest, aPageHoldsAtMostTwentyWhateverPageSizeIsAsked) {
    // INV-1 to INV-3 are marked as synced and the other 22 are not, which gives the filter below
    // something to separate.
    for (int i = 1; i <= 25; ++i) {
        Invoice invoice = sale(QStringLiteral("INV-%1").arg(i));
        invoice.isSynced = i <= 3 ? 1 : 0;
        save(invoice);
    }
    // A page size of 5 still yields 20 invoices, the latest saved first, so INV-25 leads.
    const auto first = resultOf(repository.getOrders(std::nullopt, 5, 0, 1));
    ASSERT_EQ(numbers(first).size(), 20u);
    EXPECT_EQ(numbers(first).front(), QStringLiteral("INV-25"));
    // An offset of 20 skips INV-25 down to INV-6. Five invoices remain, although 100 were asked
    // for.
    EXPECT_EQ(numbers(resultOf(repository.getOrders(std::nullopt, 100, 20, std::nullopt))),
              (std::vector<QString>{"INV-5", "INV-4", "INV-3", "INV-2", "INV-1"}));
    // The first argument filters by the synced flag; std::nullopt above leaves the filter out.
    EXPECT_EQ(numbers(resultOf(repository.getOrders(1, 20, 0, std::nullopt))),
              (std::vector<QString>{"INV-3", "INV-2", "INV-1"}));
}

TEST_F(OrdersRepositoryImplTest, searchFindsByNumberAndDeleteRemovesTheLinesOfAnUnsyncedInvoiceOnly) {
    save(sale(QStringLiteral("A-17"), {productLine(100), productLine(101)}));
    Invoice uploaded = sale(QStringLiteral("B-20"));
    uploaded.isSynced = 1;
    save(uploaded);
    // Part of a number is enough for a match.
    EXPECT_EQ(numbers(resultOf(repository.searchOrders(QStringLiteral("A-1")))), (std::vector<QString>{"A-17"}));
    // The text has to be compared as plain text. If it became part of the SQL, its OR 1=1 could
    // match every invoice.
    EXPECT_EQ(numbers(resultOf(repository.searchOrders(QStringLiteral("' OR 1=1 --")))), std::vector<QString>{});

    // The answer is the number of invoices removed. Refusing a synced invoice is therefore a
    // success with 0, not a failure.
    EXPECT_EQ(resultOf(repository.deleteOrder(storedId("B-20"))), ApiResult<int>::success(0));
    EXPECT_EQ(resultOf(repository.deleteOrder(storedId("A-17"))), ApiResult<int>::success(1));
    // What is left is B-20 with its single line; both lines of A-17 went with their header.
    EXPECT_EQ(countRows("invoices"), 1);
    EXPECT_EQ(countRows("invoice_details"), 1);
}

TEST_F(OrdersRepositoryImplTest, aStoredRowThatCannotBeReadFailsWithoutItsDiagnostic) {
    save(sale(QStringLiteral("INV-1")));
    // SQLite keeps a text in a numeric column when it cannot convert it, so the row stays in place
    // but no longer reads as an invoice.
    execSql("UPDATE invoices SET total = 'ten'");
    // Comparing with the bare unableToProcess case also shows that the result carries no detail
    // about the bad column.
    EXPECT_EQ(resultOf(repository.getOrders(std::nullopt, 20, 0, std::nullopt)),
              ApiResult<OrdersPaginateResponse>::failure(NetworkExceptions::unableToProcess()));
    EXPECT_EQ(resultOf(repository.searchOrders(QStringLiteral("INV"))),
              ApiResult<OrdersPaginateResponse>::failure(NetworkExceptions::unableToProcess()));
}

TEST_F(OrdersRepositoryImplTest, aFailingStoreAnswersFailureAndIsLogged) {
    save(sale(QStringLiteral("INV-1")));
    // Without the lines table, reading, saving and deleting each fail partway, while the invoices
    // table can still be counted.
    execSql("DROP TABLE invoice_details");
    LogCapture log;
    const auto page = resultOf(repository.getOrders(std::nullopt, 20, 0, std::nullopt));
    ASSERT_TRUE(page.isFailure());
    EXPECT_TRUE(page.error()->is<NetworkExceptions::DefaultError>()) << page.toString().toStdString();
    // The header and its lines must be saved as one unit: if the lines cannot be written, the
    // header has to go too.
    EXPECT_TRUE(resultOf(repository.createOrder(sale(QStringLiteral("INV-2")))).isFailure());
    EXPECT_EQ(countRows("invoices"), 1) << "a failed save leaves no header behind";
    // The same holds for deleting, where the header must survive if its lines cannot be removed.
    EXPECT_TRUE(resultOf(repository.deleteOrder(storedId("INV-1"))).isFailure());
    EXPECT_EQ(countRows("invoices"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Orders:")));
}

namespace {

// Order details are fetched from the server, so this fixture brings up a test server and prepares
// no database.
class OrderDetailsTest : public ::testing::Test {
protected:
    // The lambda keeps the pointer, not a copy of the text, so the locale must outlive the
    // repository. The tests pass string literals, which do.
    OrdersRepositoryImpl repositoryAnsweringIn(const char *locale) {
        return OrdersRepositoryImpl(
            http, InvoicesDatabase::instance(), [locale] { return QString::fromLatin1(locale); },
            DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}});
    }

    UnfilteredUploadDestination destination;
    TestServer server;
    // Must stay below server: the settings lambda runs while this member is being built and
    // already needs the server's base URL.
    HttpService http{[this] {
                         DeploymentSettings settings;
                         settings.setServerBaseUrl(server.baseUrl());
                         return settings;
                     }(),
                     [] { return QStringLiteral("tok-9"); }};
};

} // namespace

TEST_F(OrderDetailsTest, theOrderIsAskedForInTheActiveLanguageWithTheToken) {
    const Json order{{"_id", 5}, {"invoiceId", "INV-5"}, {"total", 12.5}};
    server.route("GET", "/api/v1/dashboard/seller/orders/42", ScriptedResponse::json(200, Json{{"data", order}}));
    OrdersRepositoryImpl repository = repositoryAnsweringIn("ar");

    const auto result = resultOf(repository.getOrderDetails(42));
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    // The whole response is compared with one parsed from the same JSON; the number is then
    // checked by itself, so that two equally empty responses could not pass.
    EXPECT_EQ(*result.data(), SingleOrderResponse::fromJson(Json{{"data", order}}));
    ASSERT_TRUE(result.data()->data);
    EXPECT_EQ(result.data()->data->invoiceId, QStringLiteral("INV-5"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, (std::vector<std::pair<std::string, std::string>>{{"lang", "ar"}}));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-9");

    // No stored language means English.
    OrdersRepositoryImpl unset = repositoryAnsweringIn("");
    ASSERT_TRUE(resultOf(unset.getOrderDetails(42)).isSuccess());
    EXPECT_EQ(server.requests().back().query, (std::vector<std::pair<std::string, std::string>>{{"lang", "en"}}));
}

TEST_F(OrderDetailsTest, serverErrorsBecomeTheirCases) {
    OrdersRepositoryImpl repository = repositoryAnsweringIn("en");
    // No route is scripted for order 7, so the test server's own "Not found" answer is what gets
    // mapped here.
    EXPECT_EQ(resultOf(repository.getOrderDetails(7)),
              ApiResult<SingleOrderResponse>::failure(NetworkExceptions::notFound(QStringLiteral("Not found"))));
    server.route("GET", "/api/v1/dashboard/seller/orders/8",
                 ScriptedResponse::json(401, Json{{"message", "Session expired"}}));
    // The message in the body of the 401 becomes the text of the failure.
    EXPECT_EQ(
        resultOf(repository.getOrderDetails(8)),
        ApiResult<SingleOrderResponse>::failure(NetworkExceptions::defaultError(QStringLiteral("Session expired"))));
}

TEST_F(OrderDetailsTest, answersThatCannotBeReadFailByTheirKind) {
    struct Row {
        const char *name;
        ScriptedResponse answer;
        NetworkExceptions expected;
    };
    const auto json = [](const char *body) { return ScriptedResponse::json(200, parseJson(std::string_view(body))); };
    // A value of the wrong JSON type ends as unableToProcess, even the text "5" for a total. A
    // coupon value may come as text, but "five" then fails to parse as a number, which is a
    // formatException.
    const Row rows[] = {
        {"a list", json(R"([{"data": {}}])"), NetworkExceptions::unableToProcess()},
        {"a text", ScriptedResponse::text(200, "OK"), NetworkExceptions::unableToProcess()},
        {"data that is not a map", json(R"({"data": [1]})"), NetworkExceptions::unableToProcess()},
        {"a text total", json(R"({"data": {"total": "5"}})"), NetworkExceptions::unableToProcess()},
        {"a coupon value that is no number", json(R"({"data": {"couponValue": "five"}})"),
         NetworkExceptions::formatException()},
    };
    OrdersRepositoryImpl repository = repositoryAnsweringIn("en");
    for (const Row &row : rows) {
        // Each row scripts the same path anew, so one repository can be used for all the answers.
        server.route("GET", "/api/v1/dashboard/seller/orders/3", row.answer);
        EXPECT_EQ(resultOf(repository.getOrderDetails(3)), ApiResult<SingleOrderResponse>::failure(row.expected))
            << row.name;
    }
}

/*
 * Checks how the customers repository keeps the local customers table in step with the server,
 * driving it against a local test server and reading the results back with SQL. Pulls go through a
 * helper that runs the task to its end, and creations compare the returned result with the
 * expected one. The tests steer the outcome through the server's store, failure rules that replace
 * or edit an answer, and the online flag. A rule must be set before the call it is meant to
 * affect.
 */
#include "repository/impl/customers_repository_impl.h"

#include "DB/customers_database.h"
#include "repository/impl/server_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Json;

namespace {

class CustomersRepositoryImplTest : public LocalServerTest {
protected:
    CustomersRepositoryImpl repository{http, connectivity, CustomersDatabase::instance()};

    // Two layers of optional meet here: a task that failed or timed out has already recorded a
    // test failure, while a task that finished with none is a legitimate result the tests compare
    // with std::nullopt.
    std::optional<std::vector<Customer>> customers() {
        auto outcome = runTask(repository.getCustomers());
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : std::nullopt;
    }

    // The body the customer dialog builds.
    static tallyra::Json newCustomer(const char *name) {
        return tallyra::Json{{"type", "customer"},
                             {"identity_type", "1"},
                             {"identity_number", "1010"},
                             {"client_tax_method", 1},
                             {"name", name},
                             {"mobile", "0500000099"},
                             {"country_code", "966"},
                             {"tax_number", ""},
                             {"street_name", ""},
                             {"building_number", ""},
                             {"additional_number", ""},
                             {"city", "Riyadh"},
                             {"state", ""},
                             {"country", "SA"},
                             {"zip_code", ""}};
    }
};

} // namespace

TEST_F(CustomersRepositoryImplTest, thePullReplacesTheCustomersButNeverTheWalkInCustomer) {
    // Renaming row 1 locally makes an overwrite visible: had the pull written that row, the name
    // would no longer be Cash.
    execSql("UPDATE customers SET name = 'Cash' WHERE _id = 1");
    const auto pulled = customers();
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->size(), 13u);
    EXPECT_EQ(queryRows("SELECT name FROM customers WHERE _id = 1").at(0).at("name"), "Cash");
    EXPECT_EQ(requestsTo("/api/contactapi").at(0).rawQuery, "type=customer&per_page=-1");

    // Keeping the first 5 of 13 customers makes the next pull drop 8 local ones. The result is 5,
    // not 6, so the walk-in row is not added on top.
    server.updateStore(
        [](Json &store) { store["customers"].erase(store["customers"].begin() + 5, store["customers"].end()); });
    EXPECT_EQ(customers()->size(), 5u);
}

TEST_F(CustomersRepositoryImplTest, aFailedPullOnlineGivesNoneButOfflineTheStoredList) {
    ASSERT_EQ(customers()->size(), 13u);
    server.failWith(FailureRule::answering("/api/contactapi", 500));
    EXPECT_EQ(customers(), std::nullopt);
    // Offline, the list comes from the table, so 13 also shows that the failed pull before it
    // removed nothing.
    online = false;
    EXPECT_EQ(customers()->size(), 13u);
}

TEST_F(CustomersRepositoryImplTest, customerDataThatIsNoListGivesNoneAndAnEmptyListLeavesTheWalkInCustomer) {
    ASSERT_EQ(customers()->size(), 13u);
    // The object looks like a single customer, yet it must be refused just like the string and the
    // number, since only an array counts as a list.
    for (const Json &data : {Json("ok"), Json{{"id", 5}, {"name", "One"}}, Json(5)}) {
        SCOPED_TRACE(data.dump());
        server.failWith(FailureRule::editing(
            "/api/contactapi", [&data](Json &answer) { answer["data"] = data; }, 1));
        EXPECT_EQ(customers(), std::nullopt);
        // A refused answer must neither delete nor disable stored customers, hence the count of
        // enabled rows.
        EXPECT_EQ(countRows("customers WHERE isDisable = 0"), 13);
    }

    // Unlike the malformed data above, an empty array is a valid answer, so it clears the other 12
    // customers.
    server.failWith(FailureRule::editing(
        "/api/contactapi", [](Json &answer) { answer["data"] = Json::array(); }, 1));
    const auto left = customers();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().id, 1);
}

TEST_F(CustomersRepositoryImplTest, aNewCustomerIsSentAsBuiltAndStoredWithTheServersId) {
    auto created = resultOf(repository.createCustomer(newCustomer("Huda")));
    ASSERT_TRUE(created.isSuccess()) << created.toString().toStdString();
    // The server already holds 13 customers, so the new one gets 14, and the local row must use
    // that same id.
    EXPECT_EQ(created.data()->id, 14);
    EXPECT_EQ(created.data()->name, QStringLiteral("Huda"));
    EXPECT_EQ(queryRows("SELECT name FROM customers WHERE _id = 14").at(0).at("name"), "Huda");

    const auto sent = requestsTo("/api/contactapi").back();
    EXPECT_EQ(sent.method, "POST");
    // Comparing the dumped text also catches a changed value type, such as client_tax_method sent
    // as "1" instead of 1.
    EXPECT_EQ(Json::parse(sent.body).dump(), Json(newCustomer("Huda")).dump());
    server.flush();
    EXPECT_EQ(server.store().at("customers").back().at("name"), "Huda");
}

TEST_F(CustomersRepositoryImplTest, answersWithoutACustomerFailWithTheirMessage) {
    struct Row {
        const char *name;
        std::function<void(Json &)> edit;
        const char *error;
    };
    // The expected text comes from message or msg, with a number turned into text (42 gives "42").
    // An answer with neither, or one that is no object, falls back to a fixed text, and a customer
    // lacking its id has its own.
    const Row rows[] = {
        {"no id", [](Json &answer) { answer["data"].erase("id"); }, "Server did not return a customer id"},
        {"message",
         [](Json &answer) {
             answer = Json{{"message", "Duplicate mobile"}};
         },
         "Duplicate mobile"},
        {"msg",
         [](Json &answer) {
             answer = Json{{"msg", 42}};
         },
         "42"},
        {"neither",
         [](Json &answer) {
             answer = Json{{"data", "x"}};
         },
         "Unexpected response"},
        {"a list", [](Json &answer) { answer = Json::array(); }, "Unexpected response"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FailureRule rule = FailureRule::editing("/api/contactapi", row.edit, 1);
        // Pulls use the same path, so the rule is narrowed to the creating request.
        rule.method = "POST";
        server.failWith(rule);
        EXPECT_EQ(resultOf(repository.createCustomer(newCustomer("Noor"))),
                  ApiResult<Customer>::failure(NetworkExceptions::defaultError(QString::fromUtf8(row.error))));
    }
    EXPECT_EQ(countRows("customers WHERE name = 'Noor'"), 0);

    // The server's own refusal.
    EXPECT_EQ(
        resultOf(repository.createCustomer(newCustomer(" "))),
        ApiResult<Customer>::failure(NetworkExceptions::defaultError(QStringLiteral("The name field is required."))));

    online = false;
    // An unchanged request count proves that the offline call fails before anything is sent.
    const auto before = server.requestCount();
    EXPECT_EQ(resultOf(repository.createCustomer(newCustomer("Noor"))),
              ApiResult<Customer>::failure(NetworkExceptions::noInternetConnection()));
    EXPECT_EQ(server.requestCount(), before);
}

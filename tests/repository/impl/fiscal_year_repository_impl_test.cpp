/*
 * Scripts one path of a test server with tenant database lists and checks how the repository reads
 * them. The repository and the server hang together through the fixture's shared http object, and
 * resultOf runs each pull to its end. One test wraps the same list in several layouts and expects
 * the same two years from each. The other sends answers without a list, then an error status, and
 * finally looks at the last request the server recorded.
 */
#include "repository/impl/fiscal_year_repository_impl.h"

#include "repository/impl/server_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class FiscalYearRepositoryImplTest : public ScriptedServerTest {
protected:
    FiscalYearRepositoryImpl repository{http};
};

// The two years spell their keys differently: snake case with start_date and end_date here, camel
// case with startFrom and endTo below. Both spellings must be read for a list to yield two
// entries.
const Json year2025 = {{"database_name", "fy_2025"},
                       {"fiscal_year_label", "2025"},
                       {"start_date", "2025-01-01"},
                       {"end_date", "2025-12-31"},
                       {"is_current", 1}};
const Json year2026 = {{"databaseName", "fy_2026"},
                       {"fiscalYearLabel", "2026"},
                       {"startFrom", "2026-01-01"},
                       {"endTo", "2026-12-31"},
                       {"transfer_inventory", "0"}};

} // namespace

TEST_F(FiscalYearRepositoryImplTest, takesTheListFromEveryAnswerShape) {
    // Of the four entries the text and the one without dates are dropped, so two are left, in the
    // order sent.
    const Json list = Json::array({year2025, "not a year", Json{{"database_name", "no dates"}}, year2026});
    // In the fourth shape "databases" holds a text, so the reader has to go on to "items" instead
    // of stopping at the first key it knows.
    const Json shapes[] = {
        list,
        Json{{"data", list}},
        Json{{"status", true}, {"data", {{"databases", list}}}},
        Json{{"data", {{"databases", "none"}, {"items", list}}}},
        Json{{"data", {{"list", list}}}},
    };
    for (const Json &shape : shapes) {
        SCOPED_TRACE(shape.dump());
        server.route("GET", "/api/get-tenant-database", ScriptedResponse::json(200, shape));
        const auto result = resultOf(repository.fetchTenantDatabases());
        ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
        ASSERT_EQ(result.data()->databases.size(), 2u);
        EXPECT_EQ(result.data()->databases[0].databaseName, QStringLiteral("fy_2025"));
        EXPECT_EQ(result.data()->databases[0].isServerCurrent, 1);
        EXPECT_EQ(result.data()->databases[1].databaseName, QStringLiteral("fy_2026"));
    }
}

TEST_F(FiscalYearRepositoryImplTest, anAnswerWithoutAListOrAFailedCallIsAFailure) {
    const auto unexpected = ApiResult<TenantDatabasesResult>::failure(
        NetworkExceptions::defaultError("Unexpected get-tenant-database response"));
    // The list under "years" is not looked for: an unknown key counts as no list, even though the
    // call itself answered 200.
    for (const Json &shape : {Json::object(), Json{{"data", {{"years", Json::array()}}}}, Json("text"), Json()}) {
        SCOPED_TRACE(shape.dump());
        server.route("GET", "/api/get-tenant-database", ScriptedResponse::json(200, shape));
        EXPECT_EQ(resultOf(repository.fetchTenantDatabases()), unexpected);
    }
    // An error status keeps its own failure case and is not folded into the unexpected response
    // above.
    server.route("GET", "/api/get-tenant-database", ScriptedResponse::json(503, Json::object()));
    EXPECT_EQ(resultOf(repository.fetchTenantDatabases()),
              ApiResult<TenantDatabasesResult>::failure(NetworkExceptions::serviceUnavailable()));
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer token-1");
    EXPECT_TRUE(requests.back().query.empty());
}

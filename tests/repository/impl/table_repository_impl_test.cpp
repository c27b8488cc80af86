/*
 * Checks that syncHallsAndTables() makes the stored halls and tables match the server's answer.
 * Tests typically sync once, change the server's data, the branch or the connection, sync again
 * and compare the ids left in both tables. Halls are requested and stored before the tables, so a
 * failed tables request leaves new halls beside the old tables. Being offline or not knowing the
 * branch stops the sync before a request goes out, and the stored rows stay.
 */
#include "repository/impl/table_repository_impl.h"

#include "DB/halls_database.h"
#include "DB/tables_database.h"
#include "repository/impl/server_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Json;
using localserver::Shape;

namespace {

class TableRepositoryImplTest : public LocalServerTest {
protected:
    // Two kinds of missing branch are told apart. An empty outer optional means the branch is not
    // known yet, and the sync is refused; a SettingsBranch holding no usable id is a known state,
    // and the sync runs without location_id.
    std::optional<SettingsBranch> branch = SettingsBranch{1};
    TableRepositoryImpl repository{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                                   [this] { return branch; }};

    ApiResult<std::monostate> sync() { return resultOf(repository.syncHallsAndTables()); }
    // Sorting by id keeps the comparisons free of the order in which rows were stored. The table
    // name is joined into the SQL text, so pass literals only.
    std::vector<Json> ids(const char *table) {
        return columnValues(std::string("SELECT _id FROM ") + table + " ORDER BY _id", "_id");
    }
};

// A success carries no data, so comparing with this says only that the sync did not fail; the rows
// need checks of their own.
const ApiResult<std::monostate> done = ApiResult<std::monostate>::success({});

} // namespace

TEST_F(TableRepositoryImplTest, hallsAndTablesOfEveryAnswerShapeReplaceTheStoredOnes) {
    for (const Shape shape : {Shape::bareList, Shape::dataList, Shape::nestedDataList}) {
        SCOPED_TRACE(int(shape));
        // Both tables are emptied in every round, or rows left by the previous shape would hide
        // one that is not read.
        execSql("DELETE FROM halls");
        execSql("DELETE FROM tables");
        server.setShape("/api/table-halls", shape);
        server.setShape("/api/tables", shape);
        EXPECT_EQ(sync(), done);
        EXPECT_EQ(ids("halls"), (std::vector<Json>{1, 2, 3}));
        // Six of the eight tables that come when no branch is sent: location_id=1 leaves out the
        // other two.
        EXPECT_EQ(ids("tables"), (std::vector<Json>{1, 2, 3, 5, 6, 7}));
    }
    // Deleted at the server: gone here too, and halls go even when the server has none left.
    server.updateStore([](Json &store) {
        store["halls"] = Json::array();
        store["tables"].erase(store["tables"].begin());
    });
    EXPECT_EQ(sync(), done);
    EXPECT_TRUE(ids("halls").empty());
    EXPECT_EQ(ids("tables"), (std::vector<Json>{2, 3, 5, 6, 7}));
}

TEST_F(TableRepositoryImplTest, answersThatHoldNoListEmptyBothTables) {
    struct Row {
        const char *name;
        Json answer;
    };
    // The last two rows wrap their data as a real answer does, but end in a number and in a single
    // hall instead of a list.
    const Row rows[] = {
        {"a text", "ok"},
        {"null", nullptr},
        {"an object without data", Json{{"message", "done"}}},
        {"data that is no list", Json{{"data", Json{{"data", 5}}}}},
        {"data that is an object", Json{{"data", Json{{"id", 1}, {"name", "Hall"}}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A normal sync fills both tables again before each row, so the emptiness checked below is
        // the work of that row's answer.
        ASSERT_EQ(sync(), done);
        ASSERT_FALSE(ids("halls").empty());
        ASSERT_FALSE(ids("tables").empty());
        for (const char *path : {"/api/table-halls", "/api/tables"})
            server.failWith(FailureRule::editing(
                path, [&row](Json &answer) { answer = row.answer; }, 1));
        EXPECT_EQ(sync(), done);
        EXPECT_TRUE(ids("halls").empty());
        EXPECT_TRUE(ids("tables").empty());
    }
}

TEST_F(TableRepositoryImplTest, theBranchAndDeviceIdAreSentOnlyWhenKnown) {
    struct Row {
        SettingsBranch branch;
        const char *deviceId;
        const char *query;
    };
    // An id of 0, a negative one and none all leave location_id out, and an empty device id leaves
    // device_id out, so the third and fourth rows send no query at all.
    const Row rows[] = {
        {{1}, "dev-1", "location_id=1&device_id=dev-1"},
        {{0}, "dev-1", "device_id=dev-1"},
        {{-3}, "", ""},
        {{std::nullopt}, "", ""},
    };
    for (const Row &row : rows) {
        branch = row.branch;
        deviceId = QString::fromLatin1(row.deviceId);
        server.clearRequests();
        EXPECT_EQ(sync(), done);
        ASSERT_EQ(server.requestCount(), 2u);
        EXPECT_EQ(server.requests().at(0).path, "/api/table-halls");
        for (const auto &request : server.requests())
            EXPECT_EQ(request.rawQuery, row.query);
    }
    // Without a branch every table of the company comes.
    EXPECT_EQ(countRows("tables"), 8);
}

TEST_F(TableRepositoryImplTest, entriesWithoutAnIdAreNotStoredAndAFailedTablesPullKeepsTheNewHalls) {
    ASSERT_EQ(sync(), done);
    // Hall 1 loses its id key, table 1 gets a null id and one hall is a mere text. Since the
    // stored rows are replaced, the earlier hall 1 and table 1 disappear too.
    server.updateStore([](Json &store) {
        store["halls"][0].erase("id");
        store["halls"].push_back("not a hall");
        store["tables"][0]["id"] = nullptr;
    });
    EXPECT_EQ(sync(), done);
    EXPECT_EQ(ids("halls"), (std::vector<Json>{2, 3}));
    EXPECT_EQ(ids("tables"), (std::vector<Json>{2, 3, 5, 6, 7}));

    // Index 0 is the hall without an id, so index 1 is hall 2. Erasing it leaves hall 3 as the
    // only one that can be stored, which shows that the halls were replaced although the tables
    // request failed.
    server.updateStore([](Json &store) { store["halls"].erase(store["halls"].begin() + 1); });
    server.failWith(FailureRule::answering("/api/tables", 503));
    EXPECT_EQ(sync(), ApiResult<std::monostate>::failure(NetworkExceptions::serviceUnavailable()));
    EXPECT_EQ(ids("halls"), (std::vector<Json>{3}));
    EXPECT_EQ(ids("tables"), (std::vector<Json>{2, 3, 5, 6, 7}));
}

// A hall or a table the server sends without a name is stored with an empty one, and named in the sync log: the
// floor keeps every other hall and table.
TEST_F(TableRepositoryImplTest, aHallOrTableWithoutANameIsStoredNamelessAndTheOthersFollow) {
    server.updateStore([](Json &store) {
        // Only the name is nulled and the id stays, which is why these rows are stored while those
        // without an id are dropped.
        store["halls"][0]["name"] = nullptr;
        store["tables"][2]["name"] = nullptr;
    });
    EXPECT_EQ(sync(), done);
    EXPECT_EQ(ids("halls"), (std::vector<Json>{1, 2, 3}));
    EXPECT_EQ(ids("tables"), (std::vector<Json>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(queryRows("SELECT name FROM halls WHERE _id = 1").at(0).at("name"), "");
    EXPECT_EQ(queryRows("SELECT name FROM tables WHERE _id = 3").at(0).at("name"), "");
    // The log is read in the order it was written, and halls are handled first, so the hall's
    // entry precedes the table's.
    EXPECT_EQ(columnValues("SELECT refNo FROM sync_logs ORDER BY _id", "refNo"),
              (std::vector<Json>{"hall 1", "table 3"}));
}

TEST_F(TableRepositoryImplTest, offlineNothingIsAskedOrChanged) {
    ASSERT_EQ(sync(), done);
    online = false;
    server.clearRequests();
    EXPECT_EQ(sync(), ApiResult<std::monostate>::failure(NetworkExceptions::noInternetConnection()));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(countRows("halls"), 3);
}

// Before the register has its settings it cannot tell its branch: pulling then would store every branch's halls.
TEST_F(TableRepositoryImplTest, nothingIsPulledOrChangedWhileTheBranchIsNotKnown) {
    ASSERT_EQ(sync(), done);
    branch = std::nullopt;
    server.clearRequests();
    const ApiResult<std::monostate> refused = sync();
    // The test asks for some error without fixing which one; what counts is that no request went
    // out and the rows stayed.
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(ids("halls"), (std::vector<Json>{1, 2, 3}));
    EXPECT_EQ(ids("tables"), (std::vector<Json>{1, 2, 3, 5, 6, 7}));
}

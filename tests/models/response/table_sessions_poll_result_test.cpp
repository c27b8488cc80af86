/*
 * Reads the answer of a table sessions poll leniently: list elements that are not maps are
 * skipped, and a list that is missing or of another type becomes an empty one, so neither makes
 * the whole answer fail.
 */
#include "models/model_test_support.h"
#include "models/response/table_sessions_poll_result.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;

namespace {

TEST(TableSessionsPollResult, skipsWhatIsNotAMapAndKeepsTheServerTime) {
    const auto result = TableSessionsPollResult::fromJson(json(R"({
        "server_time": "2026-01-02T10:00:00Z", "location_id": 1,
        "sessions": [{"id": 1, "table_id": 4}, null, "x", {"id": 2, "table_id": "5"}],
        "closed_since": [{"table_id": "7", "session_id": 3, "status": "closed"}, 8, {"table_id": "abc"}]
    })"));
    EXPECT_EQ(result.server_time, QStringLiteral("2026-01-02T10:00:00Z"));
    ASSERT_EQ(result.sessions.size(), 2u);
    // The table id arrives as the text "5" here and as a number in the first session; both are
    // read.
    EXPECT_EQ(result.sessions[1].table_id, 5);
    ASSERT_EQ(result.closed_since.size(), 2u);
    EXPECT_EQ(result.closed_since[0].table_id, 7);
    EXPECT_EQ(result.closed_since[0].session_id, 3);
    // An unreadable id empties only its own field. The entry {"table_id": "abc"} stays in the
    // list.
    EXPECT_EQ(result.closed_since[1].table_id, std::nullopt);
    EXPECT_EQ(result.closed_since[1].session_id, std::nullopt);
}

TEST(TableSessionsPollResult, anAnswerWithoutListsIsEmpty) {
    const auto result = TableSessionsPollResult::fromJson(json(R"({"sessions": {"id": 1}, "closed_since": 3})"));
    EXPECT_TRUE(result.sessions.empty());
    EXPECT_TRUE(result.closed_since.empty());
    EXPECT_EQ(result.server_time, std::nullopt);
}

} // namespace

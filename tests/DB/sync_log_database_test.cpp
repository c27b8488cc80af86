/*
 * Writes four sync log rows, reads back the newest three and then clears the table. The rows carry
 * numbered references, so the order and the limit can be read off the results.
 */
#include "DB/sync_log_database.h"

#include "support/database_test.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using SyncLogDatabaseTest = DatabaseTest;

TEST_F(SyncLogDatabaseTest, storesRowsAndReadsTheNewestFirst) {
    auto &database = SyncLogDatabase::instance();
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 4; ++i) {
        SyncLog log;
        log.refNo = QStringLiteral("INV-%1").arg(i);
        log.status = QStringLiteral("success");
        auto inserted = runTask(database.insert(log));
        ASSERT_TRUE(inserted.ok()) << inserted.error.value_or("");
        ids.push_back(*inserted.value);
    }
    // is_sorted lets equal neighbours pass, so the search for an adjacent pair is needed too:
    // together they prove strictly rising ids.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    auto newest = runTask(database.readAll(3));
    ASSERT_TRUE(newest.ok()) << newest.error.value_or("");
    ASSERT_EQ(newest.value->size(), 3u);
    // With a limit of 3 the rows are INV-4, INV-3 and INV-2, and INV-1 falls out.
    EXPECT_EQ((*newest.value)[0].refNo, QStringLiteral("INV-4"));
    EXPECT_EQ((*newest.value)[2].refNo, QStringLiteral("INV-2"));
    // Defaults of the record hold for what it did not set.
    EXPECT_EQ((*newest.value)[0].syncType, QStringLiteral("invoice"));
    EXPECT_EQ((*newest.value)[0].endpoint, std::nullopt);

    auto deleted = runTask(database.deleteAll());
    ASSERT_TRUE(deleted.ok()) << deleted.error.value_or("");
    // The count covers the whole table, not just the three rows read before.
    EXPECT_EQ(*deleted.value, 4);
    auto none = runTask(database.readAll(10));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value->empty());
}

} // namespace

/*
 * Checks that the table store swaps its whole content in one step or not at all, and how it reads
 * rows with missing or inactive values. Results are compared as complete records in id order.
 */
#include "DB/tables_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The record takes the seats before the hall, this helper the other way round: table(2, "T2", 2,
// 6) has six seats in hall 2.
Table table(std::int64_t id, std::optional<QString> name, std::int64_t hallId, std::int64_t seats = 4) {
    return Table{id, std::move(name), seats, hallId, 1};
}

class TablesDatabaseTest : public DatabaseTest {
protected:
    TablesDatabase &store = TablesDatabase::instance();
};

TEST_F(TablesDatabaseTest, ReplaceAllLeavesExactlyTheServerTables) {
    valueOf(store.replaceAll({table(1, QStringLiteral("T1"), 1), table(2, QStringLiteral("T2"), 1)}));
    valueOf(store.replaceAll({table(2, QStringLiteral("T2"), 2, 6), table(5, QStringLiteral("T5"), 2)}));
    EXPECT_EQ(valueOf(store.readAll()),
              (std::vector<Table>{table(2, QStringLiteral("T2"), 2, 6), table(5, QStringLiteral("T5"), 2)}));
}

TEST_F(TablesDatabaseTest, FailedReplaceKeepsThePreviousTables) {
    valueOf(store.replaceAll({table(1, QStringLiteral("T1"), 1)}));
    // Table 3 has no name and makes the write fail. Neither table 2 nor the removal of table 1 may
    // remain.
    EXPECT_FALSE(errorOf(store.replaceAll({table(2, QStringLiteral("T2"), 1), table(3, std::nullopt, 1)})).empty());
    EXPECT_EQ(valueOf(store.readAll()), (std::vector<Table>{table(1, QStringLiteral("T1"), 1)}));
}

TEST_F(TablesDatabaseTest, RowsWithoutSeatsReadAsOneAndInactiveRowsStillCount) {
    // The same id twice in one call leaves one row, with the later values.
    valueOf(store.createAll({table(1, QStringLiteral("T1"), 1), table(1, QStringLiteral("T1 later"), 3)}));
    execSql("UPDATE tables SET peopleCount = NULL, active = 0");
    const auto tables = valueOf(store.readAll());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, QStringLiteral("T1 later"));
    EXPECT_EQ(tables[0].peopleCount, 1);
    EXPECT_EQ(tables[0].active, 0);

    valueOf(store.deleteAll());
    EXPECT_TRUE(valueOf(store.readAll()).empty());
}

} // namespace

/*
 * Checks how the hall store replaces, adds and deletes halls, and what stays behind when a write
 * fails. A hall without a name serves as the row that is refused. The tests contrast replaceAll,
 * which is all or nothing, with createAll, which keeps the halls written before the failure.
 */
#include "DB/halls_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Hall hall(std::int64_t id, std::optional<QString> name, std::int64_t active = 1) {
    return Hall{id, std::move(name), QStringLiteral("Hall %1").arg(id), active};
}

class HallsDatabaseTest : public DatabaseTest {
protected:
    HallsDatabase &store = HallsDatabase::instance();
};

TEST_F(HallsDatabaseTest, ReplaceAllLeavesExactlyTheServerHalls) {
    valueOf(store.replaceAll({hall(1, QStringLiteral("Main")), hall(2, QStringLiteral("Roof"))}));
    // Hall 1 is not in the second list and disappears, while hall 2 is overwritten. The halls are
    // given as 3, 2 and read back as 2, 3.
    valueOf(store.replaceAll({hall(3, QStringLiteral("Garden"), 0), hall(2, QStringLiteral("Roof 2"))}));
    EXPECT_EQ(valueOf(store.readAll()),
              (std::vector<Hall>{hall(2, QStringLiteral("Roof 2")), hall(3, QStringLiteral("Garden"), 0)}));
    valueOf(store.replaceAll({}));
    EXPECT_TRUE(valueOf(store.readAll()).empty());
}

TEST_F(HallsDatabaseTest, FailedReplaceKeepsThePreviousHalls) {
    valueOf(store.replaceAll({hall(1, QStringLiteral("Main"))}));
    EXPECT_FALSE(errorOf(store.replaceAll({hall(2, QStringLiteral("Roof")), hall(3, std::nullopt)})).empty());
    EXPECT_EQ(valueOf(store.readAll()), (std::vector<Hall>{hall(1, QStringLiteral("Main"))}));
}

TEST_F(HallsDatabaseTest, CreateAllAndDeleteAll) {
    // Two halls with one id in the same call do not clash: the later one wins.
    valueOf(store.createAll({hall(1, QStringLiteral("First")), hall(1, QStringLiteral("Later"))}));
    valueOf(store.createAll({}));
    EXPECT_EQ(valueOf(store.readAll()), (std::vector<Hall>{hall(1, QStringLiteral("Later"))}));

    // Without a transaction of its own, the halls before a failing one stay.
    EXPECT_FALSE(errorOf(store.createAll({hall(2, QStringLiteral("Roof")), hall(3, std::nullopt)})).empty());
    EXPECT_EQ(valueOf(store.readAll()).size(), 2u);

    valueOf(store.deleteAll());
    EXPECT_TRUE(valueOf(store.readAll()).empty());
}

} // namespace

/*
 * Replaces the whole set of visa types and reads it back, first with good sets, then with one that
 * holds a bad type. What readAllVisaTypes returns is compared as a whole, so a leftover or a lost
 * type fails the test. The map lookup is tested apart, on a connection that ConfigDB::run hands
 * in.
 */
#include "DB/visa_type_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

VisaType cardType(std::int64_t id, std::optional<QString> name) {
    return VisaType{id, std::move(name), QStringLiteral("Card %1").arg(id)};
}

class VisaTypeDatabaseTest : public DatabaseTest {
protected:
    VisaTypeDatabase &store = VisaTypeDatabase::instance();
};

TEST_F(VisaTypeDatabaseTest, ReplaceAllLeavesExactlyTheGivenTypes) {
    valueOf(store.replaceAll({cardType(1, QStringLiteral("مدى")), cardType(2, QStringLiteral("فيزا"))}));
    valueOf(store.replaceAll({cardType(3, QStringLiteral("ماستر")), cardType(2, QStringLiteral("فيزا 2"))}));
    // Given as 3, 2 but read back as 2, 3: the order is by id, type 1 is gone and type 2 has its
    // new name.
    EXPECT_EQ(valueOf(store.readAllVisaTypes()),
              (std::vector<VisaType>{cardType(2, QStringLiteral("فيزا 2")), cardType(3, QStringLiteral("ماستر"))}));
    EXPECT_EQ(valueOf(store.readVisaType(3)), cardType(3, QStringLiteral("ماستر")));
    EXPECT_EQ(errorOf(store.readVisaType(1)), "ID 1 not found");

    valueOf(store.replaceAll({}));
    EXPECT_TRUE(valueOf(store.readAllVisaTypes()).empty());
}

TEST_F(VisaTypeDatabaseTest, FailedReplaceKeepsThePreviousTypes) {
    valueOf(store.replaceAll({cardType(1, QStringLiteral("مدى"))}));
    // The bad type comes second, so a replace that did not undo its work would lose type 1 and
    // keep type 2.
    EXPECT_FALSE(errorOf(store.replaceAll({cardType(2, QStringLiteral("فيزا")), cardType(3, std::nullopt)})).empty());
    EXPECT_EQ(valueOf(store.readAllVisaTypes()), (std::vector<VisaType>{cardType(1, QStringLiteral("مدى"))}));
}

TEST_F(VisaTypeDatabaseTest, LookupMapRunsOnTheCallersConnection) {
    valueOf(store.replaceAll({cardType(1, QStringLiteral("مدى"))}));
    const auto found = valueOf(ConfigDB::run([](SqliteConnection &db) {
        // An unknown id and no id both give an empty result, not an error.
        return std::vector<std::optional<Json>>{VisaTypeDatabase::lookupMap(db, 1), VisaTypeDatabase::lookupMap(db, 9),
                                                VisaTypeDatabase::lookupMap(db, std::nullopt)};
    }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (Json{{"_id", 1}, {"name", "مدى"}, {"nameEn", "Card 1"}}));
    EXPECT_FALSE(found[1]);
    EXPECT_FALSE(found[2]);
}

} // namespace

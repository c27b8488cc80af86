#include "DB/units_database.h"

#include "DB/store_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using UnitsDatabaseTest = StoreTest;

TEST_F(UnitsDatabaseTest, APullReplacesDeliveredUnitsAndKeepsTheOthers) {
    auto &store = UnitsDatabase::instance();
    await(store.createAll(
        {Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")}, Unit{2, QStringLiteral("كرتون"), {}}}));
    await(store.createAll({Unit{2, QStringLiteral("علبة"), QStringLiteral("Box")}}));
    EXPECT_EQ(await(store.readUnit(1)), (Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")}));
    EXPECT_EQ(await(store.readUnit(2)), (Unit{2, QStringLiteral("علبة"), QStringLiteral("Box")}));
}

TEST_F(UnitsDatabaseTest, AFailedWriteKeepsTheUnitsWrittenBeforeIt) {
    auto &store = UnitsDatabase::instance();
    const std::string error = failure(store.createAll({Unit{1, QStringLiteral("Piece"), {}}, Unit{2, {}, {}}}));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(column("SELECT _id FROM units", "_id"), std::vector<Json>{1});
}

TEST_F(UnitsDatabaseTest, ReadingAMissingUnitNamesItsId) {
    EXPECT_EQ(failure(UnitsDatabase::instance().readUnit(5)), "ID 5 not found");
}

} // namespace

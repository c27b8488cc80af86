/*
 * Checks that units are written one by one over what is already stored: delivered ids are
 * replaced, others stay, and a failure does not undo earlier writes.
 */
#include "DB/units_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using UnitsDatabaseTest = DatabaseTest;

TEST_F(UnitsDatabaseTest, APullReplacesDeliveredUnitsAndKeepsTheOthers) {
    auto &store = UnitsDatabase::instance();
    valueOf(store.createAll(
        {Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")}, Unit{2, QStringLiteral("كرتون"), {}}}));
    // Only unit 2 is delivered again, so unit 1 must survive unchanged.
    valueOf(store.createAll({Unit{2, QStringLiteral("علبة"), QStringLiteral("Box")}}));
    EXPECT_EQ(valueOf(store.readUnit(1)), (Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")}));
    EXPECT_EQ(valueOf(store.readUnit(2)), (Unit{2, QStringLiteral("علبة"), QStringLiteral("Box")}));
}

TEST_F(UnitsDatabaseTest, AFailedWriteKeepsTheUnitsWrittenBeforeIt) {
    auto &store = UnitsDatabase::instance();
    // Unit 2 has no name and fails on NOT NULL. Unit 1 stays, so a caller cannot count on all or
    // nothing here.
    const std::string error = errorOf(store.createAll({Unit{1, QStringLiteral("Piece"), {}}, Unit{2, {}, {}}}));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(columnValues("SELECT _id FROM units", "_id"), std::vector<Json>{1});
}

TEST_F(UnitsDatabaseTest, ReadingAMissingUnitNamesItsId) {
    EXPECT_EQ(errorOf(UnitsDatabase::instance().readUnit(5)), "ID 5 not found");
}

} // namespace

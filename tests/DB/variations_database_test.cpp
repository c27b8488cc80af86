/*
 * Reads one variation by id from rows written with plain SQL, and checks the error text for an id
 * the table lacks.
 */
#include "DB/variations_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using VariationsDatabaseTest = DatabaseTest;

TEST_F(VariationsDatabaseTest, ReadsTheRowWithoutItsUnit) {
    // Unit 3 exists, so the empty unit checked below shows that readVariation does not load it,
    // rather than that there was nothing to load.
    execSql("INSERT INTO units (_id, name) VALUES (3, 'Box');"
            "INSERT INTO variations (_id, productId, unitId, price, unitSize, isDisable, isDefault, barcode) "
            "VALUES (8, 2, 3, 12.5, 6, 1, 0, '628')");
    const Variation read = valueOf(VariationsDatabase::instance().readVariation(8));
    EXPECT_EQ(read.id, 8);
    EXPECT_EQ(read.productId, 2);
    EXPECT_EQ(read.unitId, 3);
    EXPECT_EQ(read.price, 12.5);
    EXPECT_EQ(read.unitSize, 6.0);
    EXPECT_EQ(read.isDisable, 1); // a hidden variation is still read by id
    EXPECT_EQ(read.barcode, QStringLiteral("628"));
    EXPECT_FALSE(read.unit);
    EXPECT_FALSE(read.discounts);
}

TEST_F(VariationsDatabaseTest, ReadingAMissingVariationNamesItsId) {
    EXPECT_EQ(errorOf(VariationsDatabase::instance().readVariation(77)), "ID 77 not found");
}

} // namespace

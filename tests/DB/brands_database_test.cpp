/*
 * Checks against a real table that BrandsDatabase::createAll overwrites brands by id and leaves
 * undelivered ones alone.
 */
#include "DB/brands_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using BrandsDatabaseTest = DatabaseTest;

TEST_F(BrandsDatabaseTest, APullReplacesDeliveredBrandsAndKeepsTheOthers) {
    auto &store = BrandsDatabase::instance();
    valueOf(store.createAll({Brand{1, QStringLiteral("Alpha"), {}}, Brand{2, QStringLiteral("Beta"), {}}}));
    // Only brand 2 is delivered again; brand 1 must survive, with its empty English name stored as
    // NULL.
    valueOf(store.createAll({Brand{2, QStringLiteral("Gamma"), QStringLiteral("Gamma EN")}}));
    EXPECT_EQ(queryRows("SELECT _id, name, nameEn FROM brands ORDER BY _id"),
              (std::vector<Json>{Json{{"_id", 1}, {"name", "Alpha"}, {"nameEn", nullptr}},
                                 Json{{"_id", 2}, {"name", "Gamma"}, {"nameEn", "Gamma EN"}}}));
}

} // namespace

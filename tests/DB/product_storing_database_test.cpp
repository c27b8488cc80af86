/*
 * Writes stock and cost per product and checks both places that hold them: the product_storing
 * table and the quantity and costPrice columns of products. Both must change together, or neither.
 * upsertAll sets absolute values, while adjustQuantity adds a change to the best figure it finds:
 * the stored stock, then the product row, then zero. Products left out of an upsertAll keep their
 * figures, so it is not a full sync.
 */
#include "DB/product_storing_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class ProductStoringDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The three products start from different points: Tea and Sugar have a quantity, Coffee
        // has NULL.
        execSql("INSERT INTO products (_id, name, categoryId, quantity, costPrice) VALUES "
                "(1, 'Tea', 1, 4, 2.5), (2, 'Coffee', 1, NULL, 3), (3, 'Sugar', 1, 9, 1)");
    }
    static ProductStoringDatabase &store() { return ProductStoringDatabase::instance(); }
    // The at(0) throws when the product does not exist, so callers must know that the row is
    // there.
    static Json productRow(std::int64_t id) {
        return queryRows("SELECT quantity, costPrice FROM products WHERE _id = " + std::to_string(id)).at(0);
    }
};

TEST_F(ProductStoringDatabaseTest, UpsertAllReplacesStockAndMirrorsItIntoProducts) {
    // The values are product id, cost, quantity, in that order: {1, 2.0, 10.0} is a cost of 2 and
    // a stock of 10. Negative stock such as -1.5 is stored as it is.
    valueOf(store().upsertAll({ProductStoring{1, 2.0, 10.0}, ProductStoring{2, 3.5, -1.5}}));
    valueOf(store().upsertAll({ProductStoring{1, 2.25, 12.0}}));
    EXPECT_EQ(valueOf(store().readByProductId(1)), (ProductStoring{1, 2.25, 12.0}));
    EXPECT_EQ(valueOf(store().readByProductId(2)), (ProductStoring{2, 3.5, -1.5}));
    // Sugar has a quantity of 9 in products but no stock row, and readByProductId does not fall
    // back to the product.
    EXPECT_EQ(valueOf(store().readByProductId(3)), std::nullopt);
    EXPECT_EQ(productRow(1), (Json{{"quantity", 12.0}, {"costPrice", 2.25}}));
    EXPECT_EQ(productRow(2), (Json{{"quantity", -1.5}, {"costPrice", 3.5}}));
}

TEST_F(ProductStoringDatabaseTest, UpsertAllIsAllOrNothing) {
    // The trigger refuses the last of the three products, after the first two could already have
    // been written. The empty stock table and Tea's old figures then show that these writes were
    // undone.
    execSql(
        "CREATE TRIGGER refuse AFTER UPDATE ON products WHEN NEW._id = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string error = errorOf(
        store().upsertAll({ProductStoring{1, 2.0, 10.0}, ProductStoring{2, 2.0, 10.0}, ProductStoring{3, 2.0, 10.0}}));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(queryRows("SELECT count(*) AS n FROM product_storing")[0]["n"], 0);
    EXPECT_EQ(productRow(1), (Json{{"quantity", 4.0}, {"costPrice", 2.5}}));
}

TEST_F(ProductStoringDatabaseTest, UpsertAllOfNothingDoesNotReachTheDatabase) {
    auto task = store().upsertAll({});
    // The task is ready before anything waits for it, so an empty list costs no database work.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(errorOf(std::move(task)), "");
}

TEST_F(ProductStoringDatabaseTest, AdjustQuantityStartsFromTheBestKnownStock) {
    valueOf(store().upsertAll({ProductStoring{3, 1.25, 9.0}}));
    // The stored cost is 1.25 and the product's is now 1, so the cases can show which one is used
    // and which is left alone.
    execSql("UPDATE products SET costPrice = 1 WHERE _id = 3"); // without a given cost the product's cost stays
    struct Case {
        const char *name;
        std::int64_t productId;
        double change;
        std::optional<double> cost;
        ProductStoring expected;
        Json expectedProduct; // null when there is no product row
    };
    // The first two cases build on each other: 9 - 2.5 = 6.5, then 6.5 + 1 = 7.5. With no stock
    // row, Tea starts from its product row: 4 - 1 = 3 at cost 2.5. Coffee's NULL counts as zero,
    // so 0 + 2 = 2. Products 50 and 51 have no row at all and start from zero stock, with zero
    // cost unless one is given.
    const Case cases[] = {
        {"stored stock, stored cost",
         3,
         -2.5,
         std::nullopt,
         {3, 1.25, 6.5},
         Json{{"quantity", 6.5}, {"costPrice", 1.0}}},
        {"stored stock, new cost", 3, 1.0, 1.5, {3, 1.5, 7.5}, Json{{"quantity", 7.5}, {"costPrice", 1.5}}},
        {"product row only", 1, -1.0, std::nullopt, {1, 2.5, 3.0}, Json{{"quantity", 3.0}, {"costPrice", 2.5}}},
        {"product with NULL quantity", 2, 2.0, 4.0, {2, 4.0, 2.0}, Json{{"quantity", 2.0}, {"costPrice", 4.0}}},
        {"no product, no cost", 50, -1.0, std::nullopt, {50, 0.0, -1.0}, nullptr},
        {"no product, a cost", 51, 3.0, 0.75, {51, 0.75, 3.0}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueOf(store().adjustQuantity(c.productId, c.change, c.cost)), c.expected);
        // The returned record is compared with a fresh read, so the result cannot differ from what
        // was stored.
        EXPECT_EQ(valueOf(store().readByProductId(c.productId)), c.expected);
        if (!c.expectedProduct.is_null()) {
            EXPECT_EQ(productRow(c.productId), c.expectedProduct);
        }
    }
}

} // namespace

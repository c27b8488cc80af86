/*
 * Delivers whole catalogues through createAllProducts and reads them back for the sales grid or
 * one product at a time. A delivery hides the products it omits, with their variations and links,
 * and shows them again when they return; a failed one changes nothing. The grid read leaves out
 * hidden products and those without a usable default variation, and joins units, the category, its
 * parent and the parent's printer. The single reads by id also find hidden products. Several tests
 * insert rows with SQL, to reach states such as NULL flags, lost references and unreadable values.
 */
#include "DB/products_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The price follows from the id, 20.5 for variation 10, so mixed-up variations show up as a wrong
// price.
Variation variation(std::int64_t id, std::int64_t productId, std::optional<std::int64_t> isDefault,
                    std::int64_t isDisable = 0) {
    Variation v;
    v.id = id;
    v.price = 10.5 + double(id);
    v.productId = productId;
    v.unitId = 1;
    v.barcode = QStringLiteral("62810%1").arg(id);
    v.isDefault = isDefault;
    v.isDisable = isDisable;
    v.unitSize = 1.0;
    return v;
}

ProductSubGroup link(std::int64_t id, std::int64_t productId, std::int64_t subGroupId, std::int64_t variationId) {
    return {id, productId, subGroupId, variationId, 0};
}

// The child ids derive from the product id and do not collide between products: product 42 gets
// variations 420 (the default) and 421, and link 4200 to variation 420. Category 10 and unit 1 are
// rows from the fixture's set-up. An empty name is replaced by a generated one, so a test that
// needs a missing name has to clear it afterwards.
Product product(std::int64_t id, QString name = {}) {
    Product p;
    p.id = id;
    p.name = name.isEmpty() ? QStringLiteral("منتج %1").arg(id) : name;
    p.nameEn = QStringLiteral("Product %1").arg(id);
    p.barcode = QStringLiteral("1000%1").arg(id);
    p.costPrice = 2.5;
    p.quantity = 7.0;
    p.isTax = 1;
    p.categoryId = 10;
    p.brandId = 3;
    p.isDisable = 0;
    p.createdAt = QStringLiteral("2025-01-02 10:00:00");
    p.updatedAt = QStringLiteral("2025-01-03 10:00:00");
    p.isOpenPrice = 0;
    p.isInsurance = 0;
    p.alertQuantity = 1.0;
    p.isService = 0;
    p.isTobacoTax = 0;
    p.tobacoTaxPercent = 0.0;
    p.minTobacoTaxAmount = 0.0;
    p.variations = std::vector<Variation>{variation(id * 10, id, 1), variation(id * 10 + 1, id, 0)};
    p.productSubGroups = std::vector<ProductSubGroup>{link(id * 100, id, 5, id * 10)};
    return p;
}

std::vector<std::int64_t> idsOf(const std::vector<Product> &products) {
    std::vector<std::int64_t> ids;
    for (const Product &p : products)
        ids.push_back(p.id.value_or(-1));
    return ids;
}

// Lets a comparison write its list as ids({2, 3}). The preprocessor would split a bare braced list
// at its commas and give EXPECT_EQ too many arguments.
std::vector<std::int64_t> ids(std::initializer_list<std::int64_t> list) {
    return list;
}

class ProductsDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // These are the unit and category that product() refers to; without them the joins in the
        // grid read would find nothing.
        execSql("INSERT INTO units (_id, name, nameEn) VALUES (1, 'حبة', 'Piece');"
                "INSERT INTO categories (_id, name, parentId, isDisable) VALUES (10, 'Drinks', 0, 0);");
    }

    // This is the grid read, so products that are stored but hidden do not appear in it.
    static std::vector<Product> all() { return valueOf(ProductsDatabase::instance().getAllProducts()); }
    static void replace(std::vector<Product> products) {
        valueOf(ProductsDatabase::instance().createAllProducts(std::move(products)));
    }
};

TEST_F(ProductsDatabaseTest, ReplacementHidesWhatIsNotDeliveredAndShowsItAgainWhenItIs) {
    replace({product(1), product(2)});
    EXPECT_EQ(idsOf(all()), ids({1, 2}));

    replace({product(2, QStringLiteral("Renamed")), product(3)});
    const auto second = all();
    ASSERT_EQ(idsOf(second), ids({2, 3}));
    EXPECT_EQ(second[0].name, QStringLiteral("Renamed"));
    // Product 1 is still there, hidden with its variations and links.
    EXPECT_EQ(columnValues("SELECT isDisable FROM products ORDER BY _id", "isDisable"), (std::vector<Json>{1, 0, 0}));
    // Two values, for variations 10 and 11: hiding a product reaches all its variations, the
    // default included.
    EXPECT_EQ(columnValues("SELECT isDisable FROM variations WHERE productId = 1", "isDisable"),
              (std::vector<Json>{1, 1}));
    EXPECT_EQ(columnValues("SELECT isDisable FROM productSubGroups WHERE productId = 1", "isDisable"),
              (std::vector<Json>{1}));

    replace({product(1)});
    EXPECT_EQ(idsOf(all()), ids({1}));
    EXPECT_EQ(columnValues("SELECT _id FROM products WHERE isDisable = 0", "_id"), (std::vector<Json>{1}));
    // Being delivered again clears the flag on the variations too; otherwise product 1 would
    // return without a default and stay out of the grid.
    EXPECT_EQ(columnValues("SELECT isDisable FROM variations WHERE productId = 1", "isDisable"),
              (std::vector<Json>{0, 0}));
}

TEST_F(ProductsDatabaseTest, ReadsBackWhatWasWrittenUnderTheServerIds) {
    // The quotes and the SQL text in the name must come back unchanged, which requires values to
    // be bound and not pasted into the statement.
    Product written = product(42, QStringLiteral("O'Brien\"; DROP TABLE products; --"));
    VariationDiscount discount;
    discount.id = 9;
    discount.name = QStringLiteral("Happy hour");
    discount.discountType = QStringLiteral("percentage");
    discount.discountAmount = 15.0;
    discount.isActive = 1;
    (*written.variations)[1].discounts = std::vector<VariationDiscount>{discount};
    (*written.variations)[1].isDefault = std::nullopt; // NULL is "not the default"
    replace({written});

    const auto products = all();
    ASSERT_EQ(products.size(), 1u);
    const Product &read = products[0];
    EXPECT_EQ(read.id, 42);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.nameEn, written.nameEn);
    EXPECT_EQ(read.barcode, written.barcode);
    EXPECT_EQ(read.costPrice, 2.5);
    EXPECT_EQ(read.quantity, 7.0);
    EXPECT_EQ(read.brandId, 3);
    EXPECT_EQ(read.createdAt, written.createdAt);
    // The brand's id is kept, but no brand record is attached.
    EXPECT_FALSE(read.brand);

    // A read splits the variations: the default goes into defaultVariation and is not repeated in
    // the list, which holds just the others. Each one also gets its unit from the units table,
    // which the written record did not carry, so the expected values add it by hand.
    Variation expectedDefault = (*written.variations)[0];
    expectedDefault.unit = Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")};
    EXPECT_EQ(read.defaultVariation, expectedDefault);
    Variation expectedOther = (*written.variations)[1];
    expectedOther.unit = expectedDefault.unit;
    EXPECT_EQ(read.variations, std::vector<Variation>{expectedOther});
    EXPECT_EQ(read.productSubGroups, written.productSubGroups);
    ASSERT_TRUE(read.category);
    EXPECT_EQ(read.category->id, 10);
    EXPECT_EQ(read.category->name, QStringLiteral("Drinks"));
    // The ids 420 and 421 are the delivered ones, not numbers chosen by the database.
    EXPECT_EQ(columnValues("SELECT _id FROM variations ORDER BY _id", "_id"), (std::vector<Json>{420, 421}));
}

TEST_F(ProductsDatabaseTest, WhatIsWrittenOfAProductDependsOnItsVariationsList) {
    replace({product(1), product(2)});
    // Four shapes are delivered together: no variations list, an empty list, a complete product
    // and one without an id. An absent list and an empty one must not be treated alike.
    Product withoutList = product(1);
    withoutList.variations = std::nullopt;
    Product emptyList = product(3);
    emptyList.variations = std::vector<Variation>{};
    Product withoutId = product(9);
    withoutId.id = std::nullopt;
    replace({withoutList, emptyList, product(2), withoutId});

    // Without a list nothing is written and the old row stays hidden; an empty list writes the product alone,
    // which the grid cannot sell; a product without an id gets a new row id.
    EXPECT_EQ(queryRows("SELECT isDisable, name FROM products WHERE _id = 1")[0]["isDisable"], 1);
    EXPECT_EQ(columnValues("SELECT _id FROM variations WHERE productId = 3", "_id"), std::vector<Json>{});
    EXPECT_EQ(columnValues("SELECT isDisable FROM products WHERE _id = 3", "isDisable"), std::vector<Json>{0});
    // SQLite gives the id-less product the next free row id: 1, 2 and 3 are taken, so it becomes 4
    // and not the 9 in its name.
    EXPECT_EQ(columnValues("SELECT _id FROM products WHERE nameEn = 'Product 9'", "_id"), std::vector<Json>{4});
    EXPECT_EQ(idsOf(all()), ids({2}));
}

TEST_F(ProductsDatabaseTest, DefaultVariationAndJoinsFollowTheStoredRows) {
    // Each product after Tea isolates one case. 2 has no default variation, 3 has a disabled one,
    // 4 has NULL as its own disable flag, 5 names a missing category, 6 has a category whose
    // parent is missing, and 7 has a parent category whose printer is missing. Tea carries the
    // mixed variations and links.
    execSql(R"(
        INSERT INTO printers (_id, deviceName, address, printerType) VALUES (7, 'Kitchen', '10.0.0.9', 'network');
        INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES (1, 'Main', 0, 7, 0);
        INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES (2, 'Sub', 1, 7, 1);
        INSERT INTO categories (_id, name, parentId, isDisable) VALUES (3, 'Lost parent', 98, 0);
        INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES (4, 'Printer gone', 0, 66, 0);
        INSERT INTO categories (_id, name, parentId, isDisable) VALUES (5, 'Under printer gone', 4, 0);
        INSERT INTO products (_id, name, categoryId, isDisable) VALUES
            (1, 'Tea', 2, 0), (2, 'No default', 2, 0), (3, 'Disabled default', 2, 0), (4, 'Null disable', 2, NULL),
            (5, 'Orphan', 99, 0), (6, 'Lost parent', 3, 0), (7, 'Printer gone', 5, 0);
        INSERT INTO variations (_id, productId, unitId, isDefault, isDisable) VALUES
            (11, 1, 1, 1, 0), (12, 1, 99, NULL, 0), (13, 1, 1, 2, 0), (14, 1, 1, 1, 0), (15, 1, 1, 0, 1),
            (16, 1, 1, 0, NULL), (17, 1, 1, 0, 0),
            (21, 2, 1, 0, 0), (31, 3, 1, 1, 1), (41, 4, 1, 1, 0), (51, 5, 1, 1, 0), (61, 6, 1, 1, 0),
            (71, 7, 1, 1, 0);
        INSERT INTO productSubGroups (_id, productId, subGroupId, variaionId, isDisable) VALUES
            (100, 1, 5, 11, 0), (101, 1, 6, 11, 1), (102, 1, 7, 12, NULL), (103, 1, 8, 17, 0);
    )");

    const auto products = all();
    // Products 2, 3 and 4 drop out. For 4 this means that a NULL disable flag does not count as
    // visible: it has to be 0.
    ASSERT_EQ(idsOf(products), ids({1, 5, 6, 7}));

    const Product &tea = products[0];
    ASSERT_TRUE(tea.defaultVariation);
    // Variations 11 and 14 are both enabled defaults, and the one with the lower id is taken.
    EXPECT_EQ(tea.defaultVariation->id, 11);
    EXPECT_EQ(tea.defaultVariation->unit->nameEn, QStringLiteral("Piece"));
    ASSERT_TRUE(tea.variations);
    // Variations 15 and 16 are missing as well: one is disabled, the other has NULL as its disable
    // flag.
    ASSERT_EQ(tea.variations->size(), 2u); // NULL and 0 defaults; a second default and a 2 are in neither place
    EXPECT_EQ((*tea.variations)[0].id, 12);
    EXPECT_FALSE((*tea.variations)[0].unit); // its unit row is gone
    EXPECT_EQ((*tea.variations)[1].id, 17);
    ASSERT_TRUE(tea.productSubGroups);
    // Links follow the same rule: 101 is disabled and 102 has NULL, so both are left out.
    ASSERT_EQ(tea.productSubGroups->size(), 2u);
    EXPECT_EQ((*tea.productSubGroups)[0].id, 100);
    EXPECT_EQ((*tea.productSubGroups)[1].id, 103);
    // Only the parent carries its printer; a disabled category is still joined.
    EXPECT_EQ(tea.category->id, 2);
    EXPECT_EQ(tea.category->printerId, 7);
    EXPECT_FALSE(tea.category->printer);
    ASSERT_TRUE(tea.category->parent);
    EXPECT_EQ(tea.category->parent->id, 1);
    ASSERT_TRUE(tea.category->parent->printer);
    EXPECT_EQ(tea.category->parent->printer->deviceName, QStringLiteral("Kitchen"));
    // The join goes up one level and no further.
    EXPECT_FALSE(tea.category->parent->parent);

    // Missing join targets give empty records, never an error.
    const Product &orphan = products[1];
    // The category and its parent are present as objects, but their fields are empty. Code that
    // uses the grid's products must therefore test the id, not just whether a category exists.
    ASSERT_TRUE(orphan.category);
    EXPECT_FALSE(orphan.category->id);
    EXPECT_FALSE(orphan.category->name);
    ASSERT_TRUE(orphan.category->parent);
    EXPECT_FALSE(orphan.category->parent->id);
    EXPECT_FALSE(orphan.category->parent->printer);

    const Product &lostParent = products[2];
    EXPECT_EQ(lostParent.category->id, 3);
    ASSERT_TRUE(lostParent.category->parent);
    EXPECT_FALSE(lostParent.category->parent->id);

    const Product &printerGone = products[3];
    // The parent still arrives when its printerId, 66, matches no printer; it just has no printer.
    EXPECT_EQ(printerGone.category->parent->id, 4);
    EXPECT_FALSE(printerGone.category->parent->printer);
}

TEST_F(ProductsDatabaseTest, OneProductIsReadByIdWithOrWithoutItsCategoryChain) {
    // Tea is hidden, Orphan names a missing category, and Broken has text where a numeric category
    // id belongs.
    execSql(R"(
        INSERT INTO printers (_id, deviceName, address, printerType) VALUES (7, 'Kitchen', '10.0.0.9', 'network');
        INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES (1, 'Main', 0, 7, 0);
        INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES (2, 'Sub', 1, 7, 0);
        INSERT INTO products (_id, name, categoryId, isDisable) VALUES
            (1, 'Tea', 2, 1), (2, 'Water', 10, 0), (3, 'Orphan', 99, 0), (4, 'Broken', 'two', 0);
    )");
    auto &store = ProductsDatabase::instance();

    // A hidden product is still found: a table order may hold one the last pull removed.
    const std::optional<Product> tea = valueOf(store.readProductWithCategory(1));
    ASSERT_TRUE(tea);
    EXPECT_EQ(tea->name, QStringLiteral("Tea"));
    ASSERT_TRUE(tea->category && tea->category->parent);
    EXPECT_EQ(tea->category->id, 2);
    EXPECT_FALSE(tea->category->printer); // only the parent carries its printer
    EXPECT_EQ(tea->category->parent->id, 1);
    ASSERT_TRUE(tea->category->parent->printer);
    EXPECT_EQ(tea->category->parent->printer->address, QStringLiteral("10.0.0.9"));
    EXPECT_FALSE(tea->defaultVariation);

    const std::optional<Product> plainTea = valueOf(store.readProduct(1));
    ASSERT_TRUE(plainTea);
    // The plain read does not join the category but keeps its id, so a caller can still look it
    // up.
    EXPECT_FALSE(plainTea->category);
    EXPECT_EQ(plainTea->categoryId, 2);

    // A main category has no stored parent; a missing category leaves the product alone.
    const std::optional<Product> water = valueOf(store.readProductWithCategory(2));
    ASSERT_TRUE(water && water->category);
    // Category 10 has parentId 0, which matches no category. Here the parent is absent altogether,
    // whereas the grid read gives an empty record in such a case.
    EXPECT_FALSE(water->category->parent);
    const std::optional<Product> orphan = valueOf(store.readProductWithCategory(3));
    ASSERT_TRUE(orphan);
    EXPECT_FALSE(orphan->category);

    // An unknown id is an empty result, while a row that exists but cannot be converted is an
    // error that names the column.
    EXPECT_FALSE(valueOf(store.readProduct(404)));
    EXPECT_NE(errorOf(store.readProduct(4)).find("categoryId"), std::string::npos);
}

TEST_F(ProductsDatabaseTest, AnUnreadableRowFailsTheReadOnlyWhereItIsUsed) {
    // Product 2 has the price 'cheap' twice, but on a variation with default 0 and one with
    // default 7. It has no default and never reaches the grid, so its prices do not disturb the
    // read.
    execSql("INSERT INTO products (_id, name, categoryId) VALUES (1, 'Tea', 10), (2, 'Never sold', 10);"
            "INSERT INTO variations (_id, productId, unitId, isDefault, price) VALUES (11, 1, 1, 1, 5.5), "
            "(21, 2, 1, 0, 'cheap'), (22, 2, 1, 7, 'cheap')");
    EXPECT_EQ(idsOf(all()), ids({1}));

    // Now the bad price sits on a default variation that the grid needs, and the whole read fails
    // instead of quietly leaving the product out.
    execSql("UPDATE variations SET price = 'cheap' WHERE _id = 11");
    const std::string error = errorOf(ProductsDatabase::instance().getAllProducts());
    EXPECT_NE(error.find("price"), std::string::npos) << error;
}

TEST_F(ProductsDatabaseTest, AFailedPullLeavesThePreviousCatalogueAndNothingOfItself) {
    std::vector<Product> old;
    for (std::int64_t id = 1; id <= 50; ++id)
        old.push_back(product(id, QStringLiteral("Old %1").arg(id)));
    replace(old);
    // Product 50 makes the snapshot stricter: if a failed pull showed it again, the comparison
    // with the earlier rows would notice.
    execSql("UPDATE products SET isDisable = 1 WHERE _id = 50"); // a product hidden by an earlier pull
    const auto before = all();
    const auto tableBefore = queryRows("SELECT * FROM products ORDER BY _id");
    const auto variationsBefore = queryRows("SELECT * FROM variations ORDER BY _id");

    // The pull covers ids 1 to 10000, so it overwrites all fifty old products and adds thousands
    // of new ones before the last row fails. Both kinds of change have to be undone.
    std::vector<Product> pull;
    for (std::int64_t id = 1; id <= 10000; ++id)
        pull.push_back(product(id, QStringLiteral("New %1").arg(id)));
    pull.back().name = std::nullopt; // breaks products.name NOT NULL on the 10,000th row
    const std::string error = errorOf(ProductsDatabase::instance().createAllProducts(pull));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;

    EXPECT_EQ(all(), before);
    // The grid shows visible products only; comparing the full tables also covers hidden rows and
    // columns that the grid does not return.
    EXPECT_EQ(queryRows("SELECT * FROM products ORDER BY _id"), tableBefore);
    EXPECT_EQ(queryRows("SELECT * FROM variations ORDER BY _id"), variationsBefore);
    // One link per old product is left, so none of the pull's 10000 links remained.
    EXPECT_EQ(queryRows("SELECT count(*) AS n FROM productSubGroups")[0]["n"], 50);

    // The next good pull goes through as usual.
    pull.back().name = QStringLiteral("Fixed");
    // The same data with the name filled in now succeeds, which shows that the failure left no
    // open transaction or other obstacle behind. Product 50 is delivered as well and becomes
    // visible again, giving the full 10000.
    replace(pull);
    EXPECT_EQ(all().size(), 10000u);
}

TEST_F(ProductsDatabaseTest, UpdateProductImageChangesOnlyThatProduct) {
    replace({product(1), product(2)});
    valueOf(ProductsDatabase::instance().updateProductImage(2, QStringLiteral("product_images/2.png")));
    // Product 1 still has NULL, because product() sets no image and the update named just product
    // 2.
    EXPECT_EQ(columnValues("SELECT image FROM products ORDER BY _id", "image"),
              (std::vector<Json>{nullptr, "product_images/2.png"}));
}

} // namespace

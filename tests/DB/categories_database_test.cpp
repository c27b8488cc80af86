/*
 * Checks how categories are stored, hidden, linked to a printer and read back. A pull through
 * createOrUpdateAll is the full list: what it lacks is disabled, and what it brings is enabled
 * again. Reads split the rows into main categories, whose parentId is 0, and sub categories. The
 * fixture adds printer 7 before each test, and the tests look at the result both through the store
 * and by plain SQL.
 */
#include "DB/categories_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Category category(std::optional<std::int64_t> id, std::int64_t parentId, QString name = {}) {
    Category c;
    c.id = id;
    // An empty name selects the default, so a category without any name has to be made by
    // resetting the field afterwards.
    c.name = name.isEmpty() ? QStringLiteral("Category %1").arg(id.value_or(0)) : name;
    c.nameEn = QStringLiteral("Category EN");
    c.parentId = parentId;
    c.isDisable = 0;
    return c;
}

std::vector<std::int64_t> idsOf(const std::vector<Category> &categories) {
    std::vector<std::int64_t> ids;
    for (const Category &c : categories)
        ids.push_back(c.id.value_or(-1));
    return ids;
}

class CategoriesDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Printer 7 is the one that links can resolve to; 66, used further down, has no row.
        execSql("INSERT INTO printers (_id, deviceName, address, printerType) VALUES (7, 'Kitchen', '10.0.0.9', "
                "'network')");
    }
    static CategoriesDatabase &store() { return CategoriesDatabase::instance(); }
    static void replace(std::vector<Category> categories) { valueOf(store().createOrUpdateAll(std::move(categories))); }
};

TEST_F(CategoriesDatabaseTest, APullHidesWhatIsMissingAndKeepsThePrinterLink) {
    replace({category(1, 0), category(2, 1), category(3, 0)});
    EXPECT_EQ(valueOf(store().updatePrinter(1, 7)), 1);

    // This list leaves out category 2 and carries no printer for category 1, yet the link to 7 set
    // above must stay. The category without an id gets the next free one, 4.
    replace({category(1, 0, QStringLiteral("Renamed")), category(3, 0), category(std::nullopt, 3)});
    const auto mains = valueOf(store().readAllParentCategory());
    ASSERT_EQ(idsOf(mains), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(mains[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(mains[0].printerId, 7);
    ASSERT_TRUE(mains[0].printer);
    EXPECT_EQ(mains[0].printer->deviceName, QStringLiteral("Kitchen"));
    EXPECT_FALSE(mains[1].printer);
    // Category 2 is hidden, not gone; a category without an id got a row of its own.
    EXPECT_EQ(columnValues("SELECT isDisable FROM categories ORDER BY _id", "isDisable"),
              (std::vector<Json>{0, 1, 0, 0}));
    EXPECT_EQ(idsOf(valueOf(store().readAllSubCategory())), (std::vector<std::int64_t>{4}));

    // Category 2 comes back into view although its parent 1 is now hidden, since a sub category is
    // read by its own flag alone.
    replace({category(2, 1)});
    EXPECT_EQ(idsOf(valueOf(store().readAllSubCategory())), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(idsOf(valueOf(store().readAllParentCategory())), (std::vector<std::int64_t>{}));
}

TEST_F(CategoriesDatabaseTest, AFailedPullLeavesThePreviousCategories) {
    replace({category(1, 0), category(2, 1)});
    const auto before = queryRows("SELECT * FROM categories ORDER BY _id");
    Category nameless = category(5, 0);
    nameless.name = std::nullopt;
    // The first category is valid and the second breaks the NOT NULL rule, so an unchanged table
    // proves that the whole pull is undone, including the rename to New.
    const std::string error = errorOf(store().createOrUpdateAll({category(1, 0, QStringLiteral("New")), nameless}));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(queryRows("SELECT * FROM categories ORDER BY _id"), before);
}

TEST_F(CategoriesDatabaseTest, ReadsLeaveOutRowsWithoutAParentAndPrintersThatAreGone) {
    // Row 2 appears in neither list because its parent is NULL, and row 4 is left out because a
    // NULL isDisable does not count as 0.
    execSql(
        "INSERT INTO categories (_id, name, parentId, printerId, isDisable) VALUES "
        "(1, 'Main', 0, 66, 0), (2, 'No parent', NULL, NULL, 0), (3, 'Sub', 1, 7, 0), (4, 'Null disable', 0, 7, NULL)");
    const auto mains = valueOf(store().readAllParentCategory());
    ASSERT_EQ(idsOf(mains), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(mains[0].printerId, 66);
    // The stored id 66 is still reported; only the printer object is absent.
    EXPECT_FALSE(mains[0].printer);
    const auto subs = valueOf(store().readAllSubCategory());
    ASSERT_EQ(idsOf(subs), (std::vector<std::int64_t>{3}));
    // Printer 7 and parent 1 both exist, but the sub category read does not fill in either object.
    EXPECT_FALSE(subs[0].printer);
    EXPECT_FALSE(subs[0].parent);
}

TEST_F(CategoriesDatabaseTest, UpdatePrinterSetsOrClearsTheLinkAndAnswersTheCategoryId) {
    replace({category(1, 0)});
    EXPECT_EQ(valueOf(store().updatePrinter(1, 7)), 1);
    EXPECT_EQ(columnValues("SELECT printerId FROM categories", "printerId"), std::vector<Json>{7});
    EXPECT_EQ(valueOf(store().updatePrinter(1, std::nullopt)), 1);
    EXPECT_EQ(columnValues("SELECT printerId FROM categories", "printerId"), std::vector<Json>{nullptr});
    // The answer is the id that was passed in, so it does not tell whether a row was changed:
    // there is no category 99.
    EXPECT_EQ(valueOf(store().updatePrinter(99, 7)), 99);
}

} // namespace

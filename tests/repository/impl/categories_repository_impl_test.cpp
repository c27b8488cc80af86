/*
 * Checks that the category search returns the enabled subcategories in the local database and
 * reports a failing store as a failure.
 */
#include "repository/impl/categories_repository_impl.h"

#include "DB/categories_database.h"
#include "repository/impl/local_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Category category(std::int64_t id, std::int64_t parentId) {
    Category c;
    c.id = id;
    c.name = QStringLiteral("Category %1").arg(id);
    c.parentId = parentId;
    c.isDisable = 0;
    return c;
}

using CategoriesRepositoryImplTest = DatabaseTest;

} // namespace

TEST_F(CategoriesRepositoryImplTest, theEnabledSubCategories) {
    valueOf(CategoriesDatabase::instance().createOrUpdateAll({category(1, 0), category(2, 1), category(3, 1)}));
    // The second list leaves out 3 and brings 4, so 3 must no longer be found. Category 1 has
    // parent 0 and is therefore no subcategory, which leaves 2 and 4.
    valueOf(CategoriesDatabase::instance().createOrUpdateAll({category(1, 0), category(2, 1), category(4, 1)}));
    CategoriesRepositoryImpl repository{CategoriesDatabase::instance()};
    const auto result = resultOf(repository.searchCategories());
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    std::vector<std::int64_t> ids;
    // A missing list or id shows up as a wrong id list and not as access to an empty optional.
    for (const Category &c : result.data()->category.value_or(std::vector<Category>{}))
        ids.push_back(c.id.value_or(-1));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4}));

    execSql("DROP TABLE categories");
    EXPECT_TRUE(resultOf(repository.searchCategories()).isFailure());
}

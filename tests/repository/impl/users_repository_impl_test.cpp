/*
 * Checks the customer search against a real database: a search lists the enabled customers
 * whatever text it is given, and fails once the table is gone.
 */
#include "repository/impl/users_repository_impl.h"

#include "DB/customers_database.h"
#include "repository/impl/local_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Customer customer(std::int64_t id, const char *name, std::int64_t disabled = 0) {
    Customer c;
    c.id = id;
    c.name = QString::fromLatin1(name);
    c.isDisable = disabled;
    return c;
}

std::vector<std::int64_t> ids(const ApiResult<UsersPaginateResponse> &result) {
    std::vector<std::int64_t> found;
    // A failed result or one without a list gives an empty vector, and a customer without an id
    // shows up as -1.
    if (result.data() && result.data()->data)
        for (const Customer &c : *result.data()->data)
            found.push_back(c.id.value_or(-1));
    return found;
}

using UsersRepositoryImplTest = DatabaseTest;

} // namespace

TEST_F(UsersRepositoryImplTest, everyEnabledCustomerWhateverTheText) {
    valueOf(
        CustomersDatabase::instance().createAll({customer(2, "Sara"), customer(3, "Omar", 1), customer(4, "Laila")}));
    UsersRepositoryImpl repository{CustomersDatabase::instance()};
    const auto all = resultOf(repository.searchUsers(std::nullopt));
    // Customer 3 is left out as disabled; 1 is not created here, so it must come from the database
    // set-up.
    EXPECT_EQ(ids(all), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(resultOf(repository.searchUsers(QStringLiteral("Sara"))), all);
    EXPECT_EQ(resultOf(repository.searchUsers(QStringLiteral("' OR 1=1 --"))), all);

    // Has to stay last, since the searches above need the table.
    execSql("DROP TABLE customers");
    EXPECT_TRUE(resultOf(repository.searchUsers(std::nullopt)).isFailure());
}

/*
 * Stores users in the users table and reads them back, one by id and all together. The tests
 * unwrap each result with valueOf or errorOf, so success and failure are both checked by value.
 * They need the table empty at the start, since exact ids and row counts are expected.
 */
#include "DB/users_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

UserData user(std::optional<std::int64_t> id, const QString &name) {
    UserData u;
    u.id = id;
    u.firstname = name;
    u.username = name.toLower();
    u.language = QStringLiteral("1");
    u.invoicesCount = 40;
    return u;
}

class UsersDatabaseTest : public DatabaseTest {
protected:
    UsersDatabase &store = UsersDatabase::instance();
};

TEST_F(UsersDatabaseTest, CreateReturnsTheRowIdAndReplacesASameIdRow) {
    const UserData cashier = user(7, QStringLiteral("Sara"));
    EXPECT_EQ(valueOf(store.create(cashier)), cashier);
    UserData renamed = user(7, QStringLiteral("Sarah"));
    valueOf(store.create(renamed));

    const UserData noId = user(std::nullopt, QStringLiteral("Omar"));
    const UserData created = valueOf(store.create(noId));
    // The highest id in the table is 7, so SQLite gives the row without an id 8.
    EXPECT_EQ(created.id, 8);
    EXPECT_EQ(created.firstname, noId.firstname);

    EXPECT_EQ(valueOf(store.readAllUserData()), (std::vector<UserData>{renamed, created}));
    EXPECT_EQ(valueOf(store.readUserData(8)), created);
}

TEST_F(UsersDatabaseTest, MissingUserAndBrokenRowFail) {
    EXPECT_EQ(errorOf(store.readUserData(7)), "ID 7 not found");
    UserData nameless = user(3, QStringLiteral("x"));
    nameless.username.reset(); // users.username is NOT NULL
    EXPECT_FALSE(errorOf(store.create(nameless)).empty());
    // The rejected insert must leave nothing behind.
    EXPECT_EQ(countRows("users"), 0);
}

} // namespace

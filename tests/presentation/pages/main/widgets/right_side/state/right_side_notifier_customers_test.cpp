/*
 * Drives the cart notifier through reading, searching, picking, creating and renewing customers,
 * and checks its state against the stored bags. A search waits on the test clock, which advance()
 * moves, and its read then finishes in the event loop, so tests move time first and process events
 * after. A pick names a position in the current list, is written to the selected bag and, when
 * that bag belongs to an open table session, is reported to the session. The shown customer
 * follows the bag selection, so the order of setSelectedBagIndex() and setSelectedUser() decides
 * which bag changes.
 */
#include "presentation/pages/main/widgets/right_side/state/sale_choices_test.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Two bags with different products are stored, so a test can tell a change to the selected bag
// from one that leaked into the other.
class RightSideCustomersTest : public SaleChoicesTest {
protected:
    void SetUp() override {
        SaleChoicesTest::SetUp();
        storeCustomer(5, "Salem");
        storeCustomer(6, "Noura");
        storeBags({{line(1, 10, 1, 5)}, {line(2, 20, 1, 7)}});
        cart().fetchBags();
    }

    // A customer without an id shows up as -1, so it fails the comparison instead of being dropped
    // from the list unnoticed.
    std::vector<std::int64_t> listedIds() {
        std::vector<std::int64_t> ids;
        for (const Customer &c : cartState().users)
            ids.push_back(c.id.value_or(-1));
        return ids;
    }
};

TEST_F(RightSideCustomersTest, theStoredCustomersAreListedForTheDropDown) {
    ASSERT_TRUE(runTask(cart().fetchUsers()).ok());
    EXPECT_EQ(listedIds(), (std::vector<std::int64_t>{1, 5, 6})) << "the walk-in customer is one of them";
    ASSERT_EQ(cartState().dropdownUsers.size(), 3u);
    // The number is the zero-based place in the list, not the customer id: customer 5 is second in
    // {1, 5, 6} and so gets position 1.
    EXPECT_EQ(cartState().dropdownUsers[1], (DropDownItemData{1, QStringLiteral("Salem")}));
    EXPECT_EQ(cartState().dropdownUsers[2].position, 2);
    EXPECT_FALSE(cartState().isUsersLoading);
    EXPECT_EQ(users.queries.back(), std::nullopt) << "an empty search text is no text";

    // A customer store that cannot be read leaves an empty list and no busy flag.
    sql("DROP TABLE customers");
    // The lists were filled by the read above, so finding them empty shows that the failure
    // cleared them. The failure itself is only logged: the task still ends with ok().
    LogCapture log;
    ASSERT_TRUE(runTask(cart().fetchUsers()).ok());
    EXPECT_TRUE(cartState().users.empty());
    EXPECT_TRUE(cartState().dropdownUsers.empty());
    EXPECT_FALSE(cartState().isUsersLoading);
    EXPECT_TRUE(log.contains(QStringLiteral("==> get users failure: ")));
}

TEST_F(RightSideCustomersTest, theListIsReadOnceHalfASecondAfterTheLastKeystroke) {
    cart().setUsersQuery(QStringLiteral("ab"));
    advance(300ms);
    cart().setUsersQuery(QStringLiteral("abc"));
    // By now 799 ms have passed since "ab" but only 499 ms since "abc". A timer that was not
    // restarted by the second text would have fired at 500 ms.
    advance(499ms);
    EXPECT_EQ(users.searches, 0);
    EXPECT_TRUE(cart().hasPendingUsersSearch());
    advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return !cartState().isUsersLoading && !cartState().users.empty(); }));
    EXPECT_EQ(users.searches, 1);
    EXPECT_EQ(users.queries.back(), QStringLiteral("abc"));

    // The same text again changes nothing; blanks around a text are not kept.
    cart().setUsersQuery(QStringLiteral("abc"));
    EXPECT_FALSE(cart().hasPendingUsersSearch());
    // After trimming, "ab" differs from the current "abc", so this one does start a new wait.
    cart().setUsersQuery(QStringLiteral("  ab "));
    EXPECT_EQ(cartState().usersQuery, QStringLiteral("ab"));
    advance(500ms);
    // The list is still filled from the first search, so the count has to be part of the condition
    // to be sure that the second read has happened.
    ASSERT_TRUE(processEventsUntil([&] { return users.searches == 2 && !cartState().isUsersLoading; }));
    EXPECT_EQ(users.queries.back(), QStringLiteral("ab"));
}

TEST_F(RightSideCustomersTest, aPickedCustomerBelongsToTheSelectedBagAndClearsTheSearch) {
    RecordingTableSession session;
    ActiveTableSessionScope attached(session);
    // Only the bag at index 1 belongs to the table; the one at index 0 stays a walk-in sale while
    // the session is open.
    markTableBag(*session.id, 1);
    ASSERT_TRUE(runTask(cart().fetchUsers()).ok());
    cart().setSelectedBagIndex(1);
    cart().setUsersQuery(QStringLiteral("Sal"));
    advance(500ms);
    // The direct fetchUsers() counts as the first search, the one for "Sal" as the second.
    ASSERT_TRUE(processEventsUntil([&] { return users.searches == 2 && !cartState().isUsersLoading; }));

    cart().setSelectedUser(1);
    EXPECT_EQ(cartState().selectedUser->id, 5);
    EXPECT_EQ(storedBag(1).selected_user->name, QStringLiteral("Salem"));
    EXPECT_FALSE(storedBag(0).selected_user);
    // State and storage hold separate copies of the bags, and each choice has to reach both.
    EXPECT_EQ(cartState().bags.values(), storage.getBags());
    EXPECT_EQ(cartState().usersQuery, QString());
    // A change report carries a flag for each part it touches, so the session can leave the price
    // group and the discount alone.
    ASSERT_EQ(session.metas.size(), 1u);
    EXPECT_TRUE(session.metas[0].updateCustomer);
    EXPECT_FALSE(session.metas[0].updatePriceGroup || session.metas[0].updateDiscount);
    EXPECT_EQ(session.metas[0].customerId, 5);
    EXPECT_EQ(session.metas[0].customerName, QStringLiteral("Salem"));
    // The full list again, half a second later.
    advance(500ms);
    // Clearing the text on a pick goes through the same wait as typing, and the empty text reaches
    // the store as no text.
    ASSERT_TRUE(processEventsUntil([&] { return users.searches == 3 && !cartState().isUsersLoading; }));
    EXPECT_EQ(users.queries.back(), std::nullopt);

    // Back to the other bag, a walk-in sale beside the table's (its customer is nothing of the order), and back
    // again: each bag shows its own customer.
    cart().setSelectedBagIndex(0);
    EXPECT_FALSE(cartState().selectedUser);
    cart().setSelectedUser(0);
    EXPECT_EQ(storedBag(0).selected_user->id, cartState().selectedUser->id);
    // The pick on the walk-in bag added no report.
    EXPECT_EQ(session.metas.size(), 1u);
    cart().removeSelectedUser();
    cart().setSelectedBagIndex(1);
    EXPECT_EQ(cartState().selectedUser->id, 5);

    // A position the list does not have changes nothing.
    cart().setSelectedUser(9);
    // The list ends well before position 9; the pick is ignored and neither clears the customer
    // nor reports anything.
    EXPECT_EQ(cartState().selectedUser->id, 5);
    EXPECT_EQ(session.metas.size(), 1u);

    // Removing the customer clears it on the bag and on the session.
    cart().removeSelectedUser();
    EXPECT_FALSE(cartState().selectedUser);
    EXPECT_FALSE(storedBag(1).selected_user);
    ASSERT_EQ(session.metas.size(), 2u);
    // The flag is set while id and name are empty, which is how a removed customer differs from
    // one that was not touched.
    EXPECT_TRUE(session.metas[1].updateCustomer);
    EXPECT_FALSE(session.metas[1].customerId || session.metas[1].customerName);
}

TEST_F(RightSideCustomersTest, aNewCustomerIsListedFirstAndAListedOneIsNotRepeated) {
    ASSERT_TRUE(runTask(cart().fetchUsers()).ok());
    // The clock is not moved in this test, so the search for "Ha" stays waiting and cannot replace
    // the list under the checks.
    cart().setUsersQuery(QStringLiteral("Ha"));
    Customer created;
    created.id = 40;
    created.name = QStringLiteral("Hala");
    cart().setSelectedCustomer(created);
    // The new customer goes in front and the positions are numbered afresh: "Noura" moves from 2
    // to 3.
    EXPECT_EQ(listedIds(), (std::vector<std::int64_t>{40, 1, 5, 6}));
    ASSERT_EQ(cartState().dropdownUsers.size(), 4u);
    EXPECT_EQ(cartState().dropdownUsers[0], (DropDownItemData{0, QStringLiteral("Hala")}));
    EXPECT_EQ(cartState().dropdownUsers[3], (DropDownItemData{3, QStringLiteral("Noura")}));
    EXPECT_EQ(cartState().selectedUser->id, 40);
    EXPECT_EQ(storedBag(0).selected_user->id, 40);
    EXPECT_EQ(cartState().usersQuery, QStringLiteral("Ha")) << "the search text stays";

    // Index 2 is customer 5, whose id is already listed, so the pick selects it without adding or
    // moving a row.
    cart().setSelectedCustomer(cartState().users[2]);
    EXPECT_EQ(listedIds(), (std::vector<std::int64_t>{40, 1, 5, 6}));
    EXPECT_EQ(storedBag(0).selected_user->id, 5);
}

TEST_F(RightSideCustomersTest, aPullRenewsTheSelectedCustomerOrKeepsOneItTookAway) {
    ASSERT_TRUE(runTask(cart().fetchUsers()).ok());
    cart().setSelectedUser(1);
    storeCustomer(5, "Salem Ali");
    ASSERT_TRUE(runTask(cart().refreshUsersAfterLocalPull()).ok());
    EXPECT_EQ(cartState().selectedUser->name, QStringLiteral("Salem Ali"));
    EXPECT_EQ(storedBag(0).selected_user->name, QStringLiteral("Salem Ali"));
    EXPECT_EQ(cartState().bags.values(), storage.getBags());

    // The pull took the customer away: it stays selected as it was.
    storeCustomer(5, "Salem Omar", 1);
    ASSERT_TRUE(runTask(cart().refreshUsersAfterLocalPull()).ok());
    EXPECT_EQ(listedIds(), (std::vector<std::int64_t>{1, 6}));
    // The row now says "Salem Omar", so the older name shows that the selection was kept and not
    // read again from the store.
    EXPECT_EQ(cartState().selectedUser->name, QStringLiteral("Salem Ali"));
    EXPECT_EQ(storedBag(0).selected_user->name, QStringLiteral("Salem Ali"));

    // The cashier took the customer off while the list was read: the bag stays without one.
    storeCustomer(5, "Salem Omar");
    // The removal comes between making the refresh and running it to its end. Customer 5 is back
    // in the store, so a refresh that did not look at the selection again could put it back on the
    // bag.
    auto refreshing = cart().refreshUsersAfterLocalPull();
    cart().removeSelectedUser();
    ASSERT_TRUE(runTask(std::move(refreshing)).ok());
    EXPECT_FALSE(cartState().selectedUser);
    EXPECT_FALSE(storedBag(0).selected_user);
}

} // namespace

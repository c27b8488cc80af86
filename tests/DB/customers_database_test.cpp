/*
 * Tests the customer store: full pulls through createAll, single server customers through
 * upsertServerCustomer, and the reads that follow. A pull disables the customers it does not
 * deliver and writes the delivered ones, all or nothing, while the row with id 1 exists before any
 * pull and stays untouched. That row is why the expected id lists start with 1 and the row counts
 * are one higher than the customers a test creates.
 */
#include "DB/customers_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Setting groupId does not fill the group member; tests that need a group row assign that
// separately.
Customer customer(std::optional<std::int64_t> id, std::optional<QString> name,
                  std::optional<std::int64_t> groupId = std::nullopt) {
    Customer c;
    c.id = id;
    c.name = std::move(name);
    c.phone = QStringLiteral("0500");
    c.deuLimit = 250.5;
    c.isDisable = 0;
    c.groupId = groupId;
    return c;
}

CustomerGroup group(std::int64_t id, const QString &name) {
    CustomerGroup g;
    g.id = id;
    g.name = name;
    g.priceGroupId = 4;
    g.isDisable = 0;
    return g;
}

// Disabled customers are left out by readAllCustomer. The ids keep the order of the read, so the
// comparisons also pin that order, and a missing id shows up as -1.
std::vector<std::int64_t> enabledIds() {
    std::vector<std::int64_t> ids;
    for (const Customer &c : valueOf(CustomersDatabase::instance().readAllCustomer()))
        ids.push_back(c.id.value_or(-1));
    return ids;
}

class CustomersDatabaseTest : public DatabaseTest {
protected:
    CustomersDatabase &store = CustomersDatabase::instance();
};

TEST_F(CustomersDatabaseTest, PullHidesMissingCustomersAndWritesDeliveredOnesUnderTheirIds) {
    valueOf(store.createAll({customer(2, QStringLiteral("Two")), customer(3, QStringLiteral("Three"))}));
    EXPECT_EQ(enabledIds(), (std::vector<std::int64_t>{1, 2, 3}));

    // Customer 2 is left out and keeps its old name with isDisable 1, 3 is overwritten, 7 is
    // inserted, and the one without an id gets a fresh id above 7.
    valueOf(store.createAll({customer(3, QStringLiteral("Three v2")), customer(7, QStringLiteral("Seven")),
                             customer(std::nullopt, QStringLiteral("No id"))}));
    const auto rows = queryRows("SELECT _id, name, isDisable FROM customers ORDER BY _id");
    // The checks below index up to rows[4], so a wrong size has to stop the test here.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], (Json{{"_id", 2}, {"name", "Two"}, {"isDisable", 1}}));
    EXPECT_EQ(rows[2], (Json{{"_id", 3}, {"name", "Three v2"}, {"isDisable", 0}}));
    EXPECT_EQ(rows[3], (Json{{"_id", 7}, {"name", "Seven"}, {"isDisable", 0}}));
    EXPECT_EQ(rows[4]["name"], "No id"); // a new row id
    EXPECT_GT(rows[4]["_id"].get<std::int64_t>(), 7);

    // Delivered again, a hidden customer comes back.
    valueOf(store.createAll({customer(2, QStringLiteral("Two again"))}));
    // Customers 3, 7 and the one without an id were not in this last pull, so they are hidden in
    // turn.
    EXPECT_EQ(enabledIds(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(valueOf(store.readCustomer(2)).name, QStringLiteral("Two again"));
}

TEST_F(CustomersDatabaseTest, WalkInCustomerIsNeverOverwrittenOrDisabled) {
    // The whole row is compared, so a change to any column is caught, not just to the name or the
    // flag.
    const Json before = queryRows("SELECT * FROM customers WHERE _id = 1").at(0);
    valueOf(store.createAll({customer(1, QStringLiteral("Renamed")), customer(2, QStringLiteral("Two"))}));
    // An empty pull is valid and disables everyone except customer 1.
    valueOf(store.createAll({}));
    EXPECT_EQ(queryRows("SELECT * FROM customers WHERE _id = 1").at(0), before);
    EXPECT_EQ(enabledIds(), (std::vector<std::int64_t>{1}));
}

TEST_F(CustomersDatabaseTest, FailedPullLeavesThePreviousCustomersVisible) {
    valueOf(store.createAll({customer(2, QStringLiteral("Two")), customer(3, QStringLiteral("Three"))}));
    const auto before = queryRows("SELECT * FROM customers ORDER BY _id");

    // customers.name is NOT NULL: the third row fails after the disabling and two writes.
    const std::string error = errorOf(store.createAll(
        {customer(2, QStringLiteral("Changed")), customer(5, QStringLiteral("Five")), customer(6, std::nullopt)}));
    // The message must name the constraint, which shows that the pull failed for the intended
    // reason and not at an earlier step.
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(queryRows("SELECT * FROM customers ORDER BY _id"), before);
    EXPECT_EQ(enabledIds(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(CustomersDatabaseTest, CustomersReadWithTheirGroups) {
    Customer grouped = customer(2, QStringLiteral("Grouped"), 9);
    grouped.group = group(9, QStringLiteral("Wholesale"));
    valueOf(store.createAll({grouped, customer(3, QStringLiteral("Orphan"), 44), customer(4, QStringLiteral("None"))}));
    // A later customer without group leaves the group row as it was.
    valueOf(store.createAll({customer(2, QStringLiteral("Grouped"), 9), customer(3, QStringLiteral("Orphan"), 44),
                             customer(4, QStringLiteral("None"))}));

    const auto customers = valueOf(store.readAllCustomer());
    // Index 0 is the row with id 1, so customers 2, 3 and 4 sit at indexes 1, 2 and 3.
    ASSERT_EQ(customers.size(), 4u);
    EXPECT_EQ(customers[1].group, group(9, QStringLiteral("Wholesale")));
    EXPECT_EQ(customers[1].deuLimit, 250.5);
    // The dangling group id is kept as delivered, and the customer is still listed.
    EXPECT_EQ(customers[2].groupId, 44);
    EXPECT_FALSE(customers[2].group); // its group row is missing
    EXPECT_FALSE(customers[3].group);
    // The single read leaves the group out.
    EXPECT_FALSE(valueOf(store.readCustomer(2)).group);
}

TEST_F(CustomersDatabaseTest, ReadCustomerFindsDisabledOnesAndNamesAMissingId) {
    valueOf(store.createAll({customer(2, QStringLiteral("Two"))}));
    // This empty pull disables customer 2, which a read by id must still find.
    valueOf(store.createAll({}));
    EXPECT_EQ(valueOf(store.readCustomer(2)).isDisable, 1);
    // Unlike a coupon lookup, a missing customer id is an error and not an empty value.
    EXPECT_EQ(errorOf(store.readCustomer(42)), "ID 42 not found");
}

TEST_F(CustomersDatabaseTest, ServerCustomerNeedsAnIdAndDisablesNothing) {
    valueOf(store.createAll({customer(2, QStringLiteral("Two"))}));
    EXPECT_EQ(errorOf(store.upsertServerCustomer(customer(std::nullopt, QStringLiteral("X")))),
              "Server customer id is required");
    // Customer 1 and customer 2 only: the rejected customer left no row behind.
    EXPECT_EQ(countRows("customers"), 2);

    Customer created = customer(8, QStringLiteral("New"), 3);
    created.group = group(3, QStringLiteral("Retail"));
    valueOf(store.upsertServerCustomer(created));
    // Customer 2 stays enabled although this call did not deliver it, which is the difference from
    // createAll.
    EXPECT_EQ(enabledIds(), (std::vector<std::int64_t>{1, 2, 8}));
    EXPECT_EQ(countRows("customerGroups WHERE _id = 3"), 1);
}

} // namespace

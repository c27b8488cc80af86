/*
 * Checks how pulled sub groups and their options are stored, hidden and offered for product links.
 * Tests hand a complete set of groups to replace, often followed by a second set, and compare what
 * the store still shows. Rows the store hides are counted with raw SQL, since a reading through
 * the store cannot tell a hidden group from a missing one. Two tests force a write to fail halfway
 * to show that the earlier state survives.
 */
#include "DB/sub_groups_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Only the ids vary. The product name is filled in so that a test can see that it does not come
// back from the database.
SubGroupDetail option(std::int64_t id, std::optional<std::int64_t> subGroupId) {
    SubGroupDetail o;
    o.id = id;
    o.subGroupId = subGroupId;
    o.price = 1.5;
    o.productId = 4;
    o.unitId = 1;
    o.variationId = 40;
    o.quantity = 1.0;
    o.isDisable = 0;
    o.unitSize = 1.0;
    o.productName = QStringLiteral("never stored");
    return o;
}

// The details have two empty forms that the store treats differently: std::nullopt means no list
// was delivered, an empty vector a group delivered without options.
SubGroup group(std::optional<std::int64_t> id, std::optional<std::vector<SubGroupDetail>> details) {
    return SubGroup{id, QStringLiteral("Group %1").arg(id.value_or(0)), QStringLiteral("Extras"), 0,
                    std::move(details)};
}

// A missing group and a group without options both give an empty list, so a test that must tell
// them apart checks the read itself. An option without an id shows as -1.
std::vector<std::int64_t> optionIds(const std::optional<SubGroup> &read) {
    std::vector<std::int64_t> ids;
    if (read && read->details)
        for (const SubGroupDetail &o : *read->details)
            ids.push_back(o.id.value_or(-1));
    return ids;
}

class SubGroupsDatabaseTest : public DatabaseTest {
protected:
    static SubGroupsDatabase &store() { return SubGroupsDatabase::instance(); }
    static void replace(std::vector<SubGroup> groups) { valueOf(store().createAllSubGroups(std::move(groups))); }
    static std::optional<SubGroup> read(std::int64_t id) { return valueOf(store().readSubGroup(id)); }
};

TEST_F(SubGroupsDatabaseTest, APullWritesGroupsWithTheirOptionsUnderTheGroupId) {
    // Option 52 names group 9 and option 53 names none, yet both must be stored under 5: the group
    // that carries an option decides, not the option's own field.
    replace({group(5, std::vector{option(51, 5), option(52, 9), option(53, std::nullopt)}), group(6, std::nullopt),
             group(7, std::vector<SubGroupDetail>{})});

    const auto five = read(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->name, QStringLiteral("Group 5"));
    EXPECT_EQ(optionIds(five), (std::vector<std::int64_t>{51, 52, 53}));
    for (const SubGroupDetail &o : *five->details) {
        EXPECT_EQ(o.subGroupId, 5);
        EXPECT_FALSE(o.productName);
        EXPECT_EQ(o.price, 1.5);
    }
    EXPECT_FALSE(read(6)); // no details list: not written
    const auto seven = read(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->details, std::vector<SubGroupDetail>{});
}

TEST_F(SubGroupsDatabaseTest, WhatTheNextPullDoesNotDeliverIsHiddenNotRemoved) {
    replace({group(5, std::vector{option(51, 5), option(52, 5)}), group(7, std::vector{option(71, 7)})});
    // Option 52 is left out, and group 7 comes without a details list, which counts as not
    // delivered. The three option rows stay in the table, one enabled and two disabled.
    replace({group(5, std::vector{option(51, 5)}), group(7, std::nullopt)});

    EXPECT_EQ(optionIds(read(5)), (std::vector<std::int64_t>{51}));
    EXPECT_FALSE(read(7));
    EXPECT_EQ(columnValues("SELECT isDisable FROM subGroupDetails ORDER BY _id", "isDisable"),
              (std::vector<Json>{0, 1, 1}));

    replace({});
    EXPECT_FALSE(read(5));
    EXPECT_EQ(queryRows("SELECT count(*) AS n FROM subGroups WHERE isDisable = 0")[0]["n"], 0);

    // A hidden group and its option become visible again once a pull delivers them.
    replace({group(7, std::vector{option(71, 7)})});
    EXPECT_EQ(optionIds(read(7)), (std::vector<std::int64_t>{71}));
    valueOf(store().disableAllSubGroups());
    EXPECT_FALSE(read(7));
    EXPECT_EQ(queryRows("SELECT count(*) AS n FROM subGroupDetails WHERE isDisable = 0")[0]["n"], 0);
}

TEST_F(SubGroupsDatabaseTest, AFailedPullLeavesThePreviousGroups) {
    replace({group(5, std::vector{option(51, 5)})});
    SubGroup nameless = group(6, std::vector{option(61, 6)});
    // The missing name breaks a NOT NULL constraint. Group 8 stands ahead of this one in the list,
    // so its absence afterwards shows that the pull is undone as a whole.
    nameless.name = std::nullopt;
    const std::string error = errorOf(store().createAllSubGroups({group(8, std::vector{option(81, 8)}), nameless}));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(optionIds(read(5)), (std::vector<std::int64_t>{51}));
    EXPECT_FALSE(read(8));
}

TEST_F(SubGroupsDatabaseTest, LinksOpenTheDialogOnlyForAnEnabledGroupWithOptions) {
    replace({group(5, std::vector{option(51, 5)}), group(7, std::vector<SubGroupDetail>{}),
             group(9, std::vector{option(91, 9)})});
    replace({group(5, std::vector{option(51, 5)}), group(7, std::vector<SubGroupDetail>{})}); // 9 hidden
    const auto link = [](std::optional<std::int64_t> subGroupId, std::optional<std::int64_t> isDisable) {
        return ProductSubGroup{1, 2, subGroupId, 3, isDisable};
    };
    struct Case {
        const char *name;
        std::vector<ProductSubGroup> links;
        bool expected;
    };
    // Only an isDisable of exactly 0 lets a link count, so NULL is treated like disabled. The last
    // case shows that links which do not qualify do not end the search.
    const Case cases[] = {
        {"no links", {}, false},
        {"disabled link", {link(5, 1)}, false},
        {"link with NULL isDisable", {link(5, std::nullopt)}, false},
        {"link without a group", {link(std::nullopt, 0)}, false},
        {"group without options", {link(7, 0)}, false},
        {"hidden group", {link(9, 0)}, false},
        {"missing group", {link(99, 0)}, false},
        {"group with options", {link(5, 0)}, true},
        {"the last of several", {link(7, 0), link(9, 0), link(5, 0)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueOf(store().hasEnabledSubGroupsForLinks(c.links)), c.expected);
    }
}

TEST_F(SubGroupsDatabaseTest, LinksThatCannotQualifyDoNotReachTheDatabase) {
    replace({group(5, std::vector{option(51, 5)})});
    auto task = store().hasEnabledSubGroupsForLinks({ProductSubGroup{1, 2, 5, 3, 1}});
    // The task is finished before anything waits for it. Group 5 would qualify, so the link's own
    // isDisable of 1 settles the answer.
    ASSERT_TRUE(task.isReady());
    EXPECT_FALSE(valueOf(std::move(task)));
}

TEST_F(SubGroupsDatabaseTest, HidingAllGroupsAndOptionsIsOneTransaction) {
    replace({group(5, std::vector{option(51, 5)})});
    // The trigger is created after the pull, so that it meets only the disabling. It aborts the
    // update of the options, and group 5 must then still be visible with its option.
    execSql("CREATE TRIGGER refuse BEFORE UPDATE ON subGroupDetails BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_NE(errorOf(store().disableAllSubGroups()).find("refused"), std::string::npos);
    EXPECT_EQ(optionIds(read(5)), (std::vector<std::int64_t>{51}));
}

} // namespace

/*
 * Delivers price lists through upsertPriceGroups and checks prices in two ways: per variation,
 * where hidden entries do not count, and as whole lists, where they do. A delivery drops the old
 * entries of the lists it names and hides the lists it omits, together with their entries. Failed,
 * empty and id-less deliveries must leave the earlier prices as they were. The last test inserts
 * rows with SQL, because it needs price values that the record type cannot hold.
 */
#include "DB/price_groups_database.h"

#include "DB/store_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// groupId may be absent; the entry is then filed under the list that carries it.
PriceGroupDetail entry(std::int64_t id, std::optional<std::int64_t> groupId, std::int64_t variationId, double price) {
    return PriceGroupDetail{id, groupId, price, variationId, 0};
}

PriceGroup list(std::optional<std::int64_t> id, std::optional<std::vector<PriceGroupDetail>> details) {
    PriceGroup g;
    g.id = id;
    g.name = QStringLiteral("List %1").arg(id.value_or(0));
    g.isDisable = 0;
    g.isActive = 1;
    g.description = QStringLiteral("wholesale");
    g.details = std::move(details);
    return g;
}

// An absent list and a list without details both give an empty result, so a caller that must tell
// them apart has to check the group itself.
std::vector<std::int64_t> entryIds(const std::optional<PriceGroup> &group) {
    std::vector<std::int64_t> ids;
    if (group && group->details)
        for (const PriceGroupDetail &e : *group->details)
            ids.push_back(e.id.value_or(-1));
    return ids;
}

class PriceGroupsDatabaseTest : public DatabaseTest {
protected:
    static PriceGroupsDatabase &store() { return PriceGroupsDatabase::instance(); }
    static void replace(std::vector<PriceGroup> groups) { valueOf(store().upsertPriceGroups(std::move(groups))); }
    // Gives nullopt in two cases: no visible entry matches, or the entry has no numeric price.
    static std::optional<double> priceOf(std::int64_t groupId, std::int64_t variationId) {
        const auto found = valueOf(store().getPriceGroupDetailByVariationId(groupId, variationId));
        return found ? found->price : std::nullopt;
    }
};

TEST_F(PriceGroupsDatabaseTest, APullReplacesTheEntriesOfTheListsItDelivers) {
    // The three entries differ in their list id: 31 has none and takes 3 from its list, 32 names
    // 3, and 33 names 7 although it travels inside list 3.
    replace({list(3, std::vector{entry(31, std::nullopt, 100, 9.5), entry(32, 3, 101, 8.0), entry(33, 7, 102, 7.0)}),
             list(4, std::vector{entry(41, 4, 100, 6.0)})});
    EXPECT_EQ(priceOf(3, 100), 9.5);
    EXPECT_EQ(priceOf(7, 102), 7.0); // an entry keeps its own list id
    EXPECT_EQ(entryIds(valueOf(store().fetchPriceGroupById(3))), (std::vector<std::int64_t>{31, 32}));

    // List 4 is no longer delivered; list 7 now is, and its delivery replaces the entry filed under it.
    replace({list(3, std::vector{entry(31, 3, 100, 9.0)}), list(7, std::nullopt)});
    EXPECT_EQ(priceOf(3, 100), 9.0);
    // List 3 came again without entry 32, so that entry is gone and not merely hidden.
    EXPECT_EQ(priceOf(3, 101), std::nullopt);
    EXPECT_EQ(priceOf(7, 102), std::nullopt);
    EXPECT_EQ(priceOf(4, 100), std::nullopt); // hidden entries are not prices

    // Hidden lists and entries are still listed.
    const auto all = valueOf(store().fetchPriceGroups());
    // The three lists are 3, 4 and 7, in id order; 4 is there although the second delivery omitted
    // it.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, 3);
    EXPECT_EQ(all[0].isDisable, 0);
    EXPECT_EQ(all[0].description, QStringLiteral("wholesale"));
    EXPECT_EQ(entryIds(all[0]), (std::vector<std::int64_t>{31}));
    EXPECT_EQ(all[1].id, 4);
    EXPECT_EQ(all[1].isDisable, 1);
    EXPECT_EQ(entryIds(all[1]), (std::vector<std::int64_t>{41}));
    // An omitted list keeps its entries with the flag set, whereas a delivered list loses the ones
    // it no longer carries.
    EXPECT_EQ((*all[1].details)[0].isDisable, 1);
    EXPECT_EQ(all[2].id, 7);
    EXPECT_EQ(entryIds(all[2]), std::vector<std::int64_t>{});
}

TEST_F(PriceGroupsDatabaseTest, AnEmptyPullChangesNothing) {
    replace({list(3, std::vector{entry(31, 3, 100, 9.5)})});
    // The task is ready at once, and list 3 stays visible: an empty delivery does not mean that
    // all lists were removed.
    auto task = store().upsertPriceGroups({});
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(priceOf(3, 100), 9.5);
}

TEST_F(PriceGroupsDatabaseTest, AListWithoutAnIdIsSkippedInsteadOfAddedOnEveryPull) {
    // Repeating the pull makes a stray insert visible, as each round would add another row. Entry
    // 90 names the valid list 3 but is dropped along with the id-less list around it.
    for (int pull = 0; pull < 3; ++pull)
        replace(
            {list(3, std::vector{entry(31, 3, 100, 9.5)}), list(std::nullopt, std::vector{entry(90, 3, 200, 1.0)})});
    EXPECT_EQ(columnValues("SELECT _id FROM priceGroups", "_id"), std::vector<Json>{3});
    EXPECT_EQ(columnValues("SELECT _id FROM priceGroupDetails", "_id"), std::vector<Json>{31});
}

TEST_F(PriceGroupsDatabaseTest, AFailedPullLeavesThePreviousPrices) {
    replace({list(3, std::vector{entry(31, 3, 100, 9.5)})});
    PriceGroup nameless = list(5, std::vector{entry(51, 5, 100, 1.0)});
    nameless.name = std::nullopt;
    // List 3 comes first and with an empty entry list, which on its own would erase entry 31. The
    // missing name of list 5 then fails the delivery, and the old price shows that the erasure was
    // undone too.
    const std::string error = errorOf(store().upsertPriceGroups({list(3, std::vector<PriceGroupDetail>{}), nameless}));
    EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
    EXPECT_EQ(priceOf(3, 100), 9.5);
    EXPECT_EQ(valueOf(store().fetchPriceGroups()).size(), 1u);
}

TEST_F(PriceGroupsDatabaseTest, StoredPricesAreReadAsNumbersOrNone) {
    // Four entries cover text with a leading space, text that is no number, an integer and NULL.
    execSql("INSERT INTO priceGroups (_id, name) VALUES (3, 'List');"
            "INSERT INTO priceGroupDetails (_id, groupId, variationId, price, isDisable) VALUES "
            "(1, 3, 100, ' 12.5', 0), (2, 3, 101, 'cheap', 0), (3, 3, 102, 4, 0), (4, 3, 103, NULL, 0)");
    EXPECT_EQ(priceOf(3, 100), 12.5);
    EXPECT_EQ(priceOf(3, 101), std::nullopt);
    EXPECT_EQ(priceOf(3, 102), 4.0);
    EXPECT_EQ(priceOf(3, 103), std::nullopt);
    const auto read = valueOf(store().fetchPriceGroupById(3));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->details->size(), 4u);
    // A price that cannot be read leaves the entry in the list without a price; neither the entry
    // nor the read is lost.
    EXPECT_EQ((*read->details)[1].price, std::nullopt);
    // An unknown list id is an empty result, not an error.
    EXPECT_EQ(valueOf(store().fetchPriceGroupById(4)), std::nullopt);
}

} // namespace

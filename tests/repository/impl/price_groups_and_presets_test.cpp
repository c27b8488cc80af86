// Price lists and sale presets: the two pulls that answer with the stored rows whatever the server did.
#include "repository/impl/pos_templates_repository_impl.h"

#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "repository/impl/price_groups_repository_impl.h"

#include "repository/impl/server_repository_test.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Json;
using localserver::Shape;

namespace {

// Only the price list repository is given the connectivity object; the presets repository is
// steered by its sync flag alone.
class PriceGroupsAndPresetsTest : public LocalServerTest {
protected:
    PriceGroupsRepositoryImpl priceGroups{http, connectivity, PriceGroupsDatabase::instance()};
    PosTemplatesRepositoryImpl presets{http, PosTemplatesDatabase::instance()};

    // Runs the pull to its end. If it throws or hangs, the test is marked as failed and goes on
    // with an empty list.
    std::vector<PriceGroup> priceLists(bool force) {
        auto outcome = runTask(priceGroups.getPriceGroups(force));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : std::vector<PriceGroup>{};
    }
    std::vector<PosTemplate> activePresets(bool sync) {
        auto outcome = runTask(presets.getPosTemplates(sync));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : std::vector<PosTemplate>{};
    }
    // Changes one answer of the given path before it is sent. The rule is used up after that
    // answer, so the next pull sees the server's normal data again.
    void editNext(const char *path, std::function<void(Json &)> edit) {
        FailureRule rule;
        rule.path = path;
        rule.editAnswer = std::move(edit);
        rule.times = 1;
        server.failWith(rule);
    }
};

} // namespace

TEST_F(PriceGroupsAndPresetsTest, priceListsArePulledWhenNoneAreStoredOrWhenForced) {
    for (const Shape shape : {Shape::dataList, Shape::bareList}) {
        // Both tables are emptied for each shape, because an unforced pull asks the server only
        // when no price list is stored.
        execSql("DELETE FROM priceGroups");
        execSql("DELETE FROM priceGroupDetails");
        server.setShape("/api/selling-price-group", shape);
        const auto lists = priceLists(false);
        ASSERT_EQ(lists.size(), 3u);
        ASSERT_TRUE(lists.front().details);
        EXPECT_EQ(lists.front().details->size(), 15u);
    }
    const auto pulls = [this] { return requestsTo("/api/selling-price-group").size(); };
    // The two shapes above cost one request each. The unforced call that follows adds none, as
    // lists are now stored, and the forced one makes it three.
    EXPECT_EQ(pulls(), 2u);
    priceLists(false);
    EXPECT_EQ(pulls(), 2u);
    priceLists(true);
    EXPECT_EQ(pulls(), 3u);

    // Offline there is no pull, even with none stored.
    execSql("DELETE FROM priceGroups");
    online = false;
    // Forcing does not override being offline. The table was just emptied, so there is nothing to
    // answer with, and the request count stays at three.
    EXPECT_TRUE(priceLists(true).empty());
    EXPECT_EQ(pulls(), 3u);
}

TEST_F(PriceGroupsAndPresetsTest, anEmptyOrFailedPriceListPullKeepsTheStoredLists) {
    ASSERT_EQ(priceLists(true).size(), 3u);
    // An empty list is not taken as an order to disable everything, unlike an empty preset answer
    // further down.
    editNext("/api/selling-price-group", [](Json &answer) { answer = Json::array(); });
    EXPECT_EQ(priceLists(true).size(), 3u);
    EXPECT_EQ(countRows("priceGroups WHERE isDisable = 0"), 3);

    // The two rules are good for one answer each, so the next two pulls meet an error status and a
    // "data" that is a text. Both still answer with the three stored lists.
    server.failWith(FailureRule::answering("/api/selling-price-group", 500, std::nullopt, 1));
    editNext("/api/selling-price-group", [](Json &answer) { answer = Json{{"data", "none"}}; });
    LogCapture log;
    EXPECT_EQ(priceLists(true).size(), 3u);
    EXPECT_EQ(priceLists(true).size(), 3u);
    EXPECT_TRUE(log.contains(QStringLiteral("getPriceGroups failed")));
}

TEST_F(PriceGroupsAndPresetsTest, priceListEntriesThatAreNoObjectsAreSkipped) {
    const std::vector<PriceGroup> stored = priceLists(true);
    ASSERT_EQ(stored.size(), 3u);
    // The first of three lists is swapped for a text, and a number, a null and an array are added
    // at the end. Two usable entries remain.
    editNext("/api/selling-price-group", [](Json &answer) {
        // The list may be the whole answer or sit under "data", depending on the shape the server
        // is set to.
        Json &list = answer.is_array() ? answer : answer["data"];
        list.erase(list.begin());
        list.insert(list.begin(), "a text");
        list.push_back(7);
        list.push_back(nullptr);
        list.push_back(Json::array());
    });
    // The stored lists are all read back, the one the server left out disabled.
    EXPECT_EQ(priceLists(true).size(), 3u);
    // A list missing from the pull keeps its row and is only flagged, which is why three are read
    // back while two are enabled.
    EXPECT_EQ(columnValues("SELECT _id FROM priceGroups WHERE isDisable = 1", "_id"),
              std::vector<Json>{*stored.front().id});
    EXPECT_EQ(countRows("priceGroups WHERE isDisable = 0"), 2);
}

TEST_F(PriceGroupsAndPresetsTest, presetsOfEveryAnswerShapeReplaceTheActiveOnes) {
    for (const Shape shape : {Shape::dataList, Shape::bareList, Shape::namedList}) {
        // Switching all presets off first means that the three active ones can only come from this
        // pull.
        execSql("UPDATE pos_templates SET status = 0");
        server.setShape("/api/get-pos-template", shape);
        EXPECT_EQ(activePresets(true).size(), 3u) << int(shape);
    }
    // Without a sync the server is not asked.
    const auto pulls = requestsTo("/api/get-pos-template").size();
    EXPECT_EQ(activePresets(false).size(), 3u);
    EXPECT_EQ(requestsTo("/api/get-pos-template").size(), pulls);
}

TEST_F(PriceGroupsAndPresetsTest, anEmptyPresetAnswerDeactivatesAllButABadOneChangesNothing) {
    ASSERT_EQ(activePresets(true).size(), 3u);
    // Here "data" holds a single object where a list belongs. That fails the pull, so the presets
    // already active stay so.
    editNext("/api/get-pos-template", [](Json &answer) { answer = Json{{"data", {{"id", 1}}}}; });
    LogCapture log;
    EXPECT_EQ(activePresets(true).size(), 3u);
    EXPECT_TRUE(log.contains(QStringLiteral("getPosTemplates failed")));

    // This answer names the keys but brings no presets, and that counts as a valid empty list: all
    // are switched off.
    editNext("/api/get-pos-template", [](Json &answer) { answer = Json{{"data", nullptr}, {"pos_templates", {}}}; });
    EXPECT_TRUE(activePresets(true).empty());

    // An answer of no known shape reads as an empty one.
    ASSERT_EQ(activePresets(true).size(), 3u);
    // The pull just before brought three presets back, so it is this text answer that empties the
    // list again.
    editNext("/api/get-pos-template", [](Json &answer) { answer = "no presets"; });
    EXPECT_TRUE(activePresets(true).empty());
    EXPECT_EQ(countRows("pos_templates WHERE status = 1"), 0);
}

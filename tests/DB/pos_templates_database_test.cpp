/*
 * Runs full syncs against the pos_templates table and checks which presets are active afterwards.
 * A sync is a complete list: ids in it become active, stored ids missing from it are switched off
 * but keep their row. Results are read through readAllActive and a raw row count, since the count
 * also sees the switched-off rows.
 */
#include "DB/pos_templates_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

PosTemplate preset(std::optional<std::int64_t> id, std::optional<QString> name) {
    PosTemplate p;
    p.id = id;
    p.name = std::move(name);
    p.priceGroupId = 2;
    p.customerId = 1;
    p.paymentMethodId = 2;
    p.invoiceTypeId = 3;
    p.status = 0; // the store marks delivered presets active whatever they carry
    return p;
}

std::vector<std::int64_t> activeIds() {
    std::vector<std::int64_t> ids;
    for (const PosTemplate &p : valueOf(PosTemplatesDatabase::instance().readAllActive()))
        ids.push_back(p.id.value_or(-1));
    return ids;
}

class PosTemplatesDatabaseTest : public DatabaseTest {
protected:
    PosTemplatesDatabase &store = PosTemplatesDatabase::instance();
};

TEST_F(PosTemplatesDatabaseTest, SyncDeactivatesMissingPresetsAndSkipsThoseWithoutId) {
    valueOf(store.syncAll({preset(1, QStringLiteral("Dine in")), preset(2, QStringLiteral("Delivery"))}));
    EXPECT_EQ(activeIds(), (std::vector<std::int64_t>{1, 2}));
    const auto first = valueOf(store.readAllActive());
    EXPECT_EQ(first[0].status, 1);
    EXPECT_EQ(first[0].invoiceTypeId, 3);

    // Preset 1 is left out and goes inactive; the row count of 2 is ids 1 and 2, so the entry
    // without an id added nothing.
    valueOf(store.syncAll({preset(2, QStringLiteral("Delivery 2")), preset(std::nullopt, QStringLiteral("No id"))}));
    EXPECT_EQ(activeIds(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(countRows("pos_templates"), 2);

    valueOf(store.syncAll({preset(1, QStringLiteral("Dine in"))}));
    EXPECT_EQ(activeIds(), (std::vector<std::int64_t>{1}));

    // An empty list is still a delivery and switches off all presets.
    valueOf(store.syncAll({}));
    EXPECT_TRUE(activeIds().empty());
}

TEST_F(PosTemplatesDatabaseTest, FailedSyncKeepsThePreviousPresetsActive) {
    valueOf(store.syncAll({preset(1, QStringLiteral("Dine in"))}));
    // Preset 2 is valid and comes before the nameless one, so a sync without a rollback could
    // leave its row behind.
    EXPECT_FALSE(errorOf(store.syncAll({preset(2, QStringLiteral("Two")), preset(3, std::nullopt)})).empty());
    EXPECT_EQ(activeIds(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(countRows("pos_templates"), 1);
}

} // namespace

/*
 * Gives a test the two sides of a sale: cart objects built in memory and catalogue rows written to
 * the database. The free functions only fill model objects; `storeBags` puts such lines into
 * `storage`, and `storedLines` reads them back. The `store...` helpers for products, stock,
 * variations and price lists insert rows through `sql`. Nothing links the two sides but the ids,
 * so a test must use the same product and variation ids in both.
 */
#pragma once

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "models/data/bag_data.h"
#include "support/database_test.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::test {

// Builders of a cart.
inline Product product(std::int64_t id) {
    // The names follow the same pattern as `storeProduct`: id 5 gives "Product 5" in the cart and
    // in the table.
    Product p;
    p.id = id;
    p.name = QStringLiteral("منتج %1").arg(id);
    p.nameEn = QStringLiteral("Product %1").arg(id);
    p.isService = 0;
    p.isOpenPrice = 0;
    return p;
}
inline Variation variation(std::int64_t id, std::int64_t productId, double price, double unitSize = 1.0) {
    Variation v;
    v.id = id;
    v.productId = productId;
    v.price = price;
    // Unit 1 is also what `line` and `storeVariation` use, so the three agree without the test
    // naming a unit.
    v.unitId = 1;
    v.unitSize = unitSize;
    return v;
}
// A cart line of `quantity` of the product's variation at `price`.
inline BagProductData line(std::int64_t productId, std::int64_t variantId, double quantity, double price,
                           double package = 1.0) {
    // `price` is taken as given and not looked up, so it may differ on purpose from the stored
    // variation or price list. `package` is set apart from `quantity`, and neither is multiplied
    // into the other here.
    BagProductData l;
    l.product = product(productId);
    l.productId = productId;
    l.variantId = variantId;
    l.unitId = 1;
    l.package = package;
    l.quantity = quantity;
    l.price = price;
    l.discount = 0.0;
    l.note = QString();
    return l;
}
inline BagSubGroupDetailData modifier(std::int64_t optionId, std::optional<std::int64_t> variationId,
                                      std::optional<double> price, double quantity) {
    // An empty `variationId` or `price` stays empty in the option, so a test can build one that
    // has no variation or no price of its own.
    SubGroupDetail detail;
    detail.id = optionId;
    detail.variationId = variationId;
    detail.price = price;
    return {detail, quantity};
}

// A sale in the making: a fresh database, its own LocalStorage on fresh preferences (the cart's bags and the
// cached settings), and builders for products, lines and stock.
class SaleTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Kept as a member so that a test can reach the same preferences `storage` was opened on.
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("preferences")));
        auto opening = runTask(storage.open(preferences, std::make_shared<MemorySecretStore>()));
        ASSERT_TRUE(opening.ok()) << opening.error.value_or("");
    }

    // Tax `percent` (none: no default tax), prices with tax included or not, overselling on or off.
    void cacheSettings(std::optional<double> percent, bool included, bool overselling = false) {
        Setting setting;
        setting.taxIncluded = included ? 1 : 0;
        setting.overselling = overselling ? 1 : 0;
        // No percent leaves `setting.tax` empty, while 0 sets a tax of zero percent: two different
        // cases for the code under test.
        if (percent) {
            Tax tax;
            tax.id = 1;
            tax.percent = percent;
            setting.tax = tax;
        }
        storage.setSettingsList(setting);
    }

    static std::vector<Json> sql(const std::string &statement, const std::vector<SqlValue> &binds = {}) {
        auto outcome =
            runTask(ConfigDB::run([statement, binds](SqliteConnection &db) { return db.query(statement, binds); }));
        // Records the failure but does not stop the test; the caller then gets an empty list, as
        // from a query that matched nothing.
        EXPECT_TRUE(outcome.ok()) << statement << ": " << outcome.error.value_or("");
        return outcome.value.value_or(std::vector<Json>{});
    }

    // A catalogue product (`products` row with `quantity` stock when given; `isService` as given).
    static void storeProduct(std::int64_t id, std::optional<double> quantity = std::nullopt,
                             std::int64_t isService = 0) {
        // Without a quantity the column is NULL, not 0. This is the `products` column;
        // `storedStock` reads `product_storing`, which `storeStock` fills.
        sql("INSERT INTO products (_id, name, nameEn, quantity, isService, isDisable, categoryId) "
            "VALUES (?, ?, ?, ?, ?, 0, 1)",
            {id, "منتج " + std::to_string(id), "Product " + std::to_string(id),
             quantity ? SqlValue(*quantity) : SqlValue(nullptr), isService});
    }
    static void storeStock(std::int64_t productId, double quantity, double cost = 1.0) {
        // OR REPLACE swaps out a row that clashes on a unique key instead of failing. The whole
        // row is replaced, so a call without `cost` writes 1.0 over an earlier cost.
        sql("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (?, ?, ?)",
            {productId, cost, quantity});
    }
    static double storedStock(std::int64_t productId) {
        const auto rows = sql("SELECT quantity FROM product_storing WHERE productId = ?", {productId});
        // -1 stands for a product without a stock row, to tell it from a row whose stock is 0.
        return rows.empty() ? -1.0 : rows.front()["quantity"].get<double>();
    }
    static void storeVariation(std::int64_t id, std::int64_t productId, std::optional<double> price,
                               double unitSize = 1.0) {
        // Each variation is stored as default and enabled, so two for one product are both marked
        // as default. A missing price becomes NULL, not 0.
        sql("INSERT INTO variations (_id, productId, unitId, isDefault, isDisable, price, unitSize) "
            "VALUES (?, ?, 1, 1, 0, ?, ?)",
            {id, productId, price ? SqlValue(*price) : SqlValue(nullptr), unitSize});
    }
    // A price list with entries (variation, price, isDisable), in this order.
    struct Entry {
        std::int64_t variationId;
        // Empty is stored as NULL: the list then names the variation without giving it a price.
        std::optional<double> price;
        std::int64_t isDisable = 0;
    };
    static void storePriceList(std::int64_t id, const std::vector<Entry> &entries) {
        // The list is created active and enabled; entries can be disabled one by one. An empty
        // `entries` leaves a list without details.
        sql("INSERT INTO priceGroups (_id, name, isActive, isDisable) VALUES (?, ?, 1, 0)",
            {id, "قائمة " + std::to_string(id)});
        for (const Entry &entry : entries)
            sql("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (?, ?, ?, ?)",
                {id, entry.price ? SqlValue(*entry.price) : SqlValue(nullptr), entry.variationId, entry.isDisable});
    }

    // Stores one bag per list of lines, the first selected by default.
    void storeBags(const std::vector<std::vector<BagProductData>> &lines) {
        std::vector<BagData> bags;
        for (const auto &bagLines : lines) {
            BagData bag = LocalStorage::emptyBag();
            // Taken before the bag is added, so it equals the bag's position: 0 for the first, 1
            // for the second.
            bag.index = std::int64_t(bags.size());
            bag.bag_products = bagLines;
            bags.push_back(bag);
        }
        storage.setBags(bags);
    }
    // The stored bag at `position` holds the lines of the table order `sessionId`, as opening the table makes it.
    void markTableBag(std::int64_t sessionId, size_t position = 0) {
        // Works on a copy of the bags, so the change counts only once setBags has stored the whole
        // list again.
        std::vector<BagData> bags = storage.getBags();
        ASSERT_LT(position, bags.size());
        bags[position].table_session_id = sessionId;
        storage.setBags(bags);
    }
    std::vector<BagProductData> storedLines(size_t bag = 0) {
        const auto bags = storage.getBags();
        // A position past the end and a bag without lines both give an empty list, so an empty
        // result does not prove that the bag exists.
        return bag < bags.size() ? bags[bag].bag_products.value_or(std::vector<BagProductData>{})
                                 : std::vector<BagProductData>{};
    }

    std::shared_ptr<KeyValueStore> preferences;
    // A separate object, not LocalStorage::instance(): GoogleTest builds a new fixture for each
    // test, so bags and settings do not pass through it from one test to the next.
    LocalStorage storage;
};

} // namespace tallyra::test

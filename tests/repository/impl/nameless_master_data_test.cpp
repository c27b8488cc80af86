// The pulls beside the catalogue that write records into tables keeping names NOT NULL: price lists, customers and
// card types. One record the server sends without a name must not stop its pull.
#include "DB/customers_database.h"
#include "DB/price_groups_database.h"
#include "DB/settings_database.h"
#include "DB/visa_type_database.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using localserver::Json;

namespace {

class NamelessMasterDataTest : public LocalServerTest {
protected:
    PriceGroupsRepositoryImpl priceGroups{http, connectivity, PriceGroupsDatabase::instance()};
    CustomersRepositoryImpl customers{http, connectivity, CustomersDatabase::instance()};
    SettingsSettingsRepositoryImpl settings{
        http, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceIdSource(), {}};
};

} // namespace

// The record is stored with an empty name, the other records of its pull are stored too, and the sync log names
// it (on the console, and once in the log the dialog shows, on every later pull as well).
TEST_F(NamelessMasterDataTest, aRecordWithoutANameIsStoredNamelessAndTheOthersFollow) {
    struct Case {
        const char *storeKey;
        const char *table;
        const char *kind;
        const char *endpoint;
        const char *nameEn; // what else names the record in the log, if anything
        std::function<bool()> pull;
    };
    const auto pullPriceLists = [this] { return runTask(priceGroups.getPriceGroups(true)).ok(); };
    const auto pullCustomers = [this] { return runTask(customers.getCustomers()).ok(); };
    const auto pullSettings = [this] { return runTask(settings.getGlobalSettings()).ok(); };
    // The sample customer sent second has no "supplier_business_name" either: it reaches the store nameless.
    const Case cases[] = {
        {"price_groups", "priceGroups", "price list", "/api/selling-price-group", "name_en", pullPriceLists},
        {"customers", "customers", "customer", "/api/contactapi", nullptr, pullCustomers},
        {"visa_types", "visaType", "card type", "/api/get-visa-types", "name_en", pullSettings},
    };
    server.updateStore([&cases](Json &store) {
        for (const Case &c : cases)
            store[c.storeKey][1]["name"] = nullptr;
    });
    const Json store = server.store();
    ASSERT_TRUE(store.at("customers").at(1).at("supplier_business_name").is_null());
    for (const char *pullName : {"first pull", "second pull"}) {
        SCOPED_TRACE(pullName);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind);
            LogCapture log;
            ASSERT_TRUE(c.pull());
            const Json &sent = store.at(c.storeKey).at(1);
            const std::int64_t id = sent.at("id").get<std::int64_t>();
            const auto rows =
                queryRows(std::string("SELECT name FROM ") + c.table + " WHERE _id = " + std::to_string(id));
            ASSERT_EQ(rows.size(), 1u) << log.lines().join('\n').toStdString();
            EXPECT_EQ(rows.at(0).at("name"), "");
            EXPECT_EQ(countRows(std::string(c.table) + " WHERE name <> ''"),
                      std::int64_t(store.at(c.storeKey).size()) - 1);
            EXPECT_TRUE(log.contains(QStringLiteral("%1 %2 has no name").arg(QLatin1String(c.kind)).arg(id)))
                << log.lines().join('\n').toStdString();

            const std::string refNo = std::string(c.kind) + " " + std::to_string(id);
            const auto logged = queryRows("SELECT * FROM sync_logs WHERE refNo = ?", {refNo});
            ASSERT_EQ(logged.size(), 1u) << refNo;
            EXPECT_EQ(logged.at(0).at("status"), "warning");
            EXPECT_EQ(logged.at(0).at("endpoint"), c.endpoint);
            if (c.nameEn) {
                const QString message = QString::fromStdString(logged.at(0).at("message").get<std::string>());
                const QString nameEn = QString::fromStdString(sent.at(c.nameEn).get<std::string>());
                EXPECT_TRUE(message.contains(QStringLiteral("nameEn \"%1\"").arg(nameEn))) << message.toStdString();
            }
        }
        EXPECT_EQ(countRows("sync_logs"), std::int64_t(std::size(cases)));
    }
}

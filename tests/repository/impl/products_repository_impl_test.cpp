/*
 * Runs the products repository against a local HTTP server that holds a small sample store, then
 * checks what ended up in the database, the log and the server's list of received requests. A
 * typical test pulls once to fill the tables, changes the server's store or bends one answer,
 * pulls again and compares. The pull works in a fixed order: the catalogue comes first, then
 * modifier groups, halls, tables and stock, so a request count shows how far it got. Rows the
 * server stops sending are hidden through isDisable, which is why many counts filter on it.
 */
#include "repository/impl/products_repository_impl.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "core/network/product_image_service.h"
#include "core/storage/pull_progress_store.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_repository_impl.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QImageReader>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Json;

namespace {

// Fixture that wires a real repository to the local server and the test database. Members are
// built in the order they are declared, so images and tables have to stay above repository, which
// is constructed from both.
class ProductsRepositoryImplTest : public LocalServerTest {
protected:
    ProductImageService images{http, tempPath(QStringLiteral("support/product_images")), std::chrono::seconds(5)};
    // The branch is fixed at 1 here, so a pull brings only the halls and tables of that branch. A
    // test that needs the branch to be unknown builds its own table repository.
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    ProductsRepositoryImpl repository{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};

    // Pulls everything and fails the test if the task reports an error or takes over 60 seconds.
    // ASSERT_TRUE leaves only this helper, so the calling test still runs its remaining checks
    // after a failed pull. Several tests also rely on this check to show that a pull that stopped
    // early still ends as a success.
    void pull() {
        auto outcome = runTask(repository.getProductsPaginateAPI(), std::chrono::seconds(60));
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    }
    // Changes the next catalogue answer before it is sent.
    void editNextCatalogue(std::function<void(Json &)> edit) {
        FailureRule rule;
        rule.method = "GET";
        rule.path = "/api/products";
        rule.editAnswer = std::move(edit);
        // One use only: the edited answer serves the next pull, and a later pull in the same test
        // gets the real catalogue again.
        rule.times = 1;
        server.failWith(rule);
    }
    // Sorting by _id gives a stable order, so two snapshots taken around a pull can be compared as
    // whole vectors.
    std::vector<Json> enabledProductNames() {
        return columnValues("SELECT nameEn FROM products WHERE isDisable = 0 ORDER BY _id", "nameEn");
    }
};

} // namespace

TEST_F(ProductsRepositoryImplTest, aFullPullGivesTheServersDataInEveryTable) {
    pull();
    const Json store = server.store();
    EXPECT_EQ(countRows("products WHERE isDisable = 0"), std::int64_t(store.at("products").size()));
    // The sample store gives each product two variations, so 60 products make 120 rows.
    EXPECT_EQ(countRows("variations WHERE isDisable = 0"), 2 * std::int64_t(store.at("products").size()));
    EXPECT_EQ(countRows("brands"), std::int64_t(store.at("brands").size()));
    EXPECT_EQ(countRows("units"), std::int64_t(store.at("units").size()));
    EXPECT_EQ(countRows("categories WHERE isDisable = 0"), std::int64_t(store.at("categories").size()));
    EXPECT_EQ(countRows("invoiceTypes"), std::int64_t(store.at("types_of_service").size()));
    EXPECT_EQ(countRows("subGroups WHERE isDisable = 0"), std::int64_t(store.at("modifier_groups").size()));
    EXPECT_EQ(countRows("product_storing"), std::int64_t(store.at("stock").size()));
    // Halls and tables of the cached branch only: hall 4 and its tables belong to branch 2.
    EXPECT_EQ(columnValues("SELECT _id FROM halls ORDER BY _id", "_id"), (std::vector<Json>{1, 2, 3}));
    EXPECT_EQ(countRows("tables WHERE hallId = 4"), 0);
    EXPECT_EQ(countRows("tables"), 6);

    // Stock comes from its own pull, after the catalogue.
    const Json &stock = store.at("stock").at(6);
    // Stock entry 6 belongs to product 7, as both lists start at product 1. The quantity must have
    // reached the products row itself, not just product_storing.
    EXPECT_EQ(queryRows("SELECT quantity FROM products WHERE _id = 7").at(0).at("quantity").get<double>(),
              stock.at("quantity").get<double>());

    // Reads through the database class as well as by raw SQL, to check that the stored rows also
    // convert back into products. The first one carries the server's l_name as nameEn.
    auto read = runTask(ProductsDatabase::instance().getAllProducts());
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value->size(), store.at("products").size());
    EXPECT_EQ(read.value->front().nameEn, QString::fromStdString(store.at("products").at(0).at("l_name")));

    // Every kind that carries the device id had it.
    for (const char *path : {"/api/products-storing", "/api/table-halls", "/api/tables"})
        EXPECT_EQ(requestsTo(path).at(0).queryValue("device_id"), "dev-1") << path;
    // Compares the raw query, so the order of the parameters counts too. The 1 is the branch the
    // fixture hands to the table repository.
    EXPECT_EQ(requestsTo("/api/tables").at(0).rawQuery, "location_id=1&device_id=dev-1");
}

// Products missing from a later catalogue are hidden and their rows kept: of 60 products, 50 stay
// enabled and 10 remain with isDisable = 1.
TEST_F(ProductsRepositoryImplTest, aSecondPullHidesTheProductsTheServerNoLongerSends) {
    pull();
    server.updateStore([](Json &store) {
        Json &products = store["products"];
        products.erase(products.begin() + 50, products.end());
    });
    pull();
    EXPECT_EQ(countRows("products WHERE isDisable = 0"), 50);
    EXPECT_EQ(countRows("products WHERE isDisable = 1"), 10);
    auto read = runTask(ProductsDatabase::instance().getAllProducts());
    ASSERT_TRUE(read.ok());
    // The database class leaves hidden products out, so it returns 50 although the table still has
    // 60 rows.
    EXPECT_EQ(read.value->size(), 50u);

    // An empty list: the server sells nothing any more.
    server.updateStore([](Json &store) { store["products"] = Json::array(); });
    pull();
    EXPECT_EQ(countRows("products WHERE isDisable = 0"), 0);
    // Variations have to be hidden along with their products, or enabled variations would be left
    // without an enabled product.
    EXPECT_EQ(countRows("variations WHERE isDisable = 0"), 0);
}

// Each kind in the catalogue is written in turn, and a value of the wrong shape stops the pull at
// that kind. What was written earlier stays, and the task still ends without an error, as pull()
// checks.
TEST_F(ProductsRepositoryImplTest, aCatalogueValueThatIsNoListEndsThePullThere) {
    pull();
    // Taken after the first pull, so the difference at the end counts only the requests of the
    // second one.
    const auto before = server.requestCount();
    const std::vector<Json> unitsBefore = columnValues("SELECT nameEn FROM units ORDER BY _id", "nameEn");
    editNextCatalogue([](Json &answer) {
        answer["products"].erase(answer["products"].begin() + 40, answer["products"].end());
        answer["brands"][0]["l_name"] = "Renamed brand";
        answer["units"][0]["short_name"] = "Renamed unit";
        // Wraps the list in an object, which makes units the bad value. The unit was renamed
        // first, so code that looked inside the wrapper and used the list would show up as a
        // changed name.
        answer["units"] = Json{{"data", answer["units"]}};
    });
    LogCapture log;
    pull();
    // Products and brands before the bad value are written; units and everything after them are not.
    EXPECT_EQ(countRows("products WHERE isDisable = 0"), 40);
    EXPECT_EQ(queryRows("SELECT nameEn FROM brands WHERE _id = 1").at(0).at("nameEn"), "Renamed brand");
    EXPECT_EQ(columnValues("SELECT nameEn FROM units ORDER BY _id", "nameEn"), unitsBefore);
    // The single extra request is the catalogue itself; modifier groups, halls, tables and stock
    // were not requested after the stop.
    EXPECT_EQ(server.requestCount(), before + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("\"units\" is not a list")));
}

// When the whole answer is not an object, no kind can be read from it, so the products stay as
// they were and the pull goes no further.
TEST_F(ProductsRepositoryImplTest, aCatalogueAnswerThatIsNoObjectChangesNothing) {
    pull();
    const std::vector<Json> names = enabledProductNames();
    // A pull that went past the catalogue would bring the halls back.
    ASSERT_GT(countRows("halls"), 0);
    execSql("DELETE FROM halls");
    struct Row {
        const char *name;
        Json answer;
    };
    // The list holds an object with an empty products list. If the code unwrapped it, every
    // product would be hidden and the comparison of names would fail.
    const Row rows[] = {
        {"a list", Json::array({Json{{"products", Json::array()}}})}, {"a text", "ok"}, {"null", nullptr}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = server.requestCount();
        // Capturing row by reference is fine because the edit is used up by the pull in this same
        // pass, while row still exists.
        editNextCatalogue([&row](Json &answer) { answer = row.answer; });
        // A new capture for each row, so the message has to come from this row's pull and not from
        // an earlier one.
        LogCapture log;
        pull();
        EXPECT_EQ(enabledProductNames(), names);
        // The pull ends there: halls, modifier groups and stock are not asked for.
        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(countRows("halls"), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("not an object"))) << log.lines().join('\n').toStdString();
    }
}

// A kind is written as a whole or not at all: one product that cannot be read leaves the previous
// products in place. The failure goes to the log, and the task itself still succeeds.
TEST_F(ProductsRepositoryImplTest, aKindThatFailsHalfWayKeepsItsPreviousRows) {
    pull();
    const std::vector<Json> names = enabledProductNames();
    // One unreadable entry in the middle of the list: the products read before it are not written alone.
    editNextCatalogue([](Json &answer) {
        // Every name changes, so even one product written before the bad entry at index 30 would
        // make the names differ from the snapshot.
        for (Json &product : answer["products"])
            product["l_name"] = "Changed";
        answer["products"][30]["cost"] = "not a number";
    });
    LogCapture log;
    pull();
    EXPECT_EQ(enabledProductNames(), names);
    EXPECT_TRUE(log.contains(QStringLiteral("getProductsPaginateAPI"))) << log.lines().join('\n').toStdString();
}

// A record the server sends without a name is stored with an empty one and named in the sync log, on the console
// and once in the log the sync-log dialog shows, with what else identifies it; the rest of the pull goes on to its
// end, on a register's first pull as on every later one.
TEST_F(ProductsRepositoryImplTest, aRecordWithoutANameIsStoredNamelessAndThePullGoesOn) {
    // One row for each kind of record: where it sits in the server's store, which key holds its
    // name, which table receives it, and how the log should describe it.
    struct Case {
        const char *storeKey;
        const char *nameKey;
        const char *table;
        const char *kind;
        const char *endpoint;
        std::vector<std::pair<const char *, const char *>> identity; // the label in the log, the server's key
    };
    const Case cases[] = {
        {"categories", "name", "categories", "category", "/api/products", {{"nameEn", "l_name"}}},
        {"products", "name", "products", "product", "/api/products", {{"nameEn", "l_name"}, {"barcode", "sku"}}},
        {"brands", "name", "brands", "brand", "/api/products", {{"nameEn", "l_name"}}},
        {"units", "actual_name", "units", "unit", "/api/products", {{"nameEn", "short_name"}}},
        {"types_of_service", "name", "invoiceTypes", "service type", "/api/products", {{"nameEn", "description"}}},
        {"modifier_groups", "name", "subGroups", "modifier group", "/api/modifier-group", {{"nameEn", "f_name"}}},
        {"halls", "name", "halls", "hall", "/api/table-halls", {{"nameEn", "f_name"}}},
        {"tables", "name", "tables", "table", "/api/tables", {{"hall", "tables_halls_id"}}},
    };
    // Only the record at index 1 of each list loses its name; its neighbours keep theirs, so
    // exactly one warning per kind is expected.
    server.updateStore([&cases](Json &store) {
        for (const Case &c : cases)
            store[c.storeKey][1][c.nameKey] = nullptr;
    });
    const Json store = server.store();
    // Both pulls meet the same nameless records. The console must name them each time, while
    // sync_logs must still hold one row for each after the second pull.
    for (const char *pullName : {"first pull", "second pull"}) {
        SCOPED_TRACE(pullName);
        LogCapture log;
        pull();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind);
            const Json &sent = store.at(c.storeKey).at(1);
            const std::int64_t id = sent.at("id").get<std::int64_t>();
            // The table name is joined into the text because SQL cannot bind a table name as a
            // parameter; it comes from the fixed list above.
            const auto rows =
                queryRows(std::string("SELECT name FROM ") + c.table + " WHERE _id = " + std::to_string(id));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows.at(0).at("name"), "");
            EXPECT_TRUE(log.contains(
                QStringLiteral("[TRSYNC] catalogue: %1 %2 has no name").arg(QLatin1String(c.kind)).arg(id)))
                << log.lines().join('\n').toStdString();

            // Every later pull finds the same record nameless: the log the dialog shows names it once.
            const std::string refNo = std::string(c.kind) + " " + std::to_string(id);
            const auto logged = queryRows("SELECT * FROM sync_logs WHERE refNo = ?", {refNo});
            ASSERT_EQ(logged.size(), 1u) << refNo;
            EXPECT_EQ(logged.at(0).at("syncType"), "catalogue");
            EXPECT_EQ(logged.at(0).at("status"), "warning");
            EXPECT_EQ(logged.at(0).at("endpoint"), c.endpoint);
            const QString message = QString::fromStdString(logged.at(0).at("message").get<std::string>());
            EXPECT_TRUE(message.contains(QString::fromStdString(refNo))) << message.toStdString();
            for (const auto &[label, key] : c.identity) {
                // Text is expected in quotes and other values as plain JSON. A barcode sent as the
                // string 77 appears as barcode "77", while a table's numeric hall id 1 appears as
                // hall 1.
                const Json &value = sent.at(key);
                const QString shown =
                    value.is_string() ? QStringLiteral("\"%1\"").arg(QString::fromStdString(value.get<std::string>()))
                                      : QString::fromStdString(value.dump());
                EXPECT_TRUE(message.contains(QLatin1String(label) + QLatin1Char(' ') + shown)) << message.toStdString();
            }
        }
        // Eight kinds give eight rows in total. This also catches a stray warning about some other
        // record, and repeats added by the second pull.
        EXPECT_EQ(countRows("sync_logs"), std::int64_t(std::size(cases)));
        EXPECT_EQ(countRows("products WHERE isDisable = 0"), std::int64_t(store.at("products").size()));
        EXPECT_EQ(countRows("categories WHERE isDisable = 0"), std::int64_t(store.at("categories").size()));
        // The parts after the catalogue ran too, each to its end.
        EXPECT_EQ(countRows("subGroups WHERE isDisable = 0"), std::int64_t(store.at("modifier_groups").size()));
        // Group 2 is the nameless one at index 1; its details must be stored as well, not only the
        // group row.
        EXPECT_EQ(countRows("subGroupDetails WHERE subGroupId = 2"),
                  std::int64_t(store.at("modifier_groups").at(1).at("modifier_groupe_detail").size()));
        EXPECT_EQ(columnValues("SELECT _id FROM halls ORDER BY _id", "_id"), (std::vector<Json>{1, 2, 3}));
        EXPECT_EQ(countRows("tables"), 6);
        EXPECT_EQ(countRows("product_storing"), std::int64_t(store.at("stock").size()));
    }
}

// A catalogue whose every record comes without a name keeps the log readable: the first records of each kind are
// named there, the rest counted in one more row (the console names them all).
TEST_F(ProductsRepositoryImplTest, manyNamelessRecordsFillTheLogWithAFewRowsAndACount) {
    server.updateStore([](Json &store) {
        for (Json &product : store["products"])
            product["name"] = nullptr;
    });
    const std::int64_t products = std::int64_t(server.store().at("products").size());
    LogCapture log;
    pull();
    EXPECT_EQ(countRows("products WHERE name = '' AND isDisable = 0"), products);
    // Named rows have a refNo such as "product 5". The counting row has a null refNo, which LIKE
    // does not match, so it is left out here.
    const std::int64_t named = countRows("sync_logs WHERE refNo LIKE 'product %'");
    EXPECT_GT(named, 0);
    EXPECT_LE(named, 20);
    const auto more = queryRows("SELECT * FROM sync_logs WHERE refNo IS NULL");
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more.at(0).at("syncType"), "catalogue");
    // The count must cover exactly the products that have no row of their own: if 20 were named,
    // the message would say "40 more product records".
    EXPECT_TRUE(QString::fromStdString(more.at(0).at("message").get<std::string>())
                    .contains(QStringLiteral("%1 more product records").arg(products - named)))
        << more.at(0).at("message");
    EXPECT_EQ(log.lines().filter(QStringLiteral("has no name")).size(), products);
}

// An answer that is not a list leaves the groups alone, while any real list replaces the enabled
// set, even when nothing in it can be read.
TEST_F(ProductsRepositoryImplTest, modifierGroupsTakeOnlyABareListAndSkipBadEntries) {
    pull();
    const std::int64_t groups = countRows("subGroups");
    struct Row {
        const char *name;
        std::function<void(Json &)> edit;
        std::int64_t enabledAfter;
    };
    const Row rows[] = {
        {"a data wrapper changes nothing",
         [](Json &answer) {
             answer = Json{{"data", answer}};
         },
         groups},
        {"null changes nothing", [](Json &answer) { answer = nullptr; }, groups},
        {"a bad entry is skipped",
         [](Json &answer) {
             // The first group gets unreadable details and the list is cut to five entries, so
             // four good groups stay enabled.
             answer[0]["modifier_groupe_detail"] = "x";
             answer.erase(answer.begin() + 5, answer.end());
         },
         4},
        {"no readable entry hides all",
         [](Json &answer) {
             // The answer is still a list, so its one unreadable entry counts as "no groups left"
             // and hides them all, unlike the wrapper and null rows.
             answer = Json::array({Json{{"id", "x"}}});
         },
         0},
        {"an empty list hides all", [](Json &answer) { answer = Json::array(); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Enables every group again, since an earlier row may have hidden some and each row's
        // count assumes a full start.
        execSql("UPDATE subGroups SET isDisable = 0");
        FailureRule rule;
        rule.path = "/api/modifier-group";
        rule.editAnswer = row.edit;
        rule.times = 1;
        server.failWith(rule);
        // Calls the modifier group part alone, so the result does not depend on the other parts of
        // a pull.
        ASSERT_TRUE(runTask(repository.getSubGroupsFromAPI()).ok());
        EXPECT_EQ(countRows("subGroups WHERE isDisable = 0"), row.enabledAfter);
    }
}

TEST_F(ProductsRepositoryImplTest, stockTakesBothShapesAndSkipsEntriesThatDoNotRead) {
    pull();
    // Emptied so that the rows counted below can come only from the next call and not from the
    // full pull above.
    execSql("DELETE FROM product_storing");
    server.setShape("/api/products-storing", localserver::Shape::bareList);
    server.updateStore([](Json &store) {
        store["stock"][0]["id"] = "not an id";
        // Entry 1 belongs to product 2, which is where the new quantity is looked up below.
        store["stock"][1]["quantity"] = 999;
    });
    // The source reads this member on each call, so clearing it affects the repository that
    // already exists.
    deviceId.clear();
    LogCapture log;
    ASSERT_TRUE(runTask(repository.getProductsStoringAPI()).ok());
    // One entry of 60 has an id that cannot be read; it is skipped and logged, and the other 59
    // are stored.
    EXPECT_EQ(countRows("product_storing"), 59);
    EXPECT_EQ(queryRows("SELECT quantity FROM products WHERE _id = 2").at(0).at("quantity").get<double>(), 999.0);
    EXPECT_TRUE(log.contains(QStringLiteral("products-storing parse error")));
    // An empty device id is left out.
    EXPECT_EQ(requestsTo("/api/products-storing").back().rawQuery, "");

    FailureRule rule;
    rule.path = "/api/products-storing";
    // An object with the list under "rows" is neither accepted shape. The call must log it and
    // write nothing, yet still end without an error.
    rule.editAnswer = [](Json &answer) { answer = Json{{"rows", answer}}; };
    server.failWith(rule);
    execSql("DELETE FROM product_storing");
    ASSERT_TRUE(runTask(repository.getProductsStoringAPI()).ok());
    EXPECT_EQ(countRows("product_storing"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("products-storing: unexpected response shape")));
}

// The grid answers from the database when it has products and requests the catalogue only when it
// is empty or the caller forces it.
TEST_F(ProductsRepositoryImplTest, theGridPullsOnlyWhenTheStoreIsEmptyOrWhenForced) {
    const auto catalogueRequests = [this] { return requestsTo("/api/products").size(); };
    auto first = resultOf(repository.getProductsPaginate(false));
    ASSERT_TRUE(first.isSuccess()) << first.toString().toStdString();
    EXPECT_EQ(first.data()->data->size(), 60u);
    EXPECT_EQ(catalogueRequests(), 1u);

    // The second unforced call still gives 60 products, and the request count staying at 1 shows
    // they came from the store.
    EXPECT_EQ(resultOf(repository.getProductsPaginate(false)).data()->data->size(), 60u);
    EXPECT_EQ(catalogueRequests(), 1u);

    // A forced pull that fails still answers with what the store has.
    server.failWith(FailureRule::answering("/api/products", 500));
    auto forced = resultOf(repository.getProductsPaginate(true));
    // Checks that the forced call did reach the server, so the 60 products below are the fallback
    // after the error and not a skipped pull.
    EXPECT_EQ(catalogueRequests(), 2u);
    ASSERT_TRUE(forced.isSuccess());
    EXPECT_EQ(forced.data()->data->size(), 60u);
}

// Halls and tables come for the register's branch. While it is not known (a first start reads the settings after
// the catalogue) the pull asks nothing of them and says nothing, the other parts go on, and they stay due without
// counting as a part to complete now; the first load once the branch is known pulls them.
TEST_F(ProductsRepositoryImplTest, hallsAndTablesStayDueWithoutAWordUntilTheBranchIsKnown) {
    const auto preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
    PullProgressStore progress{[preferences] { return preferences; }};
    // Captured by reference below, so giving it a value later is seen by the same repository
    // without building a new one.
    std::optional<SettingsBranch> branch;
    TableRepositoryImpl tablesOfTheBranch{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                                          [&branch] { return branch; }};
    ProductsRepositoryImpl::Stores stores = ProductsRepositoryImpl::Stores::app();
    // Only the progress store is replaced, so this test starts with no part completed. It is
    // passed as a pointer and has to outlive the repository, which being declared first ensures.
    stores.progress = &progress;
    ProductsRepositoryImpl products{http, images, tablesOfTheBranch, stores, deviceIdSource()};
    using Part = ProductsRepositoryImpl::PullPart;

    const LogCapture console;
    ASSERT_TRUE(runTask(products.getProductsPaginateAPI(), std::chrono::seconds(60)).ok());
    EXPECT_TRUE(progress.isCompleted(Part::stock)) << "the parts after them went on";
    EXPECT_FALSE(progress.isCompleted(Part::hallsAndTables));
    // False means there was nothing to complete now: halls and tables are unfinished but cannot be
    // pulled without a branch, so they must not count.
    EXPECT_EQ(runTask(products.pullUnfinishedParts()).value, std::optional<bool>(false));
    EXPECT_TRUE(requestsTo("/api/table-halls").empty());
    EXPECT_TRUE(requestsTo("/api/tables").empty());
    EXPECT_TRUE(console.lines().filter(QStringLiteral("syncHallsAndTables")).isEmpty())
        << console.lines().join(QLatin1Char('\n')).toStdString();

    branch = SettingsBranch{1};
    // With the branch known, the same call now has a part to pull and returns true, and the part
    // is then marked completed.
    EXPECT_EQ(runTask(products.pullUnfinishedParts()).value, std::optional<bool>(true));
    EXPECT_TRUE(progress.isCompleted(Part::hallsAndTables));
    EXPECT_FALSE(runTask(TablesDatabase::instance().readAll()).value.value_or(std::vector<Table>{}).empty());
}

// Adds picture references to the sample store, which has none by default. The constructor runs
// before the test body, so the first pull already sees them.
class ProductPicturesTest : public ProductsRepositoryImplTest {
protected:
    ProductPicturesTest() {
        // Every fifth product of this catalogue has a picture, in one of the formats servers send.
        server.updateStore([](Json &store) {
            for (Json &product : store["products"]) {
                const int id = product.at("id");
                product["product_image_url"] = id % 5 == 0
                                                   ? Json("storage/products/" + std::to_string(id) + extensionOf(id))
                                                   : Json("images/default.png");
            }
        });
    }
    // Spreads the formats over the multiples of five: 5 and 15 are .png, 10 and 30 are .jpg, 20
    // and 40 are .webp.
    static std::string extensionOf(int id) { return id % 10 ? ".png" : id % 20 ? ".jpg" : ".webp"; }
};

TEST_F(ProductPicturesTest, pulledPicturesAreStoredAndAFailedOneKeepsItsReference) {
    server.failWith(FailureRule::answering("/storage/products/15.png", 500));
    pull();
    const std::vector<Json> references = columnValues("SELECT _id, image FROM products ORDER BY _id", "image");
    int stored = 0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        // Rows are sorted by _id and the ids start at 1 without gaps, so row 0 is product 1.
        const int id = int(i) + 1;
        const std::string image = references[i].get<std::string>();
        if (id % 5 != 0) {
            EXPECT_EQ(image, "images/default.png");
        } else if (id == 15) {
            EXPECT_EQ(image, "storage/products/15.png");
        } else {
            // WebP pictures are kept as PNG, which every reader of the stored file can decode.
            const bool png = extensionOf(id) != ".jpg";
            const QString path = images.imageFolder() + "/product_img_" + QString::number(id) + (png ? ".png" : ".jpg");
            EXPECT_EQ(image, (QStringLiteral("file://") + path).toStdString());
            // The reader detects the format from the file's content, so a WebP picture saved under
            // a .png name without being converted would fail here.
            EXPECT_EQ(QImageReader(path).format(), png ? QByteArray("png") : QByteArray("jpeg")) << id;
            ++stored;
        }
    }
    // There are 12 multiples of five up to 60, and product 15 failed, which leaves 11.
    EXPECT_EQ(stored, 11);
    // Placeholders are never requested.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.path.find("default"), std::string::npos);
}

// Once a product's image points to a file that is still there, running the caching step again must
// not request it a second time.
TEST_F(ProductPicturesTest, aProductWhoseLocalPictureStillExistsIsNotDownloadedAgain) {
    pull();
    // Counts only requests whose path starts with /storage/, so the catalogue and the other API
    // calls do not affect the comparison.
    const auto pictureRequests = [this] {
        std::size_t count = 0;
        for (const auto &request : server.requests())
            count += request.path.rfind("/storage/", 0) == 0;
        return count;
    };
    auto read = runTask(ProductsDatabase::instance().getAllProducts());
    ASSERT_TRUE(read.ok());
    const auto before = pictureRequests();
    // The products were read after the pull, so they carry the local file paths and not the
    // server's references.
    ASSERT_TRUE(runTask(repository.cacheProductImages(*read.value)).ok());
    EXPECT_EQ(pictureRequests(), before);
}

// The sale engine's hot paths on a real database and preferences file:
// - the totals of a bag of 200 lines with 3 modifiers each under a price list of 20,000 entries, against the same
//   600 price-list lookups as raw prepared statements in one database job;
// - adding a product to a bag of 100 lines among 20 open bags (stock check, merge, store, totals), against
//   writing and syncing as many bytes as the preferences file holds, the two taking turns.
#include "bench_support.h"
#include "bench_tasks.h"
#include "sample_bags.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <type_traits>

using namespace tallyra;

namespace {

// Measures two paths of the sale engine, each against a floor taken in the same run. For the
// totals, fillDatabase and totalsBag share modifierVariation's range, so the engine and rawLookups
// price the same 600 variations. For the add, addAgainstFloor times both halves itself within one
// iteration and leaves the averages in addSeconds and floorSeconds for main. Register gives each
// engine benchmark its own preferences folder, storage and cart, while the database is shared and
// has to be filled before any benchmark runs.
constexpr std::int64_t priceList = 1;
constexpr int priceListEntries = 20000;
constexpr int totalsLines = 200;
constexpr int modifiersPerLine = 3;
constexpr int openBags = 20;
constexpr int addLines = 100;

using tallyra::bench::await;

// Stops the program at the first SQLite failure, after printing the connection's message, since
// timings over missing rows would mean nothing.
void check(int rc, sqlite3 *db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The modifier variation of line l, choice m: spread over the list, every one listed.
std::int64_t modifierVariation(int l, int m) {
    return 1 + (l * modifiersPerLine + m) * 31 % priceListEntries;
}

void fillDatabase(SqliteConnection &connection) {
    sqlite3 *db = connection.handle();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    // The id 1 here and the groupId 1 in the statement below are written out, and have to stay
    // equal to priceList.
    connection.exec("INSERT INTO priceGroups (_id, name, isActive, isDisable) VALUES (1, 'Wholesale', 1, 0)");
    sqlite3_stmt *entry = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (1, ?, ?, 0)", -1,
              &entry, nullptr),
          db);
    for (int v = 1; v <= priceListEntries; ++v) {
        // Prices run from 1.0 to 10.6 in steps of a tenth: variation 156 leaves 59 and costs 6.9.
        sqlite3_bind_double(entry, 1, 1.0 + v % 97 / 10.0);
        sqlite3_bind_int64(entry, 2, v);
        check(sqlite3_step(entry), db);
        sqlite3_reset(entry);
    }
    sqlite3_finalize(entry);
    // Product 100 is the one addAgainstFloor adds. Its stock row of a million leaves ample room
    // for 200 adds, so the stock check has plenty to draw on to the last iteration.
    connection.exec("INSERT INTO products (_id, name, categoryId, quantity) VALUES (100, 'Coffee', 1, 0)");
    connection.exec("INSERT INTO product_storing (productId, cost, quantity) VALUES (100, 4.25, 1000000)");
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// One bag of 200 lines, each with 3 modifiers whose variations the list prices.
std::vector<BagData> totalsBag() {
    BagData bag = LocalStorage::emptyBag();
    bag.bag_products.emplace();
    const std::vector<BagData> sample = bench::openBags();
    for (int l = 0; l < totalsLines; ++l) {
        // The sample has fewer distinct lines than the bag may need, so its lines are reused in a
        // cycle.
        BagProductData line = sample[0].bag_products->at(size_t(l % bench::sampleLinesPerBag));
        std::vector<BagSubGroupDetailData> modifiers;
        for (int m = 0; m < modifiersPerLine; ++m) {
            SubGroupDetail detail;
            // The same numbering as in modifierVariation, 0 to 599, so no two modifiers in the bag
            // share an id.
            detail.id = l * modifiersPerLine + m;
            detail.variationId = modifierVariation(l, m);
            detail.price = 1.5;
            modifiers.push_back({detail, 1.0});
        }
        line.subGroupDetails = std::move(modifiers);
        bag.bag_products->push_back(std::move(line));
    }
    return {bag};
}

// Twenty bags of 100 lines; the add goes into bag 0.
std::vector<BagData> addBags() {
    std::vector<BagData> bags;
    // bench::openBags() supplies the sample bags, while the plain openBags is this file's count.
    // The sample must hold at least that many bags.
    const std::vector<BagData> sample = bench::openBags();
    for (int b = 0; b < openBags; ++b) {
        BagData bag = sample[size_t(b)];
        // Pads each bag with copies of its own first lines up to 100. The bag grows by one each
        // round, so index l is always present.
        for (int l = 0; l < addLines - bench::sampleLinesPerBag; ++l)
            bag.bag_products->push_back(bag.bag_products->at(size_t(l)));
        bags.push_back(std::move(bag));
    }
    return bags;
}

// The order of the members matters: the cart is built on the storage and the storage on the
// folder, so they are destroyed in reverse and the folder is removed last. The settings are stored
// before the cart is made.
struct Register {
    QTemporaryDir folder;
    LocalStorage storage;
    std::unique_ptr<RightSideNotifier> cart;

    explicit Register(const Setting &settings) {
        await(storage.open(std::make_shared<KeyValueStore>(folder.path()), std::make_shared<MemorySecretStore>()));
        storage.setSettingsList(settings);
        cart = std::make_unique<RightSideNotifier>(storage);
    }
    // Runs the event loop until both loading flags are down, so work the cart still has under way
    // counts towards the add being timed.
    void settle() {
        test::processEventsUntil(
            [this] { return !cart->state().isButtonLoading && !cart->state().isProductCalculateLoading; });
    }
};

Setting shopSettings() {
    Setting setting;
    setting.taxIncluded = 1;
    setting.overselling = 0;
    Tax tax;
    tax.percent = 15.0;
    setting.tax = tax;
    return setting;
}

// The bag and the price list are put in place before the loop, so the timing holds only
// fetchCarts. The check afterwards turns a run without 200 priced lines into an error.
void totalsThroughTheEngine(benchmark::State &state) {
    Register shop(shopSettings());
    shop.storage.setBags(totalsBag());
    shop.cart->updateSelectedPriceGroupId(priceList);
    for (auto _ : state)
        await(shop.cart->fetchCarts({.isNotLoading = true}));
    if (!shop.cart->state().paginateResponse || shop.cart->state().paginateResponse->stocks.size() != totalsLines)
        state.SkipWithError("no totals");
}

// The same 600 lookups, one prepared statement in one database job, nothing else.
void rawLookups(benchmark::State &state) {
    std::vector<std::int64_t> variations;
    for (int l = 0; l < totalsLines; ++l)
        for (int m = 0; m < modifiersPerLine; ++m)
            variations.push_back(modifierVariation(l, m));
    for (auto _ : state) {
        // The job captures its own copy of the ids, so it does not lean on this function's locals
        // while it runs elsewhere.
        const double sum = await(ConfigDB::run([variations](SqliteConnection &connection) {
            sqlite3 *db = connection.handle();
            sqlite3_stmt *lookup = nullptr;
            // The unary plus keeps SQLite from using an index for groupId, leaving variationId to
            // narrow the search. ORDER BY with LIMIT 1 settles duplicates by taking the lowest
            // _id.
            check(sqlite3_prepare_v2(db,
                                     "SELECT price FROM priceGroupDetails WHERE variationId = ? AND +groupId = ? AND "
                                     "isDisable = 0 ORDER BY _id LIMIT 1",
                                     -1, &lookup, nullptr),
                  db);
            double total = 0;
            for (const std::int64_t variation : variations) {
                sqlite3_bind_int64(lookup, 1, variation);
                sqlite3_bind_int64(lookup, 2, priceList);
                if (sqlite3_step(lookup) == SQLITE_ROW)
                    total += sqlite3_column_double(lookup, 0);
                sqlite3_reset(lookup);
            }
            sqlite3_finalize(lookup);
            return total;
        }));
        benchmark::DoNotOptimize(sum);
    }
}

// Average seconds per iteration. They stay 0 when a filter leaves addAgainstFloor out, and main
// then prints no ratio.
double addSeconds = 0;
double floorSeconds = 0;

// Each add is followed by the floor: the preferences file's bytes written through QSaveFile and synced, with no
// encoding at all. Taking turns, both meet the same load of the disk.
void addAgainstFloor(benchmark::State &state) {
    Register shop(shopSettings());
    shop.storage.setBags(addBags());
    shop.cart->fetchBags();
    AddProductNotifier adder(shop.storage);
    Product coffee = shop.storage.getBags()[0].bag_products->at(0).product.value();
    // The product is borrowed from a sample line, and its id changed to the one that has stock in
    // the database.
    coffee.id = 100;
    adder.setProduct(coffee);
    Variation variation;
    variation.id = shop.storage.getBags()[0].bag_products->at(0).variantId;
    variation.price = 12.5;
    variation.unitSize = 1.0;
    variation.unitId = 1;
    QTemporaryDir floorDir;
    const QString filePath = shop.storage.preferences()->filePath();
    double adding = 0;
    double writing = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!await(adder.addProductToBag(nullptr, 0, *shop.cart, variation, std::nullopt, std::nullopt, std::nullopt)))
            state.SkipWithError("nothing added");
        shop.settle();
        const auto added = std::chrono::steady_clock::now();
        // Made between the two timed spans, so neither pays for it. The size is read anew each
        // round because the add has just rewritten the preferences.
        const QByteArray bytes(QFileInfo(filePath).size(), 'x');
        const auto floorStart = std::chrono::steady_clock::now();
        QSaveFile file(floorDir.filePath(QStringLiteral("floor.json")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
        const auto written = std::chrono::steady_clock::now();
        adding += std::chrono::duration<double>(added - start).count();
        writing += std::chrono::duration<double>(written - floorStart).count();
    }
    // The benchmark's own time covers the add and the floor together, so the separate averages are
    // published as counters.
    addSeconds = adding / double(state.iterations());
    floorSeconds = writing / double(state.iterations());
    state.counters["add_ms"] = addSeconds * 1e3;
    state.counters["write_and_sync_ms"] = floorSeconds * 1e3;
    state.counters["file_MB"] = double(QFileInfo(filePath).size()) / 1e6;
}

} // namespace

BENCHMARK(rawLookups)->Name("lookups_600_raw")->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(totalsThroughTheEngine)
    ->Name("totals_200x3_engine")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(addAgainstFloor)
    ->Name("add_20x100_then_write_and_sync")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    ConfigDB::setApplicationSupportFolder(dir.path());
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    await(initDesktopDatabaseFactory());
    DatabaseWorker *database = await(ConfigDB::initDB());
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });

    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These are the registered names with the suffixes that MinTime(1.0) and UseRealTime add, and
    // must follow any change to either.
    reporter.printRatio("totals_200x3_engine/min_time:1.000/real_time", "lookups_600_raw/min_time:1.000/real_time",
                        2.0);
    if (floorSeconds > 0) {
        const double ratio = addSeconds / floorSeconds;
        std::printf("ratio add_20x100 / write_and_sync_same_bytes = %.2fx (%.2f ms / %.2f ms; goal: within 2.00x) %s\n",
                    ratio, addSeconds * 1e3, floorSeconds * 1e3, ratio <= 2.0 ? "MET" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

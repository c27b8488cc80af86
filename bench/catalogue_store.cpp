// Replacing and reading the catalogue: 50,000 products with 100,000 variations and 50,000 modifier-group links
// written through the store, against the same rows inserted with raw prepared statements in one transaction;
// then the whole sellable catalogue read back while a 1 ms timer watches how long the GUI thread is held up.
#include "bench_support.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/products_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"

#include "support/task_runner.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace tallyra;

namespace {

constexpr std::int64_t productCount = 50000;

// Everything derives from the product id, so each run writes the same rows. Category ids fall in 1
// to 40 and unit ids are 1 or 2, all of which database() inserts for the joins of the read.
std::vector<Product> makeCatalogue() {
    std::vector<Product> products;
    products.reserve(productCount);
    for (std::int64_t id = 1; id <= productCount; ++id) {
        Product p;
        p.id = id;
        p.name = QStringLiteral("منتج تجريبي رقم %1").arg(id);
        p.nameEn = QStringLiteral("Sample product %1").arg(id);
        p.barcode = QStringLiteral("6281000%1").arg(id);
        p.costPrice = 7.25;
        p.quantity = 120.0;
        p.isTax = 1;
        p.categoryId = 1 + id % 40;
        p.brandId = 1 + id % 7;
        p.isDisable = 0;
        p.image = QStringLiteral("https://cdn.example.com/products/%1.jpg").arg(id);
        p.createdAt = QStringLiteral("2025-01-02 10:00:00");
        p.updatedAt = QStringLiteral("2025-03-04 11:00:00");
        p.isOpenPrice = 0;
        p.isInsurance = 0;
        p.alertQuantity = 5.0;
        p.isService = 0;
        p.isTobacoTax = 0;
        p.tobacoTaxPercent = 0.0;
        p.minTobacoTaxAmount = 0.0;
        p.description = QStringLiteral("A product of the benchmark catalogue, described in one sentence.");
        std::vector<Variation> variations;
        for (std::int64_t n = 0; n < 2; ++n) {
            Variation v;
            // Two consecutive ids per product: product 1 gets 2 and 3, product 2 gets 4 and 5, so
            // none is shared and 100,000 distinct variations result.
            v.id = id * 2 + n;
            v.price = 12.5 + double(n);
            v.productId = id;
            v.unitId = 1 + n;
            v.barcode = QStringLiteral("62810%1").arg(id * 2 + n);
            v.isDefault = n == 0 ? 1 : 0;
            v.isDisable = 0;
            v.unitSize = n == 0 ? 1.0 : 6.0;
            variations.push_back(std::move(v));
        }
        p.variations = std::move(variations);
        // One link per product, with the product id reused as the link id. The value id * 2 is the
        // id of the first variation made above.
        p.productSubGroups = std::vector<ProductSubGroup>{ProductSubGroup{id, id, 1 + id % 20, id * 2, 0}};
        products.push_back(std::move(p));
    }
    return products;
}

// One shared list for the store, the raw rows and the read, so the compared writes start from
// equal data. Callers that need to give a list away must copy it.
const std::vector<Product> &catalogue() {
    static const std::vector<Product> products = makeCatalogue();
    return products;
}

// Static, so the folder lasts as long as the database in it is used; QTemporaryDir deletes it when
// destroyed at exit.
QTemporaryDir &workDir() {
    static QTemporaryDir dir;
    return dir;
}

// The first call sets up the database and later calls return the same worker. The folder has to be
// set before initDB opens anything, otherwise the database would not land in the temporary folder.
// A failed opening ends the process, since no benchmark here could run without it.
DatabaseWorker *database() {
    static DatabaseWorker *worker = [] {
        ConfigDB::setApplicationSupportFolder(workDir().path());
        auto factory = test::runTask(initDesktopDatabaseFactory());
        auto opened = test::runTask(ConfigDB::initDB());
        if (!opened.ok()) {
            std::fprintf(stderr, "cannot open the database: %s\n", opened.error.value_or("timed out").c_str());
            std::exit(1);
        }
        // Units and categories for the joins of the read.
        opened.value.value()->runBlocking([](SqliteConnection &db) {
            // One transaction covers both units and all categories, so they are committed together
            // instead of row by row.
            SqliteTransaction transaction(db);
            db.exec("INSERT OR REPLACE INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box')");
            auto category = db.prepare("INSERT OR REPLACE INTO categories (_id, name, parentId, printerId, isDisable) "
                                       "VALUES (?, ?, ?, NULL, 0)");
            // Categories 1 to 5 are roots with parent 0, and the others hang under one of those
            // five: category 8 gets parent 1 + 8 % 5 = 4. The range covers every category id that
            // makeCatalogue hands out.
            for (std::int64_t id = 1; id <= 41; ++id) {
                category.bind(1, id).bind(2, "Category " + std::to_string(id)).bind(3, id <= 5 ? 0 : 1 + id % 5);
                category.execute();
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the next round depends on this.
                category.reset();
            }
            transaction.commit();
        });
        return *opened.value;
    }();
    return worker;
}

// The rows of the catalogue as plain bound values, so the raw figure pays for no conversion at all.
struct RawRows {
    // Each inner vector is one row, its values in the order of the column list in rawReplace. A
    // column added or moved there must be changed in rawRows as well, because values are matched
    // to placeholders by position alone.
    std::vector<std::vector<SqlValue>> products, variations, links;
};

// These overloads turn an absent value into SQL NULL, which keeps it distinct from an empty text
// or a zero. Text becomes UTF-8 here, ahead of the timed writes.
SqlValue sql(const std::optional<QString> &v) {
    return v ? SqlValue(v->toStdString()) : SqlValue(nullptr);
}
SqlValue sql(const std::optional<std::int64_t> &v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}
SqlValue sql(const std::optional<double> &v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

// Flattens the nested products into three lists, once, in catalogue order. The inner lists are
// dereferenced without a test, which holds because makeCatalogue fills both for every product.
const RawRows &rawRows() {
    static const RawRows rows = [] {
        RawRows r;
        for (const Product &p : catalogue()) {
            r.products.push_back({sql(p.id),
                                  sql(p.name),
                                  sql(p.nameEn),
                                  sql(p.barcode),
                                  sql(p.costPrice),
                                  sql(p.quantity),
                                  sql(p.isTax),
                                  sql(p.categoryId),
                                  sql(p.brandId),
                                  sql(p.isDisable),
                                  sql(p.image),
                                  sql(p.createdAt),
                                  sql(p.updatedAt),
                                  sql(p.isOpenPrice),
                                  sql(p.isInsurance),
                                  sql(p.alertQuantity),
                                  sql(p.isService),
                                  sql(p.isTobacoTax),
                                  sql(p.tobacoTaxPercent),
                                  sql(p.minTobacoTaxAmount),
                                  sql(p.description)});
            // The closing NULL of each row belongs to the discounts column, for which the
            // catalogue sets nothing.
            for (const Variation &v : *p.variations)
                r.variations.push_back({sql(v.id), sql(v.price), sql(v.productId), sql(v.unitId), sql(v.barcode),
                                        sql(v.isDefault), sql(v.isDisable), sql(v.unitSize), SqlValue(nullptr)});
            for (const ProductSubGroup &l : *p.productSubGroups)
                r.links.push_back(
                    {sql(l.id), sql(l.productId), sql(l.subGroupId), sql(l.variaionId), sql(l.isDisable)});
        }
        return r;
    }();
    return rows;
}

void storeReplace(benchmark::State &state) {
    // Opens the database ahead of the loop, so that setting it up is not timed with the first
    // pass.
    database();
    for (auto _ : state) {
        // The write consumes its list, so every pass needs a new copy of the shared one. Copying
        // 50,000 products with their strings is kept off the clock.
        state.PauseTiming();
        std::vector<Product> pull = catalogue(); // the pull hands over its list
        state.ResumeTiming();
        auto outcome =
            test::runTask(ProductsDatabase::instance().createAllProducts(std::move(pull)), std::chrono::minutes(5));
        // An outcome that failed without an error text is one that ran out of its five minutes.
        if (!outcome.ok())
            state.SkipWithError(outcome.error.value_or("timed out").c_str());
    }
}

void rawReplace(benchmark::State &state) {
    DatabaseWorker *db = database();
    // Asked for before the loop, so the conversion of the first call is not timed.
    const RawRows &rows = rawRows();
    for (auto _ : state) {
        // Preparing the statements and committing are inside the timed work. From the second pass
        // on the same ids are written again, so the passes after the first measure replacing
        // rather than filling empty tables.
        db->runBlocking([&rows](SqliteConnection &connection) {
            SqliteTransaction transaction(connection);
            auto product = connection.prepare(
                "INSERT OR REPLACE INTO products (_id, name, nameEn, barcode, costPrice, quantity, isTax, categoryId, "
                "brandId, isDisable, image, createdAt, updatedAt, isOpenPrice, isInsurance, alertQuantity, isService, "
                "isTobacoTax, tobacoTaxPercent, minTobacoTaxAmount, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            auto variation = connection.prepare(
                "INSERT OR REPLACE INTO variations (_id, price, productId, unitId, barcode, isDefault, isDisable, "
                "unitSize, discounts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            auto link = connection.prepare("INSERT OR REPLACE INTO productSubGroups (_id, productId, subGroupId, "
                                           "variaionId, isDisable) VALUES (?, ?, ?, ?, ?)");
            // The first element spells out std::pair so that the type of the two braced ones after
            // it can be deduced. Products go in first, then the variations and links that refer to
            // them.
            for (const auto &[statement, values] :
                 {std::pair{&product, &rows.products}, {&variation, &rows.variations}, {&link, &rows.links}}) {
                for (const auto &row : *values) {
                    statement->bindAll(row);
                    statement->execute();
                    statement->reset();
                }
            }
            transaction.commit();
        });
    }
}

// The worst case over all passes of readCatalogue, kept at file level because main prints it after
// the benchmarks have ended.
double longestGuiBlockMs = 0;
std::size_t productsRead = 0;

double idleGapMs = 0;

// The idle loop and the read each have their own watch, so their late ticks are counted apart.
// Both are static because main asks them for their rates after readCatalogue has returned.
bench::GuiStallWatch &idleWatch() {
    static bench::GuiStallWatch watch;
    return watch;
}
bench::GuiStallWatch &readWatch() {
    static bench::GuiStallWatch watch;
    return watch;
}

// Runs the event loop of the GUI thread under `watch` until `task` ends (or, without a task, for `idleFor`), and
// answers the longest stall.
template <typename T>
double longestGapWhile(bench::GuiStallWatch &watch, std::optional<QCoro::Task<T>> task,
                       std::optional<test::TaskOutcome<T>> &outcome, std::chrono::milliseconds idleFor = {}) {
    // The watch runs around the whole wait. Both branches process events on this thread, which the
    // ticks of its timer depend on; a task's result lands in `outcome`, while the idle branch
    // leaves `outcome` untouched.
    watch.start();
    if (task)
        outcome = test::runTask(std::move(*task), std::chrono::minutes(5));
    else
        test::processEventsFor(idleFor);
    return watch.stop();
}

void readCatalogue(benchmark::State &state) {
    database();
    // Written here so the read finds the full catalogue even when a filter leaves out the two
    // write benchmarks.
    test::runTask(ProductsDatabase::instance().createAllProducts(catalogue()), std::chrono::minutes(5));
    // The same timer on an idle loop: what the machine itself adds to every gap.
    std::optional<test::TaskOutcome<int>> none;
    // The type has to be named because std::nullopt gives the compiler nothing to deduce it from;
    // int merely fills the place, as no task runs.
    idleGapMs = longestGapWhile<int>(idleWatch(), std::nullopt, none, std::chrono::seconds(1));
    for (auto _ : state) {
        std::optional<test::TaskOutcome<std::vector<Product>>> outcome;
        const double gap =
            longestGapWhile(readWatch(), std::optional(ProductsDatabase::instance().getAllProducts()), outcome);
        // Checking the result and keeping the figures are bookkeeping, so the clock stands still
        // until the products have been freed.
        state.PauseTiming();
        if (!outcome || !outcome->ok()) {
            state.SkipWithError(outcome ? outcome->error.value_or("timed out").c_str() : "not run");
        } else {
            productsRead = outcome->value->size();
        }
        // The maximum and not the mean, since a single long stall is what a user would notice.
        longestGuiBlockMs = std::max(longestGuiBlockMs, gap);
        outcome.reset(); // the caller's to keep; freed outside the measured read
        state.ResumeTiming();
    }
    state.counters["products"] = double(productsRead);
    state.counters["gui_block_ms"] = longestGuiBlockMs;
    state.counters["idle_gap_ms"] = idleGapMs;
}

} // namespace

// A fixed iteration count becomes part of the reported name, as in
// "raw_replace_catalogue/iterations:5". The lookups in main use those full names, so changing a
// count or a name here means changing it there.
BENCHMARK(rawReplace)->Name("raw_replace_catalogue")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(storeReplace)->Name("store_replace_catalogue")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(readCatalogue)->Name("get_all_products")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("store_replace_catalogue/iterations:5", "raw_replace_catalogue/iterations:5", 2.0);
    const double readMs = reporter.seconds("get_all_products/iterations:5") * 1e3;
    // Without a positive time for the read, its three lines are left out, as the stall figures
    // would describe nothing.
    if (readMs > 0) {
        std::printf("get_all_products: %.0f ms for %zu products (goal: under 1000 ms) %s\n", readMs, productsRead,
                    readMs < 1000.0 ? "MET" : "MISSED");
        std::printf("longest GUI-thread block during the read: %.2f ms (goal: at most 5 ms) %s; the same timer on an "
                    "idle loop: %.2f ms\n",
                    longestGuiBlockMs, longestGuiBlockMs <= 5.0 ? "MET" : "MISSED", idleGapMs);
        std::printf("ticks later than 5 ms: %.1f a second during the read, %.1f a second on the idle loop\n",
                    readWatch().slowTicksPerSecond(), idleWatch().slowTicksPerSecond());
    }
    benchmark::Shutdown();
    ConfigDB::resetForTests();
    return 0;
}

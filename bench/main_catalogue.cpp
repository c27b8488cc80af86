// The sale grid's catalogue of 50,000 products behind the main screen's state holder: one keystroke of search
// across all categories and a category switch, each against its floor measured in the same run (the same
// substring tests over a plain array of the cached keys; a plain copy of the matching entries); then the
// catalogue load from the local table while a 1 ms timer watches how long the GUI thread is held up, against
// the store's own read.
#include "bench_support.h"
#include "main_screen_repositories.h"
#include "sample_catalogue.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/products_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "core/network/app_connectivity.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/catalogue_index.h"
#include "presentation/pages/main/main_notifier.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

// Product ids run from 1 to this count, and main compares the grid's size with it before it
// measures anything.
constexpr std::int64_t productCount = 50000;
// The category benchmarks cycle through ids 1 to 40, so the sample products have to be spread over
// the same range.
constexpr std::int64_t categoryCount = 40;

std::vector<Product> makeCatalogue() {
    std::vector<Product> products;
    products.reserve(productCount);
    for (std::int64_t id = 1; id <= productCount; ++id) {
        // The lambda makes a code from a variation's number, so variation 7 gets 628107. The last
        // entry of the keystrokes is the common start of these codes.
        Product p = bench::sampleProduct(
            id, categoryCount, 2, [](std::int64_t variation) { return QStringLiteral("62810%1").arg(variation); });
        p.image = QStringLiteral("https://cdn.example.com/products/%1.jpg").arg(id);
        p.description = QStringLiteral("A product of the benchmark catalogue, described in one sentence.");
        products.push_back(std::move(p));
    }
    return products;
}

// Answers with a successful empty page and not a failure, so the notifier sees a normal reply
// without categories.
class NoCategories final : public CategoriesRepository {
public:
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        co_return Success{CategoriesPaginateResponse{}};
    }
};

// Everything the notifier works with, kept together for the whole run. Members are initialised in
// the order they are declared, so clock has to stay ahead of timers, which is built from it. The
// notifier starts as null and is created at the end of the constructor, once the tables are filled
// and the manual timers installed.
struct Fixture {
    QTemporaryDir dir;
    bench::StoredCatalogue products;
    bench::NoSettings settings;
    bench::NoCustomers customers;
    NoCategories categories;
    bench::NoPriceGroups priceGroups;
    bench::NoTemplates templates;
    // Reports a working ethernet connection every time, so the results do not depend on the
    // network of the machine.
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    LocalStorage storage;
    ManualClock clock;
    ManualTimerSource timers{clock};
    std::unique_ptr<MainNotifier> notifier;

    Fixture() {
        DatabaseWorker *database = bench::openDatabase(dir.path());
        // Units and categories for the joins of the read.
        database->runBlocking([](SqliteConnection &db) {
            // One transaction holds all the inserts, so they share a single commit. The commit has
            // to stay after the last insert.
            SqliteTransaction transaction(db);
            db.exec("INSERT OR REPLACE INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box')");
            // Prepared once and reused for each row: bind, execute, then reset before the next
            // bind. The loop writes ids 1 to 41, one more than categoryCount, each with parent 0.
            auto category = db.prepare("INSERT OR REPLACE INTO categories (_id, name, parentId, printerId, isDisable) "
                                       "VALUES (?, ?, ?, NULL, 0)");
            for (std::int64_t id = 1; id <= categoryCount + 1; ++id) {
                category.bind(1, id).bind(2, "Category " + std::to_string(id)).bind(3, std::int64_t(0));
                category.execute();
                category.reset();
            }
            transaction.commit();
        });
        // Fills the table that each later load reads. Without the products there is nothing to
        // measure, so a failure or a timeout ends the program.
        auto stored =
            test::runTask(ProductsDatabase::instance().createAllProducts(makeCatalogue()), std::chrono::minutes(5));
        if (!stored.ok()) {
            std::fprintf(stderr, "cannot store the catalogue: %s\n", stored.error.value_or("timed out").c_str());
            std::exit(1);
        }
        // Installed before the notifier exists, so its search delay runs on the manual clock. Time
        // then moves only when a benchmark calls advance(), and no keystroke waits for real.
        TimerSource::setCurrent(&timers);
        notifier = std::make_unique<MainNotifier>(
            MainNotifier::Repositories{products, settings, customers, categories, priceGroups, templates},
            MainNotifier::Parts{connectivity, storage, [] { return ProductPosFavoriteStore::IdSet{}; }, {}});
    }

    // Runs the event loop until the grid shows the loaded catalogue.
    void load() {
        // Blocks until the fetch is done, then gives the event loop 5 ms for whatever the fetch
        // left queued. That span is part of every timed load. A failure is only printed here; main
        // checks the product count after the first load.
        auto outcome = test::runTask(notifier->fetchProducts(false), std::chrono::minutes(5));
        if (!outcome.ok())
            std::fprintf(stderr, "the load failed: %s\n", outcome.error.value_or("timed out").c_str());
        test::processEventsFor(5ms);
    }
};

Fixture &fixture() {
    // The first call builds the fixture and stores the whole catalogue, which takes long. Main
    // makes that call before the benchmarks start, so none of them is charged for it, and after
    // the application object exists.
    static Fixture *f = new Fixture; // lives to the end of the program
    return *f;
}

const std::vector<QString> &keysArray() {
    // Taken once from the products loaded at the first call, so the catalogue must already be in
    // the notifier. searchFloor asks for the keys before its loop, which keeps building the index
    // out of the timing.
    static const std::vector<QString> keys = CatalogueIndex(fixture().notifier->state().products, false).keys();
    return keys;
}

// Keystrokes of a cashier typing a product code; each changes the query, so every one filters.
const std::vector<QString> keystrokes{QStringLiteral("s"),       QStringLiteral("sa"),    QStringLiteral("sam"),
                                      QStringLiteral("samp"),    QStringLiteral("sku-1"), QStringLiteral("sku-12"),
                                      QStringLiteral("sku-123"), QStringLiteral("62810")};

void searchKeystroke(benchmark::State &state) {
    Fixture &f = fixture();
    // Clears the category, so the search runs over the entire catalogue.
    f.notifier->applyCategoryFilter(std::nullopt);
    std::size_t n = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        // Setting the query only starts the delay; advancing the manual clock by exactly that
        // delay makes the filter run before the next line reads the result. The index wraps after
        // eight entries, from "62810" back to "s", so the query changes there too.
        f.notifier->setProductsQuery(keystrokes[n++ % keystrokes.size()]);
        f.timers.advance(MainNotifier::searchDelay);
        shown += f.notifier->state().filteredProducts.size();
    }
    benchmark::DoNotOptimize(shown);
}

void searchFloor(benchmark::State &state) {
    const std::vector<QString> &keys = keysArray();
    std::size_t n = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        // Lower-cased once per keystroke, outside the inner loop, so the floor is little more than
        // one substring test per key.
        const QString lowerQuery = keystrokes[n++ % keystrokes.size()].toLower();
        for (const QString &key : keys)
            shown += key.contains(lowerQuery) ? 1 : 0;
    }
    benchmark::DoNotOptimize(shown);
}

void categorySwitch(benchmark::State &state) {
    Fixture &f = fixture();
    f.notifier->setProductsQuery(QString());
    f.timers.advance(MainNotifier::searchDelay); // a blank search reloads: let it finish
    f.load();
    std::int64_t next = 1;
    for (auto _ : state) {
        // Only the id is set. The next id goes 1, 2, up to 40, then 40 % 40 + 1 = 1, so two
        // switches in a row never pick the same category and each has to filter again.
        Category category;
        category.id = next;
        next = next % categoryCount + 1;
        f.notifier->applyCategoryFilter(category);
    }
    benchmark::DoNotOptimize(f.notifier->state().filteredProducts.size());
}

void categoryFloor(benchmark::State &state) {
    const SharedItemList<Product> &products = fixture().notifier->state().products;
    // The ids are copied into a plain array before timing starts, so the loop scans numbers and
    // touches a product only on a match. A product without a category gets 0, which no id from 1
    // to 40 equals.
    std::vector<std::int64_t> categoryIds;
    for (const Product &p : products)
        categoryIds.push_back(p.categoryId.value_or(0));
    std::int64_t next = 1;
    for (auto _ : state) {
        // A new list each time, so the floor includes growing it, as well as copying the matching
        // entries.
        SharedItemList<Product>::Items matching;
        for (std::size_t i = 0; i < categoryIds.size(); ++i)
            if (categoryIds[i] == next)
                matching.push_back(products.item(i));
        next = next % categoryCount + 1;
        benchmark::DoNotOptimize(matching.data());
    }
}

// These outlive the benchmark functions because main prints them after the run. The two stalls
// keep the worst value of all iterations: with 4.0, 9.5 and 6.1 ms the result is 9.5.
double longestLoadStallMs = 0;
double longestReadStallMs = 0;
double idleGapMs = 0;

bench::GuiStallWatch &watch() {
    // Created on first use, inside a running benchmark. A global object would be constructed
    // before main has made the application object.
    static bench::GuiStallWatch w;
    return w;
}

// The load behind the state holder, with the previous catalogue on screen (so it is also dropped), then the
// first load into an empty grid.
void catalogueLoad(benchmark::State &state) {
    Fixture &f = fixture();
    // One second on an idle loop shows how late the timer fires with no load at all. The stall
    // figures can only be read against this gap.
    watch().start();
    test::processEventsFor(1s);
    idleGapMs = watch().stop();
    for (auto _ : state) {
        watch().start();
        f.load();
        longestLoadStallMs = std::max(longestLoadStallMs, watch().stop());
    }
    state.counters["gui_stall_ms"] = longestLoadStallMs;
    state.counters["products"] = double(f.notifier->state().filteredProducts.size());
}

void storeRead(benchmark::State &state) {
    for (auto _ : state) {
        // The same watch around the bare table read, without the notifier, shows how much of the
        // load's stall comes from the store.
        watch().start();
        auto outcome = test::runTask(ProductsDatabase::instance().getAllProducts(), std::chrono::minutes(5));
        longestReadStallMs = std::max(longestReadStallMs, watch().stop());
        // Freeing 50,000 products takes time of its own. It happens with the clock paused and the
        // watch already stopped, so it counts neither as reading nor as a stall.
        state.PauseTiming();
        outcome.value.reset();
        state.ResumeTiming();
    }
    state.counters["gui_stall_ms"] = longestReadStallMs;
}

} // namespace

// MinTime(1.0) makes the library add "/min_time:1.000" to the name, and main looks the results up
// under that full name. Changing the time here means changing the strings there. The loads are
// registered last, after the benchmarks that work on the loaded catalogue.
BENCHMARK(searchKeystroke)->Name("search_keystroke")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(searchFloor)->Name("search_floor")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(categorySwitch)->Name("category_switch")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(categoryFloor)->Name("category_floor")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(catalogueLoad)->Name("catalogue_load")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(storeRead)->Name("store_read")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture().load();
    // With no search or category set, the grid must show every product. Timings over a partial
    // catalogue would look better than they are, so the program stops instead.
    if (fixture().notifier->state().filteredProducts.size() != std::size_t(productCount)) {
        std::fprintf(stderr, "the catalogue did not load: %zu products, %zu shown, loading %d\n",
                     fixture().notifier->state().products.size(), fixture().notifier->state().filteredProducts.size(),
                     int(fixture().notifier->state().isProductsLoading));
        return 1;
    }
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("search_keystroke/min_time:1.000", "search_floor/min_time:1.000", 2.0);
    reporter.printRatio("category_switch/min_time:1.000", "category_floor/min_time:1.000", 2.0);
    // Seconds become milliseconds here: 0.0065 is 6.5 ms and meets the goal of 8. The comparisons
    // are strict, so a value equal to its goal counts as missed.
    const double keystrokeMs = reporter.seconds("search_keystroke/min_time:1.000") * 1e3;
    const double switchMs = reporter.seconds("category_switch/min_time:1.000") * 1e3;
    std::printf("one search keystroke over %lld products: %.2f ms (goal: under 8 ms) %s\n", (long long)productCount,
                keystrokeMs, keystrokeMs < 8 ? "MET" : "MISSED");
    std::printf("one category switch: %.2f ms (goal: under 2 ms) %s\n", switchMs, switchMs < 2 ? "MET" : "MISSED");
    std::printf("longest GUI-thread stall during a catalogue load: %.1f ms (goal: under 16 ms) %s; during the "
                "store's own read: %.1f ms; the same timer on an idle loop: %.1f ms\n",
                longestLoadStallMs, longestLoadStallMs < 16 ? "MET" : "MISSED", longestReadStallMs, idleGapMs);
    benchmark::Shutdown();
    // Undoes the fixture's setCurrent. The fixture itself is never destroyed, so its timers are
    // still valid at this point.
    TimerSource::setCurrent(nullptr);
    return 0;
}

// The cart panel over one bag of 200 lines with three modifiers each. A quantity change that re-renders the panel
// with every line's total, against the recomputation of the same bag's totals (fetchCarts) measured in the same
// run, the two taking turns, while a 1 ms timer watches how long the GUI thread is held up.
#include "bench_support.h"
#include "main_screen_repositories.h"
#include "sample_catalogue.h"

#include "DB/products_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/deployment_settings.h"
#include "core/network/http_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/table_session_repository_impl.h"

#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t lineCount = 200;

class NoCategories final : public CategoriesRepository {
public:
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        co_return Success{CategoriesPaginateResponse::fromData({})};
    }
};

struct Fixture {
    QTemporaryDir dir;
    bench::StoredCatalogue products;
    bench::NoSettings settings;
    bench::NoCustomers customers;
    bench::NoPriceGroups priceGroups;
    bench::NoTemplates templates;
    NoCategories categories;
    // No table is bound: the session repository is never asked.
    HttpService http{[] {
                         DeploymentSettings settings;
                         settings.setServerBaseUrl(QStringLiteral("http://127.0.0.1:9"));
                         return settings;
                     }(),
                     [] { return QString(); }};
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    TableSessionRepositoryImpl tableSessions{http, connectivity, [] { return QStringLiteral("bench"); }};
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    RightSide *panel = nullptr;

    Fixture() {
        bench::openDatabase(dir.path());
        std::vector<Product> catalogue;
        for (std::int64_t id = 1; id <= lineCount; ++id)
            catalogue.push_back(bench::sampleProduct(id, 10, 1, [](std::int64_t variation) {
                return QStringLiteral("628%1").arg(variation, 9, 10, QLatin1Char('0'));
            }));
        test::runTask(ProductsDatabase::instance().createAllProducts(catalogue), std::chrono::minutes(1));
        preferences = std::make_shared<KeyValueStore>(dir.path() + QStringLiteral("/prefs"));
        test::runTask(storage.open(preferences, std::make_shared<MemorySecretStore>()));
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, templates);
        container.overrideWithValue(categoriesRepositoryProvider, categories);
        container.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        container.overrideWith(rightSideProvider,
                               [this](ProviderContainer &) { return std::make_shared<RightSideNotifier>(storage); });

        BagData bag = LocalStorage::emptyBag();
        std::vector<BagProductData> lines;
        for (const Product &product : catalogue) {
            BagProductData line;
            line.product = product;
            line.productId = product.id;
            line.variantId = product.variations->front().id;
            line.unitId = product.variations->front().unitId;
            line.price = 10;
            line.quantity = 1000;
            std::vector<BagSubGroupDetailData> modifiers;
            for (int m = 1; m <= 3; ++m) {
                BagSubGroupDetailData modifier;
                modifier.detail.id = m;
                modifier.detail.productName = QStringLiteral("Extra %1").arg(m);
                modifier.detail.price = m;
                modifier.quantity = 1;
                modifiers.push_back(modifier);
            }
            line.subGroupDetails = modifiers;
            lines.push_back(line);
        }
        bag.bag_products = lines;
        storage.setBags({bag});

        window = std::make_unique<QWidget>();
        window->resize(420, 768);
        auto *layout = new QVBoxLayout(window.get());
        panel = new RightSide(container);
        layout->addWidget(panel);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        test::processEventsUntil([this] { return linesReady(); }, std::chrono::seconds(60));
    }

    RightSideNotifier &sale() { return container.read(rightSideProvider); }
    bool linesReady() {
        PageViewItem *page = panel->currentPage();
        if (!page || page->lineCount() != std::size_t(lineCount) || page->lines().empty())
            return false;
        for (CartOrderItem *line : page->lines())
            if (!line->totalReady())
                return false;
        return true;
    }
};

Fixture &fixture() {
    static Fixture *f = new Fixture; // lives to the end of the program
    return *f;
}

// The first changes after start fill caches and grow the allocator's pools, a few ms each and once: both sides
// run these first untimed, so the figures are the steady cost of a tap. The stall watch covers them too.
constexpr int warmUps = 5;

double longestStallMs = 0;
double engineMs = 0; // the longest decreaseProductCount call alone, panel renders included

double msSince(const QElapsedTimer &clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// The bag's totals computed again, with the panel following them.
double fetchOnce(Fixture &f) {
    QElapsedTimer clock;
    clock.start();
    test::runTask(f.sale().fetchCarts({.isNotLoading = true}));
    return msSince(clock);
}

// One line one less, then the panel shown again with every line's total.
double changeOnce(Fixture &f) {
    static int line = 0;
    bench::GuiStallWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    f.sale().decreaseProductCount(line);
    engineMs = std::max(engineMs, msSince(clock));
    line = (line + 1) % int(lineCount);
    test::processEventsUntil([&f] { return f.linesReady(); }, std::chrono::seconds(10));
    const double ms = msSince(clock);
    longestStallMs = std::max(longestStallMs, watch.stop());
    return ms;
}

// Each timed run of one side follows an untimed run of the other, so the two take turns through the whole run: a
// machine that speeds up or slows down meanwhile moves both figures alike.
void takeTurns(benchmark::State &state, double (*timed)(Fixture &), double (*other)(Fixture &)) {
    Fixture &f = fixture();
    for (int i = 0; i < warmUps; ++i) {
        (void)timed(f);
        (void)other(f);
    }
    for (auto _ : state) {
        (void)other(f);
        state.SetIterationTime(timed(f) / 1e3);
    }
    f.preferences->flush();
}

void fetchCarts(benchmark::State &state) {
    takeTurns(state, fetchOnce, changeOnce);
}

void quantityChange(benchmark::State &state) {
    takeTurns(state, changeOnce, fetchOnce);
    state.counters["gui_stall_ms"] = longestStallMs;
    state.counters["decrease_call_ms"] = engineMs;
}

// The same change with the panel hidden: what the sale engine alone costs.
void quantityChangeEngineOnly(benchmark::State &state) {
    Fixture &f = fixture();
    f.panel->hide();
    int line = 0;
    for (auto _ : state) {
        f.sale().decreaseProductCount(line);
        line = (line + 1) % int(lineCount);
    }
    f.preferences->flush(); // the next benchmark shares no disk work with this one
    f.panel->show();
}

// One line's quantity changed and the bags stored at each iteration; with `toDisk` each waits until the file is
// written and synced.
void storeBags(benchmark::State &state, bool toDisk) {
    Fixture &f = fixture();
    int line = 0;
    for (auto _ : state) {
        std::vector<BagData> bags = *f.storage.bagList();
        BagProductData &changed = (*bags.front().bag_products)[std::size_t(line)];
        changed.quantity = changed.quantity.value_or(1) + 1;
        f.storage.setBags(std::move(bags));
        if (toDisk)
            f.preferences->flush();
        line = (line + 1) % int(lineCount);
    }
    f.preferences->flush();
}

// What a quantity change's store of the bag costs the GUI thread: the changed bag's text encoded and handed to the
// preferences' writer thread, which writes and syncs the file meanwhile.
void bagWrite(benchmark::State &state) {
    storeBags(state, false);
}

// The same with the wait until the file is written and synced: what the bag costs until it is on disk.
void bagWriteToDisk(benchmark::State &state) {
    storeBags(state, true);
}

} // namespace

BENCHMARK(bagWrite)->Name("bag_write")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(bagWriteToDisk)->Name("bag_write_to_disk")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(quantityChangeEngineOnly)->Name("quantity_change_engine_only")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(fetchCarts)->Name("fetch_carts")->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
BENCHMARK(quantityChange)
    ->Name("quantity_change_render")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppFonts::ensureLoaded();
    AppTheme::apply();
    benchmark::Initialize(&argc, argv);
    if (!fixture().linesReady()) {
        std::fprintf(stderr, "the cart did not show its %lld lines\n", static_cast<long long>(lineCount));
        return 1;
    }
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("quantity_change_render/iterations:100/manual_time", "fetch_carts/iterations:100/manual_time",
                        2.0);
    std::printf("longest GUI-thread stall during a quantity change: %.1f ms (goal: under 16 ms) %s\n", longestStallMs,
                longestStallMs < 16 ? "MET" : "MISSED");
    return 0;
}

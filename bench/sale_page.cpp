// The touch sale page over a catalogue of 50,000 products with three units each. A scan's lookup (the refilter it
// starts with, then the unique barcode match over every code) against its floor measured in the same run: the same
// two-way substring test over a plain array of the lower-cased codes. Then category switches on the shown page
// (chip taps, the grid's first screen painted), with products that have no picture and with products whose
// pictures are files on this machine, while a 1 ms timer watches how long the GUI thread is held up; and the colour
// of a long press on "all" given to every product.
#include "bench_support.h"
#include "main_screen_repositories.h"
#include "sample_catalogue.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/products_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "core/network/app_connectivity.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "core/storage/product_pos_color_store.h"
#include "core/storage/product_pos_favorite_store.h"
#include "presentation/components/category_tab_bar_item.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/main_appbar.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/app_theme.h"

#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

// Builds one Fixture, a stored catalogue with the sale page shown over it, and lets the benchmarks
// share it. scanMatch asks the main notifier, and scanFloor runs its test over codes that
// codesArray copies from the same state. categorySwitch clicks chips while two 1 ms timers run,
// one for gaps in the event loop and one for the thread's own processor time, and leaves the
// results in file-level variables that main prints. main has to create the application, fonts and
// theme before its first call of fixture().
constexpr std::int64_t productCount = 50000;
constexpr std::int64_t categoryCount = 40;
constexpr int pictureFiles = 200;

std::vector<Product> makeCatalogue(const QString &pictures) {
    std::vector<Product> products;
    products.reserve(productCount);
    for (std::int64_t id = 1; id <= productCount; ++id) {
        Product p = bench::sampleProduct(id, categoryCount, 3, [](std::int64_t variation) {
            // Pads the variation id to nine digits, so 300 becomes 628000000300, the code inside
            // the third entry of scans.
            return QStringLiteral("628%1").arg(variation, 9, 10, QLatin1Char('0'));
        });
        // The first half has pictures stored on this machine, the second half none.
        if (id <= productCount / 2)
            p.image = QStringLiteral("file://%1/product_img_%2.jpg").arg(pictures).arg(id % pictureFiles);
        products.push_back(std::move(p));
    }
    return products;
}

// Pictures as a pull stores them: JPEG, 600 pixels a side.
void makePictures(const QString &folder) {
    // Writes product_img_0 to product_img_199, the names that id % pictureFiles yields in
    // makeCatalogue, so each file serves 125 products. The number of files must not fall below
    // that remainder's range.
    for (int n = 0; n < pictureFiles; ++n) {
        QImage image(600, 600, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(n * 7 % 360, 120, 220));
        QPainter painter(&image);
        painter.setBrush(QColor::fromHsv(n * 13 % 360, 200, 140));
        painter.drawEllipse(QRect(100, 100, 400, 400));
        // The painter has to let go of the image before the image is saved.
        painter.end();
        image.save(QStringLiteral("%1/product_img_%2.jpg").arg(folder).arg(n), "JPG", 85);
    }
}

// Answers from memory without suspending, so no database time enters the category load. Its ids 1
// to 40 come from the same categoryCount that makeCatalogue passes on for the products.
class Categories final : public CategoriesRepository {
public:
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        std::vector<Category> categories;
        for (std::int64_t id = 1; id <= categoryCount; ++id) {
            Category category;
            category.id = id;
            category.name = QStringLiteral("فئة %1").arg(id);
            categories.push_back(category);
        }
        co_return Success{CategoriesPaginateResponse::fromData(std::move(categories))};
    }
};

// The repositories, storage and stores stand before the container that is given them, so they
// exist before anything reads a provider.
struct Fixture {
    QTemporaryDir dir;
    bench::StoredCatalogue products;
    bench::NoSettings settings;
    bench::NoCustomers customers;
    Categories categories;
    bench::NoPriceGroups priceGroups;
    bench::NoTemplates templates;
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    std::unique_ptr<ProductPosColorStore> colors;
    std::unique_ptr<ProductPosFavoriteStore> favorites;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    // Owned by the window, which becomes its parent through the layout; this pointer is just for
    // reaching it.
    PostPage *page = nullptr;

    Fixture() {
        DatabaseWorker *database = bench::openDatabase(dir.path());
        database->runBlocking([](SqliteConnection &db) {
            SqliteTransaction transaction(db);
            // Three units, one for each of the three variations the sample products are made with.
            // OR REPLACE lets the insert succeed if rows with these ids are already there.
            db.exec("INSERT OR REPLACE INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box'), (3, 'Carton')");
            transaction.commit();
        });
        const QString pictures = dir.path() + QStringLiteral("/product_images");
        QDir().mkpath(pictures);
        makePictures(pictures);
        // Storing 50,000 products takes long, hence the limit of five minutes. On failure the
        // program ends here, because no benchmark could say anything without the catalogue.
        auto stored = test::runTask(ProductsDatabase::instance().createAllProducts(makeCatalogue(pictures)),
                                    std::chrono::minutes(5));
        if (!stored.ok()) {
            std::fprintf(stderr, "cannot store the catalogue: %s\n", stored.error.value_or("timed out").c_str());
            std::exit(1);
        }
        preferences = std::make_shared<KeyValueStore>(dir.path() + QStringLiteral("/prefs"));
        test::runTask(storage.open(preferences, std::make_shared<MemorySecretStore>()));
        colors = std::make_unique<ProductPosColorStore>(preferences);
        favorites = std::make_unique<ProductPosFavoriteStore>(preferences);
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        container.overrideWithValue(categoriesRepositoryProvider, categories);
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, templates);
        // The function makes the notifier when the provider is asked for it, and loads the stored
        // colours before handing it over. Capturing this holds because the Fixture stays at one
        // address on the heap.
        container.overrideWith(productPosColorsProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<ProductPosColorsNotifier>(*colors);
            notifier->load();
            return notifier;
        });
        container.overrideWith(productPosFavoritesProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<ProductPosFavoritesNotifier>(*favorites);
            notifier->load();
            return notifier;
        });
        // Reading mainProvider comes after the overrides, so the notifier is made with the
        // repositories above and not with the real ones.
        MainNotifier &main = container.read(mainProvider);
        test::runTask(main.fetchProducts(false), std::chrono::minutes(5));
        test::runTask(main.fetchCategories(nullptr));
        test::processEventsFor(20ms);

        window = std::make_unique<QWidget>();
        // The window's size decides how many tiles make up the first screen, so switch figures
        // compare only at the same size.
        window->resize(1366, 768);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new PostPage(container, nullptr);
        layout->addWidget(page);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        test::processEventsFor(100ms);
    }

    MainNotifier &main() { return container.read(mainProvider); }
    QList<CategoryTabBarItem *> chips() { return page->leftSide()->categoryBar()->chips(); }
};

// Built on the first call, which main makes before the benchmarks start, so none of them pays for
// it. Sharing it also means that each benchmark finds the page as the one before left it.
Fixture &fixture() {
    static Fixture *f = new Fixture; // lives to the end of the program
    return *f;
}

// Codes a scanner delivers that match no code exactly, so every lookup reads all codes: a unique part, a part of
// several codes, a code with something around it, nothing at all.
const std::vector<QString> scans{QStringLiteral("KU-49999"), QStringLiteral("ku-4999"),
                                 QStringLiteral("x628000000300y"), QStringLiteral("no-such-code")};

void scanMatch(benchmark::State &state) {
    Fixture &f = fixture();
    std::size_t n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        f.main().clearProductsSearchQuery();
        // Takes the four scans in turn, so the time is an average over the different kinds of
        // code.
        found += f.main().findUniqueBarcodeMatch(scans[n++ % scans.size()]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}

const std::vector<QString> &codesArray() {
    // Collected once, on the first call. A product without a code adds nothing, while a variation
    // without one adds an empty string. The default variation's code is added as well, even if it
    // is among the variations already.
    static const std::vector<QString> codes = [] {
        std::vector<QString> all;
        for (const Product &product : fixture().main().state().products) {
            if (product.barcode)
                all.push_back(product.barcode->trimmed().toLower());
            for (const Variation &variation : product.variations.value_or(std::vector<Variation>{}))
                all.push_back(variation.barcode.value_or(QString()).trimmed().toLower());
            if (product.defaultVariation)
                all.push_back(product.defaultVariation->barcode.value_or(QString()).trimmed().toLower());
        }
        return all;
    }();
    return codes;
}

void scanFloor(benchmark::State &state) {
    // Fetched before the loop, so building the array is not timed.
    const std::vector<QString> &codes = codesArray();
    std::size_t n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const QString lower = scans[n++ % scans.size()].trimmed().toLower();
        // Goes through the whole array without stopping at a match. Both directions are needed:
        // "ku-4999" lies within longer codes, while "x628000000300y" itself encloses one.
        for (const QString &code : codes)
            found += (code == lower || code.contains(lower) || lower.contains(code)) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}

double longestSwitchStallMs = 0;
double idleGapMs = 0;
double longestSwitchBusyMs = 0;
double idleBusyMs = 0;
std::vector<double> switchBusyMs; // per switch, the longest of its ticks

// A static inside the function is made at its first use, when the application exists; a timer at
// file level would be constructed before main.
bench::GuiStallWatch &watch() {
    static bench::GuiStallWatch w;
    return w;
}

// The same 1 ms timer, counting the GUI thread's own CPU time between two ticks: on a machine shared with other
// work a gap can also be time the thread waited for a core, which this leaves out.
class GuiBusyWatch {
public:
    GuiBusyWatch() {
        // A precise timer aims at millisecond accuracy, where Qt's default coarse type may drift
        // to group wake-ups.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_last = threadMs();
        m_longest = 0;
        m_timer.start();
    }
    double stop() {
        // Counts the stretch since the last timeout, which would be lost if the loop was held up
        // right to the end.
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    // This clock belongs to the calling thread, so start, stop and the timeouts have to run on the
    // GUI thread for the differences to mean anything.
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    // Keeps the largest step between readings: 100.0, 100.2 and 109.2 give steps of 0.2 and 9.0,
    // so the result is 9.0 ms.
    void tick() {
        const double now = threadMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

GuiBusyWatch &busy() {
    static GuiBusyWatch w;
    return w;
}

// A tap on a chip, then the frame that shows the grid's first screen; the timer sees every stall between.
void categorySwitch(benchmark::State &state) {
    Fixture &f = fixture();
    // Half a second without clicks gives the baseline, which shows how much of a later figure is
    // the timers and the machine themselves.
    watch().start();
    busy().start();
    test::processEventsFor(500ms);
    idleGapMs = watch().stop();
    idleBusyMs = busy().stop();
    int next = 2;
    for (auto _ : state) {
        CategoryTabBarItem *chip = f.chips().at(next);
        // Walks the chips from index 2 to the last and then returns to 2, leaving the first two
        // out, so consecutive taps land on different chips as long as there are more than three.
        next = next + 1 < f.chips().size() ? next + 1 : 2;
        watch().start();
        busy().start();
        // Posted so that the click runs inside the event loop, with both timers already going. The
        // chip as context cancels the click if the chip is destroyed first.
        QTimer::singleShot(0, chip, [chip] { QTest::mouseClick(chip, Qt::LeftButton); });
        // A fixed wait, so the benchmark's own time tells little about the switch; the counters
        // and the lines main prints carry the result.
        test::processEventsFor(60ms);
        longestSwitchStallMs = std::max(longestSwitchStallMs, watch().stop());
        switchBusyMs.push_back(busy().stop());
        longestSwitchBusyMs = std::max(longestSwitchBusyMs, switchBusyMs.back());
    }
    state.counters["gui_stall_ms"] = longestSwitchStallMs;
    state.counters["gui_busy_ms"] = longestSwitchBusyMs;
    state.counters["tiles_made"] = f.page->leftSide()->productsList()->madeTiles();
}

// The colour of a long press on "all": every product of the catalogue, stored and shown.
void colourAll(benchmark::State &state) {
    Fixture &f = fixture();
    std::vector<qint64> ids;
    for (const Product &product : f.main().state().products)
        ids.push_back(*product.id);
    quint32 colour = 0xFF1E88E5u;
    for (auto _ : state) {
        f.container.read(productPosColorsProvider).setColors(ids, QColor::fromRgba(colour));
        // Flips red, green and blue and leaves alpha alone: 0xFF1E88E5 becomes 0xFFE1771A and then
        // turns back. Each round thus gives every product a colour it does not have yet.
        colour ^= 0x00FFFFFFu;
        test::processEventsFor(1ms);
    }
}

} // namespace

// Without UseRealTime the name gets just "/min_time:1.000", which is what main passes to
// printRatio.
BENCHMARK(scanMatch)->Name("scan_match")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(scanFloor)->Name("scan_floor")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(categorySwitch)->Name("category_switch_paint")->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(colourAll)->Name("colour_all_products")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
    // The platform is chosen while QApplication is constructed, so the variable must be set
    // before. A value from outside is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppFonts::ensureLoaded();
    AppTheme::apply();
    benchmark::Initialize(&argc, argv);
    // The first call of fixture(), which does the whole setup. An incomplete catalogue would make
    // the lookups look faster than they are, so it ends the program.
    if (fixture().main().state().products.size() != std::size_t(productCount)) {
        std::fprintf(stderr, "the catalogue did not load: %zu products\n", fixture().main().state().products.size());
        return 1;
    }
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("scan_match/min_time:1.000", "scan_floor/min_time:1.000", 2.0);
    std::printf("longest GUI-thread stall during a category switch with its first screen painted: %.1f ms (goal: "
                "under 16 ms) %s; the same timer on an idle loop: %.1f ms\n",
                longestSwitchStallMs, longestSwitchStallMs < 16 ? "MET" : "MISSED", idleGapMs);
    // Sorted for the median alone; the maximum was kept separately. With 40 switches index 20 is
    // the upper of the two middle values, and an empty list, when the benchmark was filtered out,
    // gives 0.
    std::sort(switchBusyMs.begin(), switchBusyMs.end());
    const double medianBusyMs = switchBusyMs.empty() ? 0 : switchBusyMs[switchBusyMs.size() / 2];
    std::printf("the GUI thread's own CPU time between two ticks during those switches: at most %.1f ms (goal: under "
                "16 ms) %s, %.1f ms for the median switch; on the idle loop: %.1f ms\n",
                longestSwitchBusyMs, longestSwitchBusyMs < 16 ? "MET" : "MISSED", medianBusyMs, idleBusyMs);
    benchmark::Shutdown();
    return 0;
}

// The keyboard sale page over a cart of 200 lines. A scan that adds a new line, typed into the page as a scanner
// does, until the table shows the line; and a quantity typed into line 150's field and committed with Enter, until
// the table shows it. Each against the sale engine's own change followed by its totals (fetchCarts) with the page
// hidden, measured in the same run, the two taking turns, while a 1 ms timer watches how long the GUI thread is held
// up. The totals that follow a quantity change on screen come after the engine's fixed pause, which is not measured.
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
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/table_session_repository_impl.h"

#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

constexpr int lineCount = 200;
constexpr int editedLine = 150;
constexpr std::int64_t productCount = 600; // the first 200 are in the cart, the others are scanned

QString codeOf(std::int64_t variation) {
    return QStringLiteral("628%1").arg(variation, 9, 10, QLatin1Char('0'));
}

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
    KeyboardPosPage *page = nullptr;
    std::vector<Product> catalogue;

    Fixture() {
        bench::openDatabase(dir.path());
        for (std::int64_t id = 1; id <= productCount; ++id)
            catalogue.push_back(bench::sampleProduct(id, 10, 1, codeOf));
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
        test::runTask(container.read(mainProvider).fetchProducts(false), std::chrono::minutes(1));

        BagData bag = LocalStorage::emptyBag();
        std::vector<BagProductData> lines;
        for (int i = 0; i < lineCount; ++i) {
            const Product &product = catalogue[std::size_t(i)];
            BagProductData line;
            line.product = product;
            line.productId = product.id;
            line.variantId = product.variations->front().id;
            line.unitId = product.variations->front().unitId;
            line.price = 12.5;
            line.quantity = 5;
            lines.push_back(line);
        }
        bag.bag_products = lines;
        storage.setBags({bag});

        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new KeyboardPosPage(container);
        layout->addWidget(page);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowExposed(window.get());
        test::processEventsUntil([this] { return rows() == lineCount && !sale().state().isBagsLoading; },
                                 std::chrono::seconds(60));
        test::processEventsFor(300ms);
    }

    RightSideNotifier &sale() { return container.read(rightSideProvider); }
    KeyboardCartModel &model() { return *page->table()->cartModel(); }
    int rows() { return model().rowCount(); }
    // Takes out the lines past the first 200 and waits for the table to follow.
    void trim() {
        while (rows() > lineCount) {
            sale().deleteProductCount(rows() - 1);
            test::processEventsUntil([this] { return !sale().hasPendingRecompute(); }, std::chrono::seconds(5));
        }
        test::processEventsFor(5ms);
    }
};

Fixture &fixture() {
    static Fixture *f = new Fixture; // lives to the end of the program
    return *f;
}

// The first scans and commits after start fill caches and grow the allocator's pools, a few ms each and once: they
// run untimed first, so the figures are the steady cost. The stall watch covers them too.
constexpr int warmUps = 5;

double longestStallMs = 0;
std::int64_t nextScanned = lineCount + 1;

double msSince(const QElapsedTimer &clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// Counts the paints of the table's rows.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Until the table holds what `holds` asks and has painted its rows since the change `Signal` tells of (rows
// inserted, data changed): the time a cashier waits to see it. One pass of the event loop at a time, as the
// engine's side waits for its task: a wait with a time limit would go on with whatever work follows (the unit
// names being read, say) while events keep coming. Each pass sleeps while nothing is due, as the register's own
// loop and the engine side's wait do: a loop that spins holds up the database thread handing back its answers.
template <typename Signal>
bool untilShown(Fixture &f, Signal change, const std::function<bool()> &holds) {
    PaintCount paints(f.page->table()->viewport());
    int paintsAtChange = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&f.model(), change, [&paints, &paintsAtChange] { paintsAtChange = paints.count; });
    QElapsedTimer limit;
    limit.start();
    QTimer wakeUp; // so that the time limit is looked at when nothing else comes
    wakeUp.start(100);
    bool shown = false;
    while (!(shown = holds() && paints.count > paintsAtChange) && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(watching);
    return shown;
}

// A scan typed into the page, until the table shows its line; the line is then taken out again, untimed. The time
// in ms, or a negative one when no line came.
double screenScan(Fixture &f) {
    const QString code = codeOf(nextScanned++);
    bench::GuiStallWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    for (const QChar c : code) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : f.window.get(), c.toLatin1());
    }
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : f.window.get(), Qt::Key_Return);
    const bool shown = untilShown(f, &QAbstractItemModel::rowsInserted, [&f] { return f.rows() == lineCount + 1; });
    const double ms = msSince(clock);
    longestStallMs = std::max(longestStallMs, watch.stop());
    f.trim();
    return shown ? ms : -1;
}

// The same product added by the sale engine and its totals computed, with the page hidden.
double engineScan(Fixture &f) {
    f.page->hide();
    test::processEventsFor(5ms); // the window's repaint after the hide is not the engine's
    const Product product = f.catalogue[std::size_t(nextScanned++ % productCount)];
    QElapsedTimer clock;
    clock.start();
    // With its variation, as a scanned code names it.
    test::runTask(
        ProductCartHelper::addProductToCart(f.window.get(), f.container, product, product.variations->front()));
    test::runTask(f.sale().fetchCarts({.isNotLoading = true}));
    const double ms = msSince(clock);
    const bool added = f.sale().state().selectedBag()->bag_products->size() == lineCount + 1;
    f.page->show();
    f.trim();
    return added ? ms : -1;
}

double quantityOf(Fixture &f, int row) {
    return f.model().lines()[std::size_t(row)].quantity.value_or(1);
}

// A quantity typed into line 150's field and committed with Enter, until the table shows it; the totals that
// follow after the engine's pause are waited for untimed.
double screenCommit(Fixture &f) {
    KeyboardCartTable *table = f.page->table();
    table->scrollTo(f.model().index(editedLine, 0));
    test::processEventsFor(5ms);
    const double next = quantityOf(f, editedLine) == 7 ? 8 : 7;
    const QString typed = QString::number(next);
    bench::GuiStallWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->cellRect(editedLine, KeyboardCartModel::quantity).center());
    QLineEdit *editor = table->quantityEditor();
    if (!editor)
        return -1;
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    const bool shown = untilShown(f, &QAbstractItemModel::dataChanged, [&] {
        return quantityOf(f, editedLine) == next && f.model().quantityText(editedLine) == typed;
    });
    const double ms = msSince(clock);
    longestStallMs = std::max(longestStallMs, watch.stop());
    test::processEventsUntil([&f] { return !f.sale().hasPendingRecompute(); }, std::chrono::seconds(5));
    return shown ? ms : -1;
}

// The same quantity set by the sale engine and its totals computed, with the page hidden.
double engineCommit(Fixture &f) {
    f.page->hide();
    test::processEventsFor(5ms);
    const double next = quantityOf(f, editedLine) == 7 ? 8 : 7;
    QElapsedTimer clock;
    clock.start();
    test::runTask(f.sale().setProductQuantity(f.window.get(), editedLine, next));
    test::runTask(f.sale().fetchCarts({.isNotLoading = true}));
    const double ms = msSince(clock);
    f.page->show();
    test::processEventsFor(5ms);
    return ms;
}

// Each timed run of one side follows an untimed run of the other, so the two sides take turns through the whole
// run: a machine that speeds up or slows down meanwhile moves both figures alike.
void takeTurns(benchmark::State &state, Fixture &f, double (*timed)(Fixture &), double (*other)(Fixture &),
               const char *failure) {
    for (int i = 0; i < warmUps; ++i) {
        (void)timed(f);
        (void)other(f);
    }
    for (auto _ : state) {
        (void)other(f);
        const double ms = timed(f);
        if (ms < 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

void scanAdd(benchmark::State &state) {
    takeTurns(state, fixture(), screenScan, engineScan, "the scan added no line");
    state.counters["gui_stall_ms"] = longestStallMs;
}

void scanAddEngineOnly(benchmark::State &state) {
    takeTurns(state, fixture(), engineScan, screenScan, "the engine added no line");
}

void quantityCommit(benchmark::State &state) {
    takeTurns(state, fixture(), screenCommit, engineCommit, "the quantity field did not open");
    state.counters["gui_stall_ms"] = longestStallMs;
}

void quantityCommitEngineOnly(benchmark::State &state) {
    takeTurns(state, fixture(), engineCommit, screenCommit, "the quantity field did not open");
}

} // namespace

BENCHMARK(scanAddEngineOnly)
    ->Name("scan_add_engine_and_totals")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseManualTime();
BENCHMARK(scanAdd)->Name("scan_add_until_shown")->Unit(benchmark::kMillisecond)->Iterations(60)->UseManualTime();
BENCHMARK(quantityCommitEngineOnly)
    ->Name("quantity_commit_engine_and_totals")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseManualTime();
BENCHMARK(quantityCommit)
    ->Name("quantity_commit_until_shown")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseManualTime();

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppFonts::ensureLoaded();
    AppTheme::apply();
    benchmark::Initialize(&argc, argv);
    if (fixture().rows() != lineCount) {
        std::fprintf(stderr, "the keyboard cart did not show its %d lines\n", lineCount);
        return 1;
    }
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("scan_add_until_shown/iterations:60/manual_time",
                        "scan_add_engine_and_totals/iterations:60/manual_time", 1.5);
    reporter.printRatio("quantity_commit_until_shown/iterations:60/manual_time",
                        "quantity_commit_engine_and_totals/iterations:60/manual_time", 1.5);
    std::printf("longest GUI-thread stall during a scan or a quantity commit: %.1f ms (goal: at most 16 ms) %s\n",
                longestStallMs, longestStallMs <= 16 ? "MET" : "MISSED");
    return 0;
}

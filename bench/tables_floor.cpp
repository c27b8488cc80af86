// The tables floor with 200 tables, 150 of them open with five items each, on a shown page. A full poll answer
// applied to the page (the longest GUI-thread stall is watched by a 1 ms timer), and an incremental answer that
// changes one table, on the page against the same answer applied to the floor's state alone, in the same run.
// The poll answers come from memory, so the figures are the register's own work, not the network's.
#include "bench_support.h"
#include "main_screen_repositories.h"

#include "DB/halls_database.h"
#include "DB/tables_database.h"
#include "core/network/app_connectivity.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/table_session_repository.h"

#include "support/task_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t tableCount = 200;
constexpr std::int64_t openCount = 150;

TableSession sampleSession(std::int64_t tableId, std::int64_t version) {
    TableSession session;
    session.id = 1000 + tableId;
    session.table_id = tableId;
    session.version = version;
    session.items_count = 5;
    session.total = 0;
    for (int i = 1; i <= 5; ++i) {
        TableSessionItem item;
        item.id = session.id * 10 + i;
        item.product_id = i;
        item.product_name = QStringLiteral("صنف %1").arg(i);
        item.quantity = 1;
        item.unit_price = 4.5 * i + double(version);
        session.total += item.unit_price;
        session.items.push_back(item);
    }
    return session;
}

// Answers polls from memory: the whole floor without `since`, else the one changed table.
class MemorySessions final : public TableSessionRepository {
public:
    TableSessionsPollResult full;
    TableSessionsPollResult incremental;

    QCoro::Task<ApiResult<TableSessionsPollResult>> poll(std::optional<QString> since) override {
        co_return Success{since ? incremental : full};
    }
    QCoro::Task<ApiResult<TableSession>> getSession(std::int64_t) override { return refused(); }
    QCoro::Task<ApiResult<TableSession>> openTable(QString, std::int64_t) override { return refused(); }
    QCoro::Task<ApiResult<TableSession>> addItems(std::int64_t, std::vector<TableSessionItem>, std::int64_t) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> reduceQuantity(std::int64_t, std::int64_t, std::int64_t,
                                                        std::optional<std::int64_t>, double) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> updateItemPrices(std::int64_t, std::int64_t, std::vector<Json>) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> updateItemDiscounts(std::int64_t, std::int64_t, std::vector<Json>) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> updateItemNotes(std::int64_t, std::int64_t, std::vector<Json>) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> updateMeta(std::int64_t, TableSessionMetaChange) override { return refused(); }
    QCoro::Task<ApiResult<TableSessionTransferItemsResult>> transferItems(std::int64_t, std::vector<std::int64_t>,
                                                                          std::int64_t, std::int64_t) override {
        co_return ApiResult<TableSessionTransferItemsResult>::failure(NetworkExceptions::badRequest());
    }
    QCoro::Task<ApiResult<TableSession>> transferTable(std::int64_t, std::int64_t, std::int64_t) override {
        return refused();
    }
    QCoro::Task<ApiResult<TableSession>> markCheckPrinted(std::int64_t, std::int64_t) override { return refused(); }
    QCoro::Task<ApiResult<TableSession>> closeSession(QString, std::int64_t, std::int64_t,
                                                      std::optional<QString>) override {
        return refused();
    }

private:
    static QCoro::Task<ApiResult<TableSession>> refused() {
        co_return ApiResult<TableSession>::failure(NetworkExceptions::badRequest());
    }
};

struct Fixture {
    QTemporaryDir dir;
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    MemorySessions sessions;
    // The floor on the page, and a second floor over the same answers that no page shows.
    ProviderContainer shown;
    ProviderContainer alone;
    std::unique_ptr<QWidget> window;
    TablesFloorPage *page = nullptr;
    std::int64_t version = 1;

    Fixture() {
        bench::openDatabase(dir.path());
        std::vector<Hall> halls;
        for (std::int64_t id = 1; id <= 4; ++id) {
            Hall hall;
            hall.id = id;
            hall.name = QStringLiteral("صالة %1").arg(id);
            halls.push_back(hall);
        }
        std::vector<Table> tables;
        for (std::int64_t id = 1; id <= tableCount; ++id) {
            Table table;
            table.id = id;
            table.name = QStringLiteral("T%1").arg(id);
            table.hallId = 1 + (id - 1) % 4;
            tables.push_back(table);
        }
        test::runTask(HallsDatabase::instance().replaceAll(halls));
        test::runTask(TablesDatabase::instance().replaceAll(tables));
        sessions.full.server_time = QStringLiteral("2026-01-01T10:00:00Z");
        for (std::int64_t id = 1; id <= openCount; ++id)
            sessions.full.sessions.push_back(sampleSession(id, 1));
        sessions.incremental.server_time = sessions.full.server_time;
        for (ProviderContainer *container : {&shown, &alone}) {
            container->overrideWithValue(tableSessionRepositoryProvider, sessions);
            container->overrideWithValue(connectivityProvider, connectivity);
        }
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new TablesFloorPage(shown);
        layout->addWidget(page);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        test::processEventsUntil([this] { return ready(); }, std::chrono::seconds(60));
        test::runTask(alone.read(tablesFloorProvider).start());
    }
    bool ready() const {
        return page->floor().state().connectionStatus == TablesConnectionStatus::online &&
               page->occupiedCount() == int(openCount);
    }
    // The next incremental answer: table 7 changed once more.
    void nextChange() { sessions.incremental.sessions = {sampleSession(7, ++version)}; }
    // The next full answer: every open table changed (new totals), as after an action elsewhere.
    void nextFull() {
        ++version;
        for (TableSession &session : sessions.full.sessions)
            session = sampleSession(session.table_id, version);
    }
    void stop() {
        page->floor().stop();
        alone.read(tablesFloorProvider).stop();
    }
};

Fixture &fixture() {
    static Fixture *f = new Fixture; // lives to the end of the program
    return *f;
}

double longestStallMs = 0;
std::vector<double> stallsMs; // one per full poll

// A full answer applied to the shown floor, repainted.
void fullPollShown(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.nextFull();
        state.ResumeTiming();
        bench::GuiStallWatch watch;
        watch.start();
        test::runTask(f.page->floor().refresh(true));
        QCoreApplication::processEvents();
        stallsMs.push_back(watch.stop());
        longestStallMs = std::max(longestStallMs, stallsMs.back());
    }
    state.counters["gui_stall_ms"] = longestStallMs;
}

// How long an incremental poll of `floor` takes until its answer is applied: to the state, and to every page
// that shows it (the floor's own signal is heard last). The repaint that follows is not part of it.
double secondsToApply(TablesFloorNotifier &floor) {
    QElapsedTimer clock;
    qint64 applied = 0;
    QObject listener;
    QObject::connect(&floor, &NotifierBase::changed, &listener, [&] { applied = clock.nsecsElapsed(); });
    clock.start();
    test::runTask(floor.refresh());
    return double(applied ? applied : clock.nsecsElapsed()) / 1e9;
}

// One changed table on the shown floor: the page updates the card of that table in place.
void incrementalShown(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        f.nextChange();
        state.SetIterationTime(secondsToApply(f.page->floor()));
        QCoreApplication::processEvents(); // the one card repaints, outside the measure
    }
    state.counters["cards_made"] = double(f.page->cardsMade());
}

void incrementalStateAlone(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        f.nextChange();
        state.SetIterationTime(secondsToApply(f.alone.read(tablesFloorProvider)));
        QCoreApplication::processEvents();
    }
}

// The same poll on the shown floor with its repaint, for the whole cost on screen.
void incrementalShownRepainted(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.nextChange();
        state.ResumeTiming();
        test::runTask(f.page->floor().refresh());
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(fullPollShown)->Name("full_poll_shown")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(incrementalStateAlone)
    ->Name("incremental_state_alone")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK(incrementalShown)
    ->Name("incremental_shown")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK(incrementalShownRepainted)
    ->Name("incremental_shown_repainted")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppFonts::ensureLoaded();
    AppTheme::apply();
    benchmark::Initialize(&argc, argv);
    if (!fixture().ready()) {
        std::fprintf(stderr, "the floor did not show its %lld open tables\n", static_cast<long long>(openCount));
        return 1;
    }
    const int cardsBefore = fixture().page->cardsMade();
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("incremental_shown/iterations:1000/manual_time",
                        "incremental_state_alone/iterations:1000/manual_time", 2.0);
    std::printf("longest GUI-thread stall applying a full poll: %.1f ms (goal: under 16 ms) %s\n", longestStallMs,
                longestStallMs < 16 ? "MET" : "MISSED");
    // On a busy machine one stall may be the system's; the median tells the register's own share.
    std::sort(stallsMs.begin(), stallsMs.end());
    if (!stallsMs.empty())
        std::printf("GUI-thread stall per full poll: median %.1f ms, %zu of %zu over 16 ms\n",
                    stallsMs[stallsMs.size() / 2],
                    std::size_t(std::count_if(stallsMs.begin(), stallsMs.end(), [](double ms) { return ms > 16; })),
                    stallsMs.size());
    std::printf("cards made while polling: %d (goal: 0, updated in place) %s\n",
                fixture().page->cardsMade() - cardsBefore,
                fixture().page->cardsMade() == cardsBefore ? "MET" : "MISSED");
    fixture().stop();
    return 0;
}

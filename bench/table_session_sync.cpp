// Leaving a table of 200 lines: the notes, discounts, prices and header of a 200-line cart synced to its 200-item
// session on the local server, one request after another, against posting the same four bodies with HttpService
// alone (no matching of lines to items, no session read from the answers, no turns).
#include "bench_support.h"
#include "bench_tasks.h"

#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "local_server/local_server.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/table_session_item_update.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace tallyra;

namespace {

constexpr int lineCount = 200;

using tallyra::bench::await;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Holds the server, the client side and two open sessions for the whole run. Members are destroyed
// in reverse order, so the notifier goes before the repository, the repository before the
// connectivity and HTTP service it was given, and the data folder last.
struct Table {
    QTemporaryDir folder;
    std::unique_ptr<localserver::LocalServer> server;
    std::unique_ptr<HttpService> http;
    // Answers with a fixed ethernet report instead of asking the machine, so its real network
    // state has no influence.
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    std::unique_ptr<TableSessionRepositoryImpl> repository;
    std::unique_ptr<ActiveTableSessionNotifier> notifier;
    // The session the raw requests change, on another table, and its version.
    TableSession raw;
    int round = 0;
    double lastSyncSeconds = 0;

    Table() {
        localserver::LocalServerOptions options;
        options.dataFolder = folder.path().toStdString();
        options.sample.products = 10;
        options.sample.customers = 1;
        options.sample.tables = 4;
        options.sample.pictureEvery = 0;
        // The server has to exist first, since the token and base URL used below come from it.
        server = std::make_unique<localserver::LocalServer>(options);
        const QString token = QString::fromStdString(server->issueToken());
        DeploymentSettings settings;
        settings.setServerBaseUrl(QString::fromStdString(server->baseUrl()));
        http = std::make_unique<HttpService>(settings, [token] { return token; });
        repository =
            std::make_unique<TableSessionRepositoryImpl>(*http, connectivity, [] { return QStringLiteral("bench"); });
        notifier = std::make_unique<ActiveTableSessionNotifier>(*repository);
        // Separate tables give the two halves separate sessions, so the version one half moves
        // forward is never the one the other is holding.
        notifier->setSession(openWithItems(1));
        raw = openWithItems(2);
    }

    // Opens the table, then adds one item per line using the version the opening returned. The
    // result is the session from the second answer, which carries the item ids and version that
    // postRawOnce needs. Both requests must succeed, as their data is dereferenced directly.
    TableSession openWithItems(std::int64_t tableId) {
        const TableSession opened = *await(repository->openTable(newId(), tableId)).data();
        std::vector<TableSessionItem> items;
        for (int p = 1; p <= lineCount; ++p) {
            TableSessionItem item;
            item.client_item_uuid = newId();
            item.product_id = p;
            item.unit_id = 1;
            item.product_name = QStringLiteral("Product %1").arg(p);
            item.quantity = 1;
            item.unit_price = 10;
            items.push_back(item);
        }
        return *await(repository->addItems(opened.version, items, opened.id)).data();
    }

    // The cart of this round: every line's note, discount and price differ from the round before.
    std::vector<BagProductData> cart() const {
        std::vector<BagProductData> lines;
        for (int p = 1; p <= lineCount; ++p) {
            BagProductData line;
            // Product and unit repeat the values openWithItems gave the items, so each line has a
            // counterpart in the session.
            line.productId = p;
            line.unitId = 1;
            line.quantity = 1;
            // Only the parity of the round matters: even rounds send price 10 and discount 1, odd
            // rounds 11 and 2. Alternating keeps every round a real change.
            line.price = 10 + round % 2;
            line.discount = 1 + round % 2;
            line.note = round % 2 ? QStringLiteral("بدون بصل") : QStringLiteral("حار");
            lines.push_back(line);
        }
        return lines;
    }
    TableSessionMeta meta() const {
        TableSessionMeta change;
        change.updateDiscount = true;
        change.discountType = 0;
        change.discountValue = 5 + round % 2;
        change.discount = change.discountValue;
        return change;
    }

    // Runs the four syncs in turn, each finished before the next starts. Results are combined only
    // at the end, so a refused sync does not stop the later ones and the time always covers all
    // four. The round is left as it is: postRawOnce moves it on, so a turn calls this first and
    // that second, and both send the same values.
    bool syncOnce() {
        const std::vector<BagProductData> lines = cart();
        const auto start = std::chrono::steady_clock::now();
        const bool notes = await(notifier->syncBagProductNotes(lines));
        const bool discounts = await(notifier->syncBagProductDiscounts(lines));
        const bool prices = await(notifier->syncBagProductPrices(lines, std::nullopt));
        const bool header = await(notifier->syncSessionMeta(meta()));
        lastSyncSeconds = secondsSince(start);
        return notes && discounts && prices && header;
    }

    // The same four bodies, built ahead, posted one after another with the version of the answer before.
    bool postRawOnce() {
        std::vector<Json> notes;
        std::vector<Json> discounts;
        std::vector<Json> prices;
        // One line is enough, because every line of a round has the same note, discount and price.
        const BagProductData line = cart().front();
        // The item ids stay those from the opening; later answers update only raw.version.
        for (const TableSessionItem &item : raw.items) {
            notes.push_back(TableSessionItemUpdate::note(*item.id, line.note));
            discounts.push_back(TableSessionItemUpdate::amountDiscount(*item.id, *line.discount));
            prices.push_back(TableSessionItemUpdate::price(*item.id, *line.price));
        }
        const TableSessionMeta header = meta();
        Json metaBody{{"device_id", "bench"},
                      {"discount_type", header.discountType},
                      {"discount_value", header.discountValue},
                      {"discount", *header.discount}};
        const QString base = QStringLiteral("/api/table-sessions/%1").arg(raw.id);
        auto post = [this, &base](const char *suffix, std::vector<Json> updates) {
            // The version is read when each post is made, not when the lambda is created, so every
            // body expects the version the previous answer returned.
            Json body{{"device_id", "bench"}, {"expected_version", raw.version}, {"updates", Json(updates)}};
            const HttpResponse answer =
                await(http->client(true).send("POST", base + QLatin1String(suffix), {}, std::move(body)));
            raw.version = answer.body.at("data").at("version").get<std::int64_t>();
        };
        // The update lists are complete by now; the clock covers wrapping them in a body, sending
        // and reading the answers.
        const auto start = std::chrono::steady_clock::now();
        post("/item-notes", std::move(notes));
        post("/item-discounts", std::move(discounts));
        post("/item-prices", std::move(prices));
        const HttpResponse answer =
            await(http->client(true).send("POST", base + QStringLiteral("/meta"), {}, std::move(metaBody)));
        // The header body sends no expected version, but its answer still supplies the one that
        // the next round's notes will expect.
        raw.version = answer.body.at("data").at("version").get<std::int64_t>();
        // Overwrites the time syncOnce left in the same field, so a caller wanting that time must
        // read it first.
        lastSyncSeconds = secondsSince(start);
        ++round;
        return true;
    }
};

// Benchmark functions receive only their state, so main passes the table through this pointer.
// Both benchmarks use the same one, and its sessions and round carry on from the first to the
// second.
Table *table = nullptr;

// The two take turns in both benchmarks, each timing only its own half, so that load from other work on the
// machine weighs on both alike.
void syncTable(benchmark::State &state) {
    for (auto _ : state) {
        if (!table->syncOnce())
            state.SkipWithError("a sync was refused");
        // Has to be read before postRawOnce below replaces it.
        state.SetIterationTime(table->lastSyncSeconds);
        table->postRawOnce();
    }
}

void postRaw(benchmark::State &state) {
    for (auto _ : state) {
        table->syncOnce();
        table->postRawOnce();
        state.SetIterationTime(table->lastSyncSeconds);
    }
}

} // namespace

// With manual time the library counts what SetIterationTime reports, not the whole loop body. The
// fixed 30 iterations and the manual timing both become part of the result's name, which main
// repeats in full. Each iteration is one round, so the two benchmarks together make 60.
BENCHMARK(postRaw)->Name("post_four_bodies_raw")->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(syncTable)->Name("sync_200_lines_to_table")->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Declared after the application object, so the server and HTTP service are gone before it is
    // destroyed.
    Table theTable;
    table = &theTable;
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("sync_200_lines_to_table/iterations:30/manual_time",
                        "post_four_bodies_raw/iterations:30/manual_time", 2.0);
    table = nullptr;
    benchmark::Shutdown();
    return 0;
}

// The kitchen print queue flushing 200 queued kitchen tickets to one loopback printer, against sending the same
// tickets straight through the print-job chain: the queue's own work (probe, marks and deletes in the database)
// should cost at most as much again as the sends. TALLYRA_BENCH_PRAGMA runs one statement on the database first
// ("PRAGMA synchronous=OFF" shows what the disk's flushes of each commit cost).
#include "bench_support.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/kitchen_print_queue_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/services/kitchen_print_queue.h"
#include "core/services/kitchen_ticket.h"
#include "core/services/print_service.h"
#include "core/storage/app_assets.h"
#include "support/printer_listener.h"
#include "support/task_runner.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace tallyra;

namespace {

// Shared by the fill, the direct sends, the check of the flush result and the rates. The benchmark
// names at the end carry the same 200 as text, so a new count also needs new names there and in
// main.
constexpr int ticketCount = 200;

// Points at the listener on main's stack from just before the benchmarks run until they are over.
// The functions below dereference it without a null check, so they may only run in that span.
tallyra::test::PrinterListener *printer = nullptr;
// Built once in main, so composing the ticket is in neither measurement and both benchmarks send
// the same bytes.
QByteArray ticket;

// A kitchen ticket of five lines with a modifier, as the register builds it.
QByteArray sampleTicket() {
    Category kitchen;
    kitchen.id = 1;
    kitchen.name = QStringLiteral("المطبخ");
    Category sandwiches;
    sandwiches.id = 10;
    sandwiches.parent = kitchen;
    std::vector<InvoiceDetails> lines;
    const QStringList names = {QStringLiteral("برجر لحم مشوي"), QStringLiteral("شاورما دجاج"),
                               QStringLiteral("بطاطس مقلية كبيرة"), QStringLiteral("سلطة يونانية"),
                               QStringLiteral("حمص بالطحينة")};
    // Ids run from 1 to 5 and the quantities cycle as 1, 2, 3, 1, 2, so the ticket has both single
    // and multiple items.
    for (int i = 0; i < names.size(); ++i) {
        InvoiceDetails line;
        line.id = i + 1;
        line.product = Product();
        line.product->name = names[i];
        line.product->category = sandwiches;
        line.quantity = 1 + i % 3;
        lines.push_back(line);
    }
    InvoiceDetails extra;
    extra.parentId = -1;
    extra.product = Product();
    extra.product->name = QStringLiteral("جبنة إضافية");
    extra.quantity = 1;
    lines.push_back(extra);
    KitchenTicketHeader header;
    header.invoiceNumber = QStringLiteral("1-2-7-1532");
    header.dailyNumber = QStringLiteral("87");
    header.creator = QStringLiteral("خالد العتيبي");
    header.customer = QStringLiteral("عميل نقدي");
    header.date = QStringLiteral("2025-03-01 14:05:09");
    // front() needs at least one entry in the plan, so these lines must go on yielding one if they
    // are edited.
    return KitchenTicket::build(header, lines, KitchenTicket::plan(lines).front(), std::nullopt);
}

BluetoothPrinter loopbackPrinter() {
    return BluetoothPrinter{QStringLiteral("Kitchen"), printer->address(), std::nullopt, std::nullopt,
                            PrinterKind::network};
}

QCoro::Task<void> enqueueAll() {
    for (int i = 0; i < ticketCount; ++i) {
        // Every ticket goes to the same printer address, so the flush faces one long queue and not
        // several short ones.
        auto queueing = KitchenPrintQueueDatabase::instance().enqueue(
            printer->address(), ticket, QStringLiteral("Kitchen"), QStringLiteral("network"), {}, {});
        const bool queued = co_await std::move(queueing);
        if (!queued)
            throw std::runtime_error("a ticket was not queued");
    }
}

// Each send is awaited before the next begins, so this measures 200 sends in sequence with no
// overlap. A failed print throws, which ends the task early and makes rawSends skip with an error.
QCoro::Task<void> sendAll() {
    for (int i = 0; i < ticketCount; ++i) {
        auto sending = PrintService::printEscPos(ticket, loopbackPrinter());
        const PrintResult sent = co_await std::move(sending);
        if (!sent.printed)
            throw std::runtime_error(sent.error.toStdString());
    }
}

void queueFlush(benchmark::State &state) {
    // One queue object serves all iterations, and its construction stays outside the timed loop.
    KitchenPrintQueue queue(KitchenPrintQueueDatabase::instance());
    for (auto _ : state) {
        // A flush leaves nothing to print for the next iteration, so the queue is refilled each
        // time with the clock stopped. Only the flush is measured.
        state.PauseTiming();
        if (!tallyra::test::runTask(enqueueAll(), std::chrono::minutes(2)).ok())
            state.SkipWithError("queueing failed");
        state.ResumeTiming();
        const auto flushed = tallyra::test::runTask(queue.flush(), std::chrono::minutes(5));
        // The count must match exactly: 199 means a lost ticket and 201 a leftover from an earlier
        // round, and either would falsify the rate. The value is read only after ok() holds.
        if (!flushed.ok() || flushed.value->printed != ticketCount) {
            state.SkipWithError("the flush did not print every ticket");
            break;
        }
    }
    // kIsRate divides the total by the elapsed time: 5 iterations of 200 tickets are 1000, so a
    // run of 4 seconds reports 250 per second.
    state.counters["tickets_per_second"] =
        benchmark::Counter(double(ticketCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void rawSends(benchmark::State &state) {
    for (auto _ : state) {
        if (!tallyra::test::runTask(sendAll(), std::chrono::minutes(5)).ok()) {
            state.SkipWithError("a send failed");
            break;
        }
    }
    state.counters["tickets_per_second"] =
        benchmark::Counter(double(ticketCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Real time is used because the work waits on a socket and a database, and the CPU time of this
// thread would miss those waits. The fixed iterations and the real time both add a suffix to the
// reported name, which main has to spell out.
BENCHMARK(queueFlush)->Name("kitchen_queue_flush_200")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(rawSends)->Name("raw_sends_200")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    // The database lives in this temporary folder, so each run starts empty and the folder is
    // removed when main returns. Both ConfigDB folders must be set before the factory opens
    // anything.
    QTemporaryDir folder;
    ConfigDB::setApplicationSupportFolder(folder.path());
    ConfigDB::setLegacyFolder(folder.path() + QStringLiteral("/no-legacy"));
    if (!tallyra::test::runTask(initDesktopDatabaseFactory()).ok()) {
        std::fputs("the database could not be opened\n", stderr);
        return 1;
    }
    // Runs after the database is open and before any ticket is queued. The text is copied into the
    // lambda, so the task holds its own string; with the variable unset, getenv gives null and the
    // step is skipped.
    if (const char *pragma = std::getenv("TALLYRA_BENCH_PRAGMA"))
        tallyra::test::runTask(ConfigDB::run([p = std::string(pragma)](SqliteConnection &db) { db.exec(p); }));
    tallyra::test::PrinterListener listener;
    printer = &listener;
    ticket = sampleTicket();
    std::printf("kitchen ticket: %lld bytes\n", static_cast<long long>(ticket.size()));

    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string queue = "kitchen_queue_flush_200/iterations:5/real_time";
    const std::string raw = "raw_sends_200/iterations:5/real_time";
    // A benchmark without a positive time prints no line, which also keeps the division away from
    // zero. A run of 0.5 seconds gives 200 / 0.5 = 400 tickets per second.
    for (const std::string &name : {queue, raw})
        if (const double seconds = reporter.seconds(name); seconds > 0)
            std::printf("%s: %.0f tickets per second\n", name.c_str(), ticketCount / seconds);
    reporter.printRatio(queue, raw, 2.0);
    benchmark::Shutdown();
    printer = nullptr;
    return 0;
}

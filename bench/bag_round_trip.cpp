// The open carts written to their stored texts and read back, as a start does (and, for one bag, every change),
// against writing and syncing the same bytes; and the reads of the sale engine, answered from memory while the
// stored texts are unchanged.
#include "bench_support.h"
#include "sample_bags.h"

#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "models/data/bag_data.h"
#include "support/memory_secret_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

using bench::openBags;

// Gives one text per bag in the same order, which lets readBack's result be compared with the
// original bags as a whole.
std::vector<std::string> storedTexts(const std::vector<BagData> &bags) {
    std::vector<std::string> texts;
    texts.reserve(bags.size());
    for (const BagData &bag : bags)
        texts.push_back(bag.toStoredText());
    return texts;
}

std::vector<BagData> readBack(const std::vector<std::string> &texts) {
    std::vector<BagData> bags;
    bags.reserve(texts.size());
    for (const std::string &text : texts)
        bags.push_back(BagData::fromStoredText(text));
    return bags;
}

void roundTrip(benchmark::State &state) {
    const std::vector<BagData> bags = openBags();
    std::size_t bytes = 0;
    // Counted before the timed loop, so json_bytes is the size of one set of texts and adds
    // nothing to the measured time.
    for (const std::string &text : storedTexts(bags))
        bytes += text.size();
    for (auto _ : state) {
        // Both halves run afresh in each iteration: every bag is encoded, then every text is
        // parsed into a new bag.
        std::vector<BagData> back = readBack(storedTexts(bags));
        benchmark::DoNotOptimize(back);
    }
    state.counters["json_bytes"] = double(bytes);
    // Checked once after the loop, so the comparison stays out of the timing while a lossy round
    // trip still marks the benchmark as failed.
    if (readBack(storedTexts(bags)) != bags)
        state.SkipWithError("the bags did not read back the same");
}

void writeOnly(benchmark::State &state) {
    const std::vector<BagData> bags = openBags();
    for (auto _ : state) {
        // The texts are destroyed at the end of each iteration, so freeing them is part of the
        // figure.
        auto texts = storedTexts(bags);
        benchmark::DoNotOptimize(texts);
    }
}

void readOnly(benchmark::State &state) {
    // Encoded once up front, which leaves only the parsing inside the loop.
    const std::vector<std::string> texts = storedTexts(openBags());
    for (auto _ : state) {
        auto back = readBack(texts);
        benchmark::DoNotOptimize(back);
    }
}

// The floor of a full write: the texts' bytes through QSaveFile, synced, without encoding.
void writeAndSyncSameBytes(benchmark::State &state) {
    QTemporaryDir dir;
    qsizetype size = 0;
    for (const std::string &text : storedTexts(openBags()))
        size += qsizetype(text.size());
    // Only the number of bytes matters here, so filler of the same length stands in for the texts.
    const QByteArray bytes(size, 'x');
    for (auto _ : state) {
        QSaveFile file(dir.filePath(QStringLiteral("floor.json")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        // QSaveFile writes to a temporary file and replaces floor.json only on commit; without
        // this call the destructor would discard the data.
        file.commit();
    }
}

// What the sale engine does at almost every step: read the stored bags, unchanged since they were stored.
void readUnchanged(benchmark::State &state) {
    // Declared before storage so that the folder is removed only after storage has been destroyed.
    QTemporaryDir dir;
    LocalStorage storage;
    auto opening = storage.open(std::make_shared<KeyValueStore>(dir.path()), std::make_shared<MemorySecretStore>());
    // No event loop is running at this point, so events are pumped by hand until the open has
    // finished; the application object made in main must already exist.
    while (!opening.isReady())
        QCoreApplication::processEvents();
    storage.setBags(openBags());
    for (auto _ : state) {
        auto bags = storage.bagList();
        benchmark::DoNotOptimize(bags);
    }
    // Compares with a newly built set, which relies on openBags() giving equal bags on each call.
    if (*storage.bagList() != openBags())
        state.SkipWithError("the bags read are not the ones stored");
}

} // namespace

// The fixed count puts "/iterations:100" into the reported name, which main needs for its lookup;
// the benchmarks below set no count and are found by their plain names.
BENCHMARK(writeAndSyncSameBytes)->Name("write_and_sync_same_bytes")->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(readUnchanged)->Name("bags_20x50_read_unchanged")->Unit(benchmark::kMicrosecond);
BENCHMARK(roundTrip)->Name("bags_20x50_round_trip")->Unit(benchmark::kMillisecond);
BENCHMARK(writeOnly)->Name("bags_20x50_to_texts")->Unit(benchmark::kMillisecond);
BENCHMARK(readOnly)->Name("bags_20x50_from_texts")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ms = reporter.seconds("bags_20x50_round_trip") * 1e3;
    if (ms > 0)
        std::printf("bag round trip: %.1f ms for %d bags of %d lines (goal: under 50 ms) %s\n", ms,
                    bench::sampleBagCount, bench::sampleLinesPerBag, ms < 50.0 ? "MET" : "MISSED");
    const double floor = reporter.seconds("write_and_sync_same_bytes/iterations:100") * 1e3;
    if (ms > 0 && floor > 0)
        std::printf("ratio bags_20x50_round_trip / write_and_sync_same_bytes = %.1fx (%.1f ms / %.2f ms)\n", ms / floor,
                    ms, floor);
    // This figure is in microseconds and floor in milliseconds, hence the factor 1e3 in the ratio:
    // 2 µs against a 4 ms floor gives 2 / 4000 = 0.0005.
    const double unchanged = reporter.seconds("bags_20x50_read_unchanged") * 1e6;
    if (unchanged > 0 && floor > 0)
        std::printf("reading unchanged bags: %.3f us, %.5fx the floor\n", unchanged, unchanged / (floor * 1e3));
    benchmark::Shutdown();
    return 0;
}

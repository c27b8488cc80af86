// Storing the open bags after a change to one of them: the hot path of a sale. Twenty bags of fifty lines (about
// 1.7 MB of stored text) go to the real preferences file, synced to disk, every time.
#include "bench_support.h"
#include "sample_bags.h"

#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "support/memory_secret_store.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace tallyra;

namespace {

constexpr int bagCount = bench::sampleBagCount;
constexpr int lineCount = bench::sampleLinesPerBag;

// The maps the raw-text variants keep are the bags' own maps, so every variant stores the same texts.
std::vector<Json> makeBagMaps() {
    std::vector<Json> maps;
    for (const BagData &bag : bench::openBags())
        maps.push_back(bag.toJson());
    return maps;
}

void openStorage(LocalStorage &storage, const QString &folder) {
    auto opening = storage.open(std::make_shared<KeyValueStore>(folder), std::make_shared<MemorySecretStore>());
    while (!opening.isReady())
        QCoreApplication::processEvents();
}

// The caller hands over the bags; the texts of the bags equal to the last stored ones are reused.
void storeBags(benchmark::State &state) {
    QTemporaryDir dir;
    LocalStorage storage;
    openStorage(storage, dir.path());
    auto bags = bench::openBags();
    storage.setBags(bags);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto &changed = bags[size_t(round % bagCount)].bag_products->at(size_t(round % lineCount)).quantity;
        changed = changed.value_or(0.0) + 1.0;
        ++round;
        state.ResumeTiming();
        storage.setBags(bags);
    }
    state.counters["file_MB"] =
        double(QFileInfo(dir.filePath(QString::fromLatin1(KeyValueStore::fileName))).size()) / 1e6;
}

// The caller keeps each bag's text and encodes only the changed bag again.
void storeBagTexts(benchmark::State &state) {
    QTemporaryDir dir;
    LocalStorage storage;
    openStorage(storage, dir.path());
    auto bags = makeBagMaps();
    std::vector<std::string> texts;
    for (const auto &bag : bags)
        texts.push_back(dumpJson(bag));
    storage.setBagTexts(texts);
    int round = 0;
    for (auto _ : state) {
        const size_t b = size_t(round % bagCount);
        auto &changed = bags[b]["bag_products"][size_t(round % lineCount)]["quantity"];
        changed = changed.get<double>() + 1.0;
        ++round;
        texts[b] = dumpJson(bags[b]);
        storage.setBagTexts(texts);
    }
    state.counters["file_MB"] =
        double(QFileInfo(dir.filePath(QString::fromLatin1(KeyValueStore::fileName))).size()) / 1e6;
}

// Reference: every bag encoded again on every store.
void storeEverythingAgain(benchmark::State &state) {
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    const auto bags = makeBagMaps();
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (const auto &bag : bags)
            texts.push_back(dumpJson(bag));
        store.remove(PreferenceKeys::bags);
        store.setStringList(PreferenceKeys::bags, std::move(texts));
    }
}

// The floor: as many bytes as the bags' texts written through QSaveFile and synced, with no encoding at all.
void writeAndSyncOnly(benchmark::State &state) {
    QTemporaryDir dir;
    qsizetype size = 0;
    for (const auto &bag : makeBagMaps())
        size += qsizetype(dumpJson(bag).size());
    const QByteArray bytes(size, 'x');
    for (auto _ : state) {
        QSaveFile file(dir.filePath(QStringLiteral("floor.json")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
    }
}

} // namespace

BENCHMARK(writeAndSyncOnly)->Name("write_and_sync_1_7MB")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(storeBags)->Name("store_20_bags")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(storeBagTexts)->Name("store_20_bags_texts")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(storeEverythingAgain)->Name("store_20_bags_no_reuse")->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"store_20_bags/iterations:200", "store_20_bags_texts/iterations:200"}) {
        const double ms = reporter.seconds(name) * 1e3;
        if (ms > 0)
            std::printf("%s: %.2f ms per store (goal: under 10 ms) %s\n", name, ms, ms < 10.0 ? "MET" : "MISSED");
    }
    // The disk's speed is in every store; the ratio to writing the same bytes shows what the encoding adds.
    for (const char *name :
         {"store_20_bags/iterations:200", "store_20_bags_texts/iterations:200", "store_20_bags_no_reuse/iterations:50"})
        reporter.printRatio(name, "write_and_sync_1_7MB/iterations:200", 2.0);
    benchmark::Shutdown();
    return 0;
}

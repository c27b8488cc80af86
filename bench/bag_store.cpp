// Storing the open bags after a change to one of them: the hot path of a sale. Twenty bags of fifty lines (about
// 1.7 MB of stored text) go to the real preferences file, synced to disk, every time.
#include "bench_support.h"

#include "core/utils/key_value_store.h"
#include "core/utils/local_storage.h"
#include "core/utils/memory_secret_store.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace tallyra;

namespace {

constexpr int bagCount = 20;
constexpr int lineCount = 50;

Json variation(int product, int n) {
    return Json{{"_id", product * 10 + n},
                {"productId", product},
                {"name", "Size " + std::to_string(n)},
                {"en_name", "Size " + std::to_string(n)},
                {"barcode", "62810000" + std::to_string(product * 10 + n)},
                {"price", 12.5 + n},
                {"cost", 7.25},
                {"package", 1.0},
                {"unitId", 2},
                {"unit_name", "حبة"},
                {"isDefault", n == 0 ? 1 : 0},
                {"discounts", Json::array({Json{{"_id", 1},
                                                {"name", "Summer"},
                                                {"discountType", "percentage"},
                                                {"discountAmount", 10.0},
                                                {"startsAt", "2025-01-01 00:00:00"},
                                                {"endsAt", "2025-12-31 23:59:59"}}})}};
}

// A cart line as the sale engine stores it: the whole product with its variations, then the line's own fields.
Json line(int bag, int n) {
    const int product = bag * 100 + n;
    Json productMap{{"_id", product},
                    {"name", "منتج تجريبي رقم " + std::to_string(product)},
                    {"en_name", "Sample product " + std::to_string(product)},
                    {"barcode", "6281000" + std::to_string(product)},
                    {"categoryId", 4},
                    {"brandId", 1},
                    {"image", "https://cdn.example.com/products/" + std::to_string(product) + ".jpg"},
                    {"price", 14.5},
                    {"cost", 8.0},
                    {"taxId", 1},
                    {"taxPercent", 15.0},
                    {"isTobacoTax", 0},
                    {"tobacoTaxPercent", 0.0},
                    {"minTobacoTaxAmount", 0.0},
                    {"quantity", 120.0},
                    {"alertQuantity", 5.0},
                    {"isService", 0},
                    {"openPrice", 0},
                    {"active", 1},
                    {"description", "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                    "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam."},
                    {"en_description", "Sample product for the bench, as long as a real catalogue text."},
                    {"variations", Json::array({variation(product, 0), variation(product, 1)})}};
    return Json{{"product", std::move(productMap)},
                {"productId", product},
                {"variantId", product * 10},
                {"quantity", 1.0},
                {"package", 1.0},
                {"unitId", 2},
                {"price", 12.5},
                {"discount", 0.0},
                {"discountType", 0},
                {"note", ""},
                {"subGroupDetails", Json::array({Json{{"detail", Json{{"_id", 3}, {"name", "extra"}, {"price", 1.0}}},
                                                      {"quantity", 1.0}}})}};
}

std::vector<Json> makeBagMaps() {
    std::vector<Json> bags;
    for (int b = 0; b < bagCount; ++b) {
        Json lines = Json::array();
        for (int n = 0; n < lineCount; ++n)
            lines.push_back(line(b, n));
        bags.push_back(Json{{"index", b},
                            {"selected_payment", Json{{"_id", 1}, {"name", ""}, {"en_name", nullptr}, {"active", 1}}},
                            {"bag_products", std::move(lines)}});
    }
    return bags;
}

std::vector<BagData> makeBags() {
    std::vector<BagData> bags;
    for (const Json &map : makeBagMaps())
        bags.push_back(BagData::fromJson(map));
    return bags;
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
    auto bags = makeBags();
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

// The floor: the same number of bytes written through QSaveFile and synced, with no encoding at all.
void writeAndSyncOnly(benchmark::State &state) {
    QTemporaryDir dir;
    const QByteArray bytes(1700000, 'x');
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
    benchmark::Shutdown();
    return 0;
}

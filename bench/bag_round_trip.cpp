// The open carts written to their stored texts and read back, as every cart change and every start does.
#include "bench_support.h"
#include "sample_bags.h"

#include "models/data/bag_data.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

using bench::openBags;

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
    for (const std::string &text : storedTexts(bags))
        bytes += text.size();
    for (auto _ : state) {
        std::vector<BagData> back = readBack(storedTexts(bags));
        benchmark::DoNotOptimize(back);
    }
    state.counters["json_bytes"] = double(bytes);
    if (readBack(storedTexts(bags)) != bags)
        state.SkipWithError("the bags did not read back the same");
}

void writeOnly(benchmark::State &state) {
    const std::vector<BagData> bags = openBags();
    for (auto _ : state) {
        auto texts = storedTexts(bags);
        benchmark::DoNotOptimize(texts);
    }
}

void readOnly(benchmark::State &state) {
    const std::vector<std::string> texts = storedTexts(openBags());
    for (auto _ : state) {
        auto back = readBack(texts);
        benchmark::DoNotOptimize(back);
    }
}

} // namespace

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
    benchmark::Shutdown();
    return 0;
}

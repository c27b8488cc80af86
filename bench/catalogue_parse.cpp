// A full server catalogue (50,000 products, 2 variations and 1 scheduled discount each) read into records,
// against reading the same text with the JSON library alone.
#include "bench_support.h"

#include "core/utils/json.h"
#include "models/data/product.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

constexpr int productCount = 50000;

// Ids are product * 10 + index, so two products cannot share one while index stays below 10.
// Product 7 gives variations 70 and 71, barcodes 6281000070 and 6281000071, and a price of "17.50"
// for both. The two are unlike on purpose of coverage: index 0 is the default, has a numeric
// unit_size and carries the discount, while index 1 has unit_size as the string "12" and an empty
// discount list.
std::string variationText(int product, int index) {
    const int id = product * 10 + index;
    return R"({"id":)" + std::to_string(id) + R"(,"product_id":)" + std::to_string(product) + R"(,"unit_id":)" +
           std::to_string(index + 1) + R"(,"unit_barcode":"628)" + std::to_string(1000000 + id) +
           R"(","default_sell_price":")" + std::to_string(10 + product % 90) + R"(.50","is_default":)" +
           (index == 0 ? "1" : "0") + R"(,"is_sale_unit":1,"unit_size":)" + (index == 0 ? "1" : "\"12\"") +
           R"(,"discount":[)" +
           (index == 0 ? R"({"id":)" + std::to_string(product) +
                             R"(,"name":"عرض الأسبوع","discount_type":"percentage","discount_amount":"10.00",)"
                             R"("starts_at":"2025-01-01 00:00:00","ends_at":"2025-12-31 23:59:59","is_active":1,)"
                             R"("priority":2})"
                       : std::string()) +
           "]}";
}

// Money and quantities are written as quoted decimals, ids and flags as bare numbers, so the
// conversion meets both forms. Product 7 gets cost "12.2500", quantity "7.0000", sub-category 17
// and brand 8. The modifier group names variation product * 10, which is the id variationText
// gives to index 0, so the link points at a variation of the same product.
std::string productText(int product) {
    return R"({"id":)" + std::to_string(product) + R"(,"name":"منتج )" + std::to_string(product) +
           R"( - قهوة","l_name":"Product )" + std::to_string(product) + R"( - coffee","sku":"P-)" +
           std::to_string(product) + R"(","cost":")" + std::to_string(5 + product % 40) + R"(.2500","quantity":")" +
           std::to_string(product % 500) + R"(.0000","tax":1,"sub_category_id":)" + std::to_string(10 + product % 30) +
           R"(,"brand_id":)" + std::to_string(1 + product % 12) + R"(,"product_image_url":"https://img.example.test/)" +
           std::to_string(product) +
           R"(.png","created_at":"2025-02-01 08:00:00","updated_at":"2025-03-10 09:30:00",)"
           R"("is_open_price":0,"is_insur_item":0,"alert_quantity":"5.0000","enable_stock":1,"is_tobacco_tax":0,)"
           R"("description":"وصف قصير","variations":[)" +
           variationText(product, 0) + "," + variationText(product, 1) + R"(],"modifier_groups":[{"id":)" +
           std::to_string(product) + R"(,"modifier_group_id":4,"product_id":)" + std::to_string(product) +
           R"(,"variation_id":)" + std::to_string(product * 10) + "}]}";
}

// Built on the first call and kept for the whole run, so the string views handed to the parser
// stay valid and later calls cost nothing.
const std::string &catalogueText() {
    static const std::string text = [] {
        std::string out = R"({"products":[)";
        for (int i = 1; i <= productCount; ++i) {
            // The comma goes before every product but the first, since JSON allows none after the
            // last element.
            if (i > 1)
                out += ',';
            out += productText(i);
        }
        out += R"(],"brands":[],"units":[],"category":[],"typesOfService":[]})";
        return out;
    }();
    return text;
}

Json bareOnce() {
    return parseJson(std::string_view(catalogueText()));
}

std::vector<Product> recordsOnce() {
    // The document lives until this function returns, so its destruction counts as part of the
    // cost of making records.
    const Json answer = parseJson(std::string_view(catalogueText()));
    std::vector<Product> products;
    // A reference into answer, which therefore has to outlive the loop below.
    const Json &list = answer.at("products");
    products.reserve(list.size());
    for (const Json &item : list)
        products.push_back(Product::fromJsonAPI(item));
    return products;
}

void bareParse(benchmark::State &state) {
    for (auto _ : state) {
        // The document is destroyed at the end of each pass, inside the timed loop, so freeing it
        // is measured too.
        Json answer = bareOnce();
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(catalogueText().size()));
}

void recordsParse(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<Product> products = recordsOnce();
        benchmark::DoNotOptimize(products);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(catalogueText().size()));
}

template <typename Work>
double secondsOf(Work work) {
    // A steady clock cannot jump when the system time is adjusted, which would spoil a ratio of
    // two short spans.
    const auto start = std::chrono::steady_clock::now();
    auto result = work();
    benchmark::DoNotOptimize(result);
    // The clock is read before result is destroyed, so freeing the returned value stays out of the
    // figure.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records cost the bare parse plus the conversion, so their ratio sits just above 1 and two separate runs on a busy
// machine can show it below. Here the two run in pairs, taking turns at going first, so load and drift fall on
// both alike; the ratio of each pair gives the median and its spread.
void printPairedRatio(int pairs, double goal) {
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double bare = 0;
        double records = 0;
        if (i % 2 == 0) {
            bare = secondsOf(bareOnce);
            records = secondsOf(recordsOnce);
        } else {
            records = secondsOf(recordsOnce);
            bare = secondsOf(bareOnce);
        }
        ratios.push_back(records / bare);
    }
    // The median and quartiles are picked by position, which needs sorted values and at least one
    // pair. With 21 pairs the median is element 10, the middle half runs from element 5 to 15, and
    // the extremes are elements 0 and 20.
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("ratio records / bare JSON over %d interleaved pairs: median %.2fx, middle half %.2fx-%.2fx, "
                "all %.2fx-%.2fx (goal: within %.2fx) %s\n",
                pairs, median, ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4], ratios.front(), ratios.back(),
                goal, median <= goal ? "MET" : "MISSED");
}

BENCHMARK(bareParse)->Name("catalogue_bare_json")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(recordsParse)->Name("catalogue_records")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // This first use of the text also generates it, which keeps that work out of the timed loops.
    std::printf("catalogue text: %.1f MB, %d products\n", double(catalogueText().size()) / 1e6, productCount);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printPairedRatio(21, 2.0);
    // Taken after all runs because the figure is the peak of the whole process, the text and the
    // paired runs included. Linux gives ru_maxrss in kilobytes, hence the division by 1024.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB (goal: under 600 MB)\n", double(usage.ru_maxrss) / 1024.0);
    benchmark::Shutdown();
    return 0;
}

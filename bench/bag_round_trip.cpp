// The open carts written to their stored texts and read back, as every cart change and every start does.
#include "bench_support.h"

#include "models/data/bag_data.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

constexpr int bagCount = 20;
constexpr int linesPerBag = 50;

Variation variation(std::int64_t productId, std::int64_t id, double price, double size) {
    Variation v;
    v.id = id;
    v.price = price;
    v.productId = productId;
    v.unitId = size > 1 ? 2 : 1;
    v.barcode = QStringLiteral("628100%1").arg(id);
    v.isDefault = size > 1 ? 0 : 1;
    v.isDisable = 0;
    v.unitSize = size;
    v.unit = Unit{v.unitId, size > 1 ? QStringLiteral("كرتون") : QStringLiteral("حبة"),
                  size > 1 ? QStringLiteral("Carton") : QStringLiteral("Piece")};
    VariationDiscount morning;
    morning.id = id * 10;
    morning.name = QStringLiteral("خصم الصباح");
    morning.discountType = QStringLiteral("percentage");
    morning.discountAmount = 10.0;
    morning.startsAt = QStringLiteral("2026-01-01 06:00:00");
    morning.endsAt = QStringLiteral("2026-12-31 11:00:00");
    morning.isActive = 1;
    morning.priority = 2;
    v.discounts = std::vector<VariationDiscount>{morning};
    return v;
}

Product product(std::int64_t id) {
    Product p;
    p.id = id;
    p.name = QStringLiteral("قهوة عربية محمصة %1").arg(id);
    p.nameEn = QStringLiteral("Roasted Arabic Coffee %1").arg(id);
    p.barcode = QStringLiteral("P-%1").arg(id);
    p.costPrice = 4.25;
    p.quantity = 37.0;
    p.isTax = 1;
    p.categoryId = 12;
    p.brandId = 3;
    p.isDisable = 0;
    p.image = QStringLiteral("https://cdn.example.com/products/%1/large-image.png").arg(id);
    p.createdAt = QStringLiteral("2025-11-02T08:15:00.000000Z");
    p.updatedAt = QStringLiteral("2026-02-10T12:40:31.000000Z");
    p.variations = std::vector<Variation>{variation(id, id * 10 + 2, 130.0, 12.0)};
    p.defaultVariation = variation(id, id * 10 + 1, 12.5, 1.0);
    Category category;
    category.id = 12;
    category.name = QStringLiteral("مشروبات ساخنة");
    category.nameEn = QStringLiteral("Hot drinks");
    category.parentId = 0;
    category.isDisable = 0;
    p.category = category;
    p.isOpenPrice = 0;
    p.isInsurance = 0;
    p.alertQuantity = 5.0;
    p.isService = 0;
    p.isTobacoTax = 0;
    p.tobacoTaxPercent = 0.0;
    p.minTobacoTaxAmount = 0.0;
    p.description = QStringLiteral("Medium roast with cardamom, served hot.");
    return p;
}

std::vector<BagData> openBags() {
    std::vector<BagData> bags;
    for (int b = 0; b < bagCount; ++b) {
        BagData bag;
        bag.index = b;
        bag.selected_payment = PaymentMethod{1, QStringLiteral("نقدي"), QStringLiteral("Cash"), 1};
        bag.caller_name = QStringLiteral("عميل %1").arg(b);
        bag.bag_products.emplace();
        for (int l = 0; l < linesPerBag; ++l) {
            BagProductData line;
            line.product = product(100 + l);
            line.productId = 100 + l;
            line.variantId = (100 + l) * 10 + 1;
            line.package = 1.0;
            line.unitId = 1;
            line.price = 12.5;
            line.discount = 1.25;
            line.discountType = 1;
            line.note = QString();
            line.quantity = 2.0;
            bag.bag_products->push_back(std::move(line));
        }
        bags.push_back(std::move(bag));
    }
    return bags;
}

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
        std::printf("bag round trip: %.1f ms for %d bags of %d lines (goal: under 50 ms) %s\n", ms, bagCount,
                    linesPerBag, ms < 50.0 ? "MET" : "MISSED");
    benchmark::Shutdown();
    return 0;
}

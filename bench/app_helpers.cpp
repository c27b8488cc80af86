// Amount texts and e-invoice QR texts, which the screens and the ticket printer build over and over.
#include "bench_support.h"

#include "core/utils/app_helpers.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tallyra;

namespace {

constexpr int amountCount = 100000;
constexpr int qrCount = 10000;

void formatAmounts(benchmark::State &state) {
    AppHelperSources sources;
    sources.amountDigit = [] { return std::optional<int>(2); };
    sources.currencySymbol = [] { return QStringLiteral("SAR"); };
    AppHelpers::setSources(sources);
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < amountCount; ++i) {
            // Whole, fractional and negative amounts in turn.
            const double amount = (i % 3 == 0) ? i : (i % 3 == 1) ? i * 1.37 : -i * 0.25;
            total += AppHelpers::formatCurrency(amount).size();
        }
        benchmark::DoNotOptimize(total);
    }
    AppHelpers::setSources({});
}

void buildQrTexts(benchmark::State &state) {
    const QString seller = QStringLiteral("مطعم النخيل - Nakheel Restaurant");
    const QString vat = QStringLiteral("300000000000003");
    const QString date = QStringLiteral("2025-03-01 14:05:09");
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < qrCount; ++i)
            total += AppHelpers::genrateQRcode(seller, vat, date, 115.0 + i, 15.0 + i * 0.15).size();
        benchmark::DoNotOptimize(total);
    }
}

void printGoal(const tallyra::bench::RecordingReporter &reporter, const std::string &name, const char *what) {
    const double seconds = reporter.seconds(name);
    if (seconds > 0)
        std::printf("%s: %.1f ms (goal: under 50 ms) %s\n", what, seconds * 1e3, seconds < 0.050 ? "MET" : "MISSED");
}

} // namespace

BENCHMARK(formatAmounts)->Name("format_100k_amounts")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(buildQrTexts)->Name("qr_10k_texts")->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal(reporter, "format_100k_amounts/iterations:10", "100,000 amount formats");
    printGoal(reporter, "qr_10k_texts/iterations:10", "10,000 QR texts");
    benchmark::Shutdown();
    return 0;
}

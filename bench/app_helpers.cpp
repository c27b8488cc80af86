// Amount texts and e-invoice QR texts, which the screens and the ticket printer build over and over.
#include "bench_support.h"

#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tallyra;

namespace {

// One timed iteration covers the whole batch, so the 50 ms goal leaves about 0.5 µs for each of
// the 100,000 amounts and 5 µs for each of the 10,000 QR texts.
constexpr int amountCount = 100000;
constexpr int qrCount = 10000;

// The cached settings the register runs with, read by the helpers through LocalStorage.
void cacheSettings() {
    Setting setting;
    setting.amountDigit = 2;
    Currency currency;
    currency.symbol = QStringLiteral("SAR");
    setting.currency = currency;
    setting.companyName = QStringLiteral("مطعم النخيل - Nakheel Restaurant");
    setting.taxNumber1 = QStringLiteral("300000000000003");
    // The settings are stored before resetSources() runs, and both happen ahead of the timed
    // loops.
    LocalStorage::instance().setSettingsList(setting);
    AppHelpers::resetSources();
}

void formatAmounts(benchmark::State &state) {
    cacheSettings();
    for (auto _ : state) {
        qsizetype total = 0;
        // For example, i = 3 gives 3, i = 4 gives 5.48 and i = 5 gives -1.25.
        for (int i = 0; i < amountCount; ++i) {
            // Whole, fractional and negative amounts in turn.
            const double amount = (i % 3 == 0) ? i : (i % 3 == 1) ? i * 1.37 : -i * 0.25;
            // Summing the lengths makes every result count towards total, which DoNotOptimize then
            // keeps alive.
            total += AppHelpers::formatCurrency(amount).size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void buildQrTexts(benchmark::State &state) {
    cacheSettings();
    Invoice invoice;
    invoice.invoiceDateTime = QStringLiteral("2025-03-01 14:05:09");
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < qrCount; ++i) {
            // Total and tax change with i, so no two texts in a batch share their amounts: i = 100
            // gives 215 and 30.
            invoice.total = 115.0 + i;
            invoice.taxAmount = 15.0 + i * 0.15;
            total += AppHelpers::genrateQRcode(invoice).size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void printGoal(const tallyra::bench::RecordingReporter &reporter, const std::string &name, const char *what) {
    // The reporter answers 0 for a name it has not recorded, so a benchmark left out by a filter
    // prints no goal line.
    const double seconds = reporter.seconds(name);
    if (seconds > 0)
        std::printf("%s: %.1f ms (goal: under 50 ms) %s\n", what, seconds * 1e3, seconds < 0.050 ? "MET" : "MISSED");
}

} // namespace

// A fixed iteration count adds "/iterations:10" to the reported name; main looks up that full
// name, so the two must change together.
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

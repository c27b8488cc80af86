// The sales report's figures over 50,000 invoices of 5 lines (200 products) and 5,000 refunds, against the floor of
// one plain pass over the same lines adding price x quantity into a hash map keyed by product and unit; then
// rendering and encoding the resulting ticket, reported apart with the time per printed row.
#include "bench_support.h"

#include "core/services/app_helpers.h"
#include "core/services/sales_figures.h"
#include "core/services/sales_report_ticket.h"
#include "core/storage/app_assets.h"

#include <QGuiApplication>

#include <cstdio>
#include <unordered_map>

using namespace tallyra;

namespace {

// Together with the refunds below, one pass covers 50,000 x 5 + 5,000 x 5 = 275,000 lines.
constexpr int invoiceCount = 50000;
constexpr int refundCount = 5000;
constexpr int linesPerDocument = 5;
constexpr int productCount = 200;

// 10 main categories of 4 sub-categories each; every product sits in a sub-category with its parent loaded, as
// the store reads them.
std::vector<Product> catalogue() {
    std::vector<Category> mains;
    for (int m = 0; m < 10; ++m) {
        Category main;
        main.id = m + 1;
        main.name = QStringLiteral("تصنيف رئيسي %1").arg(m + 1);
        main.nameEn = QStringLiteral("Main %1").arg(m + 1);
        main.parentId = 0;
        mains.push_back(main);
    }
    std::vector<Product> products;
    for (int p = 0; p < productCount; ++p) {
        Category sub;
        // Forty sub-categories hold five products each, and every four sub-categories share a main
        // one. For p = 57, 57 % 40 = 17 gives sub-category 117, and 17 / 4 = 4 picks mains[4],
        // whose id is 5.
        sub.id = 100 + p % 40;
        sub.name = QStringLiteral("تصنيف فرعي %1").arg(p % 40);
        sub.parentId = mains[p % 40 / 4].id;
        sub.parent = mains[p % 40 / 4];
        Product product;
        product.id = 1000 + p;
        product.name = QStringLiteral("منتج رقم %1").arg(p);
        product.nameEn = QStringLiteral("Product %1").arg(p);
        product.categoryId = sub.id;
        product.category = sub;
        products.push_back(product);
    }
    return products;
}

struct Documents {
    std::vector<Invoice> invoices;
    std::vector<Refund> refunds;
};

template <class Line>
Line lineOf(const std::vector<Product> &products, const std::vector<Unit> &units, int document, int i) {
    const int p = (document * 7 + i * 13) % productCount;
    Line line;
    line.productId = products[p].id;
    line.unitId = units[p % units.size()].id;
    line.product = products[p];
    line.unit = units[p % units.size()];
    line.price = 5 + p % 17;
    line.quantity = 1 + (document + i) % 3;
    // Just the first line of every fourth document carries a discount, so discounted and plain
    // lines are both present.
    line.discount = i == 0 && document % 4 == 0 ? 1.0 : 0.0;
    return line;
}

// Cycles through three ways of paying by n % 3: all cash, all span, or a quarter in cash with the
// rest owed as a negative remainder. With n = 2 and a total of 100, cash is 25, span 0 and remain
// -75, so cash + span - remain gives back the total. Each fifth document names a price group from
// 1 to 3; n = 10 gets group 2.
template <class Document>
void setPayment(Document &document, int n, double total) {
    document.paymentMethodId = 1 + n % 3;
    document.total = total;
    document.cashAmount = n % 3 == 0 ? total : n % 3 == 2 ? total / 4 : 0;
    document.spanAmount = n % 3 == 1 ? total : 0;
    document.remainAmount = n % 3 == 2 ? -(total * 3 / 4) : 0;
    document.priceGroupId = n % 5 == 0 ? std::optional<std::int64_t>(1 + n % 3) : std::nullopt;
    document.isSynced = n % 2;
}

Documents documents() {
    const std::vector<Product> products = catalogue();
    std::vector<Unit> units(3);
    for (int u = 0; u < 3; ++u) {
        units[u].id = u + 1;
        units[u].name = QStringLiteral("وحدة %1").arg(u + 1);
    }
    Documents made;
    made.invoices.reserve(invoiceCount);
    for (int n = 0; n < invoiceCount; ++n) {
        Invoice invoice;
        std::vector<InvoiceDetails> lines;
        double total = 0;
        for (int i = 0; i < linesPerDocument; ++i) {
            lines.push_back(lineOf<InvoiceDetails>(products, units, n, i));
            // The total is net of line discounts, and has to be summed before `lines` is moved
            // into the document below.
            total += *lines.back().price * *lines.back().quantity - *lines.back().discount;
        }
        invoice.invoiceDiscount = n % 10 == 0 ? 3.0 : 0.0;
        // The invoice's own discount comes off before the payment is split, so the paid and owed
        // parts add up to the final total. With five lines of at least 5 each, less at most 1 + 3
        // in discounts, the total stays positive.
        setPayment(invoice, n, total - *invoice.invoiceDiscount);
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 12:00:00");
        invoice.invoiceDetails = std::move(lines);
        made.invoices.push_back(std::move(invoice));
    }
    made.refunds.reserve(refundCount);
    for (int n = 0; n < refundCount; ++n) {
        Refund refund;
        std::vector<RefundDetails> lines;
        double total = 0;
        for (int i = 0; i < linesPerDocument; ++i) {
            // Multiplying by 3 gives refund n the same products, prices and quantities as invoice
            // 3n: refund 4 repeats the lines of invoice 12. The highest, 4,999 x 3 = 14,997, is
            // still below the invoice count.
            lines.push_back(lineOf<RefundDetails>(products, units, n * 3, i));
            total += *lines.back().price * *lines.back().quantity - *lines.back().discount;
        }
        refund.refundDiscount = 0;
        setPayment(refund, n, total);
        refund.refundDetails = std::move(lines);
        made.refunds.push_back(std::move(refund));
    }
    return made;
}

// Built on the first call and shared from then on, so the benchmarks read identical documents.
// Callers fetch it before their timed loop to keep the building out of the measurement.
const Documents &sample() {
    static const Documents made = documents();
    return made;
}

void figures(benchmark::State &state) {
    const Documents &docs = sample();
    for (auto _ : state) {
        const ProductSalesFigures products = SalesFigures::productFigures(docs.invoices, docs.refunds);
        // The results are otherwise unused; handing their data to the library keeps the compiler
        // from dropping the work.
        benchmark::DoNotOptimize(products.netSoldProducts.data());
        benchmark::DoNotOptimize(products.categories.data());
    }
}

struct Key {
    std::int64_t product;
    std::int64_t unit;
    bool operator==(const Key &) const = default;
};
// Weights the product by 31 so that swapping product and unit changes the sum. Where std::hash
// returns the integer itself, product 1047 with unit 3 gives 32,457 + 3 = 32,460, and units 1 to 3
// never run into the next product's values.
struct KeyHash {
    std::size_t operator()(const Key &k) const noexcept {
        return std::hash<std::int64_t>()(k.product) * 31 + std::hash<std::int64_t>()(k.unit);
    }
};

// Taking the details as a pointer to member lets one loop serve invoices and refunds. The details
// must be set, as they are dereferenced directly, while an absent id counts as 0 and an absent
// price or quantity adds nothing. Discounts are left out and refunds are added rather than
// subtracted: this is a measure of effort, not a sales figure.
template <class Document, class Lines>
void addAmounts(std::unordered_map<Key, double, KeyHash> &sums, const std::vector<Document> &documents,
                Lines Document::*lines) {
    for (const Document &document : documents)
        for (const auto &line : *(document.*lines))
            sums[Key{line.productId.value_or(0), line.unitId.value_or(0)}] +=
                line.price.value_or(0) * line.quantity.value_or(0);
}

void floorOnePass(benchmark::State &state) {
    const Documents &docs = sample();
    for (auto _ : state) {
        // A new map for every iteration, so its allocations and growth are part of the floor's
        // time.
        std::unordered_map<Key, double, KeyHash> sums;
        addAmounts(sums, docs.invoices, &Invoice::invoiceDetails);
        addAmounts(sums, docs.refunds, &Refund::refundDetails);
        benchmark::DoNotOptimize(sums.size());
    }
}

SalesReportTicketContent ticketContent() {
    SalesReportTicketContent content;
    // The range covers the whole day on which every sample invoice is dated, at 12:00.
    content.input.start = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    content.input.end = QDateTime(QDate(2025, 3, 1), QTime(23, 59));
    ReportDocuments documents = ReportDocuments::of(sample().invoices, sample().refunds);
    content.input.invoices = std::move(documents.invoices);
    content.input.refunds = std::move(documents.refunds);
    content.input.catalogue = documents.catalogue;
    // These ids match the price groups 1 to 3 that setPayment hands out.
    for (int id = 1; id <= 3; ++id) {
        PriceGroup group;
        group.id = id;
        group.name = QStringLiteral("قائمة %1").arg(id);
        content.input.priceGroups.push_back(group);
    }
    content.input.includeByCategory = true;
    content.companyName = QStringLiteral("مطعم النخيل للمأكولات الشعبية");
    Setting setting;
    setting.printLang = 3;
    setting.branchName = QStringLiteral("فرع العليا");
    content.settings = setting;
    UserData user;
    user.firstname = QStringLiteral("خالد");
    content.user = user;
    return content;
}

const SalesReportTicketContent &sampleTicket() {
    static const SalesReportTicketContent content = ticketContent();
    return content;
}

// Feeds and cuts carry no printed content, so counting them would make the time per row look
// smaller.
std::size_t printedRows(const std::vector<ReportTicketLine> &lines) {
    return std::count_if(lines.begin(), lines.end(), [](const ReportTicketLine &line) {
        return line.kind != ReportTicketLine::Kind::feed && line.kind != ReportTicketLine::Kind::cut;
    });
}

// The pieces laid out, painted and packed into the stream, with the figures they need.
void renderAndEncode(benchmark::State &state) {
    const SalesReportTicketContent &content = sampleTicket();
    // Laid out once ahead of the loop, so the timed part is encode() alone.
    const std::vector<ReportTicketLine> lines = SalesReportTicket::lines(content);
    for (auto _ : state) {
        const QByteArray stream = SalesReportTicket::encode(lines);
        benchmark::DoNotOptimize(stream.constData());
    }
    state.counters["printed_rows"] = double(printedRows(lines));
}

} // namespace

// The library appends the minimum time to the name, giving "/min_time:3.000". main looks results
// up by that full text, so a changed name or time must be changed there as well.
BENCHMARK(figures)->Name("sales_figures_50k_invoices")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(floorOnePass)->Name("floor_one_pass_hash_map")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(renderAndEncode)->Name("sales_report_render_encode")->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv) {
    // Painting text with Qt needs a QGuiApplication, so it is created before anything is rendered.
    QGuiApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    AppHelperSources sources;
    sources.amountDigit = [] { return std::optional<int>(2); };
    AppHelpers::setSources(sources);
    std::printf("%d invoices and %d refunds of %d lines, %d products\n", invoiceCount, refundCount, linesPerDocument,
                productCount);

    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("sales_figures_50k_invoices/min_time:3.000", "floor_one_pass_hash_map/min_time:3.000", 3.0);

    const double seconds = reporter.seconds("sales_report_render_encode/min_time:2.000");
    const std::size_t rows = printedRows(SalesReportTicket::lines(sampleTicket()));
    // Guards the division and skips the line when no time was recorded. For example, 0.05 s over
    // 250 rows prints as 50.0 ms and 200 us a row.
    if (seconds > 0 && rows > 0)
        std::printf("report ticket: %.1f ms for %zu printed rows, %.0f us a row\n", seconds * 1e3, rows,
                    seconds * 1e6 / double(rows));
    benchmark::Shutdown();
    return 0;
}

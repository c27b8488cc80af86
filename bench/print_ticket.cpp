// The invoice ticket of a 40-line Arabic sale: pictures painted and packed into one ESC/POS stream, against the
// floor of painting the same texts onto one picture and packing it to one bit per dot.
#include "bench_support.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/utils/esc_pos_encoder.h"
#include "support/esc_pos_decoder.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextOption>

#include <cstdio>

using namespace tallyra;

namespace {

// The benchmark name and the printed summary both say 40 in plain text, so they have to change
// together with this count.
constexpr int lineCount = 40;

// Builds the same sale on every call, apart from the print time, so both benchmarks and the size
// check in main() work on equal content. The five names repeat in turn, and the optional fields
// that ticketRows() dereferences are all set here.
InvoiceTicketContent sampleTicket() {
    const QStringList names = {QStringLiteral("برجر لحم مشوي"), QStringLiteral("عصير برتقال طازج"),
                               QStringLiteral("بطاطس مقلية كبيرة"), QStringLiteral("سلطة يونانية"),
                               QStringLiteral("شاورما دجاج عربي")};
    Invoice invoice;
    invoice.invoiceId = QStringLiteral("1-2-7-1532");
    invoice.dailyInvoiceId = 87;
    invoice.paymentMethodId = 1;
    invoice.invoiceDateTime = QStringLiteral("2025-03-01 14:05:09");
    std::vector<InvoiceDetails> lines;
    double total = 0;
    for (int i = 0; i < lineCount; ++i) {
        InvoiceDetails line;
        Product product;
        product.name = names[i % names.size()];
        line.product = product;
        Unit unit;
        unit.name = QStringLiteral("حبة");
        line.unit = unit;
        // Prices rise by 1 from 12.5 and quantities cycle through 1, 2, 3. Line i = 4 costs 16.5
        // with quantity 2 and adds 33 to the total; all 40 lines add up to 2534.5.
        line.price = 12.5 + i;
        line.quantity = 1 + i % 3;
        total += *line.price * *line.quantity;
        lines.push_back(line);
    }
    invoice.invoiceDetails = lines;
    invoice.total = total;
    // The total already includes 15 percent tax, so the net price is a division and not a
    // subtraction of 15 percent: 2534.50 / 1.15 is about 2203.91, which leaves about 330.59 as
    // tax.
    invoice.PriceNoTax = total / 1.15;
    invoice.taxAmount = total - total / 1.15;
    invoice.paidAmount = total;
    invoice.remainAmount = 0;

    InvoiceTicketContent content;
    content.invoice = invoice;
    Setting setting;
    setting.taxNumber1 = QStringLiteral("300000000000003");
    setting.taxNumber2 = QStringLiteral("1010101010");
    setting.address = QStringLiteral("الرياض - حي العليا - طريق الملك فهد");
    setting.phone = QStringLiteral("0500000000");
    content.settings = setting;
    content.companyName = QStringLiteral("مطعم النخيل للمأكولات الشعبية");
    content.creator = QStringLiteral("خالد العتيبي");
    content.customer = QStringLiteral("عميل نقدي");
    content.invoiceTypeName = QStringLiteral("سفري");
    // The one field that isn't fixed, so contents made by two calls can differ here.
    content.printedAt = QDateTime::currentDateTime();
    return content;
}

// The texts the ticket paints, row by row as on the ticket, for the floor.
std::vector<QStringList> ticketRows(const InvoiceTicketContent &content) {
    // Each entry is one row and each string one column, counted from the left edge of the paper.
    // The sample gives 57 rows: 7 with a single text, 5 with two or four columns, 40 sale lines, 4
    // sums and the closing row. Settings, address, phone and details are dereferenced unchecked
    // and must be set.
    std::vector<QStringList> rows;
    for (const QString &text :
         {content.companyName, QStringLiteral("الرقم الضريبي:300000000000003"),
          QStringLiteral("السجل التجاري:1010101010"), *content.settings->address, *content.settings->phone,
          QStringLiteral("فاتورة ضريبية مبسطة | Simplified Tax Invoice"), QStringLiteral("المستخدم : خالد العتيبي")})
        rows.push_back({text});
    rows.push_back({QStringLiteral("رقم الطلب : 87"), QStringLiteral("رقم الفاتورة : 1-2-7-1532")});
    rows.push_back({content.customer, QStringLiteral("العميل :")});
    rows.push_back({QStringLiteral("2025-03-01 14:05:09"), QStringLiteral("تاريخ الفاتورة :")});
    rows.push_back({QStringLiteral("طريقة الدفع : نقدي"), QStringLiteral("نوع الفاتورة : سفري")});
    rows.push_back(
        {QStringLiteral("المجموع"), QStringLiteral("السعر"), QStringLiteral("الكمية"), QStringLiteral("تفاصيل الصنف")});
    // The columns follow the heading row above: line total at the left, then price and quantity,
    // with the product name at the right.
    for (const InvoiceDetails &line : *content.invoice.invoiceDetails)
        rows.push_back({AppHelpers::formatCurrency2(*line.price * *line.quantity),
                        AppHelpers::formatCurrency2(line.price), AppHelpers::formatNumber(line.quantity),
                        *line.product->name + QStringLiteral(" (حبة)")});
    // All four rows repeat the total instead of the net price or the tax. They are only painted
    // for their cost, and nothing reads the amounts back.
    for (const char *label : {"المجموع :", "المجموع قبل الضريبة :", "الضريبة :", "الإجمالي :"})
        rows.push_back({AppHelpers::formatCurrency2(content.invoice.total), QString::fromUtf8(label)});
    rows.push_back({QStringLiteral("الباقي : 0"), QStringLiteral("المدفوع : 100")});
    return rows;
}

void renderAndEncode(benchmark::State &state) {
    const InvoiceTicketContent content = sampleTicket();
    // Keeps the length of the last stream built, so that it can be reported as a counter after the
    // timed loop.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray stream = InvoiceTicket::build(content);
        size = stream.size();
        benchmark::DoNotOptimize(stream.constData());
    }
    state.counters["stream_bytes"] = double(size);
}

// One picture as tall as the ticket, every text drawn in its row and column, then packed once.
void floorPaintAndPack(benchmark::State &state) {
    const InvoiceTicketContent content = sampleTicket();
    const std::vector<QStringList> rows = ticketRows(content);
    const QFont font = AppFonts::cairo(26);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignHCenter);
    const int rowHeight = 50;
    for (auto _ : state) {
        // Created inside the loop, so allocating and clearing the paper is part of the floor. With
        // 57 rows of 50 dots the picture is 2850 dots tall.
        QImage paper(TicketRenderer::width, rowHeight * int(rows.size()), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int r = 0; r < int(rows.size()); ++r) {
            // The paper width is shared equally among the texts of a row: a single text gets all
            // of it, and each of four columns gets a quarter.
            const qreal column = qreal(TicketRenderer::width) / rows[r].size();
            for (int c = 0; c < rows[r].size(); ++c)
                painter.drawText(QRectF(c * column, r * rowHeight, column, rowHeight), rows[r][c], option);
        }
        // The painter is still open on the paper at this point, so painting is ended explicitly
        // before the picture is read for packing.
        painter.end();
        const QByteArray packed = EscPosEncoder::rasterBlock(paper);
        benchmark::DoNotOptimize(packed.constData());
    }
}

} // namespace

// The minimum time becomes part of the reported name, as min_time:2.000. main() uses those full
// names for its lookups, so both places have to agree.
BENCHMARK(renderAndEncode)->Name("invoice_40_lines_render_encode")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(floorPaintAndPack)->Name("floor_paint_and_pack")->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    // Set before any ticket is built, because ticketRows() formats its amounts through AppHelpers.
    // These callbacks supply fixed answers, so no stored settings are needed.
    AppHelperSources sources;
    sources.amountDigit = [] { return std::optional<int>(2); };
    sources.companyName = [] { return std::optional<QString>(QStringLiteral("مطعم النخيل")); };
    sources.vatNumber = [] { return std::optional<QString>(QStringLiteral("300000000000003")); };
    AppHelpers::setSources(sources);

    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string measured = "invoice_40_lines_render_encode/min_time:2.000";
    reporter.printRatio(measured, "floor_paint_and_pack/min_time:2.000", 2.0);
    const double seconds = reporter.seconds(measured);
    if (seconds > 0)
        std::printf("40-line invoice ticket: %.1f ms (goal: under 40 ms) %s\n", seconds * 1e3,
                    seconds < 0.040 ? "MET" : "MISSED");

    // The stream against one bit per dot of the paper it prints.
    const QByteArray stream = InvoiceTicket::build(sampleTicket());
    // The stream is decoded again to learn how many dot rows it prints, since its length alone
    // doesn't tell.
    const tallyra::test::DecodedTicket paper = tallyra::test::decodeEscPos(stream);
    double printedDots = 0;
    for (const auto &raster : paper.rasters)
        printedDots += double(TicketRenderer::width) * raster.image.height();
    // Eight dots make one byte, and each picture is counted at full paper width. For 800,000 dots
    // the bare minimum is 100,000 bytes, so a stream of 104,000 bytes gives 1.04x and meets the
    // goal. What lies above 1 is everything in the stream besides the dots.
    const double ratio = stream.size() / (printedDots / 8);
    std::printf("stream %lld bytes for %.0f printed rows: %.3fx one bit per dot (goal: within 1.05x) %s\n",
                static_cast<long long>(stream.size()), printedDots / TicketRenderer::width, ratio,
                ratio <= 1.05 ? "MET" : "MISSED");
    benchmark::Shutdown();
    return 0;
}

/*
 * Prints the sales report through PrintService and checks the ticket against figures worked out
 * from a small set of seeded sales and refunds. Two tests store the seeds, read them back as a
 * SalesReportInput and send the report to a listening printer; the others build the input in
 * memory to reach the layout without price lists, the empty report and the limits of the synced
 * count. The printed bytes are matched with the encoded ticket pieces once, and from then on
 * TicketReader reads the pieces. Its cursor only moves forward, so the reads check the order on
 * paper as well as the figures.
 */
#include "core/services/sales_report_ticket.h"

#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "core/services/print_service.h"
#include "core/services/sales_figures.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/esc_pos_encoder.h"
#include "support/esc_pos_decoder.h"
#include "support/log_capture.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/sample_documents.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using Kind = ReportTicketLine::Kind;

// A document as the test seeds it; the expected figures are computed from these, not by the register's code.
struct Seed {
    const char *number;
    // 1 is cash, 2 is card and 3 is credit, as the payment blocks expected further down show.
    std::int64_t method;
    double total;
    double cash;
    double card;
    // Negative while money is owed: S-3 took 30 of its 90 and stores -60.
    double remain;
    std::vector<std::tuple<std::int64_t, double, double>> lines; // product, price, quantity
    // With no value the sale prints under the heading for sales without a price list; an id that
    // the input's priceGroups lack prints as Unknown with that id.
    std::optional<std::int64_t> priceGroup = std::nullopt;
    std::optional<std::int64_t> serviceType = std::nullopt;
    std::int64_t synced = 0;
    const char *when = "2025-03-01 12:00:00";
    // Already taken off the total: S-3's lines make 60 + 40 = 100, and 10 off gives its 90.
    double documentDiscount = 0;
};

// The grand totals are summed from these rows, but the price list, synced and category checks use
// fixed numbers, so a changed row means working those out again. S-4 has the cash method yet
// splits its 50 into 20 cash and 30 card, which shows that money follows the amounts and not the
// method.
const std::vector<Seed> sales = {
    {"S-1", 1, 60, 60, 0, 0, {{100, 20, 2}, {101, 20, 1}}, 5, 1, 1, "2025-03-01 10:00:00"},
    {"S-2", 2, 45, 0, 45, 0, {{101, 15, 3}}, std::nullopt, 2, 0, "2025-03-01 11:00:00"},
    {"S-3", 3, 90, 30, 0, -60, {{100, 30, 2}, {102, 10, 4}}, 5, std::nullopt, 1, "2025-03-01 12:00:00", 10},
    // Synced, but dated a second after the range: not counted as synced.
    {"S-4", 1, 50, 20, 30, 0, {{102, 10, 5}}, 9, std::nullopt, 1, "2025-03-01 22:00:01"},
};
// Neither refund names a price list, and that makes the refunds print by payment method. R-2 is a
// credit refund with no cash or card amount.
const std::vector<Seed> returns = {
    {"R-1", 1, 20, 20, 0, 0, {{101, 20, 1}}},
    {"R-2", 3, 30, 0, 0, 0, {{100, 30, 1}}},
};

std::vector<InvoiceDetails> linesOf(const Seed &seed) {
    std::vector<InvoiceDetails> lines;
    for (const auto &[productId, price, quantity] : seed.lines) {
        InvoiceDetails line = productLine(productId, price);
        line.quantity = quantity;
        lines.push_back(line);
    }
    return lines;
}

// Total, payments and discount are written over the fixture's values and are not derived from the
// lines, so a seed has to be consistent in itself.
Invoice saleOf(const Seed &seed) {
    Invoice invoice = sale(QString::fromLatin1(seed.number), linesOf(seed));
    invoice.paymentMethodId = seed.method;
    invoice.total = seed.total;
    invoice.cashAmount = seed.cash;
    invoice.spanAmount = seed.card;
    invoice.remainAmount = seed.remain;
    invoice.priceGroupId = seed.priceGroup;
    invoice.typeOfServiceId = seed.serviceType;
    invoice.isSynced = seed.synced;
    invoice.invoiceDateTime = QString::fromLatin1(seed.when);
    invoice.invoiceDiscount = seed.documentDiscount;
    return invoice;
}

Refund refundOf(const Seed &seed) {
    Refund refund = Refund::fromCheckoutInvoice(saleOf(seed), 1);
    std::vector<RefundDetails> lines;
    for (const InvoiceDetails &line : linesOf(seed))
        lines.push_back(RefundDetails::fromInvoiceDetail(line));
    // Replaces whatever lines fromCheckoutInvoice made, so the refund holds the seed's products,
    // prices and quantities.
    refund.refundDetails = std::move(lines);
    return refund;
}

// Status 2 ends up in the canceled count and status 0 in the pending one. The isCall mark goes
// with documents that must stay out of the confirmed sales.
Invoice callInvoice(const char *number, std::int64_t status, const char *when) {
    Invoice invoice = sale(QString::fromLatin1(number));
    invoice.status = status;
    invoice.isCall = 1;
    invoice.invoiceDateTime = QString::fromLatin1(when);
    return invoice;
}

// Drops the invisible characters U+2066 and U+2069, with which Unicode isolates the direction of a
// run in mixed Arabic and English text. With them left in, the exact comparisons in TicketReader
// would miss texts that look identical.
QString plain(QString text) {
    text.remove(QChar(0x2066));
    text.remove(QChar(0x2069));
    return text;
}

// Expected amounts pass through the register's own formatter, so a check compares the figure and
// not the way it is written.
QString money(double amount) {
    return AppHelpers::formatCurrency(amount);
}

// The ticket's pieces as plain texts, with a cursor to read them in order.
class TicketReader {
public:
    // Only a reference is kept, so the vector has to outlive the reader: pass a named one, not the
    // result of a call.
    explicit TicketReader(const std::vector<ReportTicketLine> &lines)
        : m_lines(lines) {}

    // Moves to the next piece holding `text` and answers its texts; empty when there is none.
    std::vector<QString> next(const QString &text) {
        // A text has to match as a whole, not in part. A hit puts the cursor behind the piece, so
        // asking for the same label again gives its next occurrence; a miss leaves the cursor
        // where it was.
        for (std::size_t i = m_at; i < m_lines.size(); ++i) {
            const std::vector<QString> texts = textsAt(i);
            if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
                m_at = i + 1;
                return texts;
            }
        }
        // ADD_FAILURE is used because the fatal gtest macros need a function that returns void.
        ADD_FAILURE() << "no piece with " << text.toStdString() << " after piece " << m_at;
        return {};
    }
    // The first piece holding `text`; the number of pieces when none does.
    std::size_t indexOf(const QString &text) const {
        // Starts at the first piece wherever the cursor is, so has() answers for the whole ticket
        // and can prove that a block is absent.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const std::vector<QString> texts = textsAt(i);
            if (std::find(texts.begin(), texts.end(), text) != texts.end())
                return i;
        }
        return m_lines.size();
    }
    bool has(const QString &text) const { return indexOf(text) < m_lines.size(); }
    std::vector<QString> textsAt(std::size_t i) const {
        std::vector<QString> texts;
        for (const QString &text : m_lines[i].texts)
            texts.push_back(plain(text));
        return texts;
    }
    // Index of the piece right behind the last hit. With it the tests reach pieces that have no
    // text to look for, such as feeds, cuts and empty strips.
    std::size_t at() const { return m_at; }

private:
    const std::vector<ReportTicketLine> &m_lines;
    std::size_t m_at = 0;
};

// Adds the products, categories, settings and signed-in user that the seeds and the expected texts
// refer to.
class SalesReportTicketTest : public PrintingTest {
protected:
    void SetUp() override {
        PrintingTest::SetUp();
        // The current hooks are copied and only the pause is changed, which keeps whatever the
        // base SetUp installed. The base must therefore run first.
        PrintServiceHooks h = PrintService::hooks();
        h.reportPause = 0ms;
        setPrintHooks(h);
        sql("INSERT INTO units (_id, name, nameEn) VALUES (1, 'حبة', 'Piece')");
        // Drinks and Food are the main categories, Juices and Burgers lie one level below them.
        // Water is placed straight in Drinks, so the category block has to gather products from
        // both levels.
        sql("INSERT INTO categories (_id, name, nameEn, parentId) VALUES (1, 'مشروبات', 'Drinks', 0), "
            "(2, 'مأكولات', 'Food', 0), (11, 'عصائر', 'Juices', 1), (21, 'برجر', 'Burgers', 2)");
        sql("INSERT INTO products (_id, name, nameEn, categoryId) VALUES (100, 'برجر لحم', 'Beef burger', 21), "
            "(101, 'عصير برتقال', 'Orange juice', 11), (102, 'ماء', 'Water', 1)");
        // Only type 1 exists, while S-2 asks for type 2; that gives the case of a service type
        // that cannot be found.
        sql("INSERT INTO invoiceTypes (_id, name, en_name, active) VALUES (1, 'سفري', 'Takeaway', 1)");
        Setting setting;
        setting.companyName = QStringLiteral("مطعم النخيل");
        setting.branchName = QStringLiteral("فرع العليا");
        setting.printLang = 3;
        setting.amountDigit = 2;
        LocalStorage::instance().setSettingsList(setting);
        UserData user;
        user.id = 7;
        user.firstname = QStringLiteral("خالد");
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(user)).ok());
    }

    // The seeded documents stored as the register stores them, with the call invoices the report counts, read
    // back as the report's caller reads them.
    SalesReportInput seededInput() {
        for (const Seed &seed : sales)
            EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(saleOf(seed))).ok());
        // The times show that these counts go by whole days, unlike the synced count. C-4 at
        // 23:59:59 lies after the end of 22:00 and is still counted, C-2 at midnight of the next
        // day is not: one canceled (C-1) and two pending (C-3, C-4).
        for (const Invoice &call :
             {callInvoice("C-1", 2, "2025-03-01 09:00:00"), callInvoice("C-2", 2, "2025-03-02 00:00:00"),
              callInvoice("C-3", 0, "2025-03-01 13:00:00"), callInvoice("C-4", 0, "2025-03-01 23:59:59")})
            EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(call)).ok());
        for (const Seed &seed : returns)
            EXPECT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refundOf(seed))).ok());
        SalesReportInput input;
        // The end of 22:00:00 leaves S-4, dated 22:00:01, one second outside.
        input.start = QDateTime(QDate(2025, 3, 1), QTime(8, 0));
        input.end = QDateTime(QDate(2025, 3, 1), QTime(22, 0));
        setDocuments(input, valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()),
                     valueOf(RefundsDatabase::instance().getAllRefundsConfirm()));
        PriceGroup wholesale;
        wholesale.id = 5;
        wholesale.name = QStringLiteral("جملة");
        // List 9 of S-4 is left out on purpose, so its block has to print with the id in place of
        // a name.
        input.priceGroups = {wholesale};
        input.includeByCategory = true;
        return input;
    }

    static void setDocuments(SalesReportInput &input, const std::vector<Invoice> &invoices,
                             const std::vector<Refund> &refunds) {
        // Invoices, refunds and catalogue are taken from one conversion, so the catalogue belongs
        // to the documents it is used with.
        ReportDocuments documents = ReportDocuments::of(invoices, refunds);
        input.invoices = std::move(documents.invoices);
        input.refunds = std::move(documents.refunds);
        input.catalogue = std::move(documents.catalogue);
    }

    static PrintResult printReport(SalesReportInput input) {
        // The run is limited to 30 seconds. If it ends without a value, the caller gets a failed
        // result whose error reads "did not finish", and its own checks then report that text.
        auto outcome = runTask(PrintService::printReport(std::move(input)), 30s);
        EXPECT_TRUE(outcome.ok()) << "printReport must never throw or hang";
        return outcome.value.value_or(PrintResult::failure(QStringLiteral("did not finish")));
    }

    // Gives the content without a print job, for tests that look at the pieces alone or beside a
    // printed stream.
    static SalesReportTicketContent contentOf(SalesReportInput input) {
        return valueOf(PrintService::reportTicketContent(std::move(input)));
    }

    QByteArray storedBytes() const {
        QByteArray all;
        // SQLite can keep recent changes in the -wal or -journal file beside the database, so all
        // three are hashed. A file that cannot be opened adds nothing and an empty one adds its
        // hash, so a side file that appears or vanishes changes the answer too.
        for (const char *suffix : {"", "-wal", "-journal"}) {
            QFile file(QString::fromStdString(databasePath().string()) + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly))
                all += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        return all;
    }
};

TEST_F(SalesReportTicketTest, theReportOfStoredSalesAndRefundsPrintsTheFiguresOfItsDocuments) {
    PrinterListener listener;
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    const SalesReportInput input = seededInput();
    ASSERT_EQ(input.invoices.size(), sales.size()); // the call invoices are not among the confirmed sales
    ASSERT_EQ(input.refunds.size(), returns.size());
    // Taken after the printer and the documents are stored, so any later difference comes from
    // printing.
    const QByteArray before = storedBytes();

    const PrintResult result = printReport(input);
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    ASSERT_TRUE(listener.waitForJobs(1));
    const QByteArray stream = listener.jobs().front();
    const SalesReportTicketContent content = contentOf(input);
    const std::vector<ReportTicketLine> lines = SalesReportTicket::lines(content);
    // What the printer got is exactly these pieces, so reading the pieces reads the paper.
    EXPECT_EQ(stream, SalesReportTicket::encode(lines) + EscPosEncoder::cut());
    const DecodedTicket ticket = decodeEscPos(stream);
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("sales_report_by_price_list.png"))));
    EXPECT_EQ(ticket.cutRows.size(), 2u); // between the two papers, and at the end
    // Pieces with text reach the printer as one picture each, while rules, feeds and cuts do not.
    // Equal counts show that no piece was lost or split. The cast below matches the signed type
    // that count_if returns.
    const auto pictures = std::count_if(lines.begin(), lines.end(), [](const ReportTicketLine &l) {
        return l.kind != Kind::rule && l.kind != Kind::feed && l.kind != Kind::cut;
    });
    EXPECT_EQ(std::ptrdiff_t(ticket.rasters.size()), pictures);
    EXPECT_EQ(storedBytes(), before);

    // The expected figures, from the seeds.
    double cash = 0, card = 0, credit = 0, total = 0, discounts = 0;
    // Gives cash 60 + 30 + 20 = 110, card 45 + 30 = 75, credit 60, total 245 and discounts 10. The
    // sign of remain is turned, as it is stored negative.
    for (const Seed &s : sales) {
        cash += s.cash;
        card += s.card;
        credit += s.method == 3 ? -s.remain : 0;
        total += s.total;
        discounts += s.documentDiscount;
    }
    // The credit refund records no payment: all of it comes off what is owed.
    double refundCash = 0, refundCredit = 0, refundTotal = 0;
    // Gives 20 in cash, 30 on credit and 50 in total.
    for (const Seed &s : returns) {
        refundCash += s.cash;
        refundCredit += s.method == 3 ? s.total : 0;
        refundTotal += s.total;
    }

    TicketReader read(lines);
    EXPECT_EQ(read.next(QStringLiteral("مطعم النخيل")).size(), 1u);
    read.next(QStringLiteral("تقرير المبيعات | Sales Report"));
    read.next(QStringLiteral("من : From : 2025-03-01 08:00 AM"));
    read.next(QStringLiteral("إلى : To : 2025-03-01 10:00 PM"));
    read.next(QStringLiteral("المستخدم : خالد"));
    read.next(QStringLiteral("الفرع : فرع العليا"));
    // Price lists, largest first: 150 (S-1, S-3), 50 (S-4, a list the register does not know), 45 (none).
    read.next(QStringLiteral("جملة"));
    // A row reads English name, amount, count, Arabic name. The amount is 60 from S-1 plus the 30
    // paid on S-3, but the count is 1, because S-3 counts under its own method, credit.
    EXPECT_EQ(read.next(QStringLiteral("Cash")), (std::vector<QString>{"Cash", money(90), "1", "نقدي"}));
    EXPECT_EQ(read.next(QStringLiteral("Credit")), (std::vector<QString>{"Credit", money(60), "1", "آجل"}));
    // Only S-1 has this type. S-3 has none, so its 90 is missing from the row although it belongs
    // to the same list.
    EXPECT_EQ(read.next(QStringLiteral("Takeaway")), (std::vector<QString>{"Takeaway", money(60), "1", "سفري"}));
    EXPECT_EQ(read.next(QStringLiteral(": Invoices Count"))[1], QStringLiteral("2"));
    EXPECT_EQ(read.next(QStringLiteral(": Total"))[1], money(150));
    read.next(QStringLiteral("Unknown (ID: 9)"));
    EXPECT_EQ(read.next(QStringLiteral(": Total"))[1], money(50));
    read.next(QStringLiteral("بدون مجموعة أسعار | No Price Group"));
    // This read passes the first piece that holds 45, so the search for the same amount below
    // lands on the service type row.
    EXPECT_EQ(read.next(QStringLiteral("Card")), (std::vector<QString>{"Card", money(45), "1", "شبكة"}));
    // A service type that cannot be found prints without names.
    EXPECT_EQ(read.next(money(45)), (std::vector<QString>{"", money(45), "1", ""}));
    read.next(QStringLiteral("الإجمالي الكلي | Grand Total"));
    EXPECT_EQ(read.next(QStringLiteral("Cash"))[1], money(cash));
    EXPECT_EQ(read.next(QStringLiteral("Card"))[1], money(card));
    EXPECT_EQ(read.next(QStringLiteral("Credit"))[1], money(credit));
    EXPECT_EQ(read.next(QStringLiteral(": Invoices Count"))[1], QString::number(sales.size()));
    // S-1 and S-3. S-4 is marked as synced too, but falls outside the range.
    EXPECT_EQ(read.next(QStringLiteral(": Synced Invoices"))[1], QStringLiteral("2"));
    EXPECT_EQ(read.next(QStringLiteral(": Canceled Invoices"))[1], QStringLiteral("1"));
    EXPECT_EQ(read.next(QStringLiteral(":Pendding Invoices"))[1], QStringLiteral("2"));
    EXPECT_EQ(read.next(QStringLiteral(": Discount Total"))[1], money(discounts));
    EXPECT_EQ(read.next(QStringLiteral(": Total"))[1], money(total));
    // Refunds without price lists: by payment method.
    read.next(QStringLiteral("المرتجعات | Refunds"));
    // The label here is the two-language form used by the blocks per payment method, not the bare
    // "Cash" of the price list rows.
    read.next(QStringLiteral("نقدي | Cash"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(refundCash));
    read.next(QStringLiteral("آجل | Credit"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(refundCredit));
    read.next(QStringLiteral("إجمالي المرتجعات | Refunds Total"));
    EXPECT_EQ(read.next(QStringLiteral("عدد المرتجعات | Refunds Count :"))[1], QString::number(returns.size()));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(refundTotal));
    read.next(QStringLiteral("الإجمالي النهائي | Final Totals"));
    // Cash is 110 - 20 = 90, credit 60 - 30 = 30 and the total 245 - 50 = 195. Card stays at 75,
    // as no seeded refund was paid by card.
    EXPECT_EQ(read.next(QStringLiteral("نقدي | Cash :"))[1], money(cash - refundCash));
    EXPECT_EQ(read.next(QStringLiteral("بطاقة | Card :"))[1], money(card));
    EXPECT_EQ(read.next(QStringLiteral("آجل | Credit :"))[1], money(credit - refundCredit));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(total - refundTotal));
    // at() is the piece behind the last total, so the first paper ends here. The cut at the very
    // end is no piece of the ticket; it is added to the encoded stream.
    EXPECT_EQ(lines[read.at()].kind, Kind::feed);
    EXPECT_EQ(lines[read.at() + 1].kind, Kind::cut);

    // Second paper: water 9, burger 2 + 2 - 1, juice 1 + 3 - 1, in both languages (printLang 3).
    read.next(QStringLiteral("المنتجات المباعة الصافية | Net Sold Products"));
    EXPECT_EQ(read.next(QStringLiteral("9")), (std::vector<QString>{"9", "ماء - Water (حبة)"}));
    // Burger and juice both stand at 3, so the two equal searches take them in the order of the
    // ticket, burger first.
    EXPECT_EQ(read.next(QStringLiteral("3")), (std::vector<QString>{"3", "برجر لحم - Beef burger (حبة)"}));
    EXPECT_EQ(read.next(QStringLiteral("3")), (std::vector<QString>{"3", "عصير برتقال - Orange juice (حبة)"}));

    // Categories: drinks (water in the main category, juice one level down) before food; every category's
    // amounts, discounts left aside, add up to what was sold less what was returned.
    read.next(QStringLiteral("المبيعات حسب التصنيف | Sales by Category"));
    read.next(QStringLiteral("مشروبات - Drinks"));
    // S-3's discount of 10 is spread over its lines by amount, 6 to the burgers at 60 and 4 to the
    // water at 40. Water therefore makes 40 - 4 + 50 = 86.
    EXPECT_EQ(read.next(QStringLiteral("ماء - Water (حبة)")),
              (std::vector<QString>{money(86), "9", "ماء - Water (حبة)"}));
    // 20 from S-1 and 45 from S-2, less the 20 returned by R-1.
    EXPECT_EQ(read.next(QStringLiteral("عصير برتقال - Orange juice (حبة)"))[0], money(45));
    EXPECT_EQ(read.next(QStringLiteral("الخصم | Discount"))[0], money(4));
    // Payments are shared out in proportion. Water is 36 of S-3's 90, so it gets 36 / 90 of the 30
    // cash, 12, and of the 60 owed, 24. Cash is then 20 + 12 + 20 - 20 = 32; card is 45 + 30 = 75.
    EXPECT_EQ(read.next(QStringLiteral("نقدي | Cash"))[0], money(32));
    EXPECT_EQ(read.next(QStringLiteral("بطاقة | Card"))[0], money(75));
    EXPECT_EQ(read.next(QStringLiteral("آجل | Credit"))[0], money(24));
    // 86 + 45 = 131, the same as 32 + 75 + 24, and 9 + 3 = 12 units.
    EXPECT_EQ(read.next(QStringLiteral("إجمالي التصنيف | Category Total")),
              (std::vector<QString>{money(131), "12", "إجمالي التصنيف | Category Total"}));
    read.next(QStringLiteral("مأكولات - Food"));
    // 245 - 50 - 131 = 64, which is the burgers' 40 + 54 less the 30 returned.
    EXPECT_EQ(read.next(QStringLiteral("إجمالي التصنيف | Category Total"))[0], money(total - refundTotal - 131));
    // Checks the unformatted figures, so that no share lost in splitting a document is hidden by
    // rounding on the ticket.
    const std::vector<CategorySalesGroup> groups =
        SalesFigures::productFigures(input.invoices, input.refunds, *input.catalogue).categories;
    double allocated = 0;
    for (const CategorySalesGroup &group : groups)
        allocated += group.cash + group.card + group.credit;
    EXPECT_DOUBLE_EQ(allocated, total - refundTotal);
}

TEST_F(SalesReportTicketTest, salesWithoutPriceListsPrintByPaymentMethodAndRefundsByTheirOwnForm) {
    // A card sale paid 30 in cash and 70 by card, a credit sale with 40 still owed; one refund on a price list.
    Invoice split = saleOf({"P-1", 2, 100, 30, 70, 0, {{100, 100, 1}}});
    // The seeds here leave the price list unset, which selects the sales form by payment method;
    // the refund below names list 4, and its section takes the other form.
    Invoice owed = saleOf({"P-2", 3, 100, 60, 0, -40, {{101, 50, 2}}});
    const Refund returned = refundOf({"R-9", 3, 25, 5, 0, 0, {{101, 25, 1}}, 4, 1, 0, "2025-03-01 12:00:00", 4});
    SalesReportInput input;
    input.start = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    input.end = QDateTime(QDate(2025, 3, 2), QTime(0, 0));
    // The documents go straight into the input without being stored.
    setDocuments(input, {split, owed}, {returned});
    const SalesReportTicketContent content = contentOf(input);
    const std::vector<ReportTicketLine> lines = SalesReportTicket::lines(content);
    TicketReader read(lines);

    // No sale was paid in cash, yet the cash parts were taken: the cash block shows them.
    read.next(QStringLiteral("نقدي | Cash"));
    EXPECT_EQ(read.next(QStringLiteral("عدد الفواتير | Invoices Count :"))[1], QStringLiteral("0"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(90));
    read.next(QStringLiteral("بطاقة | Card"));
    // The counts follow the method of the sale and the money follows the payments: P-1 is the one
    // card sale, though 30 of its 100 was cash.
    EXPECT_EQ(read.next(QStringLiteral("عدد الفواتير | Invoices Count :"))[1], QStringLiteral("1"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(70));
    read.next(QStringLiteral("آجل | Credit"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(40));
    read.next(QStringLiteral("الإجمالي الكلي | Grand Total"));
    EXPECT_EQ(read.next(QStringLiteral("عدد الفواتير | Invoices Count :"))[1], QStringLiteral("2"));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(200));
    // The three methods stand side by side in one strip, and the piece right behind it holds their
    // amounts in the same order.
    EXPECT_EQ(read.next(QStringLiteral("نقدي | Cash")),
              (std::vector<QString>{"نقدي | Cash", "بطاقة | Card", "آجل | Credit"}));
    EXPECT_EQ(read.textsAt(read.at()), (std::vector<QString>{money(90), money(70), money(40)}));
    // Looks for the label of the price list form, which must not turn up anywhere on this ticket.
    EXPECT_FALSE(read.has(QStringLiteral(": Canceled Invoices")));

    // The refund's price list is not in the list given: by price list, a credit refund of 25 with 5 paid back
    // in cash taking 20 off what is owed.
    read.next(QStringLiteral("المرتجعات | Refunds"));
    read.next(QStringLiteral("Unknown (ID: 4)"));
    read.next(QStringLiteral("REFUNDS"));
    // The count is 0 because the refund's method is credit; only its 5 in cash belongs in this
    // row.
    EXPECT_EQ(read.next(QStringLiteral("Cash")), (std::vector<QString>{"Cash", money(5), "0", "نقدي"}));
    EXPECT_EQ(read.next(QStringLiteral("Credit")), (std::vector<QString>{"Credit", money(20), "1", "آجل"}));
    EXPECT_EQ(read.next(QStringLiteral("Takeaway"))[1], money(25));
    EXPECT_EQ(read.next(QStringLiteral(": Refunds Count"))[1], QStringLiteral("1"));
    read.next(QStringLiteral("إجمالي المرتجعات | Refunds Total"));
    EXPECT_EQ(read.next(QStringLiteral(": Discount Total"))[1], money(4));
    // Final totals are the sections' money less the refunds': the cash taken, the card taken and what is owed.
    read.next(QStringLiteral("الإجمالي النهائي | Final Totals"));
    // Cash is 30 + 60 - 5 = 85, and credit 40 - 20 = 20.
    EXPECT_EQ(read.next(QStringLiteral("نقدي | Cash :"))[1], money(85));
    EXPECT_EQ(read.next(QStringLiteral("بطاقة | Card :"))[1], money(70));
    EXPECT_EQ(read.next(QStringLiteral("آجل | Credit :"))[1], money(20));
    // Without the category choice the ticket ends with the net sold products.
    EXPECT_FALSE(read.has(QStringLiteral("المبيعات حسب التصنيف | Sales by Category")));
    // The pieces end with a rule and a feed; nothing here stands for the final cut.
    EXPECT_EQ(lines.back().kind, Kind::feed);
    EXPECT_EQ(lines[lines.size() - 2].texts, std::vector<QString>{SalesReportTicket::ruleUnderscores});
}

TEST_F(SalesReportTicketTest, aReportWithoutDocumentsIsTheShortTicketAndStillPrints) {
    PrinterListener listener;
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    // No documents or catalogue are set, and the category block is asked for, so its absence below
    // comes from the lack of data and not from the choice.
    SalesReportInput input;
    input.start = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    input.end = QDateTime(QDate(2025, 3, 1), QTime(23, 59));
    input.includeByCategory = true;

    const PrintResult result = printReport(input);
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    ASSERT_TRUE(listener.waitForJobs(1));
    const DecodedTicket ticket = decodeEscPos(listener.jobs().front());
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("sales_report_empty.png"))));
    // The paper for the sold products is cut off separately even when it lists nothing.
    EXPECT_EQ(ticket.cutRows.size(), 2u);

    const std::vector<ReportTicketLine> lines = SalesReportTicket::lines(contentOf(input));
    TicketReader read(lines);
    read.next(QStringLiteral("الإجمالي الكلي | Grand Total"));
    EXPECT_EQ(read.next(QStringLiteral("عدد الفواتير | Invoices Count :"))[1], QStringLiteral("0"));
    EXPECT_EQ(read.next(QStringLiteral(" الفواتير المرحّلة | Synced Invoices :"))[1], QStringLiteral("0"));
    EXPECT_EQ(read.next(QStringLiteral("إجمالي الخصم | Discount Total :"))[1], money(0));
    EXPECT_EQ(read.next(QStringLiteral("الإجمالي | Total :"))[1], money(0));
    // The two strips of the methods are printed empty.
    EXPECT_EQ(lines[read.at()].kind, Kind::columns);
    // Empty strips have no text that next() could find, so they are reached by their position
    // behind the total.
    EXPECT_TRUE(lines[read.at()].texts.empty());
    EXPECT_TRUE(lines[read.at() + 1].texts.empty());
    EXPECT_EQ(lines[read.at() + 2].kind, Kind::feed);
    // Without refunds both the refund section and the final totals are left out, as there is
    // nothing to subtract.
    EXPECT_FALSE(read.has(QStringLiteral("المرتجعات | Refunds")));
    EXPECT_FALSE(read.has(QStringLiteral("الإجمالي النهائي | Final Totals")));
    read.next(QStringLiteral("اسم المنتج | Product Name"));
    // The header of the product list is followed by its two rules with no row between them.
    EXPECT_EQ(lines[read.at()].texts, std::vector<QString>{SalesReportTicket::ruleHyphens});
    EXPECT_EQ(lines[read.at() + 1].texts, std::vector<QString>{SalesReportTicket::ruleUnderscores});
    EXPECT_EQ(lines.size(), read.at() + 3); // then the last feed: no category block
}

// Every way the report can go wrong: it never throws, says whether it printed, and changes nothing stored.
TEST_F(SalesReportTicketTest, aReportThatCannotBeCompletedSaysSoAndChangesNothing) {
    // The documents are read once, up front, so the failures below affect the printing and not the
    // figures.
    const SalesReportInput input = seededInput();
    QByteArray before = storedBytes();

    // No printer configured.
    PrintResult result = printReport(input);
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(result.error, PrintService::noPrinterConfigured);
    EXPECT_EQ(storedBytes(), before);

    // A printer that refuses the connection.
    storePrinter(
        printer(QStringLiteral("network"), QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()), 1));
    // storePrinter has written to the database, so the earlier hash no longer serves.
    before = storedBytes();
    result = printReport(input);
    EXPECT_FALSE(result.printed);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(storedBytes(), before);

    // A logo that does not load and counts that cannot be read: the ticket prints without them.
    PrinterListener listener;
    // Sends the stored printer to a live listener. From here on the test itself changes the
    // database, so the stored bytes are not compared again.
    sql("UPDATE printers SET address = ?", {toStdString(listener.address())});
    Setting setting = *LocalStorage::instance().getSettingsList();
    setting.logo = QStringLiteral("bm90IGEgcGljdHVyZQ==");
    LocalStorage::instance().setSettingsList(setting);
    // The sales are already in the input, so with the table gone only the queries for canceled and
    // pending invoices can fail.
    sql("ALTER TABLE invoices RENAME TO invoices_away");
    // Has to exist before the print, or the logged error would be missed.
    LogCapture log;
    result = printReport(input);
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    ASSERT_TRUE(listener.waitForJobs(1));
    EXPECT_TRUE(log.contains(QStringLiteral("Error querying canceled/pending invoices: ")));
    const std::vector<ReportTicketLine> lines = SalesReportTicket::lines(contentOf(input));
    EXPECT_EQ(lines.front().kind, Kind::title); // no logo
    TicketReader read(lines);
    // The seeded calls would give 1 and 2 here; a failed query gives 0 for both and does not stop
    // the ticket.
    EXPECT_EQ(read.next(QStringLiteral(": Canceled Invoices"))[1], QStringLiteral("0"));
    EXPECT_EQ(read.next(QStringLiteral(":Pendding Invoices"))[1], QStringLiteral("0"));
    // Put back only now, because contentOf above had to meet the missing table as well.
    sql("ALTER TABLE invoices_away RENAME TO invoices");
}

// Checks single dates against the range and then the count over all of them, with no database
// involved.
TEST_F(SalesReportTicketTest, onlyReadableDatesInsideTheRangeCountAsSynced) {
    const QDateTime start(QDate(2025, 3, 1), QTime(8, 0));
    const QDateTime end(QDate(2025, 3, 1), QTime(22, 0));
    struct Case {
        std::optional<QString> date;
        bool inRange;
    };
    // Less than a second outside a limit still counts: 07:59:59.500 is half a second early and
    // 22:00:00.999 is 0.999 seconds late. A whole second on either side does not. A missing, empty
    // or unreadable date is outside, and a T between date and time is accepted.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("yesterday"), false},
        {QStringLiteral("2025-03-01 07:59:59"), false},
        {QStringLiteral("2025-03-01 08:00:00"), true},
        {QStringLiteral("2025-03-01 07:59:59.500"), true},
        {QStringLiteral("2025-03-01 22:00:00"), true},
        {QStringLiteral("2025-03-01 22:00:00.999"), true},
        {QStringLiteral("2025-03-01 22:00:01"), false},
        {QStringLiteral("2025-03-01T12:00:00"), true},
    };
    SalesReportInput input;
    input.start = start;
    input.end = end;
    std::int64_t inRange = 0;
    for (const Case &c : cases) {
        Invoice invoice;
        invoice.invoiceDateTime = c.date;
        // Checked before the synced mark is set, as the range depends on the date alone.
        EXPECT_EQ(SalesReportTicket::isInvoiceInSelectedRange(ReportDocument::of(invoice), start, end), c.inRange)
            << c.date.value_or(QStringLiteral("(none)")).toStdString();
        invoice.isSynced = 1;
        input.invoices.push_back(ReportDocument::of(invoice));
        inRange += c.inRange ? 1 : 0;
        // The same date goes in again unsynced and must not be counted, so a count by date alone
        // would give twice the expected number.
        invoice.isSynced = 0;
        input.invoices.push_back(ReportDocument::of(invoice));
    }
    // Five of the ten dates are inside, so 5 of the 20 documents count.
    EXPECT_EQ(SalesReportTicket::syncedInvoiceCount(input), inRange);
}

} // namespace

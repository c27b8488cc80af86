/*
 * Checks which documents the sales report picks for a range of time. window turns the two chosen
 * times into a range, select applies it to documents in memory, and gather reads the matching ones
 * from the database. The first two tests need no store; the others save documents through the
 * database classes and read them back. The last one compares gather with a plain reading of all
 * completed documents, so a change to how gather narrows its query must leave both choice and
 * figures as they were.
 */
#include "core/services/sales_report_gathering.h"

#include "DB/config_db.h"
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/services/sales_figures.h"
#include "core/utils/date_time_text.h"

#include "support/database_test.h"
#include "support/sample_documents.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The date goes in as raw text, so tests can store other formats and unreadable values. Status 1
// is a completed invoice, the kind gather returns.
Invoice dated(const QString &number, const char *when, std::int64_t status = 1) {
    Invoice invoice = sale(number);
    invoice.invoiceDateTime = QString::fromLatin1(when);
    invoice.status = status;
    return invoice;
}

Refund refundDated(const QString &number, const char *when) {
    Refund refund = saleRefund(number);
    refund.refundDateTime = QString::fromLatin1(when);
    return refund;
}

// Needs a number on each document, as the optional is read unchecked. The order is kept, so
// comparing the result also checks the sorting.
std::vector<QString> numbers(const std::vector<ReportDocument> &documents) {
    std::vector<QString> result;
    for (const ReportDocument &document : documents)
        result.push_back(*document.number);
    return result;
}

// The start carries 45 seconds on purpose: window must drop them, or a document from 00:00:00
// would be lost. The end has no seconds and must be stretched to 23:59:59.
const QDateTime dayStart(QDate(2025, 3, 10), QTime(0, 0, 45));
const QDateTime dayEnd(QDate(2025, 3, 10), QTime(23, 59));

} // namespace

// The range is taken to the minute, both ends kept to the second: a day holds 23:59:30, not the next 00:00:00.
TEST(SalesReportGatheringTest, aDayHoldsItsLastMinuteAndNotTheNextMidnight) {
    const SalesReportGathering::Window day = SalesReportGathering::window(dayStart, dayEnd);
    EXPECT_EQ(day.from, QDateTime(QDate(2025, 3, 10), QTime(0, 0, 0)));
    EXPECT_EQ(day.to, QDateTime(QDate(2025, 3, 10), QTime(23, 59, 59)));
    struct Case {
        const char *when;
        bool inside;
    };
    // Both ends belong to the range, and one second beyond either is outside. The text is parsed
    // and turned into local time first, because the range is in local time.
    for (const Case &c :
         {Case{"2025-03-09 23:59:59", false}, Case{"2025-03-10 00:00:00", true}, Case{"2025-03-10 23:59:30", true},
          Case{"2025-03-10 23:59:59", true}, Case{"2025-03-11 00:00:00", false}, Case{"2025-03-10T12:00:00.500", true}})
        EXPECT_EQ(day.contains(parseDateTime(QString::fromLatin1(c.when)).toLocal()), c.inside) << c.when;
}

TEST(SalesReportGatheringTest, documentsWithoutAReadableDateAreLeftOutAndOnlyTheInvoicesAreReported) {
    std::vector<Invoice> invoices{dated("A", "2025-03-10 09:00:00"), dated("B", "yesterday"), sale("C"),
                                  dated("D", "2025-03-11 00:00:00")};
    // C now has no date at all, unlike B, whose text cannot be read. Both are left out, but B
    // alone is reported, hence the single entry expected below.
    invoices[2].invoiceDateTime.reset();
    std::vector<Refund> refunds{refundDated("R1", "2025-03-10 23:59:30"), refundDated("R2", "soon")};
    const SalesReportDocuments chosen = SalesReportGathering::select(ReportDocuments::of(invoices, refunds),
                                                                     SalesReportGathering::window(dayStart, dayEnd));
    EXPECT_EQ(numbers(chosen.invoices), std::vector<QString>{"A"});
    EXPECT_EQ(numbers(chosen.refunds), std::vector<QString>{"R1"});
    ASSERT_EQ(chosen.unreadableInvoiceDates.size(), 1u) << "the refund's unreadable date is not reported";
    EXPECT_FALSE(chosen.unreadableInvoiceDates.front().isEmpty());
}

class SalesReportGatheringStoreTest : public DatabaseTest {};

TEST_F(SalesReportGatheringStoreTest, gatheringReadsCompletedDocumentsOfTheRangeNewestFirst) {
    // IN-1 is saved before IN-2 but expected after it, so the order must come from the dates and
    // not from saving. CALL lies within the day and fails on its status 0, NEXT on its date.
    for (const Invoice &invoice : {dated("IN-1", "2025-03-10 08:00:00"), dated("IN-2", "2025-03-10 23:59:30"),
                                   dated("CALL", "2025-03-10 12:00:00", 0), dated("NEXT", "2025-03-11 00:00:00")})
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refundDated("R-1", "2025-03-10 10:00:00"))).ok());
    // Same time as R-1, so the status alone can keep it out.
    Refund waiting = refundDated("R-2", "2025-03-10 10:00:00");
    waiting.status = 0;
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(waiting)).ok());

    const auto gathered = runTask(SalesReportGathering::gather(dayStart, dayEnd));
    ASSERT_TRUE(gathered.ok()) << gathered.error.value_or("");
    EXPECT_EQ(numbers(gathered.value->invoices), (std::vector<QString>{"IN-2", "IN-1"}));
    EXPECT_EQ(numbers(gathered.value->refunds), std::vector<QString>{"R-1"});
    ASSERT_FALSE(gathered.value->invoices.front().lines.empty()) << "with their lines";
}

namespace {

InvoiceDetails lineOf(std::int64_t product, std::int64_t unit, double price, double quantity, double discount = 0) {
    InvoiceDetails line = productLine(product, price);
    line.unitId = unit;
    line.quantity = quantity;
    line.discount = discount;
    return line;
}

// How a document was paid, with its price list and document discount.
template <class Document>
void paid(Document &document, std::int64_t method, double total, double cash, double card, double remain,
          std::optional<std::int64_t> priceGroup = std::nullopt) {
    // Works for Invoice and Refund because these fields have the same names in both. Callers set
    // the document discount themselves, as it is invoiceDiscount in one and refundDiscount in the
    // other. Leaving out priceGroup clears the price list.
    document.paymentMethodId = method;
    document.total = total;
    document.cashAmount = cash;
    document.spanAmount = card;
    document.remainAmount = remain;
    document.priceGroupId = priceGroup;
}

// What the report showed when it read every completed document whole and chose by date afterwards.
struct WholeReading {
    std::vector<Invoice> invoices;
    std::vector<Refund> refunds;
    std::vector<QString> unreadable;
};

// The yardstick for gather: reads the completed documents in full, then filters them here by the
// same Window::contains. An invoice without a date is skipped silently and one with unreadable
// text is noted, while a refund is dropped silently in both cases.
WholeReading readWhole(const SalesReportGathering::Window &window) {
    WholeReading whole;
    auto invoices = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    auto refunds = runTask(RefundsDatabase::instance().getAllRefundsConfirm());
    EXPECT_TRUE(invoices.ok() && refunds.ok());
    // value_or returns a vector of its own that lives as long as the loop, so its invoices can be
    // moved out. After a failed read the loop has nothing to do, and the check above has already
    // failed the test.
    for (Invoice &invoice : invoices.value.value_or(std::vector<Invoice>{})) {
        if (!invoice.invoiceDateTime)
            continue;
        const std::optional<ParsedDateTime> date = tryParseDateTime(*invoice.invoiceDateTime);
        if (!date)
            whole.unreadable.push_back(*invoice.invoiceDateTime);
        else if (window.contains(date->toLocal()))
            whole.invoices.push_back(std::move(invoice));
    }
    for (Refund &refund : refunds.value.value_or(std::vector<Refund>{})) {
        const std::optional<ParsedDateTime> date =
            refund.refundDateTime ? tryParseDateTime(*refund.refundDateTime) : std::nullopt;
        if (date && window.contains(date->toLocal()))
            whole.refunds.push_back(std::move(refund));
    }
    return whole;
}

// The size check comes first and leaves the function, so the loop cannot index past the end of b.
// documents holds positions, so two groups match only if both readings list their documents in the
// same order. Totals must be equal to the last bit.
void expectSameGroups(const std::vector<PriceGroupDocuments> &a, const std::vector<PriceGroupDocuments> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].priceGroupId, b[i].priceGroupId);
        EXPECT_EQ(a[i].documents, b[i].documents);
        EXPECT_EQ(a[i].total, b[i].total);
        EXPECT_EQ(a[i].summary, b[i].summary);
    }
}

} // namespace

// The report reads only what it shows, and only the documents dated near its range: it must still choose the
// same documents as reading every document whole, and give the same figures.
TEST_F(SalesReportGatheringStoreTest, theReportReadingChoosesAndFiguresAsReadingEveryDocumentWhole) {
    // The gaps are deliberate: category 12 names a parent 77 that is not stored, product 104 a
    // category 99 that is not stored, and product 103 and unit 3 are not inserted at all. Both
    // readings must treat such lines alike.
    ASSERT_TRUE(runTask(ConfigDB::run([](SqliteConnection &db) {
                    db.exec("INSERT INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box');"
                            "INSERT INTO categories (_id, name, nameEn, parentId) VALUES (1, 'مأكولات', 'Food', 0),"
                            " (11, 'ساندويتش', 'Sandwiches', 1), (12, 'يتيم', 'Orphan', 77);"
                            "INSERT INTO products (_id, name, nameEn, categoryId) VALUES (100, 'برجر', 'Burger', 11),"
                            " (101, 'شاي', 'Tea', 1), (102, 'ماء', 'Water', 12), (104, 'بلا تصنيف', 'Loose', 99);");
                })).ok());
    struct Sale {
        const char *number;
        const char *when;
        std::int64_t status;
    };
    // The same day in several notations, then dates just outside and far outside, unreadable ones
    // and other statuses. The far dates come with a space and with a T, so a narrowing by date has
    // to cope with both forms.
    const Sale sales[] = {
        {"IN-DAY", "2025-03-10 08:00:00", 1},
        {"IN-LAST", "2025-03-10 23:59:30", 1},
        {"IN-ISO", "2025-03-10T12:00:00.500", 1},
        {"IN-ZONE", "2025-03-10 10:00:00Z", 1},
        {"IN-BASIC", "20250310 120000", 1},
        {"IN-DATE", "2025-03-10", 1},
        {"OUT-NEXT", "2025-03-11 00:00:00", 1},
        {"OUT-EVE", "2025-03-09 23:59:59", 1},
        {"OUT-FAR", "2025-02-01 10:00:00", 1},
        {"OUT-FAR-ISO", "2025-02-01T10:00:00", 1},
        {"BAD-TEXT", "yesterday", 1},
        {"BAD-HOUR", "2025-03-12 25:00:00", 1},
        {"BAD-EMPTY", "", 1},
        {"CALL", "2025-03-10 09:00:00", 0},
        {"CANCELLED", "2025-03-10 09:30:00", 2},
    };
    // n varies the documents by remainders, so methods, products and price lists mix. For n = 1
    // the method is 2 and the total 34, with 10 in cash and 24 on card; for n = 2 it is 3 and 33,
    // with 10 in cash and -23 remaining.
    int n = 0;
    for (const Sale &s : sales) {
        Invoice invoice = dated(QString::fromLatin1(s.number), s.when, s.status);
        invoice.invoiceDetails = std::vector<InvoiceDetails>{
            lineOf(100, 1, 12.5, 2, n % 2 ? 1.0 : 0.0), lineOf(101 + n % 4, 1 + n % 2, 3, 1 + n % 3),
            lineOf(103, 3, 7, 1)}; // a product and a unit no longer stored
        paid(invoice, 1 + n % 3, 35 - n, n % 3 == 0 ? 35 - n : 10, n % 3 == 1 ? 25 - n : 0,
             n % 3 == 2 ? -(25.0 - n) : 0, n % 4 == 0 ? std::optional<std::int64_t>(1 + n % 2) : std::nullopt);
        invoice.invoiceDiscount = n % 3 == 0 ? 2.5 : 0.0;
        invoice.isSynced = n % 2;
        invoice.typeOfServiceId = 1 + n % 2;
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok()) << s.number;
        ++n;
    }
    for (const char *when : {"2025-03-10 10:00:00", "2025-03-10T23:00:00", "2025-03-11 00:00:00", "soon"}) {
        // n runs on from the 15 sales, so the numbers are R-15 to R-18 and differ from one
        // another. The first two fall within the day.
        Refund refund = refundDated(QStringLiteral("R-%1").arg(n), when);
        refund.refundDetails = std::vector<RefundDetails>{RefundDetails::fromJson(lineOf(100, 1, 12.5, 1).toJson()),
                                                          RefundDetails::fromJson(lineOf(102, 2, 4, 2).toJson())};
        paid(refund, 1 + n % 3, 20.5, n % 3 == 0 ? 20.5 : 5, n % 3 == 1 ? 15.5 : 0, 0,
             n % 2 ? std::optional<std::int64_t>(2) : std::nullopt);
        refund.refundDiscount = 0.5;
        ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok()) << when;
        ++n;
    }

    const SalesReportGathering::Window window = SalesReportGathering::window(dayStart, dayEnd);
    const WholeReading whole = readWhole(window);
    const auto gathered = runTask(SalesReportGathering::gather(dayStart, dayEnd));
    ASSERT_TRUE(gathered.ok()) << gathered.error.value_or("");
    const SalesReportDocuments &read = *gathered.value;

    const std::vector<QString> chosen = numbers(read.invoices);
    // Guards against both readings agreeing on too little. IN-ZONE is not listed because its Z
    // means UTC, so its local time, and perhaps its day, depends on the machine's time zone.
    for (const char *local : {"IN-DATE", "IN-BASIC", "IN-ISO", "IN-LAST", "IN-DAY"})
        EXPECT_NE(std::find(chosen.begin(), chosen.end(), QString::fromLatin1(local)), chosen.end()) << local;
    const ReportDocuments expected = ReportDocuments::of(whole.invoices, whole.refunds);
    EXPECT_EQ(read.invoices, expected.invoices);
    EXPECT_EQ(read.refunds, expected.refunds);
    EXPECT_EQ(read.unreadableInvoiceDates.size(), whole.unreadable.size());

    const ProductSalesFigures before = SalesFigures::productFigures(whole.invoices, whole.refunds);
    // Whole documents bring their products along, while the report's reading passes its catalogue
    // separately. Equal results show that the catalogue supplies the same names and categories.
    const ProductSalesFigures after = SalesFigures::productFigures(read.invoices, read.refunds, *read.catalogue);
    EXPECT_EQ(after.netSoldProducts, before.netSoldProducts);
    EXPECT_EQ(after.categories, before.categories);
    // Without this, two empty results would count as equal.
    ASSERT_FALSE(before.categories.empty());
    EXPECT_EQ(SalesFigures::netBreakdown(read.invoices, read.refunds),
              SalesFigures::netBreakdown(whole.invoices, whole.refunds));
    EXPECT_EQ(SalesFigures::paymentMethodSummary(read.invoices), SalesFigures::paymentMethodSummary(whole.invoices));
    EXPECT_EQ(SalesFigures::paymentMethodSummary(read.refunds), SalesFigures::paymentMethodSummary(whole.refunds));
    EXPECT_EQ(SalesFigures::sumDocumentDiscounts(read.invoices), SalesFigures::sumInvoiceDiscounts(whole.invoices));
    EXPECT_EQ(SalesFigures::sumDocumentDiscounts(read.refunds), SalesFigures::sumRefundDiscounts(whole.refunds));
    expectSameGroups(SalesFigures::groupByPriceGroup(read.invoices), SalesFigures::groupByPriceGroup(whole.invoices));
    expectSameGroups(SalesFigures::groupByPriceGroup(read.refunds), SalesFigures::groupByPriceGroup(whole.refunds));
}

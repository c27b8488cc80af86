#include "core/services/sales_report_gathering.h"

#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "core/utils/date_time_text.h"

#include "support/database_test.h"
#include "support/sample_documents.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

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

std::vector<QString> numbers(const std::vector<Invoice> &invoices) {
    std::vector<QString> result;
    for (const Invoice &invoice : invoices)
        result.push_back(*invoice.invoiceId);
    return result;
}

std::vector<QString> numbers(const std::vector<Refund> &refunds) {
    std::vector<QString> result;
    for (const Refund &refund : refunds)
        result.push_back(*refund.refundId);
    return result;
}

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
    for (const Case &c :
         {Case{"2025-03-09 23:59:59", false}, Case{"2025-03-10 00:00:00", true}, Case{"2025-03-10 23:59:30", true},
          Case{"2025-03-10 23:59:59", true}, Case{"2025-03-11 00:00:00", false}, Case{"2025-03-10T12:00:00.500", true}})
        EXPECT_EQ(day.contains(parseDateTime(QString::fromLatin1(c.when)).toLocal()), c.inside) << c.when;
}

TEST(SalesReportGatheringTest, documentsWithoutAReadableDateAreLeftOutAndOnlyTheInvoicesAreReported) {
    std::vector<Invoice> invoices{dated("A", "2025-03-10 09:00:00"), dated("B", "yesterday"), sale("C"),
                                  dated("D", "2025-03-11 00:00:00")};
    invoices[2].invoiceDateTime.reset();
    std::vector<Refund> refunds{refundDated("R1", "2025-03-10 23:59:30"), refundDated("R2", "soon")};
    const SalesReportDocuments chosen =
        SalesReportGathering::select(invoices, refunds, SalesReportGathering::window(dayStart, dayEnd));
    EXPECT_EQ(numbers(chosen.invoices), std::vector<QString>{"A"});
    EXPECT_EQ(numbers(chosen.refunds), std::vector<QString>{"R1"});
    ASSERT_EQ(chosen.unreadableInvoiceDates.size(), 1u) << "the refund's unreadable date is not reported";
    EXPECT_FALSE(chosen.unreadableInvoiceDates.front().isEmpty());
}

class SalesReportGatheringStoreTest : public DatabaseTest {};

TEST_F(SalesReportGatheringStoreTest, gatheringReadsCompletedDocumentsOfTheRangeNewestFirst) {
    for (const Invoice &invoice : {dated("IN-1", "2025-03-10 08:00:00"), dated("IN-2", "2025-03-10 23:59:30"),
                                   dated("CALL", "2025-03-10 12:00:00", 0), dated("NEXT", "2025-03-11 00:00:00")})
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refundDated("R-1", "2025-03-10 10:00:00"))).ok());
    Refund waiting = refundDated("R-2", "2025-03-10 10:00:00");
    waiting.status = 0;
    ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(waiting)).ok());

    const auto gathered = runTask(SalesReportGathering::gather(dayStart, dayEnd));
    ASSERT_TRUE(gathered.ok()) << gathered.error.value_or("");
    EXPECT_EQ(numbers(gathered.value->invoices), (std::vector<QString>{"IN-2", "IN-1"}));
    EXPECT_EQ(numbers(gathered.value->refunds), std::vector<QString>{"R-1"});
    ASSERT_FALSE(gathered.value->invoices.front().invoiceDetails->empty()) << "with their lines";
}

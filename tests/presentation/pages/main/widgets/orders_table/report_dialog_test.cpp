/*
 * Checks that a period's sales and refunds give the same money wherever the report shows it: in
 * the dialog, in its preview and in the pieces sent to the printer. A report is opened either from
 * stored documents through a date range or straight from documents in memory, and the derived
 * fixture adds products, a category and a printer that records its jobs. Money is summed by how it
 * was paid while documents are counted by their method, so cash can appear with a count of 0.
 * Expected figures are written or summed in the tests, apart from the report's own arithmetic.
 */
#include "presentation/pages/main/widgets/orders_table/report/report_dialog.h"

#include "DB/printers_database.h"
#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/services/sales_report_ticket.h"
#include "core/utils/async.h"
#include "core/utils/esc_pos_encoder.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"
#include "presentation/pages/main/widgets/orders_table/report/report_preview_dialog.h"

#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/sample_documents.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Overrides the payment fields and the date of a sample sale and leaves its lines alone, so the
// total here need not match them. The default noon lies inside the day the tests ask for.
Invoice paid(const QString &number, std::int64_t method, double cash, double card, double total,
             const char *when = "2025-03-10 12:00:00") {
    Invoice invoice = sale(number);
    invoice.paymentMethodId = method;
    invoice.cashAmount = cash;
    invoice.spanAmount = card;
    invoice.total = total;
    invoice.invoiceDateTime = QString::fromLatin1(when);
    return invoice;
}

// The refund counterpart of paid, fixed at 15:00 on the same day and tied to no source sale.
Refund returned(const QString &number, std::int64_t method, double cash, double card, double total) {
    Refund refund = saleRefund(number);
    refund.paymentMethodId = method;
    refund.cashAmount = cash;
    refund.spanAmount = card;
    refund.total = total;
    refund.refundDateTime = QStringLiteral("2025-03-10 15:00:00");
    return refund;
}

PriceGroup priceList(std::int64_t id, const char *name) {
    PriceGroup group;
    group.id = id;
    group.name = QString::fromUtf8(name);
    return group;
}

// The texts of the labels named `name` inside the cards named `card`, card by card.
std::vector<QStringList> cardTexts(const QWidget &report, const QString &card) {
    std::vector<QStringList> cards;
    // The cards come in the order they were added to their parents, and the tests read index 0, 1
    // and so on as the order shown.
    for (const QWidget *box : report.findChildren<QWidget *>(card)) {
        QStringList texts;
        // Fixes the layout of each entry: [0] is the name, [1] the count and [2] the amount. A
        // card has to hold all three labels.
        for (const char *part : {"cardName", "cardCount", "cardAmount"})
            texts << box->findChild<QLabel *>(QString::fromLatin1(part))->text();
        cards.push_back(texts);
    }
    return cards;
}

// Expected amounts go through the app's own formatter, so these tests check figures and not the
// currency format.
QString money(double value) {
    return AppHelpers::formatCurrency(value);
}

class ReportDialogTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        page.resize(1366, 768);
        page.show();
    }

    // The report over the page, gathered for 10 March as the invoices page asks for it.
    ReportDialog &openForTheDay() {
        // A report closed before may not be deleted yet: the one asked for is the new one.
        const QList<ReportDialog *> before = page.findChildren<ReportDialog *>();
        // The range ends at 23:59:00, yet a sale made at 23:59:30 has to be in the report; I-LATE
        // in the first test holds it to the whole last minute.
        const auto opening = runTask(openSalesReport(&page, container, QDateTime(QDate(2025, 3, 10), QTime(0, 0)),
                                                     QDateTime(QDate(2025, 3, 10), QTime(23, 59))));
        EXPECT_TRUE(opening.ok());
        ReportDialog *opened = nullptr;
        EXPECT_TRUE(processEventsUntil([this, &before, &opened] {
            for (ReportDialog *report : page.findChildren<ReportDialog *>())
                if (!before.contains(report))
                    opened = report;
            return opened != nullptr;
        }));
        return *opened;
    }
    // Builds the report from documents in memory, past the database and its date range, so it
    // shows exactly what it is given. Price lists have to be passed in as well if their names are
    // to appear.
    ReportDialog &openWith(std::vector<Invoice> invoices, std::vector<Refund> refunds,
                           std::vector<PriceGroup> groups = {}) {
        SalesReportData data;
        data.documents = std::make_shared<const SalesReportDocuments>(
            SalesReportDocuments{ReportDocuments::of(invoices, refunds), {}});
        data.priceGroups = std::move(groups);
        data.start = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
        data.end = QDateTime(QDate(2025, 3, 10), QTime(23, 59));
        QDialog *dialog = ReportDialog::show(&page, std::move(data));
        // show answers the dialog around the report, and the report is a child of it. Tests that
        // watch the window close therefore go through report.window().
        return *dialog->findChild<ReportDialog *>();
    }
    static void click(QWidget &report, const char *name) {
        // Looked up as QAbstractButton so that push buttons, tool buttons and the parts of the
        // category tick all match by object name.
        auto *button = report.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget page;
    // Cuts the print service's waits, so a printer that does not answer fails within a test's 20 s
    // limit. A test that changes one hook starts from these values and sets the whole struct
    // again.
    PrintServiceScope printing{[] {
        PrintServiceHooks hooks;
        hooks.reportPause = 0ms;
        hooks.timeouts.connect = 2s;
        hooks.timeouts.stall = 500ms;
        hooks.timeouts.closeGrace = 300ms;
        return hooks;
    }()};
};

TEST_F(ReportDialogTest, paymentMethodFiguresEqualTheDocumentsOfTheDay) {
    // Each document covers one rule: I-SPLIT has card money under the cash method, I-CARD cash
    // under the card method, I-CREDIT a part paid in cash, and I-OTHER a method with no card of
    // its own. I-LATE and I-NEXT stand on either side of the day's end, and the 1000 of I-NEXT
    // would stand out in any sum it slipped into.
    const std::vector<Invoice> invoices{paid("I-CASH", 1, 50, 0, 50),
                                        paid("I-SPLIT", 1, 20, 5, 25),
                                        paid("I-CARD", 2, 30, 70, 100),
                                        paid("I-CREDIT", 3, 99, 0, 200),
                                        paid("I-OTHER", 4, 40, 0, 40),
                                        paid("I-LATE", 1, 7, 0, 7, "2025-03-10 23:59:30"),
                                        paid("I-NEXT", 1, 1000, 0, 1000, "2025-03-11 00:00:00")};
    for (const Invoice &invoice : invoices)
        storeInvoice(invoice);
    storeRefund(returned("R-CASH", 1, 12, 0, 12));
    storeRefund(returned("R-CARD", 2, 0, 8, 8));

    // Computed here from the day's documents alone: the cash and card parts of every document, what the credit
    // sale left owed; documents counted by their method.
    double cash = 0, card = 0, credit = 0;
    int cashCount = 0, cardCount = 0, creditCount = 0;
    // Cash comes to 50 + 20 + 30 + 99 + 40 + 7 = 246 and card to 5 + 70 = 75, whatever the method
    // of the document.
    for (const Invoice &invoice : invoices) {
        if (*invoice.invoiceId == QLatin1String("I-NEXT"))
            continue;
        const std::int64_t method = *invoice.paymentMethodId;
        cash += *invoice.cashAmount;
        card += *invoice.spanAmount;
        if (method == 1 || method == 2)
            (method == 1 ? cashCount : cardCount) += 1;
        if (method == 3) {
            ++creditCount;
            // Only what was not paid at the sale is owed: 200 - 99 - 0 = 101, while the 99 already
            // went into the cash sum.
            credit += *invoice.total - *invoice.cashAmount - *invoice.spanAmount;
        }
    }
    ASSERT_EQ(cashCount, 3) << "23:59:30 belongs to the day, the next midnight does not";

    ReportDialog &report = openForTheDay();
    // The characters U+2066 and U+2069 isolate each date as left-to-right text, so it keeps its
    // order inside an Arabic line; they are part of the label's text and have to be matched.
    EXPECT_EQ(report.findChild<QLabel *>(QStringLiteral("reportRange"))->text(),
              localized("from") + QStringLiteral(" \u20662025-03-10 12:00 AM\u2069 - ") + localized("to") +
                  QStringLiteral(" \u20662025-03-10 11:59 PM\u2069"));
    const std::vector<QStringList> methods = cardTexts(report, QStringLiteral("methodCard"));
    // No refund was on credit, so that side has two cards and not three; a method without
    // documents and without money gets none.
    ASSERT_EQ(methods.size(), 5u) << "cash, card and credit of the invoices, cash and card of the refunds";
    EXPECT_EQ(methods[0],
              (QStringList{localized("cash"), localized("invoices_count") + QStringLiteral(": 3"), money(cash)}));
    EXPECT_EQ(methods[1],
              (QStringList{localized("card"), localized("invoices_count") + QStringLiteral(": 1"), money(card)}));
    EXPECT_EQ(methods[2],
              (QStringList{localized("credit"), localized("invoices_count") + QStringLiteral(": 1"), money(credit)}));
    const std::vector<QStringList> summaries = cardTexts(report, QStringLiteral("methodSummaryCard"));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0][1], localized("invoices_count") + QStringLiteral(": 5")) << "method 4 counts under none";
    // 246 + 75 + 101 = 422. The 40 in cash from I-OTHER is in this amount although the document is
    // missing from the count of 5.
    EXPECT_EQ(summaries[0][2], money(cash + card + credit));
    EXPECT_EQ(summaries[1][2], money(20));
    // Searched inside finalTotals because price-list cards use the same object names for their own
    // payment labels.
    const auto final = [&report](const char *name) {
        return report.findChild<QWidget *>(QStringLiteral("finalTotals"))
            ->findChild<QLabel *>(QString::fromLatin1(name))
            ->text();
    };
    EXPECT_EQ(final("payment_cash"), money(cash - 12));
    EXPECT_EQ(final("payment_card"), money(card - 8));
    EXPECT_EQ(final("payment_credit"), money(credit));
    // Refunds are taken off method by method: 234 in cash, 67 by card and 101 owed make 402.
    EXPECT_EQ(final("netTotal"), money(cash - 12 + card - 8 + credit));
    EXPECT_NE(report.findChild<QPushButton *>(QStringLiteral("reportPreview")), nullptr);

    report.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(report, QStringLiteral("report_by_payment_method_en"));
    click(report, "closeReport");
    // A closed report may be deleted at once or stay hidden for a while, and either counts as
    // closed.
    ASSERT_TRUE(processEventsUntil(
        [this] { return !page.findChild<ReportDialog *>() || !page.findChild<ReportDialog *>()->isVisible(); }));

    useLocale(QStringLiteral("ar"));
    ReportDialog &arabic = openForTheDay();
    arabic.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(arabic, QStringLiteral("report_by_payment_method_ar"));
}

// Texts compared as UTF-8, so that a failure prints them.
std::string u8(const QString &text) {
    return text.toStdString();
}
std::string u8(const QStringList &texts) {
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// One day's money as every place of the report shows it: the dialog, its preview, each block of the ticket
// and the sales by category. The day: cash sales 32.50 (3 x 12.50 with 5.00 off the line), 6.25 and 3.75, a
// credit sale of 1.50 with 0.50 paid in cash, and a cash refund of 27.50 (2 x 14.00 with 0.50 off). The cash
// taken is 15.50 and 1.00 is owed. Each further row is that day with one more document.
struct DayFigures {
    std::int64_t cashCount = 0, cardCount = 0, creditCount = 0;
    double cash = 0, card = 0, credit = 0;
    double discount = 0; // line and document discounts
    // The discount stays out because the amounts are already net of it: the line of 3 x 12.50 less
    // 5.00 enters as 32.50.
    double total() const { return cash + card + credit; }
};

struct DaySeed {
    QString number;
    std::int64_t method;
    // Cash and card may add up to less than this; the difference is what stays owed.
    double total;
    double cash;
    double card;
    std::vector<InvoiceDetails> lines;
};

struct ReportDay {
    const char *name;
    std::vector<DaySeed> sales;
    std::vector<DaySeed> refunds;
    // Written by hand next to the documents, not computed from them, so both have to be changed
    // together when a document is added.
    DayFigures sold;
    DayFigures returned;
};

// The discount is taken off the whole line, not off each unit: dayLine(501, 12.50, 3, 5.00) is
// worth 32.50.
InvoiceDetails dayLine(std::int64_t productId, double price, double quantity, double discount = 0) {
    InvoiceDetails line = productLine(productId, price);
    line.quantity = quantity;
    line.discount = discount;
    return line;
}

// Stored as a checkout stores it: what is left to pay is the paid amount less the total.
template <class Document>
Document paidAs(Document document, const DaySeed &seed, const QDate &day, std::optional<std::int64_t> priceGroup) {
    document.paymentMethodId = seed.method;
    document.total = seed.total;
    document.cashAmount = seed.cash;
    document.spanAmount = seed.card;
    document.paidAmount = seed.cash + seed.card;
    // Negative while something is owed: S4 was paid 0.50 of 1.50 and is stored with -1.00.
    document.remainAmount = seed.cash + seed.card - seed.total;
    document.priceGroupId = priceGroup;
    // The same seeds are stored on several dates in one database, so the date goes into the number
    // to keep them apart: S1 on 2 April becomes S1-0402.
    const QString suffix = day.toString(QStringLiteral("-MMdd"));
    // The two document types name their number and date fields differently, so only the branch for
    // the given type may be compiled. Sales already received their lines when they were built; a
    // refund gets its own here, converted from the seed's.
    if constexpr (std::is_same_v<Document, Invoice>) {
        document.invoiceId = seed.number + suffix;
        document.invoiceDateTime = day.toString(QStringLiteral("yyyy-MM-dd 12:00:00"));
    } else {
        document.refundId = seed.number + suffix;
        document.refundDateTime = day.toString(QStringLiteral("yyyy-MM-dd 15:00:00"));
        std::vector<RefundDetails> details;
        for (const InvoiceDetails &line : seed.lines)
            details.push_back(RefundDetails::fromInvoiceDetail(line));
        document.refundDetails = std::move(details);
    }
    return document;
}

std::vector<ReportDay> reportDays() {
    // Cash sold is 32.50 + 6.25 + 3.75 + 0.50 = 43.00: three cash sales, and the part of the
    // credit sale that was paid. The other 1.00 of that sale is the credit, and 5.00 is the one
    // discount. Less the refund, the day nets 15.50 in cash, 1.00 owed and 4.50 of discount.
    const ReportDay base{"the day",
                         {{QStringLiteral("S1"), 1, 32.50, 32.50, 0, {dayLine(501, 12.50, 3, 5.00)}},
                          {QStringLiteral("S2"), 1, 6.25, 6.25, 0, {dayLine(502, 6.25, 1)}},
                          {QStringLiteral("S3"), 1, 3.75, 3.75, 0, {dayLine(502, 3.75, 1)}},
                          {QStringLiteral("S4"), 3, 1.50, 0.50, 0, {dayLine(504, 0.75, 2)}}},
                         {{QStringLiteral("R1"), 1, 27.50, 27.50, 0, {dayLine(501, 14.00, 2, 0.50)}}},
                         {3, 0, 1, 43.00, 0, 1.00, 5.00},
                         {1, 0, 0, 27.50, 0, 0, 0.50}};
    std::vector<ReportDay> days{base};

    ReportDay unpaid = base;
    unpaid.name = "with a credit sale of 10.00 left unpaid";
    unpaid.sales.push_back({QStringLiteral("S5"), 3, 10.00, 0, 0, {dayLine(503, 10.00, 1)}});
    unpaid.sold.creditCount = 2;
    // 1.00 from the base day plus the whole 10.00, as nothing was paid; the cash stays at 43.00.
    unpaid.sold.credit = 11.00;
    days.push_back(unpaid);

    ReportDay split = base;
    split.name = "with a card sale of 20.00 paid 5.00 in cash and 15.00 by card";
    split.sales.push_back({QStringLiteral("S5"), 2, 20.00, 5.00, 15.00, {dayLine(503, 10.00, 2)}});
    split.sold.cardCount = 1;
    // 43.00 + 5.00, while the cash count stays at 3 because the sale counts as a card sale.
    split.sold.cash = 48.00;
    split.sold.card = 15.00;
    days.push_back(split);

    // The refund takes 0.75 off what is owed and no cash, so the final credit is 1.00 - 0.75 =
    // 0.25.
    ReportDay creditRefund = base;
    creditRefund.name = "with a credit refund of 0.75";
    creditRefund.refunds.push_back({QStringLiteral("R2"), 3, 0.75, 0, 0, {dayLine(504, 0.75, 1)}});
    creditRefund.returned.creditCount = 1;
    creditRefund.returned.credit = 0.75;
    days.push_back(creditRefund);

    // No document paid by cash, yet cash was taken and given back.
    days.push_back({"of a card sale of 20.00 paid 5.00 in cash and a card refund of 10.00 paid 2.50 in cash",
                    {{QStringLiteral("S1"), 2, 20.00, 5.00, 15.00, {dayLine(503, 10.00, 2)}}},
                    {{QStringLiteral("R1"), 2, 10.00, 2.50, 7.50, {dayLine(503, 10.00, 1)}}},
                    {0, 1, 0, 5.00, 15.00, 0, 0},
                    {0, 1, 0, 2.50, 7.50, 0, 0}});
    // Position matters: each entry gets its own date from its place in this list, and the
    // screenshots find the card-only day as the last one. New rows go before it.
    return days;
}

// The ticket's pieces as plain texts, read in order.
class ReportPieces {
public:
    explicit ReportPieces(const std::vector<ReportTicketLine> &lines) {
        for (const ReportTicketLine &line : lines) {
            QStringList texts;
            // Taken by value because the isolate marks are removed from it; the ticket's own lines
            // stay as they were for the comparison with the printed bytes.
            for (QString text : line.texts)
                texts << text.remove(QChar(0x2066)).remove(QChar(0x2069));
            m_pieces.push_back(texts);
        }
    }
    // The next piece holding `text`.
    QStringList next(const QString &text) {
        for (std::size_t i = m_at; i < m_pieces.size(); ++i)
            if (m_pieces[i].contains(text)) {
                // Moves past the match, so the next search starts behind it. That is how labels
                // such as "Cash", which appear in several blocks, are told apart and how the order
                // of the blocks is checked. A cell has to equal the text as a whole; a part of it
                // does not match.
                m_at = i + 1;
                return m_pieces[i];
            }
        ADD_FAILURE() << "no piece with " << text.toStdString() << " after piece " << m_at;
        // The position is kept on a miss, so later searches still start from the last piece found.
        return {};
    }
    // The next piece holding `text` unless `stop` comes first; empty then.
    QStringList nextBefore(const QString &text, const QString &stop) {
        // The piece with `stop` is not consumed, so the caller can still read it with next; a miss
        // does not move the position either.
        for (std::size_t i = m_at; i < m_pieces.size() && !m_pieces[i].contains(stop); ++i)
            if (m_pieces[i].contains(text)) {
                m_at = i + 1;
                return m_pieces[i];
            }
        return {};
    }
    // Looks at the next unread piece without consuming it; an empty list at the end.
    QStringList current() const { return m_at < m_pieces.size() ? m_pieces[m_at] : QStringList(); }

private:
    std::vector<QStringList> m_pieces;
    // Index of the first unread piece. It only grows, by one past each match.
    std::size_t m_at = 0;
};

class ReportDayTest : public ReportDialogTest {
protected:
    void SetUp() override {
        ReportDialogTest::SetUp();
        // All four products belong to category 50, so the figures of that one category must equal
        // those of the whole day.
        sql("INSERT INTO categories (_id, name, nameEn, parentId) VALUES (50, 'مأكولات', 'Food', 0);"
            "INSERT INTO products (_id, name, nameEn, categoryId) VALUES (501, 'شاورما', 'Shawarma', 50), "
            "(502, 'شاي', 'Tea', 50), (503, 'عصير', 'Juice', 50), (504, 'ماء', 'Water', 50)");
        Printer stored;
        stored.printerType = QStringLiteral("network");
        // The default network printer is the listener below, so the report's print button sends
        // its bytes to this test.
        stored.address = printer.address();
        stored.isDefault = 1;
        stored.status = 1;
        ASSERT_TRUE(runTask(PrintersDatabase::instance().createOrUpdate(stored)).ok());
    }

    // The day's documents stored, by price list 1 or by none.
    void store(const ReportDay &day, const QDate &date, bool byPriceList) {
        // One document with a price list turns the whole report to price-list mode, so a day is
        // stored either entirely with list 1 or entirely without.
        const std::optional<std::int64_t> list = byPriceList ? std::optional<std::int64_t>(1) : std::nullopt;
        for (const DaySeed &seed : day.sales)
            storeInvoice(paidAs(sale(seed.number, seed.lines), seed, date, list));
        for (const DaySeed &seed : day.refunds)
            storeRefund(paidAs(saleRefund(seed.number), seed, date, list));
    }

    ReportDialog &openDay(const QDate &date) {
        // Reports of earlier days may still be children of the page, so the new one is told by not
        // being in this list.
        const QList<ReportDialog *> before = page.findChildren<ReportDialog *>();
        EXPECT_TRUE(
            runTask(openSalesReport(&page, container, QDateTime(date, QTime(0, 0)), QDateTime(date, QTime(23, 59))))
                .ok());
        ReportDialog *opened = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (ReportDialog *report : page.findChildren<ReportDialog *>())
                if (!before.contains(report))
                    opened = report;
            return opened != nullptr;
        }));
        opened->resize(ReportDialog::panelSize, ReportDialog::panelSize);
        return *opened;
    }

    static QString finalText(ReportDialog &report, const char *name) {
        return report.findChild<QWidget *>(QStringLiteral("finalTotals"))
            ->findChild<QLabel *>(QString::fromLatin1(name))
            ->text();
    }

    // The dialog's cards of one side by payment method: one per method with documents or money.
    static void expectMethodCards(const std::vector<QStringList> &cards, std::size_t &at, const DayFigures &side,
                                  const char *countKey) {
        const std::tuple<const char *, std::int64_t, double> methods[] = {{"cash", side.cashCount, side.cash},
                                                                          {"card", side.cardCount, side.card},
                                                                          {"credit", side.creditCount, side.credit}};
        for (const auto &[key, count, amount] : methods) {
            // The rule the cards follow: money without documents still gets a card, and a method
            // with neither is left out without moving `at`.
            if (count == 0 && amount == 0)
                continue;
            // `at` runs on across the two calls for sales and refunds. Stopping here keeps a
            // missing card from reading past the end, and expectDialog then checks that no card is
            // left over.
            ASSERT_LT(at, cards.size());
            EXPECT_EQ(u8(cards[at++]),
                      u8((QStringList{localized(key), localized(countKey) + QStringLiteral(": %1").arg(count),
                                      money(amount)})));
        }
    }

    static void expectDialog(ReportDialog &report, const ReportDay &day, bool byPriceList) {
        const DayFigures &in = day.sold;
        const DayFigures &out = day.returned;
        if (byPriceList) {
            const auto cards = report.findChildren<QWidget *>(QStringLiteral("priceGroupCard"));
            // All documents share one price list, so there is one card for the sales and one for
            // the refunds, in this order.
            ASSERT_EQ(cards.size(), 2);
            const std::pair<const DayFigures *, QWidget *> sides[] = {{&in, cards[0]}, {&out, cards[1]}};
            for (const auto &[side, box] : sides) {
                EXPECT_EQ(u8(box->findChild<QLabel *>(QStringLiteral("payment_cash"))->text()), u8(money(side->cash)));
                EXPECT_EQ(u8(box->findChild<QLabel *>(QStringLiteral("payment_card"))->text()), u8(money(side->card)));
                EXPECT_EQ(u8(box->findChild<QLabel *>(QStringLiteral("payment_credit"))->text()),
                          u8(money(side->credit)));
            }
        } else {
            const std::vector<QStringList> methods = cardTexts(report, QStringLiteral("methodCard"));
            std::size_t at = 0;
            expectMethodCards(methods, at, in, "invoices_count");
            expectMethodCards(methods, at, out, "refunds_count");
            EXPECT_EQ(at, methods.size());
            const std::vector<QStringList> summaries = cardTexts(report, QStringLiteral("methodSummaryCard"));
            ASSERT_EQ(summaries.size(), 2u);
            EXPECT_EQ(u8(summaries[0][2]), u8(money(in.total())));
            EXPECT_EQ(u8(summaries[1][2]), u8(money(out.total())));
        }
        // The final totals are the same in both modes and, unlike the method cards, show a method
        // even when it comes to zero.
        EXPECT_EQ(u8(finalText(report, "payment_cash")), u8(money(in.cash - out.cash)));
        EXPECT_EQ(u8(finalText(report, "payment_card")), u8(money(in.card - out.card)));
        EXPECT_EQ(u8(finalText(report, "payment_credit")), u8(money(in.credit - out.credit)));
        EXPECT_EQ(u8(finalText(report, "netTotal")), u8(money(in.total() - out.total())));
    }

    // Opens the preview from its button and answers its body, a row per line.
    ReportPreviewDialog *openPreview(ReportDialog &report) {
        QWidget *opened = nullptr;
        // Connected before the click so that the signal cannot be missed, and disconnected
        // afterwards because the lambda refers to a local of this function.
        const auto watching = QObject::connect(report.actionsBar(), &ReportActionsBar::previewOpened,
                                               [&opened](QWidget *dialog) { opened = dialog; });
        click(report, "reportPreview");
        EXPECT_TRUE(processEventsUntil([&opened] { return opened != nullptr; }));
        QObject::disconnect(watching);
        auto *preview = opened ? opened->findChild<ReportPreviewDialog *>() : nullptr;
        // The preview opens before its body is filled, so the text may be read only once isReady
        // answers true. The caller gets null if no preview opened.
        EXPECT_TRUE(preview && processEventsUntil([preview] { return preview->isReady(); }));
        return preview;
    }

    // Each label's value, the labels found in this order after `heading`.
    static void expectPreviewRows(const QStringList &body, const QString &heading,
                                  const std::vector<std::pair<QString, QString>> &rows) {
        qsizetype at = body.indexOf(heading);
        ASSERT_GE(at, 0) << heading.toStdString();
        for (const auto &[label, value] : rows) {
            // Each search starts after the last match, which lets "total" appear once per method
            // and still be read in order. The value stands on the line right after its label.
            at = body.indexOf(label, at + 1);
            ASSERT_GE(at, 0) << heading.toStdString() << " / " << label.toStdString();
            ASSERT_LT(at + 1, body.size());
            EXPECT_EQ(u8(body[at + 1]), u8(value)) << heading.toStdString() << " / " << label.toStdString();
        }
    }

    static void expectPreview(ReportPreviewDialog &preview, const ReportDay &day) {
        QStringList body = preview.bodyText().split(QLatin1Char('\n'));
        for (QString &line : body)
            line = line.trimmed();
        const DayFigures &in = day.sold;
        const DayFigures &out = day.returned;
        // Follows the same rule as the dialog's cards. For the base day's sales it gives the count
        // 3 with 43.00, then the count 1 with 1.00, and nothing for card.
        const auto methodRows = [](const DayFigures &side, const char *countKey) {
            std::vector<std::pair<QString, QString>> rows;
            const std::tuple<std::int64_t, double> methods[] = {
                {side.cashCount, side.cash}, {side.cardCount, side.card}, {side.creditCount, side.credit}};
            for (const auto &[count, amount] : methods)
                if (count > 0 || amount != 0) {
                    rows.emplace_back(localized(countKey), QString::number(count));
                    rows.emplace_back(localized("total"), money(amount));
                }
            return rows;
        };
        expectPreviewRows(body, localized("invoices"), methodRows(in, "invoices_count"));
        expectPreviewRows(body, localized("tab_refunds"), methodRows(out, "refunds_count"));
        expectPreviewRows(body, localized("final_totals"),
                          {{localized("cash"), money(in.cash - out.cash)},
                           {localized("card"), money(in.card - out.card)},
                           {localized("credit"), money(in.credit - out.credit)},
                           {localized("total"), money(in.total() - out.total())}});
        // A category's row of an amount that nets to nothing is left out.
        std::vector<std::pair<QString, QString>> category;
        // The base day gives three rows: discount 4.50, cash 15.50 and credit 1.00.
        const std::tuple<const char *, double> categoryRows[] = {{"discount", in.discount - out.discount},
                                                                 {"cash", in.cash - out.cash},
                                                                 {"card", in.card - out.card},
                                                                 {"credit", in.credit - out.credit}};
        for (const auto &[key, amount] : categoryRows)
            if (amount != 0)
                category.emplace_back(localized(key), money(amount));
        expectPreviewRows(body, localized("sales_by_category"), category);
    }

    // The pieces of the ticket the print button sent: the stream is exactly those pieces.
    std::vector<ReportTicketLine> printedPieces(ReportDialog &report) {
        const SalesReportData &data = report.data();
        // Collected before the click because a report that has printed closes and may be deleted,
        // and `data` refers into it.
        SalesReportInput input{data.start,
                               data.end,
                               data.invoices(),
                               data.refunds(),
                               data.priceGroups,
                               report.actionsBar()->byCategory(),
                               data.documents->catalogue};
        // The listener keeps the jobs of earlier days, so the new job is recognised by the count
        // growing.
        const std::size_t before = printer.jobs().size();
        click(report, "reportPrint");
        EXPECT_TRUE(processEventsUntil([&] { return printer.jobs().size() > before; }, 20s));
        const auto content = runTask(PrintService::reportTicketContent(std::move(input)));
        EXPECT_TRUE(content.ok());
        std::vector<ReportTicketLine> lines = SalesReportTicket::lines(content.value.value());
        // Compares the bytes as a whole, the cut included. This is what allows expectTicket to
        // read the rebuilt lines as if they had been decoded from the printer.
        EXPECT_TRUE(printer.jobs().back() == SalesReportTicket::encode(lines) + EscPosEncoder::cut())
            << "the printer got exactly these pieces";
        return lines;
    }

    static void expectTicket(const std::vector<ReportTicketLine> &lines, const ReportDay &day, bool byPriceList) {
        const DayFigures &in = day.sold;
        const DayFigures &out = day.returned;
        ReportPieces read(lines);
        if (byPriceList) {
            // The price list's rows, the grand total's, then the refunds' list.
            const auto listRows = [&](const DayFigures &side, bool counted) {
                const std::tuple<QString, QString, std::int64_t, double> rows[] = {
                    {QStringLiteral("Cash"), QStringLiteral("نقدي"), side.cashCount, side.cash},
                    {QStringLiteral("Card"), QStringLiteral("شبكة"), side.cardCount, side.card},
                    {QStringLiteral("Credit"), QStringLiteral("آجل"), side.creditCount, side.credit}};
                for (const auto &[en, ar, count, amount] : rows) {
                    // Here the amount alone decides, not the count: on the card-only day the cash
                    // row reads 5.00 with a count of 0.
                    if (amount <= 0)
                        continue;
                    // Rows of a price list carry the number of documents between the amount and
                    // the Arabic name; the grand total's rows have no count.
                    EXPECT_EQ(u8(read.next(en)),
                              u8(counted ? (QStringList{en, money(amount), QString::number(count), ar})
                                         : (QStringList{en, money(amount), ar})));
                }
            };
            // The list with id 1 has no known name in these tests, so the ticket writes its id
            // instead.
            read.next(QStringLiteral("Unknown (ID: 1)"));
            listRows(in, true);
            read.next(QStringLiteral("الإجمالي الكلي | Grand Total"));
            listRows(in, false);
            EXPECT_EQ(u8(read.next(QStringLiteral(": Discount Total")).value(1)), u8(money(in.discount)));
            EXPECT_EQ(u8(read.next(QStringLiteral(": Total")).value(1)), u8(money(in.total())));
            read.next(QStringLiteral("المرتجعات | Refunds"));
            read.next(QStringLiteral("Unknown (ID: 1)"));
            listRows(out, true);
            read.next(QStringLiteral("إجمالي المرتجعات | Refunds Total"));
            EXPECT_EQ(u8(read.next(QStringLiteral(": Discount Total")).value(1)), u8(money(out.discount)));
            EXPECT_EQ(u8(read.next(QStringLiteral(": Total")).value(1)), u8(money(out.total())));
        } else {
            const QString total = QStringLiteral("الإجمالي | Total :");
            const auto blocks = [&](const DayFigures &side, const QString &countLabel) {
                const std::tuple<QString, std::int64_t, double> rows[] = {
                    {QStringLiteral("نقدي | Cash"), side.cashCount, side.cash},
                    {QStringLiteral("بطاقة | Card"), side.cardCount, side.card},
                    {QStringLiteral("آجل | Credit"), side.creditCount, side.credit}};
                for (const auto &[name, count, amount] : rows) {
                    // Differs from the price-list rows above: a block is printed for documents or
                    // for money, as on the dialog's cards.
                    if (count == 0 && amount == 0)
                        continue;
                    read.next(name);
                    EXPECT_EQ(u8(read.next(countLabel).value(1)), u8(QString::number(count))) << name.toStdString();
                    EXPECT_EQ(u8(read.next(total).value(1)), u8(money(amount))) << name.toStdString();
                }
            };
            blocks(in, QStringLiteral("عدد الفواتير | Invoices Count :"));
            read.next(QStringLiteral("الإجمالي الكلي | Grand Total"));
            EXPECT_EQ(u8(read.next(QStringLiteral("إجمالي الخصم | Discount Total :")).value(1)),
                      u8(money(in.discount)));
            EXPECT_EQ(u8(read.next(total).value(1)), u8(money(in.total())));
            // The strip puts the amounts of the methods with money side by side in one piece, for
            // the base day 43.00 and 1.00.
            QStringList amounts;
            for (const double amount : {in.cash, in.card, in.credit})
                if (amount > 0)
                    amounts << money(amount);
            // Finds the strip's heading, whose amounts are the very next piece. This relies on
            // each of the days having cash sold, since that heading is searched by its cash cell.
            read.next(QStringLiteral("نقدي | Cash"));
            EXPECT_EQ(u8(read.current()), u8(amounts)) << "the grand total's strip";
            read.next(QStringLiteral("المرتجعات | Refunds"));
            blocks(out, QStringLiteral("عدد المرتجعات | Refunds Count :"));
            read.next(QStringLiteral("إجمالي المرتجعات | Refunds Total"));
            EXPECT_EQ(u8(read.next(QStringLiteral("إجمالي الخصم | Discount Total :")).value(1)),
                      u8(money(out.discount)));
            EXPECT_EQ(u8(read.next(total).value(1)), u8(money(out.total())));
        }
        // Both modes end with the same final totals, and their four rows are printed even at zero.
        read.next(QStringLiteral("الإجمالي النهائي | Final Totals"));
        EXPECT_EQ(u8(read.next(QStringLiteral("نقدي | Cash :")).value(1)), u8(money(in.cash - out.cash)));
        EXPECT_EQ(u8(read.next(QStringLiteral("بطاقة | Card :")).value(1)), u8(money(in.card - out.card)));
        EXPECT_EQ(u8(read.next(QStringLiteral("آجل | Credit :")).value(1)), u8(money(in.credit - out.credit)));
        EXPECT_EQ(u8(read.next(QStringLiteral("الإجمالي | Total :")).value(1)), u8(money(in.total() - out.total())));

        // One category holds every product: its figures are the day's.
        const QString categoryEnd = QStringLiteral("إجمالي التصنيف | Category Total");
        read.next(QStringLiteral("المبيعات حسب التصنيف | Sales by Category"));
        const std::tuple<QString, double> categoryRows[] = {
            {QStringLiteral("الخصم | Discount"), in.discount - out.discount},
            {QStringLiteral("نقدي | Cash"), in.cash - out.cash},
            {QStringLiteral("بطاقة | Card"), in.card - out.card},
            {QStringLiteral("آجل | Credit"), in.credit - out.credit}};
        // The amount is the first cell of a category's row. A missing row answers an empty text,
        // which is what an amount of zero expects; stopping at the category's total keeps the
        // search from finding a later match.
        for (const auto &[name, amount] : categoryRows)
            EXPECT_EQ(u8(read.nextBefore(name, categoryEnd).value(0)), amount != 0 ? u8(money(amount)) : "")
                << name.toStdString();
        EXPECT_EQ(u8(read.next(categoryEnd).value(0)), u8(money(in.total() - out.total())));
    }

    PrinterListener printer;
};

TEST_F(ReportDayTest, everyPlaceShowsTheCashTakenAndWhatIsOwed) {
    QDate date(2025, 4, 1);
    for (const bool byPriceList : {false, true}) {
        for (const ReportDay &day : reportDays()) {
            SCOPED_TRACE(std::string(day.name) + (byPriceList ? ", by price list" : ", by payment method"));
            // Moved on before storing, so the first day is 2 April and each combination has a date
            // of its own: the five days by payment method fall on 2 to 6 April, the same five by
            // price list on 7 to 11 April.
            date = date.addDays(1);
            store(day, date, byPriceList);
            ReportDialog &report = openDay(date);
            expectDialog(report, day, byPriceList);
            // Ticked before the preview and the print, as both leave the categories out otherwise.
            click(*report.actionsBar(), "byCategoryText");
            // The preview is offered in payment-method mode alone.
            if (!byPriceList) {
                ReportPreviewDialog *preview = openPreview(report);
                ASSERT_NE(preview, nullptr);
                expectPreview(*preview, day);
                click(*preview, "closePreview");
            }
            // Comes last for the day, because a successful print closes the report.
            expectTicket(printedPieces(report), day, byPriceList);
        }
    }

    // The day in both languages.
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // 2 April is the base day by payment method, stored by the loop above; nothing new is
        // stored for the screenshots.
        ReportDialog &report = openDay(QDate(2025, 4, 2));
        saveScreenshot(report, QStringLiteral("report_day_%1").arg(QLatin1String(locale)));
        QScrollBar *reportScroll = report.findChild<QScrollArea *>()->verticalScrollBar();
        reportScroll->setValue(reportScroll->maximum());
        saveScreenshot(report, QStringLiteral("report_day_final_%1").arg(QLatin1String(locale)));
        click(*report.actionsBar(), "byCategoryText");
        ReportPreviewDialog *preview = openPreview(report);
        ASSERT_NE(preview, nullptr);
        saveScreenshot(*preview, QStringLiteral("report_day_preview_%1").arg(QLatin1String(locale)));
        QScrollBar *previewScroll = preview->findChild<QTextBrowser *>()->verticalScrollBar();
        previewScroll->setValue(previewScroll->maximum());
        saveScreenshot(*preview, QStringLiteral("report_day_preview_end_%1").arg(QLatin1String(locale)));
        click(*preview, "closePreview");
        click(report, "closeReport");

        // The day paid by card alone, by payment method: its cash card.
        ReportDialog &byCard = openDay(QDate(2025, 4, 1).addDays(qint64(reportDays().size())));
        // Shows 1 April plus the five entries, that is 6 April, the last day stored by payment
        // method.
        saveScreenshot(byCard, QStringLiteral("report_card_day_%1").arg(QLatin1String(locale)));
        ReportPreviewDialog *cardPreview = openPreview(byCard);
        ASSERT_NE(cardPreview, nullptr);
        saveScreenshot(*cardPreview, QStringLiteral("report_card_day_preview_%1").arg(QLatin1String(locale)));
        click(*cardPreview, "closePreview");
        click(byCard, "closeReport");
    }
}

TEST_F(ReportDialogTest, aSingleCardSaleOfThirtyAndSeventyShowsTheCashTakenAndTheCardLine) {
    ReportDialog &report = openWith({paid("C", 2, 30, 70, 100)}, {});
    // The sale counts under card by its method 2, so cash has 30 and a count of 0. Nothing is
    // owed, 100 - 30 - 70 = 0, and credit therefore has no card here while the final totals still
    // show it as zero.
    const std::vector<QStringList> methodLines{
        {localized("cash"), localized("invoices_count") + QStringLiteral(": 0"), money(30)},
        {localized("card"), localized("invoices_count") + QStringLiteral(": 1"), money(70)}};
    const std::vector<QStringList> summary{
        {localized("total"), localized("invoices_count") + QStringLiteral(": 1"), money(100)}};
    EXPECT_EQ(cardTexts(report, QStringLiteral("methodCard")), methodLines)
        << "the cash taken shows though no sale was paid in cash";
    EXPECT_EQ(cardTexts(report, QStringLiteral("methodSummaryCard")), summary);
    const QWidget *final = report.findChild<QWidget *>(QStringLiteral("finalTotals"));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_cash"))->text(), money(30));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_card"))->text(), money(70));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_credit"))->text(), money(0));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("netTotal"))->text(), money(100));
}

TEST_F(ReportDialogTest, oneDocumentWithAPriceListGroupsBothKindsByPriceList) {
    // The sales total 50, 120, 5 and 80, so the cards must come as Retail, no list, list 1 and the
    // unknown id. The refund has no price list at all and is still grouped that way, because the
    // mode holds for the whole report.
    Invoice first = paid("P1", 1, 50, 0, 50);
    first.priceGroupId = 1;
    Invoice second = paid("P2", 2, 0, 120, 120);
    second.priceGroupId = 2;
    Invoice unknown = paid("P9", 1, 5, 0, 5);
    unknown.priceGroupId = 9;
    // Nothing of this credit sale was paid, yet its 80 counts in the order of the groups; by money
    // taken alone it would come last.
    Invoice none = paid("P0", 3, 0, 0, 80);
    Refund refund = returned("R", 1, 10, 0, 10);
    ReportDialog &report =
        openWith({first, second, unknown, none}, {refund}, {priceList(1, "قائمة الجملة"), priceList(2, "Retail")});
    const std::vector<QStringList> groups = cardTexts(report, QStringLiteral("priceGroupCard"));
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0][0], QStringLiteral("Retail")) << "largest total first";
    EXPECT_EQ(groups[1][0], localized("no_price_group"));
    EXPECT_EQ(groups[2][0], QStringLiteral("قائمة الجملة"));
    // A sale keeps its group even if its list is not among those given; the id then serves as the
    // name.
    EXPECT_EQ(groups[3][0], QStringLiteral("Unknown (ID: 9)"));
    EXPECT_EQ(groups[4], (QStringList{localized("no_price_group"), localized("refunds_count") + QStringLiteral(": 1"),
                                      money(10)}));
    EXPECT_EQ(report.findChild<QPushButton *>(QStringLiteral("reportPreview")), nullptr)
        << "no preview in price-list mode";
    report.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(report, QStringLiteral("report_by_price_list_en"));
    useLocale(QStringLiteral("ar"));
    ReportDialog &arabic =
        openWith({first, second, unknown, none}, {refund}, {priceList(1, "قائمة الجملة"), priceList(2, "Retail")});
    arabic.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(arabic, QStringLiteral("report_by_price_list_ar"));
}

TEST_F(ReportDialogTest, thePreviewShowsTheTicketsFiguresAndTheCategoriesWhenTicked) {
    const std::vector<Invoice> invoices{paid("A", 1, 10, 0, 10), paid("B", 2, 0, 15, 15)};
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        ReportDialog &report = openWith(invoices, {returned("R", 1, 4, 0, 4)});
        click(*report.actionsBar(), "byCategoryText");
        EXPECT_TRUE(report.actionsBar()->byCategory());
        QWidget *opened = nullptr;
        // `opened` is a local of this loop pass, and so is the report that sends the signal.
        QObject::connect(report.actionsBar(), &ReportActionsBar::previewOpened,
                         [&opened](QWidget *dialog) { opened = dialog; });
        click(report, "reportPreview");
        ASSERT_TRUE(processEventsUntil([&opened] { return opened != nullptr; }));
        auto *preview = opened->findChild<ReportPreviewDialog *>();
        ASSERT_TRUE(processEventsUntil([preview] { return preview->isReady(); }));
        const QString body = preview->bodyText();
        EXPECT_TRUE(body.contains(localized("report_user").arg(QStringLiteral("Sara"))));
        EXPECT_TRUE(body.contains(localized("final_totals")));
        EXPECT_TRUE(body.contains(localized("net_sold_products")));
        EXPECT_TRUE(body.contains(localized("sales_by_category")));
        EXPECT_TRUE(body.contains(money(21))) << "the net total 10 + 15 - 4";
        saveScreenshot(*preview, QStringLiteral("report_preview_%1").arg(QLatin1String(locale)));
        click(*preview, "closePreview");

        // Unticked, the next preview leaves the categories out.
        click(*report.actionsBar(), "byCategoryBox");
        // Cleared so that the wait below ends with the second preview and not at once with the
        // first.
        opened = nullptr;
        click(report, "reportPreview");
        ASSERT_TRUE(processEventsUntil([&opened] { return opened != nullptr; }));
        preview = opened->findChild<ReportPreviewDialog *>();
        ASSERT_TRUE(processEventsUntil([preview] { return preview->isReady(); }));
        EXPECT_FALSE(preview->bodyText().contains(localized("sales_by_category")));
        click(*preview, "closePreview");
    }
}

TEST_F(ReportDialogTest, aPrintedReportClosesAndOneThePrinterDidNotTakeStaysOpen) {
    PrinterListener printer;
    Printer stored;
    stored.printerType = QStringLiteral("network");
    stored.address = printer.address();
    stored.isDefault = 1;
    stored.status = 1;
    const auto saved = runTask(PrintersDatabase::instance().createOrUpdate(stored));
    ASSERT_TRUE(saved.ok());
    ReportDialog &report = openWith({paid("A", 1, 10, 0, 10)}, {});
    // A QPointer turns null when the dialog is deleted, so the wait below can accept a deleted
    // dialog as well as a hidden one.
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(report.window());
    ASSERT_TRUE(dialog);
    click(report, "reportPrint");
    // Read right after the click with no events processed in between, so the button has to be
    // disabled as part of the click itself to keep a second one from printing again.
    EXPECT_FALSE(report.findChild<QPushButton *>(QStringLiteral("reportPrint"))->isEnabled()) << "busy while printing";
    ASSERT_TRUE(processEventsUntil([&dialog] { return !dialog || !dialog->isVisible(); }, 20s));
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_GT(printer.tickets().front().size(), 1000);

    // The printer is gone: the report stays for another try and says so.
    Printer moved = *saved.value;
    // Starts from the saved record, so the same printer is changed and no second one is added. No
    // one listens at the new port, and the connection fails.
    moved.address = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    ASSERT_TRUE(runTask(PrintersDatabase::instance().createOrUpdate(moved)).ok());
    ReportDialog &again = openWith({paid("A", 1, 10, 0, 10)}, {});
    QPointer<QDialog> stays = qobject_cast<QDialog *>(again.window());
    auto *print = again.findChild<QPushButton *>(QStringLiteral("reportPrint"));
    click(again, "reportPrint");
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("print_error")); }, 20s));
    EXPECT_TRUE(stays && stays->isVisible());
    // The button was disabled for the print and has to come back after a failure, or the report
    // could not be printed again.
    EXPECT_TRUE(print->isEnabled());
}

TEST_F(ReportDialogTest, aPrintThatBreaksUnexpectedlyGivesTheButtonBackAndPassesTheErrorOn) {
    // Something the printing does not expect: the shop logo's download fails with what is no std::exception.
    struct DownloadBroke {};
    // Copies the hooks in force, which keeps the fixture's short timeouts; only the logo's
    // download is replaced.
    PrintServiceHooks hooks = PrintService::hooks();
    hooks.fetchLogo = [](QUrl, std::chrono::milliseconds) -> QCoro::Task<std::optional<QByteArray>> {
        throw DownloadBroke{};
        // Not reached, but the co_return makes the lambda a coroutine. The exception is then kept
        // in the task and thrown where the printing awaits it, not at the call.
        co_return std::nullopt;
    };
    PrintService::setHooks(hooks);
    Setting setting;
    // The logo's address is what makes the printing call the replaced download.
    setting.logo = QStringLiteral("https://shop.example/logo.png");
    LocalStorage::instance().setSettingsList(setting);
    QStringList uncaught;
    setSpawnErrorHandler([&uncaught](const QString &context, const QString &) { uncaught << context; });

    ReportDialog &report = openWith({paid("A", 1, 10, 0, 10)}, {});
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(report.window());
    auto *print = report.findChild<QPushButton *>(QStringLiteral("reportPrint"));
    click(report, "reportPrint");
    const bool reported = processEventsUntil([&uncaught] { return !uncaught.isEmpty(); }, 20s);
    // The handler refers to `uncaught`, and an ASSERT returns from the test at once. Both resets
    // therefore come before the first ASSERT, so that neither the handler nor the logo setting
    // outlasts this test.
    setSpawnErrorHandler({});
    LocalStorage::instance().deleteSettingsList();
    ASSERT_TRUE(reported);
    // Exactly one entry: the error is passed on once, under the context of the report's print.
    EXPECT_EQ(uncaught, QStringList{QStringLiteral("sales report: print")});
    EXPECT_TRUE(print->isEnabled()) << "ready for another try";
    EXPECT_TRUE(dialog && dialog->isVisible());
    EXPECT_FALSE(toasted(localized("print_error"))) << "the error itself is not shown";
}

} // namespace

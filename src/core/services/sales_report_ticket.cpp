/*
 * Turns the figures of a sales report into the bytes sent to a receipt printer, in two steps. A
 * builder first walks the content and appends plain line descriptions (title, pair, columns, rule,
 * feed, cut, logo); encode() then turns that list into ESC/POS output, drawing worded lines as
 * pictures and sending rules as printer text. Sales and refunds each choose their own layout, by
 * price list when one of their documents has one, otherwise by payment method. The sums come from
 * SalesFigures for the most part, while the wording, order and column widths are decided here. The
 * builder refers to the caller's content without copying it, and its list is moved out at the end,
 * so one builder serves one build() call.
 */
#include "core/services/sales_report_ticket.h"

#include "core/services/app_helpers.h"
#include "core/services/sales_figures.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/date_time_text.h"
#include "core/utils/esc_pos_encoder.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

using R = TicketRenderer;
using Line = ReportTicketLine;

// Amounts and quantities (number() below) pass through R::ltr after formatting; whole counts from
// count() are plain digits without it.
QString money(double amount) {
    return R::ltr(AppHelpers::formatCurrency(amount));
}

QString number(double value) {
    return R::ltr(AppHelpers::formatNumber(value));
}

QString count(std::int64_t value) {
    return QString::number(value);
}

// Shows the range to the minute on a 12-hour clock with its AM/PM mark, so the seconds of the
// chosen start and end do not appear on paper.
QString rangeText(const QDateTime &value) {
    return R::ltr(AppHelpers::formatDateTime(value, QStringLiteral("yyyy-MM-dd hh:mm AP")));
}

// True as soon as one document has a price list, which switches its whole section to the price
// list layout; the documents without one then form a group of their own. The lambda returns the
// optional itself, so presence is what counts and an id of 0 is a price list too. An empty list
// gives false.
template <class Document>
bool anyPriceGroup(const std::vector<Document> &documents) {
    return std::any_of(documents.begin(), documents.end(), [](const Document &d) { return d.priceGroupId; });
}

// The texts that differ between the sales and the refunds sections.
struct SectionTexts {
    // Heads the document count column of a price list block. The English and Arabic count labels
    // go on either side of the number in three-column rows, while countPairLabel is the
    // two-language label of the payment method layout.
    QString columnHeader;
    QString countLabelEn;
    QString countLabelAr;
    QString countPairLabel;
};

const SectionTexts salesTexts{QStringLiteral("INVOICES"), QStringLiteral(": Invoices Count"),
                              QStringLiteral("عدد الفواتير :"), QStringLiteral("عدد الفواتير | Invoices Count :")};
const SectionTexts refundTexts{QStringLiteral("REFUNDS"), QStringLiteral(": Refunds Count"),
                               QStringLiteral("عدد المرتجعات :"), QStringLiteral("عدد المرتجعات | Refunds Count :")};

// Collects the report's lines in print order. The section methods append to m_lines through the
// small helpers add(), title(), pair(), columns(), rule() and feed(), so the order of the calls is
// the order on paper.
class SalesReportBuilder {
public:
    // Keeps references into the content, which must outlive the builder. Without settings the
    // print language stays unset, which the SalesFigures name functions treat as Arabic.
    explicit SalesReportBuilder(const SalesReportTicketContent &content)
        : m_content(content)
        , m_input(content.input)
        , m_printLang(content.settings ? content.settings->printLang : std::nullopt) {}

    // Must be called once per builder: the lines are moved out at the end, and a second call would
    // start from a moved-from list.
    std::vector<Line> build() {
        header();
        if (anyPriceGroup(m_input.invoices))
            salesByPriceGroup();
        else
            salesByPaymentMethod();
        // Refunds pick their layout independently of the sales, so sales by price list can be
        // followed by refunds by payment method. Without refunds the section and its title are
        // left out.
        if (!m_input.refunds.empty()) {
            rule(SalesReportTicket::ruleUnderscores);
            title(QStringLiteral("المرتجعات | Refunds"), 28);
            if (anyPriceGroup(m_input.refunds))
                refundsByPriceGroup();
            else
                refundsByPaymentMethod();
        }
        // One kind of document is enough: with refunds and no invoices the net figures are still
        // printed, as amounts below zero.
        if (!m_input.invoices.empty() || !m_input.refunds.empty())
            finalTotals();
        // Blank lines before the cut move the last printed text past it. The product sections come
        // after the cut and so stand on a separate piece of paper.
        feed(6);
        add(Line::Kind::cut);
        // The catalogue must be set even when there are no documents, since it is dereferenced
        // regardless. One walk gives both product results, so the categories are computed even
        // when includeByCategory is off.
        const ProductSalesFigures products =
            SalesFigures::productFigures(m_input.invoices, m_input.refunds, *m_input.catalogue);
        netSoldProducts(products.netSoldProducts);
        if (m_input.includeByCategory)
            salesByCategory(products.categories);
        feed(2);
        return std::move(m_lines);
    }

private:
    // The returned reference points into m_lines and holds until the next add(), which may move
    // the elements. Callers fill the line in at once and do not keep it.
    Line &add(Line::Kind kind) {
        Line &line = m_lines.emplace_back();
        line.kind = kind;
        return line;
    }
    // A title needs one text and one size, a pair two of each: encode() reads them by position
    // with at(), which throws when one is missing.
    void title(const QString &text, int size) {
        Line &line = add(Line::Kind::title);
        line.texts = {text};
        line.sizes = {size};
    }
    void pair(const QString &label, const QString &value, int labelSize, int valueSize) {
        Line &line = add(Line::Kind::pair);
        line.texts = {label, value};
        line.sizes = {labelSize, valueSize};
    }
    // Takes its vectors by value and moves them into the line. The widths of the calls here add up
    // to between 540 and 560, so widening one column means narrowing another in the same row.
    void columns(std::vector<double> widths, std::vector<int> sizes, std::vector<QString> texts,
                 bool alignRight = false) {
        Line &line = add(Line::Kind::columns);
        line.texts = std::move(texts);
        line.sizes = std::move(sizes);
        line.widths = std::move(widths);
        line.alignRight = alignRight;
    }
    void rule(const QString &text) { add(Line::Kind::rule).texts = {text}; }
    void feed(int lines) { add(Line::Kind::feed).lines = lines; }

    void header() {
        // The logo is optional and copied into the line, which therefore does not depend on the
        // content afterwards.
        if (m_content.logo)
            add(Line::Kind::logo).picture = *m_content.logo;
        title(m_content.companyName, 36);
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("تقرير المبيعات | Sales Report"), 28);
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("من : From : ") + rangeText(m_input.start), 26);
        title(QStringLiteral("إلى : To : ") + rangeText(m_input.end), 26);
        // The user line is printed even without a user or a first name, with nothing after the
        // label. The branch line below is left out when the name is missing or blank.
        const QString user = m_content.user ? m_content.user->firstname.value_or(QString()) : QString();
        title(QStringLiteral("المستخدم : ") + user, 28);
        if (m_content.settings && m_content.settings->branchName &&
            !m_content.settings->branchName->trimmed().isEmpty())
            title(QStringLiteral("الفرع : ") + *m_content.settings->branchName, 28);
    }

    // Cash, card and credit rows of a price list, each when its amount is above zero.
    void methodRows(const PaymentMethodSummary &summary) {
        // The amounts are money by how it was paid, the counts are documents by their method, so
        // the two need not match. For a card sale of 100 with 30 of it in cash, the Cash row shows
        // 30 with a count of 0 and the Card row 70 with a count of 1.
        const std::vector<double> widths{150, 150, 150, 100};
        const std::vector<int> sizes{28, 28, 28};
        if (summary.cashTotal > 0)
            columns(
                widths, sizes,
                {QStringLiteral("Cash"), money(summary.cashTotal), count(summary.cashCount), QStringLiteral("نقدي")});
        if (summary.cardTotal > 0)
            columns(
                widths, sizes,
                {QStringLiteral("Card"), money(summary.cardTotal), count(summary.cardCount), QStringLiteral("شبكة")});
        if (summary.creditTotal > 0)
            columns(widths, sizes,
                    {QStringLiteral("Credit"), money(summary.creditTotal), count(summary.creditCount),
                     QStringLiteral("آجل")});
    }

    // Adds up one price list's documents by service type and prints a row for each. `which` holds
    // positions in `documents`, so it must come from grouping that same vector.
    template <class Document>
    void serviceTypeRows(const std::vector<Document> &documents, const std::vector<std::size_t> &which) {
        struct TypeSum {
            std::int64_t id = 0;
            double total = 0;
            std::int64_t count = 0;
        };
        // A vector searched in a line rather than a map, so the rows keep the order in which the
        // types first appear.
        std::vector<TypeSum> types;
        for (const std::size_t i : which) {
            const std::optional<std::int64_t> id = documents[i].typeOfServiceId;
            // Documents without a service type are passed over, so these rows can add up to less
            // than the price list's total.
            if (!id)
                continue;
            auto found = std::find_if(types.begin(), types.end(), [&](const TypeSum &t) { return t.id == *id; });
            // insert() may move the elements, so `found` is taken anew from its result before it
            // is used below.
            if (found == types.end())
                found = types.insert(types.end(), TypeSum{*id});
            // A missing total adds 0 but the document still counts: totals of 40 and none give 40
            // with a count of 2.
            found->total += documents[i].total.value_or(0);
            ++found->count;
        }
        // Returning here keeps the gap rule from being printed with no rows under it.
        if (types.empty())
            return;
        rule(SalesReportTicket::ruleGap);
        for (const TypeSum &type : types) {
            QString arabic;
            QString english;
            // The names were looked up beforehand by the caller. A type that is not in the map, or
            // has no entry behind its id, keeps both names empty, and its row still shows the
            // amount and the count.
            if (const auto found = m_content.invoiceTypes.find(type.id);
                found != m_content.invoiceTypes.end() && found->second) {
                arabic = found->second->name.value_or(QString());
                english = found->second->en_name.value_or(QString());
            }
            // Each side falls back to the other language, so a type with just one name shows it at
            // both ends of the row.
            columns({150, 150, 150, 100}, {28, 28, 28, 28},
                    {english.isEmpty() ? arabic : english, money(type.total), count(type.count),
                     arabic.isEmpty() ? english : arabic});
        }
    }

    // One block per price list: heading, payment method rows, service type rows, then count and
    // total. Sales and refunds share it and differ only in the texts passed in.
    template <class Document>
    void priceGroupBlocks(const std::vector<Document> &documents, const SectionTexts &texts) {
        for (const PriceGroupDocuments &group : SalesFigures::groupByPriceGroup(documents)) {
            rule(SalesReportTicket::ruleHyphens);
            title(SalesFigures::priceGroupName(group.priceGroupId, m_input.priceGroups,
                                               QStringLiteral("بدون مجموعة أسعار | No Price Group")),
                  28);
            columns({150, 150, 150, 100}, {22, 22, 22, 22},
                    {QString(), QStringLiteral("AMOUNT"), texts.columnHeader, QString()});
            methodRows(group.summary);
            serviceTypeRows(documents, group.documents);
            columns({200, 150, 200}, {26, 26, 26},
                    {texts.countLabelEn, count(std::int64_t(group.documents.size())), texts.countLabelAr});
            // This total is the sum of the documents' own totals, not of the payment rows printed
            // above it.
            columns({200, 150, 200}, {28, 28, 28},
                    {QStringLiteral(": Total"), money(group.total), QStringLiteral("الإجمالي :")});
        }
    }

    // A document without a total counts as 0, as in SalesFigures.
    static double sumOfTotals(const auto &documents) {
        double sum = 0;
        for (const auto &document : documents)
            sum += document.total.value_or(0);
        return sum;
    }

    void salesByPriceGroup() {
        const std::vector<ReportDocument> &invoices = m_input.invoices;
        priceGroupBlocks(invoices, salesTexts);

        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("الإجمالي الكلي | Grand Total"), 28);
        // Taken over all invoices at once, not added up from the blocks above. As in those blocks,
        // a method whose amount is zero or less gets no row.
        const PaymentBreakdown all = SalesFigures::paymentBreakdown(invoices);
        const std::vector<double> widths{200, 150, 200};
        const std::vector<int> sizes{28, 28, 28};
        if (all.cash > 0)
            columns(widths, sizes, {QStringLiteral("Cash"), money(all.cash), QStringLiteral("نقدي")});
        if (all.card > 0)
            columns(widths, sizes, {QStringLiteral("Card"), money(all.card), QStringLiteral("شبكة")});
        if (all.credit > 0)
            columns(widths, sizes, {QStringLiteral("Credit"), money(all.credit), QStringLiteral("آجل")});
        columns(widths, sizes,
                {salesTexts.countLabelEn, count(std::int64_t(invoices.size())), salesTexts.countLabelAr});
        columns(widths, {26, 26, 26},
                {QStringLiteral(": Synced Invoices"), count(SalesReportTicket::syncedInvoiceCount(m_input)),
                 QStringLiteral("الفواتير المرحّلة:")});

        // These two counts arrive ready made with the content instead of being derived from the
        // invoices of the report. They are printed even when zero, and the payment method layout
        // does not show them.
        const CallInvoiceCounts &calls = m_content.callInvoices;
        columns({230, 100, 230}, {28, 28, 28},
                {QStringLiteral(": Canceled Invoices"), count(calls.canceled), QStringLiteral("الفواتير الملغية :")});
        columns({230, 100, 230}, {28, 28, 28},
                {QStringLiteral(":Pendding Invoices"), count(calls.pending), QStringLiteral("الفواتير المعلقة :")});

        columns({210, 140, 210}, {28, 30, 28},
                {QStringLiteral(": Discount Total"), money(SalesFigures::sumDocumentDiscounts(invoices)),
                 QStringLiteral("إجمالي الخصم :")});
        columns({150, 250, 150}, {28, 30, 28},
                {QStringLiteral(": Total"), money(sumOfTotals(invoices)), QStringLiteral("الإجمالي :")});
    }

    // A block per method with documents or money: its count and amount.
    void methodBlocks(const PaymentMethodSummary &summary, const SectionTexts &texts) {
        // shownMethods() also lists a method that has money but no documents, so a block can show
        // a count of 0 beside an amount. That happens for the cash part of card sales when nothing
        // was sold on the cash method.
        for (const PaymentMethodLine &method : summary.shownMethods()) {
            rule(SalesReportTicket::ruleHyphens);
            // Cash is the remaining case here, so a new method number would be titled as cash
            // until it gets its own branch.
            title(method.method == 2   ? QStringLiteral("بطاقة | Card")
                  : method.method == 3 ? QStringLiteral("آجل | Credit")
                                       : QStringLiteral("نقدي | Cash"),
                  26);
            pair(texts.countPairLabel, count(method.count), 24, 24);
            pair(QStringLiteral("الإجمالي | Total :"), money(method.total), 26, 26);
        }
    }

    void discountTotal(double amount) {
        pair(QStringLiteral("إجمالي الخصم | Discount Total :"), money(amount), 26, 26);
    }

    // The layout used when no invoice has a price list: a block per method, then a grand total
    // whose count and money both come from the same summary.
    void salesByPaymentMethod() {
        const std::vector<ReportDocument> &invoices = m_input.invoices;
        const PaymentMethodSummary summary = SalesFigures::paymentMethodSummary(invoices);
        methodBlocks(summary, salesTexts);

        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("الإجمالي الكلي | Grand Total"), 28);
        pair(salesTexts.countPairLabel, count(summary.count()), 26, 26);
        pair(QStringLiteral(" الفواتير المرحّلة | Synced Invoices :"),
             count(SalesReportTicket::syncedInvoiceCount(m_input)), 24, 24);
        discountTotal(SalesFigures::sumDocumentDiscounts(invoices));
        const PaymentBreakdown all = summary.breakdown();
        // Here the total is cash, card and credit added together, whereas the price list layout
        // adds up the documents' totals.
        pair(QStringLiteral("الإجمالي | Total :"), money(all.total()), 28, 28);

        // Names and amounts are filled side by side so that each amount stands under its name. A
        // method with nothing to show is left out of both and later ones take its column: with no
        // cash, 70 on card and 30 on credit, the first column is card and the second credit.
        std::vector<QString> names;
        std::vector<QString> amounts;
        // Hides the member add() inside this method. The calls to columns() below are unaffected,
        // as the member is used within columns() itself.
        const auto add = [&](const QString &name, double amount) {
            if (amount <= 0)
                return;
            names.push_back(name);
            amounts.push_back(money(amount));
        };
        add(QStringLiteral("نقدي | Cash"), all.cash);
        add(QStringLiteral("بطاقة | Card"), all.card);
        add(QStringLiteral("آجل | Credit"), all.credit);
        columns({180, 180, 180}, {24, 24, 24}, names);
        columns({180, 180, 180}, {24, 24, 24}, amounts);
    }

    // Refund amounts are printed as they stand, without a minus sign being added; the subtraction
    // from the sales takes place in finalTotals().
    void refundsByPriceGroup() {
        const std::vector<ReportDocument> &refunds = m_input.refunds;
        priceGroupBlocks(refunds, refundTexts);
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("إجمالي المرتجعات | Refunds Total"), 28);
        columns({200, 150, 200}, {28, 28, 28},
                {refundTexts.countLabelEn, count(std::int64_t(refunds.size())), refundTexts.countLabelAr});
        columns({210, 140, 210}, {28, 30, 28},
                {QStringLiteral(": Discount Total"), money(SalesFigures::sumDocumentDiscounts(refunds)),
                 QStringLiteral("إجمالي الخصم :")});
        columns({200, 150, 200}, {28, 28, 28},
                {QStringLiteral(": Total"), money(sumOfTotals(refunds)), QStringLiteral("الإجمالي :")});
    }

    void refundsByPaymentMethod() {
        const std::vector<ReportDocument> &refunds = m_input.refunds;
        const PaymentMethodSummary summary = SalesFigures::paymentMethodSummary(refunds);
        methodBlocks(summary, refundTexts);
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("إجمالي المرتجعات | Refunds Total"), 28);
        pair(refundTexts.countPairLabel, count(summary.count()), 26, 26);
        discountTotal(SalesFigures::sumDocumentDiscounts(refunds));
        pair(QStringLiteral("الإجمالي | Total :"), money(summary.breakdown().total()), 28, 28);
    }

    // Sales less refunds for each way of paying. All four lines are printed whatever their value,
    // so 100 of cash sales against 130 of cash refunds shows -30 for cash.
    void finalTotals() {
        const PaymentBreakdown net = SalesFigures::netBreakdown(m_input.invoices, m_input.refunds);
        rule(SalesReportTicket::ruleUnderscores);
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("الإجمالي النهائي | Final Totals"), 28);
        pair(QStringLiteral("نقدي | Cash :"), money(net.cash), 26, 26);
        pair(QStringLiteral("بطاقة | Card :"), money(net.card), 26, 26);
        pair(QStringLiteral("آجل | Credit :"), money(net.credit), 26, 26);
        pair(QStringLiteral("الإجمالي | Total :"), money(net.total()), 28, 28);
    }

    // Takes its own copy of the list because it reorders it. The sort is stable, so products with
    // equal quantities keep the order in which they first appeared in the documents. The headings
    // are printed even when the list is empty.
    void netSoldProducts(std::vector<NetSoldProduct> products) {
        std::stable_sort(products.begin(), products.end(),
                         [](const NetSoldProduct &a, const NetSoldProduct &b) { return a.quantity > b.quantity; });
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("المنتجات المباعة الصافية | Net Sold Products"), 28);
        rule(SalesReportTicket::ruleUnderscores);
        columns({150, 410}, {26, 26},
                {QStringLiteral("الكمية | Quantity"), QStringLiteral("اسم المنتج | Product Name")});
        rule(SalesReportTicket::ruleHyphens);
        for (const NetSoldProduct &product : products) {
            if (!product.product)
                continue;
            columns({150, 410}, {26, 24},
                    {number(product.quantity),
                     SalesFigures::soldProductPrintName(m_printLang, product.product, product.unit)},
                    true);
        }
        rule(SalesReportTicket::ruleUnderscores);
    }

    // Shared by product rows, payment rows and the category total, so that their columns line up;
    // the heading row in salesByCategory() repeats the same widths and has to change with them.
    void categoryRow(const QString &amount, const QString &quantity, const QString &label) {
        columns({170, 90, 300}, {26, 26, 24}, {amount, quantity, label}, true);
    }

    // Tests the size and not the sign: a share of -5 left by refunds is printed, while a rounding
    // remainder such as 0.00005 is not.
    void paymentRow(const QString &label, double amount) {
        if (std::abs(amount) > SalesFigures::epsilon)
            categoryRow(money(amount), QString(), label);
    }

    // Prints the groups and rows in the order received, which SalesFigures sorts by largest total
    // first. Without groups nothing is printed, not even the title.
    void salesByCategory(const std::vector<CategorySalesGroup> &groups) {
        if (groups.empty())
            return;
        rule(SalesReportTicket::ruleUnderscores);
        title(QStringLiteral("المبيعات حسب التصنيف | Sales by Category"), 28);
        rule(SalesReportTicket::ruleUnderscores);
        for (const CategorySalesGroup &group : groups) {
            title(SalesFigures::categoryPrintName(group, m_printLang), 28);
            columns({170, 90, 300}, {24, 24, 24},
                    {QStringLiteral("الإجمالي | Total"), QStringLiteral("الكمية | Qty"),
                     QStringLiteral("المنتج | Product")});
            for (const CategoryProductSaleRow &row : group.rows) {
                if (!row.product)
                    continue;
                categoryRow(money(row.total), number(row.quantity),
                            SalesFigures::soldProductPrintName(m_printLang, row.product, row.unit));
            }
            rule(SalesReportTicket::ruleUnderscores);
            paymentRow(QStringLiteral("الخصم | Discount"), group.discount);
            paymentRow(QStringLiteral("نقدي | Cash"), group.cash);
            paymentRow(QStringLiteral("بطاقة | Card"), group.card);
            paymentRow(QStringLiteral("آجل | Credit"), group.credit);
            // Goes straight to categoryRow() and not through paymentRow(), so the category total
            // is printed even when it is zero.
            categoryRow(money(group.total()), number(group.quantity()),
                        QStringLiteral("إجمالي التصنيف | Category Total"));
            rule(SalesReportTicket::ruleUnderscores);
        }
    }

    const SalesReportTicketContent &m_content;
    const SalesReportInput &m_input;
    const std::optional<std::int64_t> m_printLang;
    std::vector<Line> m_lines;
};

} // namespace

// Exposes the very test build() uses for the sales section, so a caller can know the layout before
// the lines are made.
bool SalesReportTicket::salesByPriceGroup(const SalesReportInput &input) {
    return anyPriceGroup(input.invoices);
}

// Both bounds are widened by one second and excluded. With a start of 08:00:00, a date of 07:59:59
// is out and 08:00:00 is in; with an end of 17:30:00, 17:30:00 is in and 17:30:01 is out. An
// invoice whose date is missing or cannot be parsed is out as well, without an error.
bool SalesReportTicket::isInvoiceInSelectedRange(const ReportDocument &invoice, const QDateTime &start,
                                                 const QDateTime &end) {
    if (!R::hasText(invoice.dateTime))
        return false;
    const std::optional<ParsedDateTime> parsed = tryParseDateTime(*invoice.dateTime);
    if (!parsed)
        return false;
    return parsed->value > start.addSecs(-1) && parsed->value < end.addSecs(1);
}

// Counts invoices whose flag is exactly 1, a missing flag being taken as 0, and whose date passes
// the range test against the input's own start and end.
std::int64_t SalesReportTicket::syncedInvoiceCount(const SalesReportInput &input) {
    return std::count_if(input.invoices.begin(), input.invoices.end(), [&](const ReportDocument &invoice) {
        return invoice.isSynced.value_or(0) == 1 && isInvoiceInSelectedRange(invoice, input.start, input.end);
    });
}

// Tells which service type names the report will need, each id once and in order of first
// appearance. The caller can use it to fill invoiceTypes before calling lines().
std::vector<std::int64_t> SalesReportTicket::serviceTypeIds(const SalesReportInput &input) {
    std::vector<std::int64_t> ids;
    const auto add = [&ids](std::optional<std::int64_t> id) {
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
    };
    // Service types appear only in the price list layout, so a section printed by payment method
    // asks for no names. These conditions must stay in step with the layout choice in
    // SalesReportBuilder::build().
    if (anyPriceGroup(input.invoices))
        for (const ReportDocument &invoice : input.invoices)
            add(invoice.typeOfServiceId);
    if (anyPriceGroup(input.refunds))
        for (const ReportDocument &refund : input.refunds)
            add(refund.typeOfServiceId);
    return ids;
}

// The builder lives just for this expression, and the lines it returns own their texts and
// pictures, so they can outlast the content.
std::vector<ReportTicketLine> SalesReportTicket::lines(const SalesReportTicketContent &content) {
    return SalesReportBuilder(content).build();
}

// Works from the lines alone, without the report's content, and writes them in list order.
QByteArray SalesReportTicket::encode(const std::vector<ReportTicketLine> &lines) {
    EscPosEncoder out;
    out.codeTable().align(EscPosEncoder::Alignment::center).normalTextSize();
    for (const ReportTicketLine &line : lines) {
        switch (line.kind) {
        case Line::Kind::logo:
            // A logo that cannot be encoded is logged and skipped, so the rest of the report still
            // prints. The other pictures have no such guard, and an exception from them reaches
            // the caller.
            try {
                out.picture(line.picture);
            } catch (const std::exception &e) {
                qDebug().noquote() << "Error decoding logo in print: " + QString::fromUtf8(e.what());
            }
            break;
        case Line::Kind::title:
            out.picture(R::arabicTextToImage(line.texts.at(0), line.sizes.at(0)));
            break;
        case Line::Kind::pair:
            out.picture(
                R::arabicTextToImage2Col(line.texts.at(0), line.texts.at(1), line.sizes.at(0), line.sizes.at(1)));
            break;
        case Line::Kind::columns:
            // Widths, sizes and texts are handed over as they were stored, with no check here that
            // their lengths agree.
            out.picture(R::arabicTextToImageRowFixedColumns(line.widths, line.sizes, line.texts, line.alignRight));
            break;
        case Line::Kind::rule:
            // Printer text, like the encoder's separators: left aligned, then a line feed.
            out.align(EscPosEncoder::Alignment::left).textLine(line.texts.at(0));
            break;
        case Line::Kind::feed:
            out.feed(line.lines);
            break;
        case Line::Kind::cut:
            out.raw(EscPosEncoder::cut());
            break;
        }
    }
    return out.take();
}

QByteArray SalesReportTicket::build(const SalesReportTicketContent &content) {
    return encode(lines(content));
}

} // namespace tallyra
